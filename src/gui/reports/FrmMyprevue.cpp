/*
 * Builds the print preview window: a toolbar with print, zoom, page navigation and page and zoom
 * fields, above a ReportPageView and a status line. generate runs the report engine, whose
 * per-page callback copies the growing document into m_doc, refreshes the view and processes
 * events, so the window stays usable while it works; the callback's return value stops the engine
 * once m_cancel is set. m_busy, set through setBusy for the length of generate, turns Close into
 * Cancel, makes printing do nothing and turns a window close into a deferred cancel-and-close.
 * Keys go through handleKey, both directly and through an event filter on the view and both
 * fields.
 */
#include "gui/reports/FrmMyprevue.h"
#include "core/reports/ReportEngine.h"
#include "gui/reports/ReportCommands.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zephra::gui {

FrmMyprevue::FrmMyprevue(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Print Preview"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(820, 900);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_bar = new QToolBar(this);
    m_bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_print = m_bar->addAction(QStringLiteral("Print Report"), this, &FrmMyprevue::printReport);
    m_print->setToolTip(QStringLiteral("Print Report"));
    m_search = m_bar->addAction(QStringLiteral("Search"));
    m_search->setVisible(false); // the layouts of this program ask for no search dialog
    m_bar->addSeparator();
    auto* zoomGroup = new QActionGroup(this);
    // ExclusiveOptional lets applyTypedZoom uncheck all three zoom buttons, which a plainly
    // exclusive group would not allow.
    zoomGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto addZoom = [&](const QString& text, ReportPageView::Zoom mode) {
        QAction* a = m_bar->addAction(text, this, [this, mode] { zoomButton(mode); });
        a->setCheckable(true);
        a->setToolTip(text);
        zoomGroup->addAction(a);
        return a;
    };
    m_whole = addZoom(QStringLiteral("Whole Page"), ReportPageView::Zoom::WholePage);
    m_width = addZoom(QStringLiteral("Page Width"), ReportPageView::Zoom::PageWidth);
    m_full = addZoom(QStringLiteral("100 %"), ReportPageView::Zoom::Percent);
    m_bar->addSeparator();
    // The page buttons show arrows; their names are their hints.
    const std::pair<QStyle::StandardPixmap, QString> pageButtons[] = {
        {QStyle::SP_MediaSkipBackward, QStringLiteral("First Page")},
        {QStyle::SP_MediaSeekBackward, QStringLiteral("Prior Page")},
        {QStyle::SP_MediaSeekForward, QStringLiteral("Next Page")},
        {QStyle::SP_MediaSkipForward, QStringLiteral("Last Page")}};
    // The slots are indexed in step with pageButtons, so both arrays must keep four entries in the
    // same order as the loop.
    const std::function<void()> pageSlots[] = {[this] { firstPage(); }, [this] { priorPage(); }, [this] { nextPage(); },
                                               [this] { lastPage(); }};
    for (int i = 0; i < 4; ++i) {
        QAction* a = m_bar->addAction(style()->standardIcon(pageButtons[i].first), pageButtons[i].second, this, pageSlots[i]);
        a->setToolTip(pageButtons[i].second);
        // The toolbar shows text only, so each page button is switched back to its icon; its text
        // stays as the hint and as the name action() looks for.
        if (auto* button = qobject_cast<QToolButton*>(m_bar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    m_pageEdit = new QLineEdit(this);
    // The validator allows zero to five digits, so the field may be empty; toInt then gives 0 and
    // setPage receives -1.
    m_pageEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), m_pageEdit));
    m_pageEdit->setFixedWidth(56);
    m_pageEdit->setAlignment(Qt::AlignRight);
    m_pageEdit->setToolTip(QStringLiteral("Page"));
    m_bar->addWidget(m_pageEdit);
    m_zoomEdit = new QLineEdit(this);
    m_zoomEdit->setFixedWidth(60);
    m_zoomEdit->setAlignment(Qt::AlignRight);
    m_zoomEdit->setToolTip(QStringLiteral("Zoom percentage"));
    m_bar->addWidget(m_zoomEdit);
    m_bar->addSeparator();
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setAutoDefault(false);
    m_close->setToolTip(QStringLiteral("Close"));
    m_bar->addWidget(m_close);
    layout->addWidget(m_bar);

    m_view = new ReportPageView(this);
    // The view keeps a pointer to m_doc; setDocument and generate replace m_doc by assignment and
    // hand the same address to the view again each time.
    m_view->setDocument(&m_doc);
    layout->addWidget(m_view, 1);
    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    m_status = new QLabel(this);
    statusBar->addWidget(m_status, 1);
    layout->addWidget(statusBar);

    // setChecked does not trigger the action, so this only marks the button; zoomButton is not
    // called here.
    m_width->setChecked(true);
    connect(m_view, &ReportPageView::pageChanged, this, &FrmMyprevue::updateFields);
    connect(m_close, &QPushButton::clicked, this, &FrmMyprevue::closeOrCancel);
    // The page field is one-based: typing 3 shows page index 2.
    connect(m_pageEdit, &QLineEdit::returnPressed, this, [this] { m_view->setPage(m_pageEdit->text().toInt() - 1); });
    connect(m_zoomEdit, &QLineEdit::returnPressed, this, &FrmMyprevue::applyTypedZoom);
    // These filters let the preview keys work while the view or either field has focus.
    m_view->installEventFilter(this);
    m_pageEdit->installEventFilter(this);
    m_zoomEdit->installEventFilter(this);
    updateFields();
}

