#pragma once
#include "core/base/StatusSink.h"
#include <QDialog>

class QLabel;
class QProgressBar;

namespace zephra::gui {

// The splash window of start-up and the "About This Program" box.
class FrmAbout : public QDialog, public StatusSink {
    Q_OBJECT
public:
    explicit FrmAbout(QWidget* parent = nullptr);
    void status(const QString& text) override;
    void gauge(int percent) override;
    bool message(const QString& kind, const QString& text) override;
    QString statusText() const;
    int gaugeValue() const;
    // The "About This Program" box: no status line and no gauge, a Close button with the focus.
    void showAsAboutBox();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_status;
    QLabel* m_version;
    QProgressBar* m_gauge;
    QWidget* m_closeRow;
};

} // namespace zephra::gui
