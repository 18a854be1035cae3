/*
 * Builds and runs the options dialog for one report kind, which the constructor derives from the
 * command code. The constructor lays out date, meeting-criteria, report-option and output groups;
 * applyKind then shows only those the kind uses and fills their defaults. Each field's check is
 * registered with a FieldMarker that has Print as its save button, and every check returns an
 * error text, empty when valid. runReport re-checks the chosen output file, creates an extraction
 * job on its own stack, disables the dialog and calls produce, which writes a spreadsheet or PDF
 * file or collects rows for preview or printing; a guard object restores the dialog however the
 * run ends. While m_job is set, Cancel, Escape and closing the window stop the job instead of
 * closing the dialog.
 */
#include "gui/reports/TfrmReports.h"
#include "gui/contacts/DateField.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/reports/ReportEngine.h"
#include "core/reports/ReportExtraction.h"
#include "core/reports/ReportOptionRules.h"
#include "core/reports/ReportOutput.h"
#include "core/reports/ReportTemplates.h"
#include "core/security/DesignerLock.h"
#include "core/startup/AppState.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/reports/FrmMyprevue.h"
#include "gui/reports/ReportCommands.h"
#include "gui/security/DesignerPassword.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace zephra::gui {
namespace {

const QColor kRepPanelColour(224, 223, 228);

// With the field as buddy, the label's mnemonic moves focus to that field.
QLabel* repBuddy(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// The normal cursor while a box or the preview has the user's attention during a run.
struct RepCursorPause {
    // Pops the wait cursor pushed by setRunning for the object's lifetime and pushes it again on
    // destruction, so the override cursor stack is the same after a box or preview as before it.
    RepCursorPause() { QApplication::restoreOverrideCursor(); }
    ~RepCursorPause() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    RepCursorPause(const RepCursorPause&) = delete;
    RepCursorPause& operator=(const RepCursorPause&) = delete;
};

// The box is shown with the normal cursor while a run holds the wait cursor.
void repBox(const QString& text, const char* kind)
{
    RepCursorPause pause;
    ShowMessageKind(text, QLatin1String(kind));
}

// Restores the dialog after a run, whatever way the run ended.
struct RepRunGuard {
    // Called from the destructor, so it runs on every exit from runReport after the guard is
    // built, whether the run finished, failed or was cancelled.
    std::function<void()> done;
    ~RepRunGuard() { done(); }
};

} // namespace

TfrmReports::TfrmReports(int code, QWidget* parent)
    : QDialog(parent), m_kind(reports::ReportKindInfo::kindOfCode(code)), m_marker(new FieldMarker(this))
{
    setObjectName(QStringLiteral("frmReports"));
    setWindowTitle(QStringLiteral("Print Contact List"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize); // hidden groups leave no hole: the window shrinks
    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 10, 10, 6);
    body->setSpacing(8);
    root->setContentsMargins(0, 0, 0, 0);
    root->addLayout(body);

    // Dates
    m_dates = new QGroupBox(QStringLiteral("Dates"), this);
    m_dates->setObjectName(QStringLiteral("grpDates"));
    auto* dg = new QGridLayout(m_dates);
    // buildDateRow assigns m_date1 and m_date2 through its reference argument, so it must run
    // before repBuddy receives them as buddies.
    QWidget* d1 = buildDateRow(m_date1, "datDate1");
    QWidget* d2 = buildDateRow(m_date2, "datDate2");
    dg->addWidget(repBuddy(QStringLiteral("S&tarting:"), m_date1, m_dates), 0, 0);
    dg->addWidget(d1, 0, 1);
    dg->addWidget(repBuddy(QStringLiteral("&Ending:"), m_date2, m_dates), 0, 2);
    dg->addWidget(d2, 0, 3);
    dg->setColumnStretch(4, 1);
    body->addWidget(m_dates);

    // Meeting criteria
    m_meeting = new QGroupBox(QStringLiteral("Meeting Criteria"), this);
    m_meeting->setObjectName(QStringLiteral("grpMeeting"));
    auto* mg = new QGridLayout(m_meeting);
    m_type = new QComboBox(m_meeting);
    m_type->setObjectName(QStringLiteral("cboType"));
    m_type->addItems({QStringLiteral("All"), QStringLiteral("Telephone"), QStringLiteral("E-Mail"), QStringLiteral("Visit"),
                      QStringLiteral("Mail"), QStringLiteral("Facsimile"), QStringLiteral("SMS")});
    m_zeroComm = new QCheckBox(QStringLiteral("&No Contact:"), m_meeting);
    m_zeroComm->setObjectName(QStringLiteral("chkZerocomm"));
    m_zeroComm->setLayoutDirection(Qt::RightToLeft); // the caption stands before its box
    // Checked by default, so applyKind's call to noContactToggled starts the dialog with the count
    // fields disabled.
    m_zeroComm->setChecked(true);
    m_from = new QSpinBox(m_meeting);
    m_from->setObjectName(QStringLiteral("spnFrom"));
    m_to = new QSpinBox(m_meeting);
    m_to->setObjectName(QStringLiteral("spnTo"));
    for (QSpinBox* s : {m_from, m_to}) {
        // An empty count falls back to one of these bounds on leaving the field, through
        // eventFilter.
        s->setRange(1, 999999);
        s->setMinimumWidth(90);
        // The dialog's eventFilter watches both spin boxes for FocusOut.
        s->installEventFilter(this);
    }
    m_from->setValue(1);
    m_to->setValue(999998);
    m_fromLabel = repBuddy(QStringLiteral("Co&unt From:"), m_from, m_meeting);
    m_toLabel = repBuddy(QStringLiteral("T&o:"), m_to, m_meeting);
    mg->addWidget(repBuddy(QStringLiteral("T&ype:"), m_type, m_meeting), 0, 0);
    mg->addWidget(m_type, 0, 1);
    mg->addWidget(m_zeroComm, 0, 2, 1, 2, Qt::AlignRight);
    mg->addWidget(m_fromLabel, 1, 0);
    mg->addWidget(m_from, 1, 1);
    mg->addWidget(m_toLabel, 1, 2, Qt::AlignRight);
    mg->addWidget(m_to, 1, 3);
    mg->setColumnStretch(1, 1);
    body->addWidget(m_meeting);

    // Report options
    m_options = new QGroupBox(QStringLiteral("Report Options"), this);
    m_options->setObjectName(QStringLiteral("grpOptions"));
    auto* og = new QHBoxLayout(m_options);
    m_summary = new QCheckBox(QStringLiteral("S&ummary Report"), m_options);
    m_summary->setObjectName(QStringLiteral("chkSummary"));
    m_noContact = new QCheckBox(QStringLiteral("&Omit Contact Details"), m_options);
    m_noContact->setObjectName(QStringLiteral("chkNocontact"));
    og->addWidget(m_summary);
    og->addSpacing(20);
    og->addWidget(m_noContact);
    og->addStretch();
    body->addWidget(m_options);

    // Output
    m_outputBox = new QGroupBox(QStringLiteral("Output Options"), this);
    m_outputBox->setObjectName(QStringLiteral("rdgOutput"));
    auto* rg = new QGridLayout(m_outputBox);
    const char* outputTexts[] = {"&Screen", "P&rinter", "&File", "E&xport"};
    const char* outputNames[] = {"rdoScreen", "rdoPrinter", "rdoFile", "rdoExport"};
    for (int i = 0; i < 4; ++i) {
        m_outputs[i] = new QRadioButton(QString::fromUtf8(outputTexts[i]), m_outputBox);
        m_outputs[i]->setObjectName(QLatin1String(outputNames[i]));
        rg->addWidget(m_outputs[i], 0, i);
        // Only the button that turns on calls outputChosen, so one change of output gives one call
        // rather than two.
        connect(m_outputs[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                outputChosen();
        });
    }
    QWidget* pdfRow = nullptr;
    QWidget* xlsxRow = nullptr;
    m_pdf = buildFileRow("edtFilename", "cmdBrowsePdf", pdfRow, m_pdfBrowse);
    m_xlsx = buildFileRow("edtExportfile", "cmdBrowseXlsx", xlsxRow, m_xlsxBrowse);
    rg->addWidget(repBuddy(QStringLiteral("PDF File:"), m_pdf, m_outputBox), 1, 0);
    rg->addWidget(pdfRow, 1, 1, 1, 3);
    rg->addWidget(repBuddy(QStringLiteral("Spreadsheet File:"), m_xlsx, m_outputBox), 2, 0);
    rg->addWidget(xlsxRow, 2, 1, 1, 3);
    body->addWidget(m_outputBox);

    // Buttons
    auto* buttons = new QHBoxLayout;
    m_format = new QPushButton(QStringLiteral("For&mat"), this);
    m_format->setObjectName(QStringLiteral("cmdFormat"));
    m_ok = new QPushButton(QStringLiteral("&Print"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Clicking Cancel does not leave a field first (no check, no overwrite question on the way out).
    m_cancel->setFocusPolicy(Qt::TabFocus);
    buttons->addWidget(m_format);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    body->addLayout(buttons);

    // Status bar: text and progress, in the panel colour.
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("staBar"));
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(QStringLiteral("Ready"), bar);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("prgStatus"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(150);
    bar->addWidget(m_status, 1);
    bar->addPermanentWidget(m_progress);
    // Without auto-fill the status bar would not paint the Window colour set in its palette.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, kRepPanelColour);
    bar->setPalette(pal);
    root->addWidget(bar);

    // Field checks
    m_marker->setSaveButton(m_ok);
    // Each check lambda returns an error text, empty when the field is valid.
    m_marker->addField(m_date1, [this] { return checkStarting(); });
    m_marker->addField(m_date2, [this] { return checkEnding(); });
    m_marker->addField(m_to, [this] { return checkCountTo(); });
    m_marker->addField(m_pdf, [this] {
        return checkFileField(m_pdf, reports::ReportKindInfo::of(m_kind).pdfName, QStringLiteral(".PDF"));
    });
    m_marker->addField(m_xlsx, [this] {
        return checkFileField(m_xlsx, reports::ReportKindInfo::of(m_kind).xlsxName, QStringLiteral(".XLSX"));
    });
    m_xlsx->installEventFilter(this); // entering it marks it valid

    // Summary changes the request and so its template name, which is why the template file is
    // checked again.
    connect(m_summary, &QCheckBox::toggled, this, &TfrmReports::summaryToggled);
    connect(m_zeroComm, &QCheckBox::toggled, this, &TfrmReports::noContactToggled);
    // From is only re-checked through To, and only when To already carries an error, since the
    // count rule compares both values.
    connect(m_from, &QSpinBox::editingFinished, this, [this] {
        if (m_marker->isInError(m_to))
            m_marker->check(m_to);
    });
    connect(m_format, &QPushButton::clicked, this, &TfrmReports::showFormat);
    connect(m_ok, &QPushButton::clicked, this, &TfrmReports::runReport);
    // During a run Cancel stops the job and the dialog stays open; the guard in runReport
    // re-enables it afterwards.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_job)
            cancelRun();
        else
            reject();
    });
    // Runs last because it touches every group, both file fields and the output buttons, which
    // must all exist by now.
    applyKind();
    EnterKeyFilter::install(this);
}

TfrmReports::~TfrmReports() = default;

// The stretch after the field keeps the date field at its natural width instead of filling the
// column.
QWidget* TfrmReports::buildDateRow(QLineEdit*& edit, const char* name)
{
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* field = new DateField(row);
    field->setObjectName(QLatin1String(name));
    // Every date change re-runs that field's check at once.
    connect(field, &DateField::dateChanged, this, [this, field] { m_marker->check(field); });
    edit = field;
    h->addWidget(field);
    h->addStretch(1);
    return row;
}

QLineEdit* TfrmReports::buildFileRow(const char* name, const char* browseName, QWidget*& row, QPushButton*& browseButton)
{
    row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QLatin1String(name));
    edit->setMinimumWidth(260);
    OvertypeFilter::install(edit);
    // The file's own name in upper case; a folder typed before it keeps its case.
    connect(edit, &QLineEdit::textEdited, this, [edit](const QString& text) {
        const QString upper = reports::ReportOptionRules::upperCaseName(text);
        if (upper != text) {
            // setText moves the cursor to the end, so its position is saved and put back.
            const int at = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(at);
        }
    });
    // Typing clears the field's checked flag, so runReport checks it again before the next run.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        (edit == m_pdf ? m_pdfChecked : m_xlsxChecked) = false;
    });
    browseButton = new QPushButton(QStringLiteral("..."), row);
    browseButton->setObjectName(QLatin1String(browseName));
    browseButton->setFixedWidth(30);
    // With NoFocus, clicking the button leaves keyboard focus where it was.
    browseButton->setFocusPolicy(Qt::NoFocus);
    browseButton->setToolTip(QStringLiteral("Choose the file"));
    connect(browseButton, &QPushButton::clicked, this, [this, edit] {
        if (edit == m_pdf)
            browse(edit, QStringLiteral("PDF File"), QStringLiteral("PDF files (*.PDF *.pdf)"));
        else
            browse(edit, QStringLiteral("Spreadsheet File"), QStringLiteral("Excel files (*.XLSX *.xlsx)"));
    });
    h->addWidget(edit, 1);
    h->addWidget(browseButton);
    return edit;
}