// Returns the first toolbar action whose visible text matches, or null; the page buttons are found
// by their hint names, such as "Next Page".
QAction* FrmMyprevue::action(const QString& text) const
{
    for (QAction* a : m_bar->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QString FrmMyprevue::statusText() const
{
    return m_status->text();
}

void FrmMyprevue::setDocument(const reports::ReportDocument& doc)
{
    m_doc = doc;
    m_view->setDocument(&m_doc);
    if (m_doc.previewMaximised)
        ShowPreviewMaximised(this);
    updateFields();
}

// m_doc is emptied first so the view never shows the previous report, and m_cancel is cleared so
// an earlier cancel does not stop this run. The PDF name is set only while it is empty, so a name
// from setPdfName or an earlier run is kept.
void FrmMyprevue::generate(const reports::ReportTemplate& tpl, const QList<QVariantMap>& rows,
                           const reports::ReportParams& params)
{
    m_doc = reports::ReportDocument{};
    m_view->setDocument(&m_doc);
    m_cancel = false;
    if (m_pdfName.isEmpty())
        m_pdfName = ReportPdfName(params.title.isEmpty() ? tpl.name : params.title);
    setBusy(true);
    reports::ReportEngine engine(tpl, rows, params);
    // page is zero-based. Only page 0 maximises the window when asked and jumps to the first page,
    // so later pages do not undo the user's paging. processEvents lets Cancel and close clicks run
    // inside the callback, and returning false stops the engine.
    const reports::ReportDocument done = engine.run([this](const reports::ReportDocument& doc, int page) {
        m_doc = doc;
        if (page == 0) {
            if (doc.previewMaximised)
                ShowPreviewMaximised(this);
            m_view->setPage(0);
        }
        m_view->refresh();
        m_status->setText(QStringLiteral("Generating page %1").arg(page + 1));
        updateFields();
        if (m_hook)
            m_hook(page);
        QCoreApplication::processEvents();
        return !m_cancel;
    });
    // The page being viewed is kept, so swapping in the final document leaves the user on that
    // page.
    const int shown = m_view->page();
    m_doc = done;
    m_view->setDocument(&m_doc);
    m_view->setPage(shown);
    const qsizetype pages = done.pages.size();
    // One page gives "1 page", twelve give "12 pages", and a run cancelled after three gives
    // "Cancelled after 3 pages".
    const QString pagesText = QString::number(pages) + (pages == 1 ? QStringLiteral(" page") : QStringLiteral(" pages"));
    m_status->setText(done.cancelled ? QStringLiteral("Cancelled after ") + pagesText : pagesText);
    setBusy(false);
    // A close asked for during generation was put off by closeEvent; it runs now that m_busy is
    // false again.
    if (m_closeWhenIdle)
        close();
}

// The Close button keeps the arrow cursor while everything else shows the wait cursor, so it still
// looks clickable as Cancel.
void FrmMyprevue::setBusy(bool busy)
{
    m_busy = busy;
    m_pageEdit->setEnabled(!busy);
    m_zoomEdit->setEnabled(!busy);
    m_close->setText(busy ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    const QCursor cursor = busy ? QCursor(Qt::WaitCursor) : QCursor(Qt::ArrowCursor);
    for (QWidget* w : {static_cast<QWidget*>(m_bar), m_view->viewport(), static_cast<QWidget*>(m_status)})
        w->setCursor(cursor);
    m_close->setCursor(Qt::ArrowCursor);
    QCursor::setPos(QCursor::pos()); // shows the new shape at once
}

void FrmMyprevue::updateFields()
{
    // Shows 0 when the view has no pages, otherwise the one-based current page.
    m_pageEdit->setText(QString::number(m_view->pageCount() ? m_view->page() + 1 : 0));
    m_zoomEdit->setText(QString::number(m_view->zoomPercent()) + QStringLiteral(" %"));
}

// Checks the button that matches the mode, so a call from code leaves the group in step with the
// view.
void FrmMyprevue::zoomButton(ReportPageView::Zoom mode)
{
    m_view->setZoomMode(mode);
    (mode == ReportPageView::Zoom::WholePage ? m_whole : mode == ReportPageView::Zoom::PageWidth ? m_width : m_full)
        ->setChecked(true);
    updateFields();
}

void FrmMyprevue::applyTypedZoom()
{
    bool ok = false;
    // Removing '%' lets "150 %" parse as 150; any text that does not parse falls back to 100.
    int percent = m_zoomEdit->text().remove(QLatin1Char('%')).trimmed().toInt(&ok);
    if (!ok)
        percent = 100;
    m_view->setZoomPercent(percent);
    // A typed percentage matches none of the three modes, so all of them are unchecked.
    for (QAction* a : {m_whole, m_width, m_full})
        a->setChecked(false);
    updateFields();
}

void FrmMyprevue::printReport()
{
    // While generating, m_doc holds only the pages made so far, so Print is ignored.
    if (!m_busy)
        PrintReportPages(m_doc, this, true, m_pdfName);
}

// While busy, the button only asks the engine to stop and the window stays open; closeEvent, by
// contrast, also closes it once generation ends.
void FrmMyprevue::closeOrCancel()
{
    if (m_busy)
        m_cancel = true;
    else
        close();
}

void FrmMyprevue::closeEvent(QCloseEvent* event)
{
    if (m_busy) { // Esc while generating: stop, and close when the engine is idle
        m_cancel = true;
        m_closeWhenIdle = true;
        // Ignoring the event keeps the window open until generate returns and calls close() again.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void FrmMyprevue::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Search is hidden again on every show.
    m_search->setVisible(false);
    updateFields();
    // The page takes the keys: Down scrolls it, and Space presses no button.
    m_view->setFocus(Qt::OtherFocusReason);
}

// Returns true when the key is consumed. Ctrl+PageUp and Ctrl+PageDown change pages, while the
// plain keys scroll by the view's step. Home and End act only with Ctrl, so plain Home and End
// still reach the line edits. Escape goes through close(), so while busy it becomes a cancel.
bool FrmMyprevue::handleKey(QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int step = m_view->scrollStep();
    switch (e->key()) {
    case Qt::Key_PageUp:
        ctrl ? priorPage() : m_view->scrollBy(0, -step);
        return true;
    case Qt::Key_PageDown:
        ctrl ? nextPage() : m_view->scrollBy(0, step);
        return true;
    case Qt::Key_Home:
        if (!ctrl)
            return false;
        firstPage();
        return true;
    case Qt::Key_End:
        if (!ctrl)
            return false;
        lastPage();
        return true;
    case Qt::Key_Up: m_view->scrollBy(0, -step); return true;
    case Qt::Key_Down: m_view->scrollBy(0, step); return true;
    case Qt::Key_Left: m_view->scrollBy(-step, 0); return true;
    case Qt::Key_Right: m_view->scrollBy(step, 0); return true;
    case Qt::Key_Escape: close(); return true;
    default: return false;
    }
}

void FrmMyprevue::keyPressEvent(QKeyEvent* event)
{
    // Keys handleKey does not consume, such as Enter, keep QDialog's own handling.
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

bool FrmMyprevue::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The preview's keys work in both fields too (Left and Right scroll the page).
        if (handleKey(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zephra::gui
