/*
 * Runs the "Export Selected Data" dialog. The field list is loaded on first show, the chosen
 * format sets a default file name, and Export checks the fields, confirms overwriting and then
 * runs an ExportJob on a worker thread. While the job runs, a local event loop keeps the dialog
 * live and m_job points at the job. Only Cancel and Escape act then, both by cancelling the job,
 * and closing waits until it ends. finishExport reports the outcome, and the ticks and order of
 * the fields are written back on close if an export was tried and a tick changed.
 */
#include "gui/exports/TfrmExport.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/exports/ExportFieldList.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/FrmMain.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmExport::TfrmExport(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(QStringLiteral("Export Selected Data"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildControls();
    EnterKeyFilter::install(this);
    OvertypeFilter::install(m_fileName);
}

void TfrmExport::buildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(14, 14, 14, 10);
    body->setSpacing(16);
    root->addLayout(body, 1);

    // Left: the fields.
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    m_list = new ExportFieldList(this);
    m_list->setObjectName(QStringLiteral("lstFields"));
    m_list->setMinimumWidth(240);
    auto* listLabel = new QLabel(QStringLiteral("Ex&ported Fields:"), this);
    listLabel->setBuddy(m_list);
    left->addWidget(listLabel);
    left->addWidget(m_list, 1);
    auto* hint = new QLabel(QStringLiteral("Drag a field (or press Ctrl+Up/Down) to change the column order."), this);
    hint->setObjectName(QStringLiteral("lblOrderHint"));
    hint->setWordWrap(true);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    hint->setFont(small);
    left->addWidget(hint);
    auto* tickButtons = new QHBoxLayout;
    tickButtons->setSpacing(8);
    auto* selectAll = new QPushButton(QStringLiteral("Se&lect All"), this);
    selectAll->setObjectName(QStringLiteral("cmdSelectAll"));
    auto* deselectAll = new QPushButton(QStringLiteral("&Deselect All"), this);
    deselectAll->setObjectName(QStringLiteral("cmdDeselectAll"));
    tickButtons->addWidget(selectAll);
    tickButtons->addWidget(deselectAll);
    tickButtons->addStretch(1);
    left->addLayout(tickButtons);
    body->addLayout(left, 1);

    // Right: format, file, options, buttons.
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    auto* formatBox = new QGroupBox(QStringLiteral("Export Formats"), this);
    formatBox->setObjectName(QStringLiteral("rdgExport"));
    auto* formatGrid = new QGridLayout(formatBox);
    formatGrid->setHorizontalSpacing(18);
    formatGrid->setVerticalSpacing(6);
    m_formats = new QButtonGroup(this);
    const QList<ExportFormat> formats = ExportFormats::all();
    // Half the formats go in each column, rounded up. Example: 5 formats give 3 rows, and format 3
    // goes to row 0 of column 1.
    const int perColumn = int(formats.size() + 1) / 2;
    for (int i = 0; i < formats.size(); ++i) {
        auto* radio = new QRadioButton(ExportFormats::caption(formats.at(i)), formatBox);
        radio->setObjectName(QStringLiteral("rdgExport%1").arg(i));
        // The button id is the format's index in ExportFormats::all(), which format() and the
        // idClicked handler rely on.
        m_formats->addButton(radio, i);
        formatGrid->addWidget(radio, i % perColumn, i / perColumn);
    }
    // The first format starts checked.
    m_formats->button(0)->setChecked(true);
    right->addWidget(formatBox);

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(6);
    m_fileName = new QLineEdit(this);
    m_fileName->setObjectName(QStringLiteral("edtFilename"));
    m_fileName->setMinimumWidth(220);
    auto* fileLabel = new QLabel(QStringLiteral("&File Name:"), this);
    fileLabel->setBuddy(m_fileName);
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QStringLiteral("cmdBrowse"));
    m_browse->setToolTip(QStringLiteral("Choose the file"));
    m_browse->setFixedWidth(32);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(m_fileName, 1);
    fileRow->addWidget(m_browse);
    right->addLayout(fileRow);

    auto* options = new QGroupBox(QStringLiteral("Options (If Direct Fields Selected)"), this);
    options->setObjectName(QStringLiteral("grpOptions"));
    auto* optionLayout = new QVBoxLayout(options);
    m_directPhone = new QCheckBox(QStringLiteral("Use Direct P&hone For Office Phone If Available"), options);
    m_directPhone->setObjectName(QStringLiteral("chkDphone"));
    m_directFax = new QCheckBox(QStringLiteral("Use Di&rect Fax For Office Fax If Available"), options);
    m_directFax->setObjectName(QStringLiteral("chkDfax"));
    m_directPhone->setChecked(true);
    m_directFax->setChecked(true);
    optionLayout->addWidget(m_directPhone);
    optionLayout->addWidget(m_directFax);
    right->addWidget(options);
    right->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_ok = new QPushButton(QStringLiteral("Exp&ort"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {m_ok, m_cancel})
        b->setMinimumWidth(96);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    right->addLayout(buttons);
    body->addLayout(right, 0);

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("staBar"));
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(QStringLiteral("Ready"), bar);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setMinimumWidth(260);
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("prgProgress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setMaximumHeight(14);
    bar->addWidget(m_status, 1);
    bar->addPermanentWidget(m_progress, 1);
    root->addWidget(bar);

    // Tab order: the list and its buttons, the formats, the file, the options, the buttons.
    QWidget* order[] = {m_list, selectAll, deselectAll};
    for (int i = 0; i + 1 < int(std::size(order)); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The format buttons follow Deselect All in their list order, and the remaining controls
    // follow them.
    QWidget* previous = deselectAll;
    for (QAbstractButton* b : m_formats->buttons()) {
        setTabOrder(previous, b);
        previous = b;
    }
    for (QWidget* w : {static_cast<QWidget*>(m_fileName), static_cast<QWidget*>(m_browse),
                       static_cast<QWidget*>(m_directPhone), static_cast<QWidget*>(m_directFax),
                       static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel)}) {
        setTabOrder(previous, w);
        previous = w;
    }

    m_marker = new FieldMarker(this);
    m_marker->setSaveButton(m_ok);
    // Two rules block an export: a blank file name and a list with no ticked field.
    m_marker->addField(m_fileName, [this] {
        return m_fileName->text().trimmed().isEmpty() ? QStringLiteral("File name cannot be blank") : QString();
    });
    m_marker->addField(m_list, [this] {
        return m_list->tickedCount() == 0 ? QStringLiteral("At least one field must be selected for export") : QString();
    });

    connect(selectAll, &QPushButton::clicked, this, &TfrmExport::selectAll);
    connect(deselectAll, &QPushButton::clicked, this, &TfrmExport::deselectAll);
    // A tick by the user marks the ticks as changed for storeTicks and checks the field rule again
    // at once.
    connect(m_list, &ExportFieldList::ticksChanged, this, [this] {
        m_ticksChanged = true;
        m_marker->check(m_list);
    });
    connect(m_formats, &QButtonGroup::idClicked, this, [this](int id) { formatChosen(ExportFormats::all().at(id)); });
    connect(m_browse, &QPushButton::clicked, this, &TfrmExport::browse);
    connect(m_ok, &QPushButton::clicked, this, &TfrmExport::exportData);
    // During a run Cancel only asks the job to stop, and the dialog stays open until exportData
    // ends; otherwise it closes the dialog.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_job) {
            setStatus(QStringLiteral("Cancelling ..."));
            m_job->cancel();
        } else {
            reject();
        }
    });
    // The dialog is fixed at its natural size, but never below 640 by 440.
    setFixedSize(sizeHint().expandedTo(QSize(640, 440)));
}

