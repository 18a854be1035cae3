#pragma once
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QLabel;
class QTimer;
class QTableView;
class QComboBox;
class QAction;
class QToolBar;

namespace zephra {
class MainGridModel;
}

namespace zephra::gui {

// The program's home window: the register of companies and contacts as one read-only grid
// with the user's columns, the menus, toolbar and side panel that open every module (each
// through the module access check), and the status bar. Its first activation runs the
// start-up login and fills the grid; closing it asks for confirmation and shuts down.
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
    QString countText() const;
    void updateCaption();
    static QString captionFor(const QString& companyName);
    void closeWithoutConfirm();
    // Ends as Exit does, without asking (the session ends: SIGTERM, SIGHUP).
    void endSession();

    // The grid and its data.
    QTableView* grid() const { return m_grid; }
    MainGridModel* gridModel() const { return m_model; }
    int currentRow() const;
    // The contact of the current row (0 for a company without contacts or no row).
    int currentContact() const;
    void selectRow(int row);
    // Close and reopen the grid's data.
    void reloadGrid();
    // Reload keeping the current row; with a message "Data refreshed successfully".
    void refreshData(bool withMessage);
    // Reload and put the cursor on a company's / contact's row.
    void reloadAndLocateCompany(int companyRecord);
    void reloadAndLocateContact(int contactRecord);
    // After a form that may have changed the register: reload and locate the last saved
    // contact or company, or reload keeping the row when only the data-changed flag is set.
    void applyDataChanges();

    // The user's columns: from usercol (ApplyUserColumns) or the saved layout file.
    void ApplyUserColumns(int userRecord);
    // Spans the group header rows on and around the screen across the grid.
    void spanVisibleHeaders();
    QString layoutFileName() const;
    void saveLayout();
    bool restoreLayout();

    // Commands of the side panel and keys.
    void companyAction(int code);
    void contactAction(int code);
    void deleteContact();
    void manageColumns();
    void showAbout();

    // Registers what a command opens; commands without one stay disabled.
    void setCommand(int code, std::function<void()> run);
    QAction* action(const QString& objectName) const;
    // Registers the form a company (1001xx) or contact (2001xx) action opens; it receives the
    // record of the current row (the company for an added contact).
    void setFormOpener(int code, std::function<void(int)> open);

Q_SIGNALS:
    void shutdownStarted();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildSidePanel();
    void buildGrid();
    void buildStatusBar();
    void updateIndicators();
    void updateCount();
    QAction* addCommand(const QString& objectName, const QString& text, int code, const QString& icon = {});
    void runCommand(int code);
    // Groups by the field (in the background for a big register), keeping the row selected.
    void requestGrouping(const QString& field);
    void groupByChanged();
    void setGroupByChoices(const QString& current);
    void restoreGeometryFromIni();
    void saveGeometryToIni();

    std::function<bool()> m_login;
    bool m_activated = false;
    bool m_forceClose = false;
    bool m_endSession = false;
    QHash<int, std::function<void()>> m_commands;
    QHash<int, std::function<void(int)>> m_forms;
    QHash<int, QList<QAction*>> m_codeActions;
    QList<QAction*> m_allActions;
    QString m_layoutUser;
    QTableView* m_grid = nullptr;
    MainGridModel* m_model = nullptr;
    QString m_keyBeforeCount; // the current row's key while the model resets over an estimated count
    QString m_keyBeforeGrouping; // the current row's key while the groups are counted
    QComboBox* m_groupBy = nullptr;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_caps = nullptr;
    QLabel* m_num = nullptr;
    QLabel* m_ovr = nullptr;
    QLabel* m_clock = nullptr;
    QTimer* m_timer = nullptr;
    QTimer* m_searchTimer = nullptr;
    QString m_searchText;
};

// Writes the ready text into the main window's status line.
void ShowReadyStatus();
QString ReadyStatusText();

} // namespace zephra::gui
