#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zephra {
class LongJob;
}

namespace zephra::gui {

class FieldMarker;

// The 11K e-mail list import: the directory holding "11k.txt", a caution, Start and Close.
class Tfrm11K : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm11K(QWidget* parent = nullptr);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString checkDirectory();
    void start();

    QLineEdit* m_dir = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    FieldMarker* m_marker = nullptr;
    LongJob* m_job = nullptr;
};

} // namespace zephra::gui
