#pragma once
#include "core/imports/ImportWizardMapping.h"
#include <QWizard>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zephra::gui {

// The "Other Sources" import wizard: choose a file (delimited text, Excel workbook, dBase
// table or vCard file), see its first rows, then say which column holds the company name,
// the contact name, the e-mail address and the handphone. Mappings can be saved under a
// name, loaded and deleted. Finish hands the file and the mapping to the import.
class TfrmImportWizard : public QWizard {
    Q_OBJECT
public:
    enum PageId { FilePage, PreviewPage, MappingPage };
    static constexpr int PreviewRows = 20;

    TfrmImportWizard(const QString& initialDirectory, const QString& proposedFile, QWidget* parent = nullptr);

    QString fileName() const;
    ImportWizardMapping mapping() const;
    void setMapping(const ImportWizardMapping& mapping);

    // Reads the file's head into the preview and the mapping's column lists; false (with the
    // reason shown) when the file cannot be read.
    bool readFile();
    void saveMapping();
    void loadMapping();
    void deleteMapping();

private:
    void buildFilePage();
    void buildPreviewPage();
    void buildMappingPage();
    void refreshMappingNames(const QString& select);
    void browse();

    QString m_initialDirectory;
    QLineEdit* m_file = nullptr;
    QCheckBox* m_headings = nullptr;
    QLabel* m_fileInfo = nullptr;
    QLabel* m_previewInfo = nullptr;
    QTableWidget* m_preview = nullptr;
    std::array<QComboBox*, ImportWizardMapping::TargetCount> m_columns{};
    QComboBox* m_mappingName = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_delete = nullptr;
    QStringList m_columnNames;
};

} // namespace zephra::gui