QString TfrmExport::dataDir() const
{
    return DataStore::current().dataDir();
}

void TfrmExport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The default file name and the field list are set only on the first show.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    m_fileName->setText(ExportFormats::defaultFileName(ExportFormat::Tab));
    try {
        m_list->setFields(ExportField::load(DataStore::current().db()));
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    // A list without a tick cannot be exported: shown at once.
    m_marker->check(m_list);
    m_list->setFocus();
}

ExportFormat TfrmExport::format() const
{
    // No checked button (-1) counts as the first format.
    return ExportFormats::all().value(std::max(0, m_formats->checkedId()));
}

void TfrmExport::setFormat(ExportFormat format)
{
    // Checking a button from code emits no idClicked, so formatChosen is called here directly.
    const int id = int(ExportFormats::all().indexOf(format));
    m_formats->button(id)->setChecked(true);
    formatChosen(format);
}

void TfrmExport::formatChosen(ExportFormat format)
{
    // A new format always replaces the file name with its default, even a name the user typed.
    m_fileName->setText(ExportFormats::defaultFileName(format));
    m_marker->check(m_fileName);
}

void TfrmExport::selectAll()
{
    m_list->setAllTicked(true);
    m_ticksChanged = true;
    m_marker->check(m_list);
}

void TfrmExport::deselectAll()
{
    m_list->setAllTicked(false);
    m_ticksChanged = true;
    m_marker->check(m_list);
}