// Sets the title, shows only the groups this kind uses, fills dated kinds with the first of this
// month through today, resets both file names to the kind's defaults and selects Screen output.
void TfrmReports::applyKind()
{
    const reports::ReportKindInfo& info = reports::ReportKindInfo::of(m_kind);
    setWindowTitle(info.caption);
    const bool list = m_kind == reports::ReportKind::ContactList;
    m_dates->setVisible(info.dated);
    m_meeting->setVisible(m_kind == reports::ReportKind::MeetingAnalysis);
    m_options->setVisible(list);
    if (m_kind == reports::ReportKind::BirthdayList)
        m_dates->setTitle(QStringLiteral("Birthdays Falling Between"));
    if (info.dated) {
        m_date1->setText(FirstOfMonth(Clock::today()).toString(DateFormat()));
        m_date2->setText(Clock::today().toString(DateFormat()));
    }
    // Called directly to set the count fields' enabled state; m_shown is still false here, so no
    // template check happens yet.
    noContactToggled();
    m_format->setVisible(DesignerLock::isUnlocked());
    m_pdf->setText(info.pdfName);
    m_xlsx->setText(info.xlsxName);
    m_outputs[Screen]->setChecked(true);
    // Called explicitly so the file fields' enabled state is set even when the Screen button was
    // already checked and no toggled signal fired.
    outputChosen();
}

