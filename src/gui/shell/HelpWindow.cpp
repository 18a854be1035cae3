/*
 * Shows the program's help pages, held under the ":/help" resource, in a dialog with Back,
 * Contents and Close. A context number maps to "ctx<n>.html", or to index.html when no such page
 * exists. openContext reuses one window created on demand by shared(), loads either the context
 * page or the contents, and brings the window to the front.
 */
#include "gui/shell/HelpWindow.h"
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

static void initHelpResources()
{
    // The help pages are linked from a static library: register them explicitly.
    Q_INIT_RESOURCE(help);
}

namespace zephra::gui {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent)
{
    // Registers the help resources before the browser looks anything up under ":/help".
    initHelpResources();
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("ZEPHRA Contacts Help"));
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("&Back"), this);
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    back->setObjectName(QStringLiteral("cmdBack"));
    contents->setObjectName(QStringLiteral("cmdContents"));
    bar->addWidget(back);
    bar->addWidget(contents);
    bar->addStretch();
    bar->addWidget(close);
    layout->addLayout(bar);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("brwHelp"));
    // Lets relative links inside the pages resolve to other pages in the resource.
    m_browser->setSearchPaths({QStringLiteral(":/help")});
    // Links are followed inside the browser, not handed to the desktop.
    m_browser->setOpenExternalLinks(false);
    layout->addWidget(m_browser);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(contents, &QPushButton::clicked, this, &HelpWindow::showContents);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

QString HelpWindow::pageFor(int context)
{
    // Context 9999 gives "ctx9999.html" when ":/help/ctx9999.html" exists, otherwise "index.html".
    const QString page = QStringLiteral("ctx%1.html").arg(context);
    return QFile::exists(QStringLiteral(":/help/") + page) ? page : QStringLiteral("index.html");
}

void HelpWindow::showContext(int context)
{
    m_browser->setSource(QUrl(QStringLiteral("qrc:/help/") + pageFor(context)));
}

void HelpWindow::showContents()
{
    m_browser->setSource(QUrl(QStringLiteral("qrc:/help/index.html")));
}

QString HelpWindow::currentPage() const
{
    // Only the file name of the current source, such as "index.html".
    return m_browser->source().fileName();
}

HelpWindow* HelpWindow::shared()
{
    // QPointer becomes null if the window is deleted, so the next call creates a new one.
    static QPointer<HelpWindow> w;
    if (!w)
        w = new HelpWindow;
    return w;
}

void HelpWindow::openContext(int context)
{
    HelpWindow* w = shared();
    // A context of 0 or below shows the contents.
    if (context > 0)
        w->showContext(context);
    else
        w->showContents();
    // Showing, raising and activating bring an already open window to the front as well.
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace zephra::gui