void TfrmExport::browse()
{
    // The chooser starts at the typed name, or at the format's default when the name is blank,
    // resolved against the data directory.
    const QString start = ExportJob::resolvePath(dataDir(), m_fileName->text().trimmed().isEmpty()
                                                                ? ExportFormats::defaultFileName(format())
                                                                : m_fileName->text());
    const QString chosen =
        ChooseFile(this, FileChoice::Save, QStringLiteral("Export To File"), start, ExportFormats::fileFilter(format()));
    // Whatever the chooser did, relative names keep meaning the data directory.
    QDir::setCurrent(dataDir());
    // A cancelled chooser returns an empty name and leaves the field as it was.
    if (!chosen.isEmpty())
        m_fileName->setText(QDir::toNativeSeparators(chosen));
    m_marker->check(m_fileName);
    m_fileName->setFocus();
}

void TfrmExport::setStatus(const QString& text)
{
    m_status->setText(text);
}

void TfrmExport::setRunning(bool running)
{
    // Everything but Cancel waits while the export runs; Cancel then stops it.
    for (QWidget* w : findChildren<QWidget*>()) {
        // Only direct children of the dialog are switched, and their own children follow them. The
        // status bar stays enabled so status and progress remain readable.
        if (w == m_cancel || qobject_cast<QStatusBar*>(w) || w->parentWidget() != this)
            continue;
        w->setEnabled(!running);
    }
    if (running) {
        m_cancel->setFocus();
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
        m_progress->setRange(0, 100);
        m_progress->setValue(0);
        // Export is enabled again only if no field error remains.
        m_ok->setEnabled(m_marker->errorCount() == 0);
    }
}

void TfrmExport::showProgress(qint64 done, qint64 total, const QString& text)
{
    if (!m_job)
        return; // a late report of a finished run
    // Once "Cancelling ..." is shown, later progress texts do not replace it.
    if (!text.isEmpty() && !m_status->text().startsWith(QLatin1String("Cancelling")))
        setStatus(text);
    if (total <= 0) {
        // An unknown total turns the bar into a busy indicator.
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 1000);
        // Progress is shown in thousandths of the total, computed in 64 bits. Example: 3 of 8
        // gives 375.
        m_progress->setValue(int(done * 1000 / total));
    }
}

