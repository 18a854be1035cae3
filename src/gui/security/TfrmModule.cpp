/*
 * Lists every module from ModuleList in a two-column grid, with a read-only name and an editable
 * access level. An edit to the level cell only records its row in m_pendingRow. The level is
 * written through ModuleList::setLevel when the current cell moves to another row, when refresh
 * runs, or when storePending is called directly. m_loading is raised while the code fills cells
 * itself, so those writes are not taken as user edits. refresh rebuilds the module table, reloads
 * the grid and keeps the current row. Closing the dialog drops any level not yet stored.
 */
#include "gui/security/TfrmModule.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/TableOpener.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmModule::TfrmModule(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmModule"));
    setWindowTitle(QStringLiteral("Manage Module Access Levels"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // Column 0 holds the module name and column 1 holds the level.
    m_grid = new QTableWidget(0, 2, this);
    m_grid->setObjectName(QStringLiteral("grdModule"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Module Name"), QStringLiteral("Access")});
    m_grid->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_grid->verticalHeader()->hide();
    // Rows are one line of the dialog font plus 8 pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any trigger, including plain typing, starts editing a level cell.
    m_grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_grid->setTabKeyNavigation(false);

    m_wait = new QLabel(waitText(), this);
    m_wait->setObjectName(QStringLiteral("lblWait"));
    m_wait->hide();
    m_refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("cmdRefresh"));
    m_refresh->setAutoDefault(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("cmdClose"));
    m_close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_wait);
    buttons->addStretch();
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(520, 560);

    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Only user edits of the level column count, so the name column and the code's own setData
        // calls are ignored.
        if (m_loading || item->column() != 1)
            return;
        // Only one row is remembered, so a second edit before a row change replaces the first.
        m_pendingRow = item->row();
    });
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        // Moving between columns of the same row stores nothing; only leaving the row does.
        if (row != previousRow)
            storePending();
    });
    connect(m_refresh, &QPushButton::clicked, this, &TfrmModule::refresh);
    connect(m_close, &QPushButton::clicked, this, &TfrmModule::reject);
    loadModules();
}

void TfrmModule::loadModules(int selectRow)
{
    // Pending is cleared because the rows it indexed are about to be replaced.
    m_loading = true;
    m_pendingRow = -1;
    m_rows = ModuleList::listed();
    m_grid->setRowCount(static_cast<int>(m_rows.size()));
    const QColor buttonFace = palette().color(QPalette::Button);
    for (int row = 0; row < m_rows.size(); ++row) {
        auto* name = new QTableWidgetItem(m_rows.at(row).name);
        // Names are selectable but not editable, and the button-face background sets them apart
        // from the editable level cells.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        name->setBackground(buttonFace);
        m_grid->setItem(row, 0, name);
        auto* level = new QTableWidgetItem;
        // The level is set as an integer in EditRole, so Qt's default delegate edits it as a
        // number.
        level->setData(Qt::EditRole, m_rows.at(row).level);
        level->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_grid->setItem(row, 1, level);
    }
    if (!m_rows.isEmpty())
        m_grid->setCurrentCell(qBound(0, selectRow, static_cast<int>(m_rows.size()) - 1), 1);
    m_loading = false;
}

void TfrmModule::storePending()
{
    const int row = m_pendingRow;
    // Pending is cleared before storing, so a level that fails to store is not retried on the next
    // row change.
    m_pendingRow = -1;
    if (row < 0 || row >= m_rows.size())
        return;
    // Typed levels are clamped to 0..9; for example, 15 is stored as 9 and -3 as 0.
    const int level = qBound(0, m_grid->item(row, 1)->data(Qt::EditRole).toInt(), 9);
    try {
        ModuleList::setLevel(m_rows.at(row).record, level);
        // The local copy changes only after setLevel succeeds.
        m_rows[row].level = level;
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    m_loading = true;
    // Writes back the level actually held: the clamped value after success (15 shows as 9) or the
    // old level after a DbError.
    m_grid->item(row, 1)->setData(Qt::EditRole, m_rows.at(row).level);
    m_loading = false;
}

void TfrmModule::refresh()
{
    // A pending edit is stored first; otherwise loadModules below would discard it.
    storePending();
    const int row = m_grid->currentRow();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_refresh->setEnabled(false);
    m_close->setEnabled(false);
    m_wait->show();
    m_grid->setUpdatesEnabled(false);
    // Lets the wait label and cursor paint before the blocking work, without handling clicks or
    // keys meanwhile.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
        DataStore& store = DataStore::current();
        ModuleList::refresh(store);
        OpenTables(store, QStringLiteral("mnmodcod"));
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    // The grid is reloaded even after an error, reselecting the row that was current before.
    loadModules(row);
    m_grid->setUpdatesEnabled(true);
    m_close->setEnabled(true);
    m_refresh->setEnabled(true);
    m_wait->hide();
    m_grid->setFocus();
    QApplication::restoreOverrideCursor();
}

void TfrmModule::reject()
{
    // Close abandons a level not stored yet.
    m_loading = true;
    // With nothing pending and m_loading raised, neither a row change nor an item change during
    // closing can store the unsaved level.
    m_pendingRow = -1;
    QDialog::reject();
}

} // namespace zephra::gui
