#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace zephra {
class LongJob;
}

namespace zephra::gui {

// "Backup Data Files" (900300) and "Restore Data Files" (900400): the archive name, for a
// restore the typed YES, the status log, and the job itself. Backup takes a snapshot while
// the register stays open; restore closes the program's connection, replaces the data files
// and reopens them, then the main window reloads.
class TfrmBackup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBackup(int moduleCode, QWidget* parent = nullptr);
    bool isRestore() const { return m_restore; }
    // Checks the file name field as leaving it does; false after the warning.
    bool checkFileName();
    // "&Start": returns true when the archive work succeeded.
    bool start();
    QString logText() const;
    QString statusText() const;
    void browse();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setWorking(bool working);
    void log(const QString& line);

    bool m_restore;
    QPlainTextEdit* m_info;
    QLineEdit* m_file;
    QToolButton* m_browse;
    QLineEdit* m_yes = nullptr;
    QLabel* m_warning;
    QPlainTextEdit* m_status;
    QPushButton* m_start;
    QPushButton* m_cancel;
    QLabel* m_statusText;
    QProgressBar* m_progress;
    LongJob* m_job = nullptr;
    bool m_firstShow = true;
    bool m_checking = false;
};

} // namespace zephra::gui
