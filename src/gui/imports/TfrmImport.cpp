/*
 * One dialog serves two imports, chosen by the module code. The file import offers a reorderable,
 * tickable column list, a CSV or vCard file and a preview grid. The other-software import offers a
 * software combo box and a data location. Construction builds both sets of controls, hides the
 * other variant's and loads the stored preferences of the variant shown. The FieldMarker checks
 * the fields, and Start is enabled only with no marked errors and "YES" typed. A run blocks in
 * start or startOther with ImportProgress pumping events; m_running and m_job make Close and
 * Escape cancel it rather than close.
 */
#include "gui/imports/TfrmImport.h"
#include "core/datastore/DataStore.h"
#include "core/imports/ImportCsvReader.h"
#include "core/imports/ImportJob.h"
#include "core/imports/ImportOtherJob.h"
#include "core/imports/ImportOtherPreferences.h"
#include "core/imports/ImportOtherSourcesJob.h"
#include "core/imports/ImportPreferences.h"
#include "core/imports/ImportVcardReader.h"
#include "core/startup/AppState.h"
#include "core/base/LongJob.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/imports/ImportProgress.h"
#include "gui/imports/ImportRunGuard.h"
#include "gui/imports/TfrmImportWizard.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

// Item data roles of the list: the import field number, negative for a file column the import does
// not use, and the column's heading text.
constexpr int kImportFieldRole = Qt::UserRole;
constexpr int kImportHeadingRole = Qt::UserRole + 1;

// Keeps a field in upper case as the user types.
void importUpperCase(QLineEdit* edit)
{
    // textEdited fires only for user edits, not for setText, so rewriting the text here does not
    // re-enter. The cursor position is put back because setText moves the cursor to the end.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int pos = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(pos);
        }
    });
}

// The small "..." button beside a file or directory field.
QPushButton* importBrowseButton(QWidget* parent, const char* name, const char* tip)
{
    auto* b = new QPushButton(QStringLiteral("..."), parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QLatin1String(tip));
    b->setAutoDefault(false);
    // Four dots' width plus 16 pixels of margin, so the three-dot text is not clipped.
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    return b;
}

} // namespace

