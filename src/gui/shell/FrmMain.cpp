/*
 * The program's main window: command actions, menus, toolbar, a grid of contacts with a side
 * panel, and a status bar with clock and keyboard indicators. Every command is an integer code:
 * addCommand creates the action disabled, setCommand stores a handler for the code and enables its
 * actions, and runCommand runs the handler and reports exceptions. The grid model is created only
 * on first activation, after an optional login; from then on the model's signals keep header
 * spans, the count, the selected row and the grouping status in step. On close, the column layout
 * and window geometry are written to ini files in the data directory.
 */
#include "gui/shell/FrmMain.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/TableOpener.h"
#include "core/startup/AppState.h"
#include "core/startup/BuildStamp.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include "core/grid/MainGridModel.h"
#include "core/grid/UserColumns.h"
#include "gui/contacts/ContactCommands.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/security/AccessCheck.h"
#include "gui/security/SecurityDialogRunner.h"
#include "gui/shell/FrmAbout.h"
#include "gui/shell/FrmMaincols.h"
#include "gui/shell/HelpWindow.h"
#include "gui/shell/IconFactory.h"
#include "gui/shell/KeyboardIndicators.h"
#include "gui/shell/MessageBox.h"
#include <utility>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {
// The status line while a big register's groups are counted in the background.
const QString kMainGroupingStatus = QStringLiteral("Grouping rows ...");
// Set by the constructor and cleared by the destructor only while it still points at that window,
// so destroying one window never clears another's registration. instance() returns it, and
// ShowReadyStatus does nothing while it is null.
FrmMain* g_main = nullptr;

// Busy cursor for the length of a scope, restored also when an error leaves it.
struct MainBusyCursor {
    MainBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    // Each constructor pushes one override cursor and each destructor pops one, so nested busy
    // scopes stay balanced.
    ~MainBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// A first width that fits the usual content of a field.
int defaultColumnWidth(const QString& field)
{
    // Built once on the first call. Lookups are exact and case-sensitive: "sex" gives 60, while
    // "Sex" or any unlisted field gives the 120 fallback.
    static const QHash<QString, int> widths{{QStringLiteral("coname"), 240}, {QStringLiteral("conname"), 170},
                                            {QStringLiteral("email"), 220},  {QStringLiteral("coemail"), 220},
                                            {QStringLiteral("website"), 200}, {QStringLiteral("add1"), 200},
                                            {QStringLiteral("add2"), 170},   {QStringLiteral("add3"), 170},
                                            {QStringLiteral("designate"), 150}, {QStringLiteral("sex"), 60},
                                            {QStringLiteral("postcode"), 80}, {QStringLiteral("salutation"), 90}};
    return widths.value(field, 120);
}

// "L" left, "C" centred, anything else right.
Qt::Alignment headerAlignment(const QString& align)
{
    // Matching is exact: "L" gives left, "C" gives centre, and "", "R" or even a lower-case "l"
    // give right.
    if (align == QLatin1String("L"))
        return Qt::AlignLeft;
    return align == QLatin1String("C") ? Qt::AlignHCenter : Qt::AlignRight;
}

void reportError(const std::exception& e)
{
    // A DbError shows its userText; any other std::exception shows what() decoded from the local
    // 8-bit encoding. Both appear as an "error" message.
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        ShowMessageKind(db->userText(), QStringLiteral("error"));
    else
        ShowMessageKind(QString::fromLocal8Bit(e.what()), QStringLiteral("error"));
}
} // namespace

FrmMain::FrmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setProperty("helpTopic", 9999);
    g_main = this;
    setWindowTitle(QStringLiteral("ZEPHRA Contacts"));
    setWindowIcon(IconFactory::named(QStringLiteral("company")));
    setMinimumSize(966, 600);
    resize(1100, 680);
    // The order matters. Menus and toolbar look actions up by object name, so buildActions comes
    // first. buildSidePanel takes the central widget that buildGrid set and puts it in a splitter.
    // Geometry is restored last, once the window is fully built.
    buildActions();
    buildMenus();
    buildToolBar();
    buildGrid();
    buildSidePanel();
    buildStatusBar();
    // Does nothing when no data store is current yet, so the window keeps the size given above.
    restoreGeometryFromIni();
}

FrmMain::~FrmMain()
{
    if (g_main == this)
        g_main = nullptr;
}

FrmMain* FrmMain::instance()
{
    return g_main;
}

QAction* FrmMain::addCommand(const QString& objectName, const QString& text, int code, const QString& icon)
{
    auto* a = new QAction(text, this);
    a->setObjectName(objectName);
    if (!icon.isEmpty())
        a->setIcon(IconFactory::named(icon));
    a->setData(code);
    // Only positive codes are tracked for enabling. Code 300105 is enabled within buildActions by
    // its own setCommand. Code 100100 stays disabled until some caller registers a handler for it.
    // Zero and negative codes keep QAction's default enabled state.
    if (code > 0) {
        m_codeActions[code] << a;
        a->setEnabled(false); // until its module is registered
    }
    // Every action, code 0 included, calls runCommand. A code with no handler returns at once, and
    // code-0 actions do their work through extra connections. A handler set for code 0 would
    // therefore run for Refresh, Exit, Help and About alike.
    connect(a, &QAction::triggered, this, [this, code] { runCommand(code); });
    // m_allActions is the only list that action() searches; toolbar copies are not added to it.
    m_allActions << a;
    return a;
}

QAction* FrmMain::action(const QString& objectName) const
{
    // Linear search that returns the first action with that object name, or nullptr when none
    // matches.
    for (QAction* a : m_allActions) {
        if (a->objectName() == objectName)
            return a;
    }
    return nullptr;
}

void FrmMain::setCommand(int code, std::function<void()> run)
{
    // Inserting replaces any earlier handler for the code. Toolbar copies follow the enabled
    // change through their source's changed signal.
    m_commands.insert(code, std::move(run));
    for (QAction* a : m_codeActions.value(code))
        a->setEnabled(true);
}