// Reads every field whether its group is visible or not, so hidden fields contribute their default
// values.
reports::ReportRequest TfrmReports::request() const
{
    reports::ReportRequest r;
    r.kind = m_kind;
    r.date1 = reports::ReportOptionRules::parseDate(m_date1->text());
    r.date2 = reports::ReportOptionRules::parseDate(m_date2->text());
    r.commType = m_type->currentText();
    r.noContact = m_zeroComm->isChecked();
    r.countFrom = m_from->value();
    r.countTo = m_to->value();
    r.summary = m_summary->isChecked();
    r.omitDetails = m_noContact->isChecked();
    return r;
}

// Falls back to Screen when no output button is checked.
TfrmReports::Output TfrmReports::output() const
{
    for (int i = 0; i < 4; ++i)
        if (m_outputs[i]->isChecked())
            return Output(i);
    return Screen;
}

void TfrmReports::setOutput(Output o)
{
    m_outputs[o]->setChecked(true);
}

void TfrmReports::outputChosen()
{
    const Output o = output();
    m_pdf->setEnabled(o == File);
    m_pdfBrowse->setEnabled(o == File);
    m_xlsx->setEnabled(o == Export);
    m_xlsxBrowse->setEnabled(o == Export);
}

void TfrmReports::summaryToggled()
{
    checkTemplate();
}