TfrmImport::TfrmImport(int moduleCode, QWidget* parent) : QDialog(parent), m_moduleCode(moduleCode)
{
    setObjectName(QStringLiteral("frmImport"));
    setProperty("moduleCode", moduleCode);
    // Must be set before buildControls, which reads m_other to choose visible rows, marker fields
    // and sizes.
    m_other = moduleCode == OtherSoftwareModule;
    setWindowTitle(QStringLiteral("Import Contacts From Outlook (Express)"));
    buildControls();
    // The other-software variant loads its own preferences and skips the file-list setup below.
    if (m_other) {
        setUpOtherSoftware();
        return;
    }

    // The stored column list, file name and source. A stored file name is checked, and when it
    // passes, the file is read for headings and the preview.
    const ImportPreferences prefs = ImportPreferences::load();
    setColumnList(prefs.list);
    m_file->setText(prefs.fileName);
    // Upper-cased here because the source field forces upper case only on typed text.
    m_source->setText(prefs.source.toUpper());
    if (!m_file->text().isEmpty()) {
        m_marker->check(m_file);
        if (!m_marker->isInError(m_file))
            refreshFromFile();
    }
    // Start begins disabled, because YES has not been typed yet.
    updateStart();
    m_list->setFocus();
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

TfrmImport::~TfrmImport() = default;

void TfrmImport::buildControls()
{
    auto* info = m_info = new QPlainTextEdit(this);
    info->setObjectName(QStringLiteral("memInfo"));
    info->setReadOnly(true);
    info->setFocusPolicy(Qt::NoFocus);
    info->setPlainText(QStringLiteral(
        "This module imports contacts from Outlook or Outlook Express via a DOS CSV file. After performing\n"
        "the export from either of these two programs, choose the columns that have been exported and in\n"
        "which order. Then, choose the file, specify if the previous imported data are to be cleared first and\n"
        "type YES to confirm the import process and click Start."));
    // Four text lines plus 14 pixels for the frame.
    info->setFixedHeight(info->fontMetrics().lineSpacing() * 4 + 14);
    info->setLineWrapMode(QPlainTextEdit::NoWrap);
    info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* criteria = new QGroupBox(QStringLiteral("Criteria"), this);
    criteria->setObjectName(QStringLiteral("grpCriteria"));
    m_list = new QListWidget(criteria);
    m_list->setObjectName(QStringLiteral("lstBox"));
    // InternalMove lets the user drag items into the file's column order; the rowsMoved connection
    // below refreshes the preview.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setToolTip(QStringLiteral("Drag an item to its column's place; tick the columns the file holds"));
    auto* listLabel = new QLabel(QStringLiteral("&Allowed Fields:-"), criteria);
    listLabel->setBuddy(m_list);

    m_software = new QComboBox(criteria);
    m_software->setObjectName(QStringLiteral("cboSoftware"));
    m_software->setEditable(true);
    m_software->setInsertPolicy(QComboBox::NoInsert);
    m_software->addItems(softwareItems());
    auto* softwareLabel = new QLabel(QStringLiteral("Soft&ware:"), criteria);
    softwareLabel->setBuddy(m_software);
    m_location = new QLineEdit(criteria);
    m_location->setObjectName(QStringLiteral("dirEdit"));
    auto* locationLabel = new QLabel(QStringLiteral("&Location:"), criteria);
    locationLabel->setBuddy(m_location);
    m_browseLocation = importBrowseButton(criteria, "cmdBrowseDir", "Choose the directory");

    m_source = new QLineEdit(criteria);
    m_source->setObjectName(QStringLiteral("edtSource"));
    auto* sourceLabel = new QLabel(QStringLiteral("S&ource:"), criteria);
    sourceLabel->setBuddy(m_source);
    m_file = new QLineEdit(criteria);
    m_file->setObjectName(QStringLiteral("edtFilename"));
    auto* fileLabel = new QLabel(QStringLiteral("&File Name:"), criteria);
    fileLabel->setBuddy(m_file);
    m_browse = importBrowseButton(criteria, "cmdBrowse", "Choose the file");
    m_clear = new QCheckBox(QStringLiteral("&Clear Previous Imported Data First"), criteria);
    m_clear->setObjectName(QStringLiteral("chkClear"));
    auto* warning = new QLabel(QStringLiteral("WARNING!"), criteria);
    warning->setObjectName(QStringLiteral("lblWarning"));
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);
    warning->setStyleSheet(QStringLiteral("color: #b00000"));
    auto* backup = new QLabel(QStringLiteral("Make a backup of the data files before performing the import."), criteria);
    backup->setObjectName(QStringLiteral("lblBackup"));
    backup->setWordWrap(true);

    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(4);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);
    auto* locationRow = new QHBoxLayout;
    locationRow->setSpacing(4);
    locationRow->addWidget(m_location, 1);
    locationRow->addWidget(m_browseLocation);
    // Each variant hides the other's rows; the grid closes the gaps.
    auto* right = new QGridLayout;
    right->addWidget(softwareLabel, 0, 0);
    right->addWidget(m_software, 0, 1);
    right->addWidget(sourceLabel, 1, 0);
    right->addWidget(m_source, 1, 1);
    right->addWidget(fileLabel, 2, 0);
    right->addLayout(fileRow, 2, 1);
    right->addWidget(locationLabel, 3, 0);
    right->addLayout(locationRow, 3, 1);
    right->addWidget(m_clear, 4, 0, 1, 2);
    right->addWidget(warning, 5, 0, 1, 2);
    right->addWidget(backup, 6, 0, 1, 2);
    right->setRowStretch(7, 1);
    // Software and location rows belong to the other-software variant; file and column-list rows
    // belong to the file import.
    for (QWidget* w : std::initializer_list<QWidget*>{softwareLabel, m_software, locationLabel, m_location, m_browseLocation})
        w->setVisible(m_other);
    for (QWidget* w : std::initializer_list<QWidget*>{fileLabel, m_file, m_browse, listLabel, m_list})
        w->setVisible(!m_other);
    right->setColumnStretch(1, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(listLabel);
    left->addWidget(m_list);
    auto* crit = new QHBoxLayout(criteria);
    crit->addLayout(left, m_other ? 0 : 2); // the other-software variant hides the list: no gap
    crit->addLayout(right, 3);
    // About 13 rows high, or 230 pixels when there is no row to measure.
    m_list->setMinimumHeight(m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) * 13 : 230);
    // Wide enough for the sample entry text plus 40 pixels for the check box and margin.
    m_list->setMinimumWidth(m_list->fontMetrics().horizontalAdvance(QStringLiteral("(ignored) E-mail Display Name")) + 40);

    auto* previewGroup = new QGroupBox(QStringLiteral("Preview"), this);
    previewGroup->setObjectName(QStringLiteral("grpPreview"));
    m_previewInfo = new QLabel(previewGroup);
    m_previewInfo->setObjectName(QStringLiteral("lblPreview"));
    m_preview = new QTableWidget(previewGroup);
    m_preview->setObjectName(QStringLiteral("grdPreview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->setSelectionMode(QAbstractItemView::NoSelection);
    m_preview->setFocusPolicy(Qt::NoFocus);
    m_preview->setWordWrap(false);
    // Grid row height is one text line plus 6 pixels; the grid shows at least about ten lines.
    m_preview->verticalHeader()->setDefaultSectionSize(m_preview->fontMetrics().height() + 6);
    m_preview->setMinimumHeight(m_preview->fontMetrics().height() * 10);
    auto* pv = new QVBoxLayout(previewGroup);
    pv->addWidget(m_previewInfo);
    pv->addWidget(m_preview);

    m_yes = new QLineEdit(this);
    m_yes->setObjectName(QStringLiteral("edtYes"));
    // Three characters, the length of YES.
    m_yes->setMaxLength(3);
    m_yes->setFixedWidth(m_yes->fontMetrics().horizontalAdvance(QStringLiteral("YESW")) + 16);
    auto* yesLabel = new QLabel(QStringLiteral("Type &YES To Confirm Import:"), this);
    yesLabel->setBuddy(m_yes);
    m_start = new QPushButton(QStringLiteral("&Start"), this);
    m_start->setObjectName(QStringLiteral("cmdOK"));
    m_start->setAutoDefault(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("cmdCancel"));
    m_close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(yesLabel);
    buttons->addWidget(m_yes);
    buttons->addStretch();
    buttons->addWidget(m_start);
    buttons->addWidget(m_close);

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("staBar"));
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(QStringLiteral("Ready"), bar);
    m_status->setObjectName(QStringLiteral("staText"));
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("prgBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(260);
    bar->addWidget(m_status, 1);
    bar->addPermanentWidget(m_progress);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addWidget(criteria);
    layout->addWidget(previewGroup, 1);
    // The other-software variant never previews, so its preview group is hidden.
    previewGroup->setVisible(!m_other);
    layout->addLayout(buttons);
    layout->addWidget(bar);
    // The other-software variant takes its natural height. The file import is larger, to make room
    // for the list and the preview.
    if (m_other)
        resize(620, sizeHint().height());
    else
        resize(820, 760);

    // One chain for both variants: hidden controls are passed over.
    setTabOrder(m_software, m_list);
    setTabOrder(m_list, m_source);
    setTabOrder(m_source, m_file);
    setTabOrder(m_file, m_browse);
    setTabOrder(m_browse, m_location);
    setTabOrder(m_location, m_browseLocation);
    setTabOrder(m_browseLocation, m_clear);
    setTabOrder(m_clear, m_yes);
    setTabOrder(m_yes, m_start);
    setTabOrder(m_start, m_close);

    m_marker = new FieldMarker(this);
    // The file import checks its file name and the other variant its location. Both variants check
    // the source.
    if (m_other)
        m_marker->addField(m_location, [this] { return checkLocation(); }, false);
    else
        m_marker->addField(m_file, [this] { return checkFileName(); }, false);
    m_marker->addField(m_source, [this] { return checkSource(); }, false);
    // The source holds at most 10 characters, the file path at most 255; the location limit is set
    // in setUpOtherSoftware.
    m_marker->limitText(m_source, 10);
    m_marker->limitText(m_file, 255);
    // Overtype and upper-case behaviour apply to the source and YES fields only.
    OvertypeFilter::install(m_source);
    OvertypeFilter::install(m_yes);
    importUpperCase(m_source);
    importUpperCase(m_yes);
    EnterKeyFilter::install(this);

    connect(m_file, &QLineEdit::editingFinished, this, [this] {
        // Edits are ignored during a run and while checks are suspended. The file is re-read only
        // when its text differs from the last analysed name, so leaving the field unchanged does
        // not reset a hand-arranged column list.
        if (m_running || FieldMarker::checksSuspended(this))
            return;
        m_marker->check(m_file);
        updateStart();
        if (!m_marker->isInError(m_file) && m_file->text() != m_analysedFile)
            refreshFromFile();
    });
    connect(m_source, &QLineEdit::editingFinished, this, [this] {
        if (m_running || FieldMarker::checksSuspended(this))
            return;
        m_marker->check(m_source);
        updateStart();
    });
    connect(m_location, &QLineEdit::editingFinished, this, [this] {
        if (m_running || FieldMarker::checksSuspended(this))
            return;
        m_marker->check(m_location);
        updateStart();
    });
    // The combo box exists in both variants, but only the other-software variant reacts to it, and
    // not during a run.
    connect(m_software, &QComboBox::currentTextChanged, this, [this] {
        if (m_other && !m_running)
            softwareChanged();
    });
    // Typing YES enables Start at once, without leaving the field.
    connect(m_yes, &QLineEdit::textChanged, this, &TfrmImport::updateStart);
    connect(m_browse, &QPushButton::clicked, this, &TfrmImport::browse);
    connect(m_browseLocation, &QPushButton::clicked, this, &TfrmImport::browseLocation);
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_other)
            startOther();
        else
            start();
    });
    connect(m_close, &QPushButton::clicked, this, [this] {
        // During a run, Close only cancels the job. With no run it closes through reject, which
        // saves the preferences.
        if (m_running && m_job)
            m_job->cancel();
        else if (!m_running)
            reject();
    });
    connect(m_list, &QListWidget::itemChanged, this, [this] {
        // setColumnList sets ticks and data on many items, each firing itemChanged. m_filling
        // suppresses those, and a single refresh follows.
        if (!m_filling)
            refreshPreview();
    });
    // A drag reorder changes the column mapping, so the preview is rebuilt.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this, [this] { refreshPreview(); });
}