void FrmMain::runCommand(int code)
{
    auto it = m_commands.constFind(code);
    // An unknown code does nothing and leaves the focus where it was.
    if (it == m_commands.constEnd())
        return;
    try {
        // Exceptions derived from std::exception are shown to the user; other exception types pass
        // on to the caller.
        it.value()();
    } catch (const std::exception& e) {
        reportError(e);
    }
    // The focus returns to the grid after every handler, including one that failed.
    if (m_grid)
        m_grid->setFocus();
}

void FrmMain::buildActions()
{
    // File menu
    addCommand("mnuCompany", "Manage Contact Data By Company", 100100, "company");
    addCommand("mnuQuick", "&Quick Entry By Contact", 200200, "quick");
    addCommand("mnuMeeting", "Manage Data For Meetings", 300005, "meeting");
    addCommand("mnuDuplicates", "Perform Duplicate Chec&ks", 200400, "duplicates");
    addCommand("mnuSearch", "&Search/Export Contacts", 200300, "search");
    addCommand("mnuSendEmail", "Send E-Mail", 800030, "email");
    addCommand("mnuSendSms", "Send SMS", 900030, "sms")->setVisible(false);
    addCommand("mnuBusiness", "Manage &Business Type Data", 400100, "business");
    addCommand("mnuOccasion", "Manage Special &Occasion Data", 500100, "occasion");
    addCommand("mnuArea", "Manage Ar&ea Data", 500200, "area");
    addCommand("mnuTown", "Manage &Town Data", 500300, "town");
    addCommand("mnuSource", "Manage So&urce Data", 500400, "source");
    addCommand("mnuSalutation", "Manage Salutations Data", 500500, "salutation");
    addCommand("mnuEmailMessages", "Manage E-Mai&l Messages", 800000, "email");
    addCommand("mnuGroup", "Manage &Group Data", 500600, "group");
    addCommand("mnuPreferences", "Change &Preferences", 300100, "preferences");
    addCommand("mnuImportOutlook", "&Import Contacts From Outlook (Express)", 300115);
    addCommand("mnuImportOther", "Import Contacts From Other Software", 300120);
    // Negative codes are never in m_codeActions, so setCommand cannot enable or disable these
    // actions.
    addCommand("mnuImport11k", "Import 11K", -1)->setVisible(false);
    addCommand("mnuSmsGateway", "Manage SMS Gate&way Data", 900100)->setVisible(false);
    addCommand("mnuSendFax", "Send &Fax", -2)->setVisible(false);
    QAction* refresh = addCommand("mnuRefresh", "&Refresh Data", 0, "refresh");
    // Refresh works through this connection, and its own runCommand(0) call finds no handler. The
    // message box is requested with true.
    connect(refresh, &QAction::triggered, this, [this] { refreshData(true); });
    addCommand("mnuColumns", "Manage Columns", 300105, "columns");
    addCommand("mnuBackup", "Ba&ckup Data Files", 900300);
    addCommand("mnuRestore", "Restore &Data Files", 900400);
    QAction* exit = addCommand("mnuExit", "E&xit Program", 0, "exit");
    connect(exit, &QAction::triggered, this, &QWidget::close);
    // Reports
    addCommand("mnuRepMeeting", "Print Meetin&g Analysis Report", 600000);
    addCommand("mnuRepProvision", "Print Referral &Provision Analysis Report", 600005);
    addCommand("mnuRepReceipt", "Print Referral &Receipt Analysis Report", 600010);
    addCommand("mnuRepReminder", "Print &Contact Reminder Report", 600015);
    addCommand("mnuRepBirthday", "Print &Birthday List", 600020);
    addCommand("mnuRepLabels", "Print &Mailing Labels", 600025, "labels");
    addCommand("mnuReportWriter", "Report &Layouts...", -3);
    // Security
    addCommand("mnuSupervisor", "Change &Supervisor's Name And Password", 300300);
    addCommand("mnuUsers", "Manage &Users' Names And Passwords", 300400);
    addCommand("mnuModules", "Manage &Module Access Levels", 300500);
    // Help
    QAction* contents = addCommand("mnuHelpContents", "Display Help &Contents", 0, "help");
    // The WindowShortcut context makes F1 work wherever the focus is inside this window, not only
    // in the menu.
    contents->setShortcut(QKeySequence(Qt::Key_F1));
    contents->setShortcutContext(Qt::WindowShortcut);
    connect(contents, &QAction::triggered, this, [] { HelpWindow::openContext(9999); });
    QAction* about = addCommand("mnuAbout", "&About This Program", 0);
    connect(about, &QAction::triggered, this, &FrmMain::showAbout);

    // Side panel and key commands of the grid's rows.
    setCommand(100101, [this] { companyAction(100101); });
    setCommand(100102, [this] { companyAction(100102); });
    setCommand(100103, [this] { companyAction(100103); });
    setCommand(200101, [this] { contactAction(200101); });
    setCommand(200102, [this] { contactAction(200102); });
    setCommand(200103, [this] { contactAction(200103); });
    setCommand(200104, [this] { contactAction(200104); });
    setCommand(300105, [this] { manageColumns(); });
}

void FrmMain::buildMenus()
{
    // Menus share the command QAction objects, so enabling or hiding a command shows in its menu
    // entry too.
    auto add = [this](QMenu* menu, const char* name) { menu->addAction(action(QLatin1String(name))); };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFileMenu"));
    for (const char* n : {"mnuCompany", "mnuQuick", "mnuMeeting"})
        add(file, n);
    file->addSeparator();
    for (const char* n : {"mnuDuplicates", "mnuSearch", "mnuSendEmail", "mnuSendSms"})
        add(file, n);
    file->addSeparator();
    for (const char* n : {"mnuBusiness", "mnuOccasion", "mnuArea", "mnuTown", "mnuSource", "mnuSalutation",
                          "mnuEmailMessages", "mnuGroup"})
        add(file, n);
    file->addSeparator();
    for (const char* n : {"mnuPreferences", "mnuImportOutlook", "mnuImportOther", "mnuImport11k", "mnuRefresh",
                          "mnuColumns", "mnuSmsGateway", "mnuSendFax"})
        add(file, n);
    file->addSeparator();
    add(file, "mnuBackup");
    add(file, "mnuRestore");
    file->addSeparator();
    add(file, "mnuExit");

    QMenu* reports = menuBar()->addMenu(QStringLiteral("&Reports"));
    reports->setObjectName(QStringLiteral("mnuReportsMenu"));
    for (const char* n : {"mnuRepMeeting", "mnuRepProvision", "mnuRepReceipt", "mnuRepReminder", "mnuRepBirthday",
                          "mnuRepLabels"})
        add(reports, n);
    reports->addSeparator();
    add(reports, "mnuReportWriter");
    QMenu* security = menuBar()->addMenu(QStringLiteral("&Security"));
    security->setObjectName(QStringLiteral("mnuSecurityMenu"));
    for (const char* n : {"mnuSupervisor", "mnuUsers", "mnuModules"})
        add(security, n);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelpMenu"));
    add(help, "mnuHelpContents");
    add(help, "mnuAbout");
}

