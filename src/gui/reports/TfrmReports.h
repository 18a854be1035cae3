#pragma once
#include "core/reports/ReportRequest.h"
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;

namespace zephra::reports {
class ReportExtraction;
}

namespace zephra::gui {

class FieldMarker;

// "Print ... Report": the options of one tabular report (kind chosen by its module code; any
// other number is the contact list) and its run to the screen, the printer, a PDF file or a
// spreadsheet file. The dialog stays open for another run.
class TfrmReports : public QDialog {
    Q_OBJECT
public:
    enum Output { Screen = 0, Printer = 1, File = 2, Export = 3 };

    explicit TfrmReports(int code, QWidget* parent = nullptr);
    ~TfrmReports() override;

    reports::ReportKind kind() const { return m_kind; }
    // The request the current options make.
    reports::ReportRequest request() const;
    Output output() const;
    void setOutput(Output output);
    // Runs the report as "&Print" does (the dialog is disabled meanwhile).
    void runReport();
    // Stops a running report at its next step.
    void cancelRun();
    bool isRunning() const { return m_job != nullptr; }
    QString statusText() const;
    int errorCount() const;
    // The full path of a file name field's text (relative names lie in the data directory).
    QString outputPath(const QString& fieldText) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildDateRow(QLineEdit*& edit, const char* name);
    QLineEdit* buildFileRow(const char* name, const char* browseName, QWidget*& row, QPushButton*& browse);
    void applyKind();
    void summaryToggled();
    void noContactToggled();
    void outputChosen();
    bool checkTemplate();
    QString checkStarting();
    QString checkEnding();
    QString checkCountTo();
    QString checkFileField(QLineEdit* edit, const QString& defaultName, const QString& extension);
    void browse(QLineEdit* edit, const QString& caption, const QString& filter);
    void showFormat();
    void setRunning(bool running);
    void focusFirst();
    void progress(qint64 done, qint64 total, const QString& text);
    QString produce(const reports::ReportRequest& req, Output out);

    reports::ReportKind m_kind;
    FieldMarker* m_marker;
    QGroupBox* m_dates;
    QGroupBox* m_meeting;
    QGroupBox* m_options;
    QGroupBox* m_outputBox;
    QLineEdit* m_date1;
    QLineEdit* m_date2;
    QComboBox* m_type;
    QCheckBox* m_zeroComm;
    QLabel* m_fromLabel;
    QLabel* m_toLabel;
    QSpinBox* m_from;
    QSpinBox* m_to;
    QCheckBox* m_summary;
    QCheckBox* m_noContact;
    QRadioButton* m_outputs[4];
    QLineEdit* m_pdf;
    QLineEdit* m_xlsx;
    QPushButton* m_pdfBrowse;
    QPushButton* m_xlsxBrowse;
    QPushButton* m_format;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QLabel* m_status;
    QProgressBar* m_progress;
    reports::ReportExtraction* m_job = nullptr;
    bool m_pdfChecked = false;
    bool m_xlsxChecked = false;
    bool m_shown = false;
    qint64 m_lastPump = 0;
};

// Opens the report options for a report module code (0: the contact list of the selection) and
// returns when the user closes them. The caller checks module access first where it must.
void OpenReportOptions(QWidget* parent, int code);

} // namespace zephra::gui