// The counts apply only when No Contact is unchecked; disabling To also clears its error mark, so
// a disabled field cannot keep the error count above zero.
void TfrmReports::noContactToggled()
{
    const bool counts = !m_zeroComm->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{m_from, m_to, m_fromLabel, m_toLabel})
        w->setEnabled(counts);
    if (!counts && m_marker->isInError(m_to))
        m_marker->apply(m_to, {});
    if (m_shown)
        checkTemplate();
}

bool TfrmReports::checkTemplate()
{
    // On success the dialog stays as it is.
    if (CheckReportFile(AppState::instance().dataDir, request().templateName()))
        return true;
    // The reject is deferred to the event loop, so it runs after the current handler (showEvent or
    // a toggle) has returned.
    QTimer::singleShot(0, this, &QDialog::reject);
    return false;
}

// An empty Starting date takes the first of this month; a valid date is rewritten in DateFormat
// before the Ending date is considered.
QString TfrmReports::checkStarting()
{
    if (m_date1->text().trimmed().isEmpty())
        m_date1->setText(FirstOfMonth(Clock::today()).toString(DateFormat()));
    const QDate d = reports::ReportOptionRules::parseDate(m_date1->text());
    if (!d.isValid())
        return QStringLiteral("Type the date as day/month/year");
    m_date1->setText(d.toString(DateFormat()));
    // The Ending date's check depends on this one.
    if (m_marker->isInError(m_date2) || !m_date2->text().isEmpty())
        QTimer::singleShot(0, this, [this] {
            // Deferred so the Ending check runs after this one has finished and the Starting field
            // holds its normalised text; skipped while checks are suspended for the dialog.
            if (!FieldMarker::checksSuspended(this))
                m_marker->check(m_date2);
        });
    return {};
}