void FrmMain::buildToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("Main"));
    m_toolBar->setObjectName(QStringLiteral("tlbMain"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(32, 32));
    // An entry whose action is nullptr marks a separator.
    struct Button { const char* action; const char* caption; const char* hint; };
    const Button buttons[] = {
        {"mnuCompany", "Company", "Manage contacts by company"}, {"mnuQuick", "Quick", "Quick entry of contacts"},
        {"mnuMeeting", "Meeting", "Manage contact communications data"}, {nullptr, nullptr, nullptr},
        {"mnuDuplicates", "Duplicates", "Perform duplicate checks"}, {"mnuSearch", "Search", "Search/Export data"},
        {"mnuSendSms", "SMS", "Send SMS"}, {"mnuSendEmail", "E-Mail", "Send e-mail"},
        {"mnuRepLabels", "Labels", "Print mailing labels"}, {nullptr, nullptr, nullptr},
        {"mnuBusiness", "Business", "Manage business data"}, {"mnuOccasion", "Occasion", "Manage special occasion data"},
        {"mnuArea", "Area", "Manage area data"}, {"mnuTown", "Town", "Manage town data"},
        {"mnuSource", "Source", "Manage source data"}, {"mnuSalutation", "Salutation", "Manage salutation data"},
        {"mnuGroup", "Group", "Manage group data"}, {nullptr, nullptr, nullptr},
        {"mnuPreferences", "Preferences", "Change preferences"}, {"mnuExit", "Exit", "Exit program"}};
    for (const Button& b : buttons) {
        if (!b.action) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* source = action(QLatin1String(b.action));
        // The toolbar gets its own action with a short caption and tooltip. Triggering it triggers
        // the menu action, so both take the same command path.
        auto* a = new QAction(source->icon(), QLatin1String(b.caption), this);
        // The object name is "tlb" plus the caption without hyphens; for example "E-Mail" gives
        // "tlbEMail".
        a->setObjectName(QStringLiteral("tlb") + QString::fromLatin1(b.caption).remove(QLatin1Char('-')));
        a->setToolTip(QLatin1String(b.hint));
        a->setVisible(source->isVisible());
        a->setEnabled(source->isEnabled());
        connect(a, &QAction::triggered, source, &QAction::trigger);
        // Keeps the copy in step with its source. The copy becomes enabled when setCommand later
        // enables the code, and the hidden SMS action keeps its button hidden.
        connect(source, &QAction::changed, a, [a, source] {
            a->setEnabled(source->isEnabled());
            a->setVisible(source->isVisible());
        });
        m_toolBar->addAction(a);
    }
}

void FrmMain::buildGrid()
{
    // The model stays null until firstActivation, and every handler that uses it checks for null
    // first.
    m_model = nullptr;
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdMain"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAlternatingRowColors(true);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 8);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // slot is the logical column under the cursor, or -1 off the sections. "Group" is enabled only
    // for a bound slot. Both choices act by changing the combo box, whose currentIndexChanged then
    // calls groupByChanged, so grouping always goes through the combo.
    connect(m_grid->horizontalHeader(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (!m_model)
            return;
        const int slot = m_grid->horizontalHeader()->logicalIndexAt(pos);
        QMenu menu(this);
        QAction* group = menu.addAction(QStringLiteral("&Group by this column"));
        group->setEnabled(slot >= 0 && m_model->slots().value(slot).bound());
        QAction* ungroup = menu.addAction(QStringLiteral("&Remove grouping"));
        ungroup->setEnabled(!m_model->groupField().isEmpty());
        QAction* chosen = menu.exec(m_grid->horizontalHeader()->mapToGlobal(pos));
        if (chosen == group)
            m_groupBy->setCurrentIndex(m_groupBy->findData(m_model->slots().value(slot).field));
        else if (chosen == ungroup)
            m_groupBy->setCurrentIndex(0);
    });
    m_grid->setStyleSheet(QStringLiteral("QTableView { alternate-background-color: #f4f7fb; gridline-color: #dde3ea; }"
                                         "QTableView::item:selected { background: #2e6da4; color: white; }"));
    // The filter lets eventFilter see the grid's key presses before the view handles them.
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& idx) {
        // Double-clicking a group header opens or closes it; on any other row it runs 200102, the
        // side panel's contact Change.
        if (m_model && m_model->isGroupHeader(idx.row()))
            m_model->toggleGroup(idx.row());
        else
            runCommand(200102);
    });
    // Each typed character restarts this 1.5-second single shot. After a pause the typed text is
    // cleared and the ready status returns. For example, "a" then "b" typed quickly search "a" and
    // then "ab"; a "c" typed after a pause searches "c" alone.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(1500);
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        m_searchText.clear();
        setStatusMessage(ReadyStatusText());
    });

    auto* centre = new QWidget(this);
    auto* layout = new QVBoxLayout(centre);
    layout->setContentsMargins(4, 4, 4, 0);
    auto* groupRow = new QHBoxLayout;
    auto* groupLabel = new QLabel(QStringLiteral("&Group rows by:"), centre);
    m_groupBy = new QComboBox(centre);
    m_groupBy->setObjectName(QStringLiteral("cboGroupBy"));
    m_groupBy->setMinimumWidth(200);
    groupLabel->setBuddy(m_groupBy);
    groupRow->addWidget(groupLabel);
    groupRow->addWidget(m_groupBy);
    groupRow->addStretch();
    layout->addLayout(groupRow);
    layout->addWidget(m_grid);
    // The choice list is rebuilt under a QSignalBlocker in setGroupByChoices, so only user choices
    // and the header menu reach groupByChanged.
    connect(m_groupBy, &QComboBox::currentIndexChanged, this, [this] { groupByChanged(); });
    setCentralWidget(centre);
}