QList<ImportListEntry> TfrmImport::columnList() const
{
    // Reads the list back in its current display order, which stands for the file's column order.
    // The field and heading come from item data, the tick from the check state.
    QList<ImportListEntry> list;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        list.append({item->data(kImportFieldRole).toInt(), item->checkState() == Qt::Checked,
                     item->data(kImportHeadingRole).toString()});
    }
    return list;
}

void TfrmImport::setColumnList(const QList<ImportListEntry>& list)
{
    // Refreshes are held off while items are created; one preview refresh follows at the end.
    m_filling = true;
    m_list->clear();
    for (const ImportListEntry& e : list) {
        auto* item = new QListWidgetItem(ImportColumns::entryText(e), m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(e.ticked ? Qt::Checked : Qt::Unchecked);
        item->setData(kImportFieldRole, e.field);
        item->setData(kImportHeadingRole, e.heading);
        // A negative field marks a file column the import skips. It is drawn italic and grey but
        // can still be moved and ticked.
        if (e.field < 0) {
            QFont f = item->font();
            f.setItalic(true);
            item->setFont(f);
            item->setForeground(QColor(110, 110, 110));
            item->setToolTip(QStringLiteral("A column of the file that the import does not use"));
        }
    }
    m_filling = false;
    refreshPreview();
}

QString TfrmImport::checkFileName()
{
    // An empty result means valid; any other text is shown by the marker.
    const QString name = m_file->text().trimmed();
    if (name.isEmpty())
        return QStringLiteral("File name cannot be blank");
    if (!QFileInfo(name).isFile())
        return QStringLiteral("File not found");
    return {};
}

QString TfrmImport::checkSource()
{
    if (m_source->text().trimmed().isEmpty())
        return QStringLiteral("Source cannot be blank");
    return {};
}

void TfrmImport::updateStart()
{
    // Exact match only. importUpperCase turns typed "yes" into YES, and the three-character limit
    // rules out longer text.
    m_start->setEnabled(!m_running && m_yes->text() == QLatin1String("YES") && m_marker->errorCount() == 0);
}

void TfrmImport::browse()
{
    const QString chosen = ChooseFile(this, FileChoice::Open, QStringLiteral("Open"), m_file->text(),
                                      QStringLiteral("CSV text files (*.CSV *.csv);;vCard files (*.vcf *.VCF);;"
                                                     "All files (*)"));
    if (chosen.isEmpty())
        return;
    m_marker->setLimitedText(m_file, chosen);
    // The file is read only when the chosen name passes the check; focus returns to the field
    // either way.
    m_marker->check(m_file);
    updateStart();
    if (!m_marker->isInError(m_file))
        refreshFromFile();
    m_file->setFocus();
}

bool TfrmImport::isVcard() const
{
    const QString name = m_file->text().trimmed();
    // A .vcf name, in any case, counts as vCard without reading. Other names are sniffed: the
    // first 64 bytes, upper-cased, must hold BEGIN:VCARD. A file that cannot be opened counts as
    // CSV.
    if (name.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive))
        return true;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.peek(64).toUpper().contains("BEGIN:VCARD");
}

