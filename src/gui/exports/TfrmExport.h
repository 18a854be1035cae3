#pragma once
#include "core/exports/ExportFormat.h"
#include "core/exports/ExportJob.h"
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zephra::gui {

class ExportFieldList;
class FieldMarker;

// "Export Selected Data": writes the selected contacts with their companies' data, in the
// ticked fields and the order of the list, to a file of the chosen format. The export runs
// on a worker thread with its own connection; the status bar shows its progress and Cancel
// stops it, leaving any existing file as it was. The ticks are stored when the dialog closes,
// if they were changed and an export was attempted.
class TfrmExport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExport(QWidget* parent = nullptr);

    ExportFieldList* fieldList() const { return m_list; }
    ExportFormat format() const;
    void setFormat(ExportFormat format);
    // Runs one export as "Export" does; true when the file was written.
    bool exportData();
    bool isRunning() const { return m_job != nullptr; }
    ExportJob::Outcome lastOutcome() const { return m_outcome; }
    void selectAll();
    void deselectAll();
    void browse();

Q_SIGNALS:
    // Emitted as each export starts, before the worker runs.
    void exportStarted(zephra::ExportJob* job);

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void formatChosen(ExportFormat format);
    void setRunning(bool running);
    void setStatus(const QString& text);
    void showProgress(qint64 done, qint64 total, const QString& text);
    void finishExport(ExportJob::Outcome outcome, const QString& reason);
    void storeTicks();
    QString dataDir() const;

    ExportFieldList* m_list = nullptr;
    QButtonGroup* m_formats = nullptr;
    QLineEdit* m_fileName = nullptr;
    QPushButton* m_browse = nullptr;
    QCheckBox* m_directPhone = nullptr;
    QCheckBox* m_directFax = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    FieldMarker* m_marker = nullptr;
    ExportJob* m_job = nullptr;
    ExportJob::Outcome m_outcome = ExportJob::Outcome::Failed;
    bool m_firstShow = true;
    bool m_attempted = false;
    bool m_ticksChanged = false;
};

} // namespace zephra::gui