void FrmMain::buildSidePanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlOptions"));
    panel->setFixedWidth(185);
    panel->setStyleSheet(QStringLiteral("#pnlOptions { background: #eef1f5; }"
                                        "QGroupBox { font-weight: bold; border: 1px solid #cfd6df; border-radius: 4px;"
                                        " margin-top: 10px; padding-top: 6px; background: white; }"
                                        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
                                        "QToolButton { border: none; padding: 3px; text-align: left; }"
                                        "QToolButton:hover { background: #dbe7f4; border-radius: 3px; }"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* title = new QLabel(QStringLiteral("Options"), panel);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11pt; color: #1f4e79;"));
    layout->addWidget(title);
    struct Item { const char* name; const char* text; const char* icon; int code; };
    auto section = [&](const char* caption, std::initializer_list<Item> items) {
        auto* box = new QGroupBox(QLatin1String(caption), panel);
        auto* bl = new QVBoxLayout(box);
        bl->setSpacing(1);
        for (const Item& it : items) {
            auto* b = new QToolButton(box);
            b->setObjectName(QLatin1String(it.name));
            b->setText(QLatin1String(it.text));
            b->setIcon(IconFactory::named(QLatin1String(it.icon)));
            b->setIconSize(QSize(20, 20));
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            const int code = it.code;
            connect(b, &QToolButton::clicked, this, [this, code] {
                // Code 0 marks the Refresh item, which calls refreshData directly and does not go
                // through runCommand.
                if (code == 0)
                    refreshData(true);
                else
                    runCommand(code);
                // Also covers Refresh, which has no runCommand to return the focus.
                m_grid->setFocus();
            });
            bl->addWidget(b);
        }
        layout->addWidget(box);
    };
    section("Manage Companies", {{"sideCompanyAdd", "Add", "add", 100101},
                                 {"sideCompanyChange", "Change", "change", 100102},
                                 {"sideCompanyDisplay", "Display", "display", 100103}});
    section("Manage Contacts", {{"sideContactAdd", "Add", "add", 200101},
                                {"sideContactChange", "Change", "change", 200102},
                                {"sideContactDisplay", "Display", "display", 200103},
                                {"sideContactDelete", "Delete", "delete", 200104}});
    section("Miscellaneous", {{"sideRefresh", "Refresh Data", "refresh", 0},
                              {"sideColumns", "Manage Columns", "columns", 300105}});
    layout->addStretch();

    // The side panel takes the width kept for the user who logs in, never narrower than its texts.
    SetSideBarWidthSetter([panel](int width) { panel->setFixedWidth(std::max(width, 185)); });
    auto* splitter = new QSplitter(this);
    // The grid container built by buildGrid is detached without being deleted and placed right of
    // the panel. Stretch factor 1 gives the grid all extra width.
    QWidget* centre = takeCentralWidget();
    splitter->addWidget(panel);
    splitter->addWidget(centre);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    setCentralWidget(splitter);
}

void FrmMain::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("staBar"));
    bar->setSizeGripEnabled(false);
    // A width of 0 leaves the label free; only the message label has stretch 1, so it takes the
    // width the fixed panels leave over.
    auto panel = [this, bar](const char* name, int width, int stretch) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setFrameShape(QFrame::StyledPanel);
        l->setFrameShadow(QFrame::Sunken);
        l->setContentsMargins(4, 0, 4, 0);
        if (width > 0)
            l->setFixedWidth(width);
        bar->addPermanentWidget(l, stretch);
        return l;
    };
    m_message = panel("lblMessage", 0, 1);
    m_count = panel("lblCount", 110, 0);
    m_caps = panel("lblCaps", 44, 0);
    m_num = panel("lblNum", 44, 0);
    m_ovr = panel("lblOvr", 44, 0);
    m_clock = panel("lblClock", 125, 0);
    for (QLabel* l : {m_caps, m_num, m_ovr})
        l->setAlignment(Qt::AlignCenter);
    m_count->setText(QStringLiteral("Count: 0"));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &FrmMain::updateIndicators);
    // Refreshed once a second, and once at once so the indicators are not blank during the first
    // second.
    m_timer->start(1000);
    updateIndicators();
}

void FrmMain::updateIndicators()
{
    // "OVR" shows when insert mode is off. CAPS and NUM show only when the keyboard indicators can
    // be read; otherwise they stay blank.
    m_ovr->setText(OvertypeFilter::insertOn() ? QString() : QStringLiteral("OVR"));
    const bool lights = KeyboardIndicators::available();
    m_caps->setText(lights && KeyboardIndicators::capsLock() ? QStringLiteral("CAPS") : QString());
    m_num->setText(lights && KeyboardIndicators::numLock() ? QStringLiteral("NUM") : QString());
    // The clock uses the program's date format, a space, then its time format.
    m_clock->setText(Clock::now().toString(DateFormat() + QLatin1Char(' ') + TimeFormat()));
}

void FrmMain::setStatusMessage(const QString& text)
{
    m_message->setText(text);
}

QString FrmMain::statusMessage() const
{
    return m_message->text();
}

QString FrmMain::countText() const
{
    return m_count->text();
}

void FrmMain::updateCount()
{
    // While a big register is still being counted the number stays blank (the first screen
    // is already on show); it comes in a moment later.
    if (m_model && !m_model->countKnown())
        m_count->setText(QStringLiteral("Count: "));
    else
        m_count->setText(QStringLiteral("Count: ") + QString::number(m_model ? m_model->dataRowCount() : 0));
}

QString FrmMain::captionFor(const QString& companyName)
{
    // The program name, the build version, " - " and the company name. With no company, the title
    // ends in " - ".
    return QStringLiteral("ZEPHRA Contacts ") + BuildStamp::version() + QStringLiteral(" - ") + companyName;
}

