#pragma once
#include "core/imports/ImportColumns.h"
#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace zephra {
class ImportSource;
class LongJob;
}

namespace zephra::gui {

class FieldMarker;
class ImportRunGuard;

// The import dialog. As the address-book import (module 300115) the user orders and ticks the
// column items (or takes the list the file's heading line proposes), names the source, picks
// a CSV or vCard file, sees the first rows under that mapping, types YES and starts. As the
// import from other software (module 300120) the user picks the software and the location of
// its files (or, for "Other Sources", any file through the import wizard). Each run is one
// transaction with progress and Cancel; the summary closes it.
class TfrmImport : public QDialog {
    Q_OBJECT
public:
    static constexpr int PreviewRows = 20;

    static constexpr int AddressBookModule = 300115;
    static constexpr int OtherSoftwareModule = 300120;
    // The software items of the other-software variant, in list order.
    static QStringList softwareItems();

    explicit TfrmImport(int moduleCode = AddressBookModule, QWidget* parent = nullptr);
    ~TfrmImport() override;

    QList<ImportListEntry> columnList() const;
    void setColumnList(const QList<ImportListEntry>& list);
    // Reads the file's head again: proposes the column list from a heading line and fills the preview.
    void refreshFromFile();
    void refreshPreview();
    void fillPreview();
    bool isRunning() const { return m_running; }
    // Close: cancels a running import; otherwise stores the settings and closes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void setUpOtherSoftware();
    // The file the location must hold for the software text ("ARDATA.DAT", ... "OTHERS.DAT").
    QString expectedFile() const;
    bool isOtherSources() const;
    void softwareChanged();
    QString checkLocation();
    void browseLocation();
    void startOther();
    void runOtherSources();
    // Marks the run and freezes the other-software controls until the guard goes.
    std::unique_ptr<ImportRunGuard> beginOtherRun(LongJob& job);
    QString checkFileName();
    QString checkSource();
    void updateStart();
    void browse();
    void start();
    void savePreferences();
    // After a run: the confirmation emptied, Start checked again.
    void finishRun();
    bool isVcard() const;
    std::unique_ptr<ImportSource> makeSource() const;

    int m_moduleCode;
    bool m_other = false;
    QComboBox* m_software = nullptr;
    QLineEdit* m_location = nullptr;
    QPushButton* m_browseLocation = nullptr;
    QPlainTextEdit* m_info = nullptr;
    QListWidget* m_list = nullptr;
    QLineEdit* m_source = nullptr;
    QLineEdit* m_file = nullptr;
    QPushButton* m_browse = nullptr;
    QCheckBox* m_clear = nullptr;
    QLineEdit* m_yes = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
    QTableWidget* m_preview = nullptr;
    QLabel* m_previewInfo = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    FieldMarker* m_marker = nullptr;
    LongJob* m_job = nullptr;
    bool m_running = false;
    bool m_filling = false;
    QString m_analysedFile;
};

} // namespace zephra::gui