QString TfrmReports::checkEnding()
{
    // An empty Ending date takes today.
    if (m_date2->text().trimmed().isEmpty())
        m_date2->setText(Clock::today().toString(DateFormat()));
    const QDate end = reports::ReportOptionRules::parseDate(m_date2->text());
    if (!end.isValid())
        return QStringLiteral("Type the date as day/month/year");
    m_date2->setText(end.toString(DateFormat()));
    // Which ending dates are allowed depends on the kind and on the Starting date as now parsed.
    return reports::ReportOptionRules::endingDateError(reports::ReportKindInfo::of(m_kind),
                                                       reports::ReportOptionRules::parseDate(m_date1->text()), end);
}

QString TfrmReports::checkCountTo()
{
    // A disabled To field is never in error.
    if (!m_to->isEnabled())
        return {};
    return reports::ReportOptionRules::countError(m_from->value(), m_to->value());
}

// An absolute name is kept; a relative one resolves against the data directory, or the current
// directory when none is set, e.g. LIST.PDF becomes the data directory's LIST.PDF.
QString TfrmReports::outputPath(const QString& fieldText) const
{
    const QString name = fieldText.trimmed();
    if (QFileInfo(name).isAbsolute())
        return name;
    return QDir(AppState::instance().dataDir.isEmpty() ? QDir::currentPath() : AppState::instance().dataDir).filePath(name);
}

// Normalises the name with the kind's default and the extension, writes it back and marks the
// field checked before any of the error tests, so a name refused below still counts as checked.
QString TfrmReports::checkFileField(QLineEdit* edit, const QString& defaultName, const QString& extension)
{
    const QString name = reports::ReportOptionRules::normaliseFileName(edit->text(), defaultName, extension);
    edit->setText(name);
    (edit == m_pdf ? m_pdfChecked : m_xlsxChecked) = true;
    // Checking the spreadsheet field also selects Export output.
    if (edit == m_xlsx)
        m_outputs[Export]->setChecked(true);
    const QString blank = reports::ReportOptionRules::blankFileNameError(name);
    if (!blank.isEmpty())
        return blank;
    const QString path = outputPath(name);
    if (QFileInfo(path).isDir())
        return QStringLiteral("A folder of that name exists");
    // An existing file needs confirmation; any answer but Yes leaves the field in error.
    if (QFileInfo::exists(path) &&
        ShowMessageKind(QStringLiteral("File name ") + name + QStringLiteral(" exists. Do you wish to overwrite?"),
                        QStringLiteral("confirm")) != QMessageBox::Yes)
        return QStringLiteral("File name already exists");
    return {};
}

void TfrmReports::browse(QLineEdit* edit, const QString& caption, const QString& filter)
{
    // The chooser opens at the field's current name, resolved as a run would resolve it.
    const QString chosen = ChooseFile(this, FileChoice::Save, caption, outputPath(edit->text()), filter);
    // The current directory is set back to the data directory whether or not a file was chosen.
    if (!AppState::instance().dataDir.isEmpty())
        QDir::setCurrent(AppState::instance().dataDir);
    if (chosen.isEmpty())
        return;
    edit->setText(reports::ReportOptionRules::upperCaseName(QDir::toNativeSeparators(chosen)));
    (edit == m_pdf ? m_pdfChecked : m_xlsxChecked) = false;
    edit->setFocus();
}

void TfrmReports::showFormat()
{
    // The designer opens the template that the current options select, e.g. the summary layout
    // when Summary is ticked.
    OpenReportDesigner(request().templateName(), this);
    focusFirst();
}