void FrmMain::updateCaption()
{
    QString company;
    if (DataStore::hasCurrent() && DataStore::current().isOpen()) {
        try {
            // The company name is the first prefer row by record. Any error leaves it empty and is
            // passed over, so the caption is always set.
            company = SqlQuery(DataStore::current().db(), QStringLiteral("SELECT coname FROM prefer ORDER BY record LIMIT 1"))
                          .scalar()
                          .toString();
        } catch (const std::exception&) {
        }
    }
    setWindowTitle(captionFor(company));
}

int FrmMain::currentRow() const
{
    const QModelIndex idx = m_grid->currentIndex();
    // -1 means there is no current cell; callers pass it on to the model unchanged.
    return idx.isValid() ? idx.row() : -1;
}

int FrmMain::currentContact() const
{
    return m_model ? m_model->contactRecord(currentRow()) : 0;
}

void FrmMain::selectRow(int row)
{
    // Rows out of range, or any row before the model exists, are ignored.
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    // The current cell goes to the first shown column. If every column is hidden, column 0 is
    // used.
    int column = 0;
    for (int c = 0; c < MainGridModel::kSlots; ++c) {
        if (!m_grid->isColumnHidden(c)) {
            column = c;
            break;
        }
    }
    const QModelIndex idx = m_model->index(row, column);
    m_grid->setCurrentIndex(idx);
    m_grid->selectRow(row);
    m_grid->scrollTo(idx);
}

bool FrmMain::firstActivation()
{
    // Only the first call with a data store open continues; later calls and calls without a store
    // return true at once.
    if (m_activated || !DataStore::hasCurrent())
        return true;
    // Set before the login runs, so activation events queued during the login dialog cannot start
    // a second pass. A set marker file skips the login, and a refused login closes without
    // confirmation and returns false.
    m_activated = true;
    if (!AppState::instance().markerFile && m_login && !m_login()) {
        closeWithoutConfirm();
        return false;
    }
    AppState& state = AppState::instance();
    DataStore& store = DataStore::current();
    m_layoutUser = state.userName;
    updateCaption();
    ShowReadyStatus();
    // The model is created here, not in the constructor, so data loads only after the window is
    // shown and the user has logged in.
    m_model = new MainGridModel(store, this);
    // Painting stays off through reload and layout so the grid shows no in-between states; it is
    // turned back on in both the success and the error paths.
    m_grid->setUpdatesEnabled(false);
    try {
        m_model->reload();
        m_grid->setModel(m_model);
        // A group header row spans the whole grid, so its count is never cut off. Only the
        // headers on and around the screen are spanned: a register grouped by company name
        // has hundreds of thousands of them.
        const auto respan = [this] {
            m_grid->clearSpans();
            spanVisibleHeaders();
        };
        // Spans belong to row positions, so a reset, insert or remove clears them and spans the
        // headers now on screen.
        connect(m_model, &QAbstractItemModel::modelReset, this, respan);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, respan);
        connect(m_model, &QAbstractItemModel::rowsInserted, this, respan);
        connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &FrmMain::spanVisibleHeaders);
        connect(m_grid->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FrmMain::spanVisibleHeaders);
        // The count comes in from the background after the first screen.
        connect(m_model, &MainGridModel::countChanged, this, &FrmMain::updateCount);
        // A row found while the count was estimated is found again when the count moves it.
        connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            // The current row's key is kept only while the count is estimated. Otherwise it is
            // cleared, so a later repositioning selects nothing.
            m_keyBeforeCount = m_model->countEstimated() ? m_model->rowKey(currentRow()) : QString();
        });
        connect(m_model, &MainGridModel::rowsRepositioned, this, [this] {
            // std::exchange takes the key and clears it, so a given key is restored only once.
            const QString key = std::exchange(m_keyBeforeCount, QString());
            if (!key.isEmpty())
                selectRow(m_model->findKey(key));
        });
        // A big register is grouped in the background: the row stays selected as it comes in.
        connect(m_model, &MainGridModel::groupingApplied, this, [this] {
            // Clearing the count key keeps a later repositioning from jumping back. The row
            // selected before grouping is found again, or row 0 when it is gone.
            m_keyBeforeCount.clear();
            const int row = m_model->findKey(std::exchange(m_keyBeforeGrouping, QString()));
            selectRow(row < 0 ? 0 : row);
            setStatusMessage(ReadyStatusText());
        });
        // Typing searches off the window's thread; only the newest search's row comes back.
        connect(m_model, &MainGridModel::searchFound, this, [this](int column, const QString& prefix, int row) {
            // A row of -1 means no match; the current cell stays where it was.
            if (row >= 0) {
                const QModelIndex idx = m_model->index(row, column);
                m_grid->setCurrentIndex(idx);
                m_grid->scrollTo(idx, QAbstractItemView::PositionAtCenter);
            }
            // The status drops the " ..." only when this result is for the text typed so far. An
            // older prefix's late result leaves the status alone.
            if (prefix == m_searchText)
                setStatusMessage(QStringLiteral("Searching: ") + m_searchText);
        });
        connect(m_model, &MainGridModel::searchFailed, this,
                [](const QString& message) { ShowMessageKind(message, QStringLiteral("error")); });
        connect(m_model, &MainGridModel::groupingFailed, this, [this](const QString& message) {
            {
                // The combo is set back to the model's grouping field, or to "(no grouping)" when
                // that field is not listed. Signals are blocked so this reset does not request
                // grouping again.
                QSignalBlocker block(m_groupBy);
                m_groupBy->setCurrentIndex(std::max(0, m_groupBy->findData(m_model->groupField())));
            }
            setStatusMessage(ReadyStatusText());
            ShowMessageKind(message, QStringLiteral("error"));
        });
        // A user record below 1 is looked up from the user's settings by name.
        if (state.userRecord < 1)
            state.userRecord = UserSetting(state.userName, QStringLiteral("record"));
        // A saved layout takes priority; only when none can be restored are the user's column
        // choices applied.
        if (!restoreLayout())
            ApplyUserColumns(state.userRecord);
    } catch (const std::exception& e) {
        m_grid->setUpdatesEnabled(true);
        reportError(e);
        return true;
    }
    m_grid->setUpdatesEnabled(true);
    selectRow(0);
    m_grid->setFocus();
    updateCount();
    return true;
}