std::unique_ptr<ImportSource> TfrmImport::makeSource() const
{
    // A vCard reader ignores the column list; a CSV reader maps the file's columns through it.
    if (isVcard())
        return std::make_unique<ImportVcardReader>(m_file->text().trimmed());
    auto csv = std::make_unique<ImportCsvReader>(m_file->text().trimmed());
    csv->setColumns(ImportColumns::columnsOf(columnList()));
    return csv;
}

void TfrmImport::refreshFromFile()
{
    // Recorded first, so the editingFinished handler does not read the same file again.
    m_analysedFile = m_file->text();
    // Only a CSV file has a heading line to propose a column list from.
    if (!isVcard()) {
        ImportCsvReader head(m_file->text().trimmed());
        QStringList headings;
        bool read = false;
        try {
            // A heading read that throws is treated as having no headings.
            read = head.open() && head.readFields(headings);
        } catch (const std::exception&) {
            read = false; // the preview below says why
        }
        if (read) {
            const QList<ImportListEntry> proposed = ImportColumns::proposeFromHeadings(headings);
            // A proposal equal to the current list changes nothing. A different one replaces the
            // list, and setColumnList already refreshes the preview, hence the early return.
            if (!proposed.isEmpty() && proposed != columnList()) {
                setColumnList(proposed);
                m_status->setText(QStringLiteral("Column list taken from the file's heading line"));
                return;
            }
        }
    }
    refreshPreview();
}

