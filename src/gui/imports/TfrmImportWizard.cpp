/*
 * A three-page import wizard: the file page reads the chosen file before Next lets the user on,
 * the preview page shows its first rows, and the mapping page links each target field to a file
 * column. readFile is the hub: it opens the file with the headings setting, fills the preview
 * table and the column names, and rebuilds the four mapping lists. The lists carry column indexes
 * as item data, so mapping() and setMapping() move a choice through a rebuild by index, and the
 * same ImportWizardMapping is what named mappings save and load.
 */
#include "gui/imports/TfrmImportWizard.h"
#include "core/imports/ImportTableFile.h"
#include "core/base/LongJob.h"
#include "gui/shell/FileChooser.h"
#include "gui/shell/MessageBox.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWizardPage>
#include <functional>

namespace zephra::gui {
namespace {

// A wizard page whose Next first runs a check of the wizard's.
class WizardCheckedPage : public QWizardPage {
public:
    // An empty check is kept as an empty function, which lets Next pass unchecked.
    WizardCheckedPage(std::function<bool()> check, QWidget* parent) : QWizardPage(parent), m_check(std::move(check)) {}
    // QWizard calls this before it moves to the next page; false keeps the user on this page.
    bool validatePage() override { return !m_check || m_check(); }

private:
    std::function<bool()> m_check;
};

} // namespace

TfrmImportWizard::TfrmImportWizard(const QString& initialDirectory, const QString& proposedFile, QWidget* parent)
    : QWizard(parent), m_initialDirectory(initialDirectory)
{
    setObjectName(QStringLiteral("frmImportWizard"));
    setWindowTitle(QStringLiteral("Import Wizard"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    // The pages are built before the file text is set, because buildFilePage creates m_file.
    buildFilePage();
    buildPreviewPage();
    buildMappingPage();
    m_file->setText(proposedFile);
    resize(680, 460);
}

void TfrmImportWizard::buildFilePage()
{
    // Next on the file page runs readFile, so the preview and the mapping lists are filled before
    // either page is shown; a failed read keeps the user here.
    auto* page = new WizardCheckedPage([this] { return readFile(); }, this);
    page->setObjectName(QStringLiteral("pgFile"));
    page->setTitle(QStringLiteral("Choose the file"));
    page->setSubTitle(QStringLiteral("The file to import contacts from."));
    m_file = new QLineEdit(page);
    m_file->setObjectName(QStringLiteral("edtWizFile"));
    auto* fileLabel = new QLabel(QStringLiteral("&File:"), page);
    fileLabel->setBuddy(m_file);
    auto* browse = new QPushButton(QStringLiteral("..."), page);
    browse->setObjectName(QStringLiteral("cmdWizBrowse"));
    browse->setToolTip(QStringLiteral("Choose the file"));
    browse->setAutoDefault(false);
    // The button is as wide as four dots plus 16 pixels of margin.
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    m_headings = new QCheckBox(QStringLiteral("F&irst row holds the column names"), page);
    m_headings->setObjectName(QStringLiteral("chkHeadings"));
    m_headings->setChecked(true);
    m_fileInfo = new QLabel(QStringLiteral(
        "Files that can be imported:\n"
        "  - text with comma, semicolon or TAB between the fields (.csv, .txt, .tab)\n"
        "  - Excel workbooks (.xlsx), the first sheet\n"
        "  - dBase tables (.dbf)\n"
        "  - vCard address books (.vcf)"), page);
    m_fileInfo->setObjectName(QStringLiteral("lblWizFormats"));
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(fileLabel);
    row->addWidget(m_file, 1);
    row->addWidget(browse);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addWidget(m_headings);
    layout->addSpacing(8);
    layout->addWidget(m_fileInfo);
    layout->addStretch();
    connect(browse, &QPushButton::clicked, this, &TfrmImportWizard::browse);
    // Pages get fixed ids through setPage, so the page order follows the ids FilePage, PreviewPage
    // and MappingPage.
    setPage(FilePage, page);
}

void TfrmImportWizard::buildPreviewPage()
{
    auto* page = new QWizardPage(this);
    page->setObjectName(QStringLiteral("pgPreview"));
    page->setTitle(QStringLiteral("Preview"));
    page->setSubTitle(QStringLiteral("The first rows of the file, as the import reads them."));
    m_previewInfo = new QLabel(page);
    m_previewInfo->setObjectName(QStringLiteral("lblWizPreview"));
    m_previewInfo->setWordWrap(true);
    m_preview = new QTableWidget(page);
    m_preview->setObjectName(QStringLiteral("grdWizPreview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->setSelectionMode(QAbstractItemView::NoSelection);
    m_preview->setWordWrap(false);
    // Rows are the font height plus 6 pixels, so a preview row shows one line of text.
    m_preview->verticalHeader()->setDefaultSectionSize(m_preview->fontMetrics().height() + 6);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_previewInfo);
    layout->addWidget(m_preview, 1);
    setPage(PreviewPage, page);
}

void TfrmImportWizard::buildMappingPage()
{
    auto* page = new QWizardPage(this);
    page->setObjectName(QStringLiteral("pgMapping"));
    page->setTitle(QStringLiteral("Map the columns"));
    page->setSubTitle(QStringLiteral("Which column of the file fills each field. Rows without an e-mail address "
                                     "are skipped."));
    auto* form = new QFormLayout;
    // Both arrays are indexed by target number t, so TargetCount must not exceed their four
    // entries, and their order must match the order of the ImportWizardMapping targets.
    static const char* const names[] = {"cboMapConame", "cboMapConname", "cboMapConemail", "cboMapHphone"};
    static const char* const captions[] = {"&Company name:", "C&ontact name:", "&E-mail address:", "&Handphone:"};
    for (int t = 0; t < ImportWizardMapping::TargetCount; ++t) {
        auto* combo = new QComboBox(page);
        combo->setObjectName(QLatin1String(names[t]));
        combo->setMinimumWidth(260);
        auto* label = new QLabel(QLatin1String(captions[t]), page);
        label->setBuddy(combo);
        form->addRow(label, combo);
        // mapping() and setMapping() find each target's list through m_columns by the same index
        // t.
        m_columns[size_t(t)] = combo;
    }
    auto* saved = new QGroupBox(QStringLiteral("Saved mappings"), page);
    saved->setObjectName(QStringLiteral("grpMappings"));
    m_mappingName = new QComboBox(saved);
    m_mappingName->setObjectName(QStringLiteral("cboMapName"));
    m_mappingName->setEditable(true);
    // Names typed here are not added to the list; it only ever holds
    // ImportWizardMapping::savedNames().
    m_mappingName->setInsertPolicy(QComboBox::NoInsert);
    m_mappingName->setMinimumWidth(220);
    auto* nameLabel = new QLabel(QStringLiteral("&Name:"), saved);
    nameLabel->setBuddy(m_mappingName);
    m_save = new QPushButton(QStringLiteral("Sa&ve"), saved);
    m_save->setObjectName(QStringLiteral("cmdMapSave"));
    m_load = new QPushButton(QStringLiteral("&Load"), saved);
    m_load->setObjectName(QStringLiteral("cmdMapLoad"));
    m_delete = new QPushButton(QStringLiteral("&Delete"), saved);
    m_delete->setObjectName(QStringLiteral("cmdMapDelete"));
    for (QPushButton* b : {m_save, m_load, m_delete})
        b->setAutoDefault(false);
    auto* savedRow = new QHBoxLayout(saved);
    savedRow->addWidget(nameLabel);
    savedRow->addWidget(m_mappingName, 1);
    savedRow->addWidget(m_save);
    savedRow->addWidget(m_load);
    savedRow->addWidget(m_delete);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addWidget(saved);
    layout->addStretch();
    connect(m_save, &QPushButton::clicked, this, &TfrmImportWizard::saveMapping);
    connect(m_load, &QPushButton::clicked, this, &TfrmImportWizard::loadMapping);
    connect(m_delete, &QPushButton::clicked, this, &TfrmImportWizard::deleteMapping);
    refreshMappingNames(QString());
    setPage(MappingPage, page);
}

QString TfrmImportWizard::fileName() const
{
    return m_file->text().trimmed();
}

void TfrmImportWizard::browse()
{
    // Browsing starts at the typed file if there is one; otherwise it starts at the directory
    // given to the constructor.
    const QString start = fileName().isEmpty() ? m_initialDirectory : fileName();
    const QString chosen = ChooseFile(this, FileChoice::Open, QStringLiteral("Open"), start,
                                      QStringLiteral("Files that can be imported (*.csv *.CSV *.txt *.TXT *.tab *.TAB "
                                                     "*.xlsx *.XLSX *.dbf *.DBF *.vcf *.VCF);;All files (*)"));
    if (!chosen.isEmpty())
        m_file->setText(chosen);
    // Focus goes back to the field whether a file was chosen or the dialog was cancelled.
    m_file->setFocus();
}

bool TfrmImportWizard::readFile()
{
    const QString name = fileName();
    // An empty name or a path that is not a plain file, such as a directory, is refused before any
    // reader is made.
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        ShowMessageKind(QStringLiteral("File ") + QDir::toNativeSeparators(name) + QStringLiteral(" not found"),
                        QStringLiteral("warning"));
        m_file->setFocus();
        return false;
    }
    ImportTableFile file;
    QList<QStringList> rows;
    QString fault;
    try {
        // The headings setting decides how the file is opened; at most PreviewRows rows are read,
        // and next() fills row.
        if (file.open(name, m_headings->isChecked())) {
            QStringList row;
            while (rows.size() < PreviewRows && file.next(row))
                rows << row;
        }
        // The fault text is taken even after a successful open, so a read that stops partway can
        // still be reported.
        fault = file.faultText();
    } catch (const std::exception& e) {
        fault = LongJob::failureText(e); // a file the reader cannot hold must not end the program
    }
    // A fault only blocks the page when no row was read; with rows, it is added to the preview
    // note below.
    if (!fault.isEmpty() && rows.isEmpty()) {
        ShowMessageKind(QStringLiteral("The file cannot be imported.\n") + fault, QStringLiteral("warning"));
        m_file->setFocus();
        return false;
    }
    m_columnNames = file.columnNames();

    m_preview->clear();
    // The table has one column per column name; longer rows are cut at that count, and shorter
    // rows leave empty cells.
    m_preview->setColumnCount(int(m_columnNames.size()));
    m_preview->setRowCount(int(rows.size()));
    QStringList headers;
    for (int c = 0; c < m_columnNames.size(); ++c)
        headers << QStringLiteral("%1: %2").arg(c + 1).arg(m_columnNames.at(c));
    m_preview->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size() && c < m_columnNames.size(); ++c) {
            QString text = rows.at(r).at(c);
            // CRLF is replaced before a lone LF so that "a\r\nb" becomes "a / b" and does not keep
            // a stray carriage return.
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" / ")).replace(QLatin1Char('\n'), QStringLiteral(" / "));
            m_preview->setItem(r, c, new QTableWidgetItem(text));
        }
    m_preview->resizeColumnsToContents();
    for (int c = 0; c < m_preview->columnCount(); ++c)
        m_preview->setColumnWidth(c, qMin(m_preview->columnWidth(c), 220));
    // The plural suffix follows the count: 1 row gives "First 1 row", 5 rows give "First 5 rows".
    QString info = QStringLiteral("%1. First %2 row%3 of the file.")
                       .arg(file.description())
                       .arg(rows.size())
                       .arg(rows.size() == 1 ? QString() : QStringLiteral("s"));
    if (!fault.isEmpty())
        info += QLatin1Char(' ') + fault;
    m_previewInfo->setText(info);