void FrmMain::spanVisibleHeaders()
{
    if (!m_model || m_model->groupField().isEmpty())
        return;
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // A screen above and below, so a step of the keyboard never shows an unspanned header.
    const int top = std::max(0, m_grid->rowAt(0));
    const int bottomRow = m_grid->rowAt(m_grid->viewport()->height() - 1);
    const int bottom = bottomRow < 0 ? rows - 1 : bottomRow;
    const int screen = bottom - top + 1;
    const int from = std::max(0, top - screen);
    const int to = std::min(rows - 1, bottom + screen);
    for (int r = from; r <= to; ++r) {
        // Headers already spanned across all slots are skipped, so scrolling adds no repeated
        // spans.
        if (m_model->isGroupHeader(r) && m_grid->columnSpan(r, 0) < MainGridModel::kSlots)
            m_grid->setSpan(r, 0, 1, MainGridModel::kSlots);
    }
}

void FrmMain::ApplyUserColumns(int userRecord)
{
    if (!m_model)
        return;
    DataStore& store = DataStore::current();
    const QVector<UserColumns::Column> cols = UserColumns::load(store, userRecord);
    // Widths of fields on show are kept for the same fields.
    QHash<QString, int> widths;
    const QVector<MainGridModel::Slot> old = m_model->slots();
    for (int i = 0; i < old.size(); ++i) {
        // Only bound and shown slots give widths, keyed by field, so a field moved to another slot
        // keeps its width.
        if (old.at(i).bound() && !m_grid->isColumnHidden(i))
            widths.insert(old.at(i).field, m_grid->columnWidth(i));
    }
    // Slots beyond the user's column list stay unbound and hidden, and any user columns beyond
    // kSlots are dropped.
    QVector<MainGridModel::Slot> slots(MainGridModel::kSlots);
    for (int i = 0; i < cols.size() && i < MainGridModel::kSlots; ++i) {
        slots[i].field = cols.at(i).field;
        slots[i].title = cols.at(i).title;
        slots[i].align = headerAlignment(cols.at(i).align);
    }
    m_model->setSlots(slots);
    QHeaderView* header = m_grid->horizontalHeader();
    for (int i = 0; i < MainGridModel::kSlots; ++i) {
        // Slots run left to right in the user's order.
        header->moveSection(header->visualIndex(i), i);
        m_grid->setColumnHidden(i, !slots.at(i).bound());
        if (slots.at(i).bound())
            m_grid->setColumnWidth(i, widths.value(slots.at(i).field, defaultColumnWidth(slots.at(i).field)));
    }
    // Grouping by the current field continues only if that field is still among the shown columns.
    setGroupByChoices(m_groupBy->currentData().toString());
    selectRow(0);
}

void FrmMain::setGroupByChoices(const QString& current)
{
    // The group-by choices follow the visible columns; a field no longer shown ends grouping.
    QSignalBlocker block(m_groupBy);
    m_groupBy->clear();
    m_groupBy->addItem(QStringLiteral("(no grouping)"), QString());
    for (const auto& s : m_model->slots()) {
        if (s.bound())
            m_groupBy->addItem(s.title, s.field);
    }
    // Item 0, "(no grouping)", carries an empty string, so any index of 0 or less means no
    // grouping. Example: a current "town" no longer shown gives -1, which selects item 0 and
    // requests that grouping end.
    const int at = m_groupBy->findData(current);
    m_groupBy->setCurrentIndex(at < 0 ? 0 : at);
    const QString field = at > 0 ? current : QString();
    // Grouping is requested only when the field differs from the model's requested one, so an
    // unchanged choice causes no regrouping.
    if (m_model->requestedGroupField() != field)
        requestGrouping(field);
}

void FrmMain::requestGrouping(const QString& field)
{
    // The current row's key is kept so the row can be found again after the rows are regrouped.
    m_keyBeforeGrouping = m_model->rowKey(currentRow());
    try {
        MainBusyCursor busy;
        // The busy cursor covers only the synchronous start; an exception is reported and the
        // checks below still run.
        m_model->groupInBackground(field);
    } catch (const std::exception& e) {
        reportError(e);
    }
    // While grouping continues in the background, groupingApplied later restores the row and the
    // ready status.
    if (m_model->groupingPending()) {
        setStatusMessage(kMainGroupingStatus);
        return;
    }
    // Done at once; a grouping still being counted may have been given up.
    if (statusMessage() == kMainGroupingStatus)
        setStatusMessage(ReadyStatusText());
    // Grouping finished at once, so the saved key is used now; a row that is gone gives row 0.
    const int row = m_model->findKey(std::exchange(m_keyBeforeGrouping, QString()));
    selectRow(row < 0 ? 0 : row);
}

QString FrmMain::layoutFileName() const
{
    QString name = m_layoutUser;
    name.remove(QLatin1Char(' '));
    // Only spaces are removed from the name: a user "Sales Desk" gives "cfgcolSalesDesk.ini" in
    // the data directory. Before firstActivation sets the name, the file is "cfgcol.ini".
    return QDir(DataStore::current().dataDir()).filePath(QStringLiteral("cfgcol") + name + QStringLiteral(".ini"));
}

