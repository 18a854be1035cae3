#pragma once
#include <QMainWindow>
#include <functional>

class QLabel;
class QTimer;

namespace zephra::gui {

// The program's home window. Its first activation runs the start-up login and prepares the
// window; closing it asks for confirmation and shuts the data store down.
class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmMain(QWidget* parent = nullptr);
    ~FrmMain() override;

    static FrmMain* instance();

    // The start-up login: returns false when access is refused (the program then ends).
    void setLoginHandler(std::function<bool()> handler) { m_login = std::move(handler); }
    // Runs what the first activation runs; later calls do nothing. Returns false when the
    // login was refused.
    bool firstActivation();
    bool activated() const { return m_activated; }

    void setStatusMessage(const QString& text);
    QString statusMessage() const;
    void setRowCount(int count);
    // "ZEPHRA Contacts <version> - <company name of the preferences>".
    void updateCaption();
    static QString captionFor(const QString& companyName);

    // Closes the window without asking (used when the login is refused).
    void closeWithoutConfirm();

Q_SIGNALS:
    void shutdownStarted();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void updateIndicators();

    std::function<bool()> m_login;
    bool m_activated = false;
    bool m_forceClose = false;
    bool m_ready = false;
    QLabel* m_message = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_caps = nullptr;
    QLabel* m_num = nullptr;
    QLabel* m_ovr = nullptr;
    QLabel* m_clock = nullptr;
    QTimer* m_timer = nullptr;
};

// Writes the ready text into the main window's status line.
void ShowReadyStatus();
QString ReadyStatusText();

} // namespace zephra::gui