void TfrmImport::refreshPreview()
{
    try {
        fillPreview();
    } catch (const std::exception& e) {
        // A file the readers cannot hold must not end the program: the preview says so.
        m_preview->setRowCount(0);
        m_previewInfo->setText(LongJob::failureText(e));
    }
}

void TfrmImport::fillPreview()
{
    // The grid is emptied first, so each early return leaves no stale rows or headers.
    m_preview->clear();
    m_preview->setRowCount(0);
    m_preview->setColumnCount(0);
    const QString name = m_file->text().trimmed();
    // A blank or missing file gives an empty grid and this line, without trying a reader.
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        m_previewInfo->setText(QStringLiteral("No file to preview."));
        return;
    }
    std::vector<int> fields;
    const bool vcard = isVcard();
    if (vcard) {
        // A vCard shows every import field in field order. A CSV shows only ticked columns that
        // map to a field, in list order.
        for (int i = 0; i < ImportFieldCount; ++i)
            fields.push_back(i);
    } else {
        for (const ImportListEntry& e : columnList()) {
            if (e.ticked && e.field >= 0)
                fields.push_back(e.field);
        }
    }
    QStringList headers;
    for (int f : fields)
        headers << ImportColumns::caption(ImportField(f));
    m_preview->setColumnCount(int(fields.size()));
    m_preview->setHorizontalHeaderLabels(headers);

    QString about;
    ImportPersonRow row;
    int shown = 0;
    QString fault;
    if (vcard) {
        ImportVcardReader reader(name);
        if (reader.open()) {
            // At most PreviewRows persons are read, however large the file.
            while (shown < PreviewRows && reader.nextPerson(row)) {
                m_preview->insertRow(shown);
                for (int c = 0; c < int(fields.size()); ++c)
                    m_preview->setItem(shown, c, new QTableWidgetItem(row.value[size_t(fields[size_t(c)])]));
                ++shown;
            }
        }
        // The reader's fault text is appended to the summary line, so a file that stops early
        // still shows the rows read and the reason.
        fault = reader.faultText();
        about = QStringLiteral("vCard file");
    } else {
        ImportCsvReader reader(name);
        reader.setColumns(ImportColumns::columnsOf(columnList()));
        if (reader.open()) {
            while (shown < PreviewRows && reader.nextPerson(row)) {
                m_preview->insertRow(shown);
                for (int c = 0; c < int(fields.size()); ++c) {
                    // Line breaks of a street show as " / " in one grid line.
                    QString text = row.value[size_t(fields[size_t(c)])];
                    // CRLF is replaced before a lone LF, so one line break gives one separator,
                    // not two: "Flat 2\r\nHigh St" shows as "Flat 2 / High St".
                    text.replace(QStringLiteral("\r\n"), QStringLiteral(" / ")).replace(QLatin1Char('\n'), QStringLiteral(" / "));
                    m_preview->setItem(shown, c, new QTableWidgetItem(text));
                }
                ++shown;
            }
        }
        fault = reader.faultText();
        // A semicolon or TAB is named as such; any other delimiter is reported as comma.
        const QString delim = reader.delimiter() == ';'    ? QStringLiteral("semicolon")
                              : reader.delimiter() == '\t' ? QStringLiteral("TAB")
                                                           : QStringLiteral("comma");
        about = QStringLiteral("%1, %2-separated").arg(reader.encoding(), delim);
    }
    // One row reads "First 1 row"; any other count, zero included, takes "rows".
    QString text = QStringLiteral("First %1 row%2 of the file under this column list (%3).")
                       .arg(shown)
                       .arg(shown == 1 ? QString() : QStringLiteral("s"))
                       .arg(about);
    if (!fault.isEmpty())
        text += QStringLiteral(" ") + fault;
    m_previewInfo->setText(text);
    // Columns fit their contents but are capped at 220 pixels, so one long value cannot push the
    // rest out of view.
    m_preview->resizeColumnsToContents();
    for (int c = 0; c < m_preview->columnCount(); ++c)
        m_preview->setColumnWidth(c, qMin(m_preview->columnWidth(c), 220));
}