    // The column lists of the mapping, keeping what was chosen (the proposal at first).
    const ImportWizardMapping before = mapping();
    for (QComboBox* combo : m_columns) {
        combo->clear();
        // "(none)" carries -1 as its data; each column item carries its zero-based index, which is
        // the value a mapping stores.
        combo->addItem(QStringLiteral("(none)"), -1);
        for (int c = 0; c < m_columnNames.size(); ++c)
            combo->addItem(headers.at(c), c);
    }
    // setMapping selects by data, so a stored column index that the new file lacks falls back to
    // "(none)".
    setMapping(before);
    return true;
}

ImportWizardMapping TfrmImportWizard::mapping() const
{
    ImportWizardMapping m;
    // The headings flag is part of a mapping, so a saved mapping also records how the file was
    // read.
    m.firstRowHeadings = m_headings->isChecked();
    for (int t = 0; t < ImportWizardMapping::TargetCount; ++t) {
        const QComboBox* combo = m_columns[size_t(t)];
        // Before the file is read the lists are empty: the proposal stands.
        if (combo->count() > 0)
            m.column[size_t(t)] = combo->currentData().toInt();
    }
    return m;
}

void TfrmImportWizard::setMapping(const ImportWizardMapping& m)
{
    m_headings->setChecked(m.firstRowHeadings);
    for (int t = 0; t < ImportWizardMapping::TargetCount; ++t) {
        QComboBox* combo = m_columns[size_t(t)];
        // The stored column index is looked up as item data; when it is not found, the first item
        // is selected, which is "(none)" once the lists are filled.
        const int i = combo->findData(m.column[size_t(t)]);
        combo->setCurrentIndex(i >= 0 ? i : 0);
    }
}