void FrmMain::saveLayout()
{
    if (!m_model || !DataStore::hasCurrent())
        return;
    QSettings ini(layoutFileName(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("MainWindow"));
    QStringList fields;
    QStringList titles;
    for (const auto& s : m_model->slots()) {
        fields << s.field;
        titles << s.title;
    }
    ini.setValue(QStringLiteral("Fields"), fields);
    ini.setValue(QStringLiteral("Titles"), titles);
    // The header state holds the section order and widths. The saved group field is the requested
    // one, even if its grouping is still pending.
    ini.setValue(QStringLiteral("HeaderState"), m_grid->horizontalHeader()->saveState());
    ini.setValue(QStringLiteral("GroupBy"), m_model->requestedGroupField());
    ini.endGroup();
    ini.sync();
    // Restricted after sync, once the file exists on disk.
    RestrictDataFile(ini.fileName());
}

bool FrmMain::restoreLayout()
{
    if (!m_model || !QFile::exists(layoutFileName()))
        return false;
    QSettings ini(layoutFileName(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("MainWindow"));
    const QStringList fields = ini.value(QStringLiteral("Fields")).toStringList();
    const QStringList titles = ini.value(QStringLiteral("Titles")).toStringList();
    const QByteArray state = ini.value(QStringLiteral("HeaderState")).toByteArray();
    const QString groupBy = ini.value(QStringLiteral("GroupBy")).toString();
    ini.endGroup();
    // A layout without exactly kSlots fields, or with no header state, is rejected; false makes
    // firstActivation apply the user's columns instead.
    if (fields.size() != MainGridModel::kSlots || state.isEmpty())
        return false;
    // Captions and alignment come from the user's columns, matched by field name; a field the
    // user's columns no longer name keeps the caption saved with the layout, or else takes the
    // column catalogue's.
    const QVector<UserColumns::Choice> cols =
        UserColumns::choices(DataStore::current(), AppState::instance().userRecord);
    QVector<MainGridModel::Slot> slots(MainGridModel::kSlots);
    const QStringList known = MainGridModel::snapshotFields();
    for (int i = 0; i < MainGridModel::kSlots; ++i) {
        // A field no longer in the model's snapshot leaves its slot unbound, so that column is
        // hidden.
        if (!known.contains(fields.at(i)))
            continue;
        // Saved titles are used only when their count matches the fields; otherwise each title
        // falls back to the field name or the user's caption.
        const QString saved = titles.size() == fields.size() ? titles.at(i) : QString();
        slots[i].field = fields.at(i);
        slots[i].title = saved.isEmpty() ? fields.at(i) : saved;
        for (const auto& c : cols) {
            // Matching ignores case, and if several choices match, the last one wins. Alignment
            // comes only from a matching choice; otherwise the slot keeps its default.
            if (c.field.compare(fields.at(i), Qt::CaseInsensitive) == 0) {
                if (c.selected || saved.isEmpty())
                    slots[i].title = c.title;
                slots[i].align = headerAlignment(c.align);
            }
        }
    }
    m_model->setSlots(slots);
    // The header state is restored after setSlots so the saved order and widths apply to the new
    // columns. Hidden columns are then set again from the slots.
    m_grid->horizontalHeader()->restoreState(state);
    for (int i = 0; i < MainGridModel::kSlots; ++i)
        m_grid->setColumnHidden(i, !slots.at(i).bound());
    setGroupByChoices(groupBy);
    return true;
}

void FrmMain::groupByChanged()
{
    if (!m_model)
        return;
    // The combo item's data is a field name, or an empty string for no grouping.
    requestGrouping(m_groupBy->currentData().toString());
}

void FrmMain::reloadGrid()
{
    if (!m_model)
        return;
    // Errors from reload go to the caller, which reports them.
    m_model->reload();
    updateCount();
}

void FrmMain::refreshData(bool withMessage)
{
    if (!m_model)
        return;
    try {
        MainBusyCursor busy;
        // The key and scroll position are taken before reloading. The scroll position is set back
        // before selectRow, so the view moves only if the found row would be off screen. A row no
        // longer found gives row 0.
        const QString key = m_model->rowKey(currentRow());
        const int top = m_grid->verticalScrollBar()->value();
        reloadGrid();
        const int row = m_model->findKey(key);
        m_grid->verticalScrollBar()->setValue(top);
        selectRow(row < 0 ? 0 : row);
    } catch (const std::exception& e) {
        reportError(e);
        return;
    }
    // Reached only on success, since the error path returns early.
    if (withMessage)
        ShowMessageKind(QStringLiteral("Data refreshed successfully"), QStringLiteral("info"));
}

void FrmMain::reloadAndLocateCompany(int companyRecord)
{
    // No error handling here; applyDataChanges catches what this throws.
    reloadGrid();
    selectRow(m_model->findCompany(companyRecord));
}

void FrmMain::reloadAndLocateContact(int contactRecord)
{
    reloadGrid();
    selectRow(m_model->findContact(contactRecord));
}

void FrmMain::applyDataChanges()
{
    AppState& state = AppState::instance();
    try {
        // A changed contact wins over a changed company, and either wins over a plain refresh.
        if (state.lastContact > 0)
            reloadAndLocateContact(state.lastContact);
        else if (state.lastCompany > 0)
            reloadAndLocateCompany(state.lastCompany);
        else if (state.dataChanged)
            refreshData(false);
    } catch (const std::exception& e) {
        reportError(e);
    }
    // The flags are reset even after an error, so the next form starts from a clean state.
    state.lastCompany = -1;
    state.lastContact = -1;
    state.dataChanged = false;
    updateCount();
}

void FrmMain::companyAction(int code)
{
    auto it = m_forms.constFind(code);
    // A code with no registered form does nothing.
    if (it == m_forms.constEnd())
        return;
    const int company = m_model ? m_model->companyRecord(currentRow()) : 0;
    // 100101, the side panel's Add, runs without a company; every other code needs a positive
    // company record under the cursor.
    if (code != 100101 && company <= 0)
        return;
    // Cleared first, so applyDataChanges reacts only to what the form sets. singleRecord is true
    // for all but Add and is reset as soon as the opener returns.
    AppState::instance().lastCompany = -1;
    AppState::instance().singleRecord = code != 100101;
    it.value()(company);
    AppState::instance().singleRecord = false;
    applyDataChanges();
}

void FrmMain::contactAction(int code)
{
    if (!m_model)
        return;
    const int row = currentRow();
    const int contact = m_model->contactRecord(row);
    // The message appears only on a real data row with no contact, for any code other than Add.
    // Group headers and the no-row case pass on silently.
    if (code != 200101 && row >= 0 && !m_model->isGroupHeader(row) && contact == 0) {
        ShowMessageKind(QStringLiteral("No contact associated with company. Please add from \"Maintain Contact Data By "
                                       "Company\" module."),
                        QStringLiteral("info"));
        return;
    }
    // Delete is handled before the form lookup, so it works without a registered form.
    if (code == 200104) {
        deleteContact();
        return;
    }
    auto it = m_forms.constFind(code);
    if (it == m_forms.constEnd())
        return;
    if (code != 200101 && contact <= 0)
        return;
    AppState::instance().lastContact = -1;
    AppState::instance().singleRecord = code != 200101;
    // Add receives the row's company record; the other codes receive the contact record.
    it.value()(code == 200101 ? m_model->companyRecord(row) : contact);
    AppState::instance().singleRecord = false;
    applyDataChanges();
}

void FrmMain::setFormOpener(int code, std::function<void(int)> open)
{
    // A second opener for the same code replaces the first.
    m_forms.insert(code, std::move(open));
}

void FrmMain::deleteContact()
{
    if (!m_model)
        return;
    const int row = currentRow();
    // The one contact delete: 200104, then this window's 200110, the in-use check and "Confirm".
    const int company = m_model->companyRecord(row);
    if (DeleteContactRow(this, m_model->contactRecord(row), 200110)) {
        try {
            // Model errors are reported, but the selection and count are still updated.
            m_model->contactDeleted(company);
        } catch (const std::exception& e) {
            reportError(e);
        }
        // The same row position stays selected, clamped to the new last row. An empty grid gives
        // -1, which selectRow ignores.
        selectRow(std::min(row, m_model->rowCount() - 1));
        updateCount();
    }
    m_grid->setFocus();
}

void FrmMain::manageColumns()
{
    // Without access to 300105 the dialog never opens.
    if (!CheckModuleAccess(300105))
        return;
    FrmMaincols dlg(this);
    RunModal(dlg);
    // The dialog sets columnsChanged. It is cleared before the columns are applied, so an error
    // while applying does not make a later call apply them again.
    if (AppState::instance().columnsChanged) {
        AppState::instance().columnsChanged = false;
        ApplyUserColumns(AppState::instance().userRecord);
    }
}

void FrmMain::showAbout()
{
    FrmAbout about(this);
    about.showAsAboutBox();
    RunModal(about);
}

bool FrmMain::eventFilter(QObject* watched, QEvent* e)
{
    // Only key presses on the grid are handled here, and only once a model exists; everything else
    // goes to the base filter.
    if (watched == m_grid && e->type() == QEvent::KeyPress && m_model) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (m_model->isGroupHeader(currentRow()))
                m_model->toggleGroup(currentRow());
            else
                runCommand(200102);
            // Returning true consumes the key, so the view does not act on Enter as well.
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            deleteContact();
            return true;
        }
        const QString text = key->text();
        // Printable text with no Ctrl or Alt starts or extends the search; Shift is allowed, so
        // capitals count. Ctrl shortcuts and Alt mnemonics pass through to the window.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Incremental search in the focused column.
            m_searchText += text;
            m_searchTimer->start();
            const int column = m_grid->currentIndex().isValid() ? m_grid->currentIndex().column() : 0;
            setStatusMessage(QStringLiteral("Searching: ") + m_searchText + QStringLiteral(" ..."));
            // The search runs off the window's thread; its result arrives through searchFound.
            m_model->searchInBackground(column, m_searchText);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void FrmMain::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        // Escape goes through close(), so the exit confirmation in closeEvent still applies.
        close();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

bool FrmMain::event(QEvent* e)
{
    // Activation, or the first show where no window manager activates windows.
    if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) && !m_activated)
        QTimer::singleShot(0, this, [this] { firstActivation(); });
    return QMainWindow::event(e);
}