bool TfrmExport::exportData()
{
    // A second call during a run does nothing.
    if (m_job)
        return false;
    m_marker->checkAll();
    if (m_marker->errorCount() > 0)
        return false;
    // Set before the checks below, so even a declined overwrite lets the ticks be stored on close.
    m_attempted = true;
    const QString name = m_fileName->text().trimmed();
    const QString path = ExportJob::resolvePath(dataDir(), name);
    // Declining to overwrite ends as a failure with no reason.
    if (QFileInfo::exists(path) &&
        ShowMessageKind(QStringLiteral("File ") + name + QStringLiteral(" exists. Do you wish to overwrite this file?"),
                        QStringLiteral("confirm")) != QMessageBox::Yes) {
        finishExport(ExportJob::Outcome::Failed, QString());
        return false;
    }
    if (QFileInfo(path).isDir()) {
        finishExport(ExportJob::Outcome::Failed, QDir::toNativeSeparators(path) + QStringLiteral(" is a folder."));
        return false;
    }

    ExportRequest request;
    request.fields = m_list->tickedFields();
    request.format = format();
    request.fileName = path;
    request.directPhone = m_directPhone->isChecked();
    request.directFax = m_directFax->isChecked();
    // The job lives in this call; m_job points at it only until the loop below ends.
    ExportJob job(dataDir(), request);
    // Queued, so progress reported from the worker thread reaches showProgress on the dialog's
    // thread.
    connect(&job, &LongJob::progress, this, &TfrmExport::showProgress, Qt::QueuedConnection);
    m_job = &job;
    setRunning(true);
    setStatus(QStringLiteral("Pre-processing data ..."));
    // Receivers get the job's address only for this run; the job is destroyed when exportData
    // returns.
    Q_EMIT exportStarted(&job);

    // The local loop keeps events flowing, so Cancel and progress work, until the worker's
    // finished signal quits it. wait then makes sure the thread has ended before it is deleted.
    QEventLoop loop;
    QThread* worker = QThread::create([&job] { job.run(); });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;

    // Cleared before setRunning so that closing is allowed again and late progress reports are
    // dropped.
    m_job = nullptr;
    setRunning(false);
    finishExport(job.outcome(), job.errorText());
    return m_outcome == ExportJob::Outcome::Exported;
}

void TfrmExport::finishExport(ExportJob::Outcome outcome, const QString& reason)
{
    m_outcome = outcome;
    // The main window's status is reset only when there is a main window.
    if (FrmMain::instance())
        ShowReadyStatus();
    switch (outcome) {
    case ExportJob::Outcome::Exported:
        setStatus(QStringLiteral("Completed"));
        ShowMessageKind(QStringLiteral("Data exported successfully"), QStringLiteral("info"));
        m_list->setFocus();
        setStatus(QStringLiteral("Ready"));
        return;
    case ExportJob::Outcome::Cancelled:
        // The user stopped it: no box, the status says so and the old file is untouched.
        setStatus(QStringLiteral("Cancelled - the file was not changed"));
        m_fileName->setFocus();
        return;
    // No data shows its own notice and then falls through to the error report as well.
    case ExportJob::Outcome::NoData:
        ShowMessageKind(QStringLiteral("No data available within criteria selected"), QStringLiteral("info"));
        break;
    case ExportJob::Outcome::Failed:
        break;
    }
    // Failures show "Unable to export data", with the reason, if any, after a blank line.
    setStatus(QStringLiteral("Error"));
    QString text = QStringLiteral("Unable to export data");
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    ShowMessageKind(text, QStringLiteral("warning"));
    m_fileName->setFocus();
    setStatus(QStringLiteral("Ready"));
}

void TfrmExport::storeTicks()
{
    // Ticks are written only if an export was tried and a tick changed since the last store.
    if (!m_attempted || !m_ticksChanged)
        return;
    // Cleared first, so a failed store is not tried again by a later call.
    m_ticksChanged = false;
    setStatus(QStringLiteral("Updating..."));
    m_progress->setRange(0, 0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The whole list is stored, in its current order and with each field's tick.
        ExportField::storeTicks(DataStore::current().db(), m_list->fields());
    } catch (const DbError& e) {
        QApplication::restoreOverrideCursor();
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    QApplication::restoreOverrideCursor();
    m_progress->setRange(0, 100);
}

void TfrmExport::done(int result)
{
    if (m_job)
        return; // closing waits for the export (Cancel stops it)
    setProperty("zephraClosing", true);
    storeTicks();
    QDialog::done(result);
}

void TfrmExport::closeEvent(QCloseEvent* event)
{
    // The close box is ignored during a run, as done() is.
    if (m_job) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmExport::keyPressEvent(QKeyEvent* event)
{
    // Escape during a run cancels the job instead of closing; otherwise the dialog handles it as
    // usual.
    if (event->key() == Qt::Key_Escape && m_job) {
        m_job->cancel();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace zephra::gui