void TfrmReports::focusFirst()
{
    if (m_kind == reports::ReportKind::ContactList)
        m_summary->setFocus();
    else
        m_date1->setFocus();
}

QString TfrmReports::statusText() const
{
    return m_status->text();
}

int TfrmReports::errorCount() const
{
    return m_marker->errorCount();
}

void TfrmReports::cancelRun()
{
    if (m_job)
        m_job->cancel();
}

void TfrmReports::setRunning(bool running)
{
    // Only direct children are visited; disabling a group box disables its fields too, while
    // Cancel and the status bar stay enabled.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != m_cancel && !qobject_cast<QStatusBar*>(w))
            w->setEnabled(!running);
    // Re-enabled explicitly, so Cancel works even if it had been disabled earlier.
    m_cancel->setEnabled(true);
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmReports::progress(qint64 done, qint64 total, const QString& text)
{
    if (!text.isEmpty())
        m_status->setText(text);
    // With a known total the bar counts in tenths of a percent, e.g. 250 of 1000 rows shows
    // 250/1000; a total of 0 switches the bar to its busy display.
    if (total > 0) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
    } else {
        m_progress->setRange(0, 0); // busy
    }
    // Lets the window repaint and the Cancel button work while the report runs.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Events are pumped at most once every 40 ms, so frequent progress calls do not slow the run
    // with repainting.
    if (now - m_lastPump >= 40) {
        m_lastPump = now;
        QCoreApplication::processEvents();
    }
}

void TfrmReports::runReport()
{
    // A second Print during a run is ignored.
    if (m_job)
        return;
    // Start checks: a file field not checked since the last run is checked now.
    m_ok->setEnabled(false);
    const Output out = output();
    if (out == File && !m_pdfChecked)
        m_marker->check(m_pdf);
    if (out == Export && !m_xlsxChecked)
        m_marker->check(m_xlsx);
    // Print is re-enabled only when no field is in error, and the run starts only then.
    m_ok->setEnabled(m_marker->errorCount() == 0);
    if (m_marker->errorCount() > 0)
        return;

    const reports::ReportRequest req = request();
    AppState& state = AppState::instance();
    state.reportTitle = QStringLiteral("Some Report Name");
    // The job lives on this function's stack, and m_job points to it only for the run.
    reports::ReportExtraction job(DataStore::current().db(), req);
    connect(&job, &LongJob::progress, this, &TfrmReports::progress);
    m_job = &job;
    QString note;
    setRunning(true);
    m_status->setText(QStringLiteral("Extracting data ..."));
    // Declared after the job and the note, so it is destroyed before them: m_job is cleared before
    // the job ends, and the note is still alive when the lambda reads it.
    RepRunGuard guard{[this, &note] {
        m_job = nullptr;
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        setRunning(false);
        m_ok->setEnabled(m_marker->errorCount() == 0);
        // Both file flags are reset so the next run checks the file again, including the overwrite
        // question.
        m_pdfChecked = false;
        m_xlsxChecked = false;
        m_status->setText(note.isEmpty() ? QStringLiteral("Ready") : QStringLiteral("Ready - ") + note);
        ShowReadyStatus();
        focusFirst();
    }};
    state.reportTitle = req.title();
    // Database and other standard exceptions become an error box; the guard restores the dialog in
    // either case.
    try {
        note = produce(req, out);
    } catch (const DbError& e) {
        repBox(e.userText(), "error");
    } catch (const std::exception& e) {
        repBox(QString::fromLocal8Bit(e.what()), "error");
    }
}