void TfrmImport::start()
{
    // Declining the backup question returns to the list with nothing run.
    if (ShowMessageKind(QStringLiteral("Have you perform a backup of the data files?"), QStringLiteral("confirm")) !=
        QMessageBox::Yes) {
        m_list->setFocus();
        return;
    }
    m_status->setText(QStringLiteral("Preparing..."));
    // The source is declared before the job that reads through it, so it is destroyed after the
    // job. The guard, declared last, is destroyed first, so finishRun clears m_job while the job
    // still exists.
    std::unique_ptr<ImportSource> source = makeSource();
    ImportJob job(DataStore::current(), *source, {m_source->text().trimmed(), m_clear->isChecked()});
    ImportProgress shown(job, m_status, m_progress);

    // Everything but Cancel is disabled while the job runs, and restored on every path.
    m_running = true;
    m_job = &job;
    ImportRunGuard guard({m_list, m_source, m_file, m_browse, m_clear, m_yes, m_start}, m_close, m_status, m_progress,
                         [this] { finishRun(); });

    // run blocks until the job ends. Cancel reaches the job through the events that ImportProgress
    // lets through.
    const ImportJob::Summary s = job.run();
    guard.idleCursor();
    if (s.ok)
        m_status->setText(QStringLiteral("Completed"));
    ShowImportOutcome(s.ok, s.cancelled, s.text(), s.fault);
}

void TfrmImport::finishRun()
{
    // YES is cleared so that each further run must be confirmed again; updateStart then leaves
    // Start disabled.
    m_running = false;
    m_job = nullptr;
    m_yes->clear();
    updateStart();
}

void TfrmImport::savePreferences()
{
    if (m_other) {
        ImportOtherPreferences p;
        // The index of the current text; text not in the list gives -1, which is stored as 0.
        p.software = qMax(0, m_software->findText(m_software->currentText()));
        p.location = m_location->text().trimmed();
        p.source = m_source->text().trimmed();
        try {
            p.save();
        } catch (const std::exception&) {
            // As below: the settings must not keep the dialog open.
        }
        return;
    }
    ImportPreferences p;
    p.list = columnList();
    p.fileName = m_file->text().trimmed();
    p.source = m_source->text().trimmed();
    try {
        p.save();
    } catch (const std::exception&) {
        // Settings are a convenience: a locked preferences row must not keep the dialog open.
    }
}