void TfrmImportWizard::refreshMappingNames(const QString& select)
{
    m_mappingName->clear();
    m_mappingName->addItems(ImportWizardMapping::savedNames());
    // Clearing the selection and then setting the edit text shows the given name without picking a
    // list item; an empty name leaves the field blank.
    m_mappingName->setCurrentIndex(-1);
    m_mappingName->setEditText(select);
}

void TfrmImportWizard::saveMapping()
{
    const QString name = m_mappingName->currentText().trimmed();
    if (name.isEmpty()) {
        ShowMessageKind(QStringLiteral("Type a name for the mapping first"), QStringLiteral("warning"));
        m_mappingName->setFocus();
        return;
    }
    // Only a name that is already saved needs confirmation; a new name is saved directly.
    if (ImportWizardMapping::savedNames().contains(name) &&
        ShowMessageKind(QStringLiteral("Replace the saved mapping ") + name + QStringLiteral("?"),
                        QStringLiteral("confirm")) != QMessageBox::Yes)
        return;
    // The saved mapping is taken from the current lists and headings checkbox.
    mapping().save(name);
    // The name list is reloaded so that a new name appears, and the saved name stays in the field.
    refreshMappingNames(name);
}

void TfrmImportWizard::loadMapping()
{
    const QString name = m_mappingName->currentText().trimmed();
    ImportWizardMapping m;
    // A name that load() cannot find, whether it was typed or left empty, only gives a warning,
    // and the current mapping is kept.
    if (!ImportWizardMapping::load(name, m)) {
        ShowMessageKind(QStringLiteral("There is no saved mapping named ") + name, QStringLiteral("warning"));
        return;
    }
    // A different headings flag changes both the column names and the first data row, so the file
    // must be read again before the columns can be matched.
    const bool headingsChanged = m.firstRowHeadings != m_headings->isChecked();
    m_headings->setChecked(m.firstRowHeadings);
    if (headingsChanged)
        readFile(); // the columns are read again with or without the heading row
    // This runs after any re-read, so the lists already hold the new columns; it replaces the
    // earlier choice that readFile restored.
    setMapping(m);
}

void TfrmImportWizard::deleteMapping()
{
    const QString name = m_mappingName->currentText().trimmed();
    // A mapping is deleted only under a name that is already saved, compared exactly after
    // trimming.
    if (!ImportWizardMapping::savedNames().contains(name)) {
        ShowMessageKind(QStringLiteral("There is no saved mapping named ") + name, QStringLiteral("warning"));
        return;
    }
    if (ShowMessageKind(QStringLiteral("Delete the saved mapping ") + name + QStringLiteral("?"),
                        QStringLiteral("confirm")) != QMessageBox::Yes)
        return;
    ImportWizardMapping::remove(name);
    // After a delete the name field is left empty, since the name no longer exists.
    refreshMappingNames(QString());
}

} // namespace zephra::gui