void FrmMain::closeWithoutConfirm()
{
    // A forced close skips both the confirmation and the saving of layout and geometry.
    m_forceClose = true;
    close();
}

void FrmMain::endSession()
{
    // Ending the session skips the confirmation but still saves the layout and geometry.
    m_endSession = true;
    close();
}

void FrmMain::restoreGeometryFromIni()
{
    if (!DataStore::hasCurrent())
        return;
    // Geometry is kept under the key "frmMain" in a separate ini file in the data directory, not
    // in the per-user layout file.
    QSettings ini(QDir(DataStore::current().dataDir()).filePath(QStringLiteral("qbtolvan.ini")), QSettings::IniFormat);
    const QByteArray g = ini.value(QStringLiteral("frmMain")).toByteArray();
    if (!g.isEmpty())
        restoreGeometry(g);
}

void FrmMain::saveGeometryToIni()
{
    if (!DataStore::hasCurrent())
        return;
    QSettings ini(QDir(DataStore::current().dataDir()).filePath(QStringLiteral("qbtolvan.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("frmMain"), saveGeometry());
    ini.sync();
    RestrictDataFile(ini.fileName());
}

void FrmMain::closeEvent(QCloseEvent* e)
{
    if (!m_forceClose && !m_endSession &&
        ShowMessageKind(QStringLiteral("Are you sure you want to exit?"), QStringLiteral("confirm")) != QMessageBox::Yes) {
        // Declining the confirmation ignores the event, so the window stays open.
        e->ignore();
        return;
    }
    // Save errors are passed over so that closing always goes ahead.
    if (!m_forceClose) {
        try {
            saveLayout();
            saveGeometryToIni();
        } catch (...) {
        }
    }
    {
        MainBusyCursor busy;
        setStatusMessage(QStringLiteral("Closing files ... Please wait"));
        // Listeners receive this while the model and tables are still open; they are released just
        // after.
        Q_EMIT shutdownStarted();
        try {
            if (m_model)
                m_model->release();
            if (DataStore::hasCurrent())
                DataStore::current().closeAllTables();
        } catch (...) {
            // errors while closing are passed over
        }
    }
    e->accept();
}

QString ReadyStatusText()
{
    // The process's current directory is shown in upper case with native separators, for example
    // "Ready - Directory: C:\DATA, User: " followed by the user name. It is not the data store's
    // directory.
    return QStringLiteral("Ready - Directory: ") + QDir::toNativeSeparators(QDir::currentPath()).toUpper() +
           QStringLiteral(", User: ") + AppState::instance().userName;
}

void ShowReadyStatus()
{
    // Does nothing until a main window exists.
    if (FrmMain* w = FrmMain::instance())
        w->setStatusMessage(ReadyStatusText());
}

} // namespace zephra::gui