// The run itself: extraction, then the chosen output. Returns the extra status text.
QString TfrmReports::produce(const reports::ReportRequest& req, Output out)
{
    // m_job is set by runReport before this is called.
    AppState& state = AppState::instance();
    reports::ReportExtraction& job = *m_job;
    reports::ReportOutcome outcome;
    QList<QVariantMap> rows;
    // Export and File write straight to their file from the job; Screen and Printer only collect
    // rows here.
    if (out == Export)
        outcome = reports::ReportOutput::toXlsx(job, outputPath(m_xlsx->text()));
    else if (out == File)
        outcome = reports::ReportOutput::toPdf(job, state.dataDir, outputPath(m_pdf->text()));
    else
        outcome = reports::ReportOutput::toRows(job, rows);
    // Every outcome other than Done ends the run with its note; NoData and Failed show a box
    // first.
    switch (outcome.status) {
    case reports::ReportOutcome::Status::NoData:
        repBox(QStringLiteral("No data available within criteria selected"), "info");
        return outcome.note;
    case reports::ReportOutcome::Status::Failed:
        repBox(outcome.error, "error");
        return outcome.note;
    case reports::ReportOutcome::Status::Cancelled: return outcome.note;
    case reports::ReportOutcome::Status::Done: break;
    }
    // Only Screen and Printer go on to lay out the rows.
    if (out == Export || out == File)
        return outcome.note;

    // Screen and printer: the layout comes fresh from its template file.
    m_status->setText(QStringLiteral("Printing ..."));
    reports::ReportTemplate tpl;
    QString error;
    // A template that fails to load shows its error, and the run ends without output.
    if (!reports::ReportTemplates::load(state.dataDir, req.templateName(), tpl, &error)) {
        repBox(error, "error");
        return outcome.note;
    }
    const reports::ReportParams params = reports::ReportOutput::paramsFor(DataStore::current().db(), req);
    if (out == Screen) {
        RepCursorPause pause;
        FrmMyprevue preview(this);
        preview.show();
        preview.generate(tpl, rows, params);
        // The modal loop is entered only when the preview is still visible after generate has run.
        if (preview.isVisible())
            RunModal(preview);
    } else {
        reports::ReportEngine engine(tpl, rows, params);
        const reports::ReportDocument doc = engine.run([this](const reports::ReportDocument&, int page) {
            // Called once per page with a total of 0, so the bar shows busy while the status names
            // the page; returning false once the job is cancelled stops the engine.
            progress(page + 1, 0, QStringLiteral("Printing ... page %1").arg(page + 1));
            return m_job && !m_job->isCancelled();
        });
        // Only a complete document goes to the printer, so a cancelled layout prints nothing.
        if (doc.complete) {
            RepCursorPause pause;
            PrintReportDocument(doc, this, true);
        }
    }
    return outcome.note;
}

void TfrmReports::keyPressEvent(QKeyEvent* event)
{
    // Shift+F10 asks for the designer password when the designer is locked, then shows Format only
    // if it is now unlocked.
    if (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier)) {
        if (!DesignerLock::isUnlocked())
            ShowDesignerPassword();
        m_format->setVisible(DesignerLock::isUnlocked());
        event->accept();
        return;
    }
    // During a run Escape cancels the job instead of rejecting the dialog.
    if (event->key() == Qt::Key_Escape && m_job) {
        cancelRun();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmReports::eventFilter(QObject* watched, QEvent* event)
{
    // Entering the spreadsheet field clears its error mark until it is checked again.
    if (event->type() == QEvent::FocusIn && watched == m_xlsx && m_marker->isInError(m_xlsx))
        m_marker->apply(m_xlsx, {});
    // A count left empty takes its bound.
    if (event->type() == QEvent::FocusOut && (watched == m_from || watched == m_to)) {
        auto* spin = static_cast<QSpinBox*>(watched);
        if (spin->cleanText().trimmed().isEmpty()) {
            // From takes its minimum of 1 and To its maximum of 999999.
            spin->setValue(spin == m_from ? spin->minimum() : spin->maximum());
            // To is re-checked after the value change has settled, only while it is enabled and
            // checks are not suspended.
            QTimer::singleShot(0, this, [this] {
                if (m_to->isEnabled() && !FieldMarker::checksSuspended(this))
                    m_marker->check(m_to);
            });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmReports::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The template check and first focus happen on the first show only.
    if (m_shown)
        return;
    m_shown = true;
    // When the template check fails the dialog is already being rejected, so focus is not set.
    if (checkTemplate())
        focusFirst();
}

void TfrmReports::closeEvent(QCloseEvent* event)
{
    if (m_job) { // closing waits for the run: stop it instead
        // The close is refused; the run ends through its cancel path and the guard restores the
        // dialog.
        cancelRun();
        event->ignore();
        return;
    }
    setProperty("zephraClosing", true);
    QDialog::closeEvent(event);
}

// The dialog lives on the stack for the length of the modal run and is destroyed when it closes.
void OpenReportOptions(QWidget* parent, int code)
{
    TfrmReports dialog(code, parent);
    RunModal(dialog);
}

} // namespace zephra::gui
