/*
 * Base dialog for browse lists: a grid of rows with a row of buttons under it. The grid is either
 * a `QTableWidget` made here or any `QTableView` passed in. Each row carries its record number in
 * `Qt::UserRole` of column 0, and the record helpers read it back, with 0 meaning no row. Callers
 * must call `buildGrid` first, because it creates the button row, then `addButton`, then
 * `finishButtons` last. That final call adds Close and routes Enter, double-click and Delete to
 * `changeCurrent` and `deleteCurrent`.
 */
#include "gui/contacts/BrowseForm.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zephra::gui {

BrowseForm::BrowseForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QTableWidget* BrowseForm::newGrid(const char* name, const QStringList& columns, QWidget* parent)
{
    // The grid starts with no rows and is read-only, selecting whole rows one at a time.
    auto* g = new QTableWidget(0, int(columns.size()), parent);
    g->setObjectName(QLatin1String(name));
    g->setHorizontalHeaderLabels(columns);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(22);
    g->horizontalHeader()->setStretchLastSection(true);
    g->horizontalHeader()->setHighlightSections(false);
    g->setAlternatingRowColors(true);
    // With tab navigation off, Tab moves focus out of the grid instead of from cell to cell.
    g->setTabKeyNavigation(false);
    return g;
}

void BrowseForm::buildGrid(const char* name, const QStringList& columns)
{
    m_grid = newGrid(name, columns, this);
    buildGrid(m_grid);
}

void BrowseForm::buildGrid(QTableView* view)
{
    m_view = view;
    // The layout is installed on the dialog itself, so `buildGrid` may run only once per form.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    root->addWidget(m_view, 1);

    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    root->addLayout(m_buttons);
}

QPushButton* BrowseForm::addButton(const char* name, const QString& text, const std::function<void()>& action)
{
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::NoFocus); // the buttons are not in the tab order
    b->setAutoDefault(false);
    b->setMinimumWidth(88);
    // An empty `action` leaves the button unconnected, for callers that connect it themselves, as
    // `finishButtons` does for Close.
    if (action)
        connect(b, &QPushButton::clicked, this, action);
    m_buttons->addWidget(b);
    return b;
}

void BrowseForm::finishButtons()
{
    // The stretch comes before Close, pushing Close to the far right after every earlier button.
    m_buttons->addStretch(1);
    QPushButton* close = addButton("cmdClose", QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    m_view->installEventFilter(this);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] { changeCurrent(); });
}

int BrowseForm::recordAt(const QTableWidget* grid)
{
    const int row = grid->currentRow();
    // `currentRow` is -1 when no row is current, and that case returns 0.
    const QTableWidgetItem* item = row >= 0 ? grid->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

QList<int> BrowseForm::recordsOf(const QTableWidget* grid)
{
    QList<int> list;
    for (int r = 0; r < grid->rowCount(); ++r)
        list << grid->item(r, 0)->data(Qt::UserRole).toInt();
    return list;
}

int BrowseForm::currentRecord() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.siblingAtColumn(0).data(Qt::UserRole).toInt() : 0;
}

QList<int> BrowseForm::records() const
{
    const QAbstractItemModel* model = m_view->model();
    QList<int> list;
    for (int r = 0; r < model->rowCount(); ++r)
        list << model->index(r, 0).data(Qt::UserRole).toInt();
    return list;
}

void BrowseForm::placeCurrent(int record, int oldRow)
{
    const int rows = m_view->model()->rowCount();
    // When a record number appears twice, the later row is chosen.
    int at = int(records().lastIndexOf(record));
    if (at < 0 && rows > 0)
        at = std::clamp(oldRow, 0, rows - 1);
    if (at >= 0)
        m_view->setCurrentIndex(m_view->model()->index(at, 0));
}

void BrowseForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing selects row 0 and focuses the grid; later showings keep the user's
    // position.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    if (m_view->model()->rowCount() > 0)
        m_view->setCurrentIndex(m_view->model()->index(0, 0));
    m_view->setFocus();
}

bool BrowseForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            changeCurrent();
            // Returning true consumes the key, so the view never handles Enter or Delete itself.
            return true;
        }
        if (key == Qt::Key_Delete) {
            deleteCurrent();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zephra::gui
