#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace zephra {
class DuplicateCheck;
}

namespace zephra::gui {

// "Perform Duplicate Checks": the lists of role words and excluded domains, and the run that
// writes the duplicate contacts into spamchek and then opens the results window.
class TfrmSpamchek : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSpamchek(QWidget* parent = nullptr);
    ~TfrmSpamchek() override;
    // Runs the check (the "&Start" button); returns the number of rows found, -1 on failure.
    int start();
    void openResults();
    QString messageText() const;
    bool running() const { return m_job != nullptr; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setRunning(bool running);
    void storeMemos();

    QPlainTextEdit* m_info;
    QLabel* m_prefixLabel;
    QPlainTextEdit* m_prefix;
    QCheckBox* m_prefixChange;
    QLabel* m_domainLabel;
    QPlainTextEdit* m_domain;
    QCheckBox* m_domainChange;
    QPushButton* m_results;
    QPushButton* m_start;
    QPushButton* m_close;
    QLabel* m_message;
    QProgressBar* m_progress;
    DuplicateCheck* m_job = nullptr;
    bool m_firstShow = true;
};

} // namespace zephra::gui