void TfrmImport::closeEvent(QCloseEvent* event)
{
    // The title-bar close is refused during a run, since the job lives on the stack of start or
    // startOther.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmImport::reject()
{
    // During a run, Escape and Close only request a cancel; the dialog stays open.
    if (m_running) {
        if (m_job)
            m_job->cancel();
        return;
    }
    // Closing with no run saves the current variant's preferences first.
    m_status->setText(QStringLiteral("Closing..."));
    savePreferences();
    QDialog::reject();
}

QStringList TfrmImport::softwareItems()
{
    // expectedFile and startOther pick the import by substrings of these texts, so changing an
    // item's wording changes which import it selects.
    return {QStringLiteral("ZEPHRA Accounting/Ledgers (Windows)"), QStringLiteral("ZEPHRA Accounting (DOS)"),
            QStringLiteral("ZEPHRA TOLVAN (previously known as ZEPHRA Contacts)"), QStringLiteral("Other Sources")};
}

void TfrmImport::setUpOtherSoftware()
{
    setWindowTitle(QStringLiteral("Import Contacts From Other Software"));
    m_info->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_info->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_info->setPlainText(QStringLiteral(
        "This module imports contacts from supported software that stores its data in database tables or flat "
        "files. Before importing, it is advisable that a complete backup be made so that any interruptions during "
        "the import will not damage exisitng data. If existing data is present and you have not chosen to clear it "
        "first, all existing fields will be overwritten."));
    m_info->setFixedHeight(m_info->fontMetrics().lineSpacing() * 5 + 14);
    // The location path is limited to 255 characters, as the file path is.
    m_marker->limitText(m_location, 255);

    const ImportOtherPreferences prefs = ImportOtherPreferences::load();
    // An empty stored source falls back to IMPOTHER.
    m_source->setText(prefs.source.isEmpty() ? QStringLiteral("IMPOTHER") : prefs.source.toUpper());
    // Paths are case-sensitive here: the location is kept as typed.
    m_location->setText(prefs.location.trimmed().isEmpty() ? DataStore::current().dataDir() : prefs.location);
    // A stored index outside the list falls back to the first item.
    const int item = prefs.software >= 0 && prefs.software < m_software->count() ? prefs.software : 0;
    m_software->setCurrentIndex(item);
    // Called directly, because setCurrentIndex emits no change when the index is already current,
    // yet the clear box and location check must still be set up.
    softwareChanged();
    m_software->setFocus();
}

QString TfrmImport::expectedFile() const
{
    const QString text = m_software->currentText();
    // Matched by substring in this order. The third item matches through its "ZEPHRA Contacts"
    // part; "Other Sources" and any free-typed text naming none of these give OTHERS.DAT.
    if (text.contains(QLatin1String("ZEPHRA Accounting/Ledgers")))
        return ImportOtherJob::expectedFile(ImportOtherJob::Kind::WindowsAccounting);
    if (text.contains(QLatin1String("ZEPHRA Accounting (DOS)")))
        return ImportOtherJob::expectedFile(ImportOtherJob::Kind::DosAccounting);
    if (!text.contains(QLatin1String("ZEPHRA Contacts")))
        return QStringLiteral("OTHERS.DAT");
    return ImportOtherJob::expectedFile(ImportOtherJob::Kind::FormerVersion);
}

bool TfrmImport::isOtherSources() const
{
    // A case-insensitive match on the whole text, so a typed "OTHER SOURCES" counts too.
    return m_software->currentText().toLower() == QLatin1String("other sources");
}

void TfrmImport::softwareChanged()
{
    // An emptied editable combo box falls back to the first item.
    if (m_software->currentText().isEmpty() && m_software->count() > 0) {
        m_software->setCurrentIndex(0);
        return; // the change comes back here with the first item
    }
    // Other Sources and unrecognised text force clearing on; only Other Sources also locks the
    // box.
    if (expectedFile() == QLatin1String("OTHERS.DAT"))
        m_clear->setChecked(true);
    m_clear->setEnabled(!isOtherSources());
    // The expected file depends on the software, so the location is checked again.
    m_marker->check(m_location);
    updateStart();
}

QString TfrmImport::checkLocation()
{
    const QString expected = expectedFile();
    // "OTHERS.DAT" is never looked for: the wizard picks the file.
    return ImportOtherJob::checkLocation(m_location->text(), DataStore::current().dataDir(),
                                         expected == QLatin1String("OTHERS.DAT") ? QString() : expected);
}

void TfrmImport::browseLocation()
{
    const QString chosen =
        ChooseFile(this, FileChoice::Directory, QStringLiteral("Select Directory"), m_location->text().trimmed());
    // A cancelled chooser leaves the field as it was; focus returns to it either way.
    if (!chosen.isEmpty()) {
        m_marker->setLimitedText(m_location, QDir::toNativeSeparators(chosen));
        m_marker->check(m_location);
        updateStart();
    }
    m_location->setFocus();
}

void TfrmImport::startOther()
{
    if (ShowMessageKind(QStringLiteral("Have you perform a backup of the data files?"), QStringLiteral("confirm")) !=
        QMessageBox::Yes) {
        m_software->setFocus();
        return;
    }
    const QString text = m_software->currentText();
    // The kind is picked by the same substring tests as expectedFile; Other Sources runs through
    // the wizard instead.
    ImportOtherJob::Kind kind;
    if (isOtherSources()) {
        runOtherSources();
        return;
    } else if (text.contains(QLatin1String("ZEPHRA Accounting/Ledgers"))) {
        kind = ImportOtherJob::Kind::WindowsAccounting;
    } else if (text.contains(QLatin1String("ZEPHRA Accounting (DOS)"))) {
        kind = ImportOtherJob::Kind::DosAccounting;
    } else if (text.contains(QLatin1String("ZEPHRA Contacts"))) {
        kind = ImportOtherJob::Kind::FormerVersion;
    } else {
        // A software text that names none of the items imports nothing.
        m_yes->clear();
        m_software->setFocus();
        return;
    }
    ImportOtherJob job(DataStore::current(), {kind, m_location->text().trimmed(), m_source->text().trimmed(),
                                              m_clear->isChecked()});
    ImportProgress shown(job, m_status, m_progress);
    // The guard lives in a unique_ptr declared after the job and the progress forwarder, so it is
    // destroyed first and finishRun clears m_job while the job still exists.
    const auto guard = beginOtherRun(job);
    const ImportOtherJob::Summary s = job.run();
    guard->idleCursor();
    // A warning result shows only the warning box: no outcome box and no "Completed". The guard
    // still restores the dialog on return.
    if (s.warning) {
        ShowMessageKind(s.fault, QStringLiteral("warning"));
        return;
    }
    if (s.ok)
        m_status->setText(QStringLiteral("Completed"));
    ShowImportOutcome(s.ok, s.cancelled, s.text(), s.fault);
}

std::unique_ptr<ImportRunGuard> TfrmImport::beginOtherRun(LongJob& job)
{
    // The run flags are set before the controls freeze, so Close turns into a cancel from the
    // start. The closing step also returns focus to the software box.
    m_running = true;
    m_job = &job;
    return std::make_unique<ImportRunGuard>(
        QList<QWidget*>{m_software, m_source, m_location, m_browseLocation, m_clear, m_yes, m_start}, m_close, m_status,
        m_progress, [this] {
            finishRun();
            m_software->setFocus();
        });
}

void TfrmImport::runOtherSources()
{
    m_status->setText(QStringLiteral("Importing..."));
    const QString location = m_location->text().trimmed();
    // The wizard starts in the location and proposes the IMPORT.TXT file there.
    TfrmImportWizard wizard(location, QDir(location).filePath(QStringLiteral("IMPORT.TXT")), this);
    // A cancelled wizard runs nothing and resets the status; no guard has been made yet.
    if (RunModal(wizard) != QDialog::Accepted) {
        m_status->setText(QStringLiteral("Ready"));
        m_software->setFocus();
        return;
    }
    // The file name and the column mapping come from the accepted wizard.
    ImportOtherSourcesJob job(DataStore::current(), {wizard.fileName(), wizard.mapping(), m_source->text().trimmed()});
    ImportProgress shown(job, m_status, m_progress);
    const auto guard = beginOtherRun(job);
    const ImportOtherSourcesJob::Summary s = job.run();
    guard->idleCursor();
    if (s.ok)
        m_status->setText(QStringLiteral("Completed"));
    ShowImportOutcome(s.ok, s.cancelled, s.text(), s.fault);
}

} // namespace zephra::gui
