#include "gui/shell/FrmMain.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/shell/AppState.h"
#include "core/shell/BuildStamp.h"
#include "core/shell/Clock.h"
#include "core/shell/Conversions.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace zephra::gui {
namespace {
FrmMain* g_main = nullptr;
} // namespace

FrmMain::FrmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    g_main = this;
    setWindowTitle(QStringLiteral("ZEPHRA Contacts"));
    setMinimumSize(966, 600);
    buildMenus();
    buildStatusBar();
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

void FrmMain::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction* exit = file->addAction(QStringLiteral("E&xit Program"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

void FrmMain::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("staBar"));
    auto panel = [this, bar](const char* name, int width, int stretch) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setFrameShape(QFrame::StyledPanel);
        l->setFrameShadow(QFrame::Sunken);
        if (width > 0)
            l->setFixedWidth(width);
        bar->addPermanentWidget(l, stretch);
        return l;
    };
    m_message = panel("lblMessage", 0, 1);
    m_count = panel("lblCount", 100, 0);
    m_caps = panel("lblCaps", 40, 0);
    m_num = panel("lblNum", 40, 0);
    m_ovr = panel("lblOvr", 40, 0);
    m_clock = panel("lblClock", 125, 0);
    m_caps->setAlignment(Qt::AlignCenter);
    m_num->setAlignment(Qt::AlignCenter);
    m_ovr->setAlignment(Qt::AlignCenter);
    m_count->setText(QStringLiteral("Count: 0"));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &FrmMain::updateIndicators);
    m_timer->start(1000);
    updateIndicators();
}

void FrmMain::updateIndicators()
{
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

void FrmMain::setRowCount(int count)
{
    m_count->setText(QStringLiteral("Count: ") + QString::number(count));
}

QString FrmMain::captionFor(const QString& companyName)
{
    return QStringLiteral("ZEPHRA Contacts ") + BuildStamp::version() + QStringLiteral(" - ") + companyName;
}

void FrmMain::updateCaption()
{
    QString company;
    if (DataStore::hasCurrent() && DataStore::current().isOpen()) {
        try {
            company = SqlQuery(DataStore::current().db(), QStringLiteral("SELECT coname FROM prefer ORDER BY record LIMIT 1"))
                          .scalar()
                          .toString();
        } catch (const std::exception&) {
        }
    }
    setWindowTitle(captionFor(company));
}

bool FrmMain::firstActivation()
{
    if (m_activated || !DataStore::hasCurrent())
        return true;
    m_activated = true;
    if (!AppState::instance().markerFile && m_login && !m_login()) {
        closeWithoutConfirm();
        return false;
    }
    updateCaption();
    ShowReadyStatus();
    m_ready = true;
    return true;
}

bool FrmMain::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && !m_activated)
        QTimer::singleShot(0, this, [this] { firstActivation(); });
    return QMainWindow::event(e);
}

void FrmMain::closeWithoutConfirm()
{
    m_forceClose = true;
    close();
}

void FrmMain::closeEvent(QCloseEvent* e)
{
    if (!m_forceClose && ShowMessageKind(QStringLiteral("Are you sure you want to exit?"), QStringLiteral("confirm")) !=
                             QMessageBox::Yes) {
        e->ignore();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setStatusMessage(QStringLiteral("Closing files ... Please wait"));
    Q_EMIT shutdownStarted();
    if (DataStore::hasCurrent()) {
        try {
            DataStore::current().closeAllTables();
        } catch (...) {
            // errors while closing are passed over
        }
    }
    QApplication::restoreOverrideCursor();
    e->accept();
}

QString ReadyStatusText()
{
    return QStringLiteral("Ready - Directory: ") + QDir::toNativeSeparators(QDir::currentPath()).toUpper() +
           QStringLiteral(", User: ") + AppState::instance().userName;
}

void ShowReadyStatus()
{
    if (FrmMain* w = FrmMain::instance())
        w->setStatusMessage(ReadyStatusText());
}

} // namespace zephra::gui
