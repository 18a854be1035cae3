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
    g->setTabKeyNavigation(false);
    return g;
}

void BrowseForm::buildGrid(const char* name, const QStringList& columns)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    m_grid = newGrid(name, columns, this);
    root->addWidget(m_grid, 1);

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
    if (action)
        connect(b, &QPushButton::clicked, this, action);
    m_buttons->addWidget(b);
    return b;
}

void BrowseForm::finishButtons()
{
    m_buttons->addStretch(1);
    QPushButton* close = addButton("cmdClose", QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    m_grid->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { changeCurrent(); });
}

int BrowseForm::recordAt(const QTableWidget* grid)
{
    const int row = grid->currentRow();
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
    return recordAt(m_grid);
}

QList<int> BrowseForm::records() const
{
    return recordsOf(m_grid);
}

void BrowseForm::placeCurrent(int record, int oldRow)
{
    const int rows = m_grid->rowCount();
    int at = int(records().lastIndexOf(record));
    if (at < 0 && rows > 0)
        at = std::clamp(oldRow, 0, rows - 1);
    if (at >= 0)
        m_grid->setCurrentCell(at, 0);
}

void BrowseForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    if (m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 0);
    m_grid->setFocus();
}

bool BrowseForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            changeCurrent();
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
