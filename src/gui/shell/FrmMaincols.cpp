/*
 * Shows a dialog where the current user picks which catalogue columns the main grid displays, with
 * each column's title and header alignment. Loading finds the user's record, loads that user's
 * columns, then fills a tree with one bold "Type:" header row per table and one editable,
 * checkable row per choice. Edits pass through normaliseRow, which fills a blank title and
 * normalises the alignment letter. Saving rebuilds the choice list from every child row and writes
 * it with UserColumns::save. It then flags AppState and accepts; a failure shows a message and
 * leaves the dialog open.
 */
#include "gui/shell/FrmMaincols.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/startup/AppState.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {
// Indexes of the tree's four columns; the description cell also carries the column's field under
// kFieldRole.
enum ChooserColumn { ColDescription, ColTitle, ColAlign, ColDisplay };
// The role holding the choice's field name on the description cell, which save reads back into
// each choice.
constexpr int kFieldRole = Qt::UserRole + 1;
} // namespace

FrmMaincols::FrmMaincols(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMaincols"));
    setWindowTitle(QStringLiteral("Select Columns For Main Window Display"));
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("Valid letters for title alignment are L, C or R"), this);
    hint->setObjectName(QStringLiteral("lblHint"));
    layout->addWidget(hint);
    m_grid = new QTreeWidget(this);
    m_grid->setObjectName(QStringLiteral("grdColumns"));
    m_grid->setColumnCount(4);
    m_grid->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Title"), QStringLiteral("Align"),
                             QStringLiteral("Display")});
    m_grid->setAlternatingRowColors(true);
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    m_grid->header()->setSectionResizeMode(ColDescription, QHeaderView::Stretch);
    m_grid->header()->setSectionResizeMode(ColTitle, QHeaderView::Stretch);
    m_grid->header()->setSectionResizeMode(ColAlign, QHeaderView::Fixed);
    m_grid->header()->setSectionResizeMode(ColDisplay, QHeaderView::Fixed);
    m_grid->header()->resizeSection(ColAlign, 60);
    m_grid->header()->resizeSection(ColDisplay, 70);
    m_grid->header()->setStretchLastSection(false);
    layout->addWidget(m_grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save = new QPushButton(QStringLiteral("Sa&ve"), this);
    save->setObjectName(QStringLiteral("cmdSave"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Neither button is auto-default, so Enter, used to finish editing a cell, does not press Save
    // or Cancel.
    save->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &FrmMaincols::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Every cell change, including a Display tick, re-normalises its row; normaliseRow blocks
    // signals itself, so its own setText calls do not come back here.
    connect(m_grid, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { normaliseRow(item); });
    // A failing load is reported but the dialog is still built, possibly with an empty or partial
    // grid.
    try {
        load();
    } catch (const std::exception& e) {
        ShowMessageKind(QString::fromLocal8Bit(e.what()), QStringLiteral("error"));
    }
}

void FrmMaincols::load()
{
    DataStore& store = DataStore::current();
    AppState& state = AppState::instance();
    // A record below 1 is looked up from the user's "record" setting and cached in AppState for
    // later callers.
    if (state.userRecord < 1)
        state.userRecord = UserSetting(state.userName, QStringLiteral("record"));
    m_userRecord = state.userRecord;
    if (m_userRecord > 0)
        UserColumns::load(store, m_userRecord); // a user without columns gets the defaults first
    const QVector<UserColumns::Choice> choices = UserColumns::choices(store, m_userRecord);
    // Blocks itemChanged while rows are created, so normaliseRow does not run during loading.
    QSignalBlocker block(m_grid);
    QHash<QString, QTreeWidgetItem*> groups;
    for (const auto& c : choices) {
        // Groups are keyed by table name in the order first met: choices from tables A, B, A give
        // two headers, with the third choice under A.
        QTreeWidgetItem* group = groups.value(c.table);
        if (!group) {
            group = new QTreeWidgetItem(m_grid, {QStringLiteral("Type: ") + c.table});
            // Header rows are only enabled: not selectable, editable or checkable, and their text
            // spans all columns.
            group->setFlags(Qt::ItemIsEnabled);
            QFont f = group->font(0);
            f.setBold(true);
            group->setFont(0, f);
            group->setFirstColumnSpanned(true);
            groups.insert(c.table, group);
        }
        auto* item = new QTreeWidgetItem(group, {c.description, c.title, c.align, QString()});
        item->setData(ColDescription, kFieldRole, c.field);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
        item->setCheckState(ColDisplay, c.selected ? Qt::Checked : Qt::Unchecked);
        item->setTextAlignment(ColAlign, Qt::AlignCenter);
    }
    m_grid->expandAll();
    // Puts the cursor on the first choice's Title cell, so the user can start editing from the
    // keyboard.
    if (m_grid->topLevelItemCount() > 0 && m_grid->topLevelItem(0)->childCount() > 0)
        m_grid->setCurrentItem(m_grid->topLevelItem(0)->child(0), ColTitle);
    m_grid->setFocus();
}

void FrmMaincols::normaliseRow(QTreeWidgetItem* item)
{
    // Group header rows have no parent and are skipped.
    if (!item || !item->parent())
        return;
    QSignalBlocker block(m_grid);
    // A blank title such as "  " on the row "Company Name" becomes "Company Name".
    if (item->text(ColTitle).trimmed().isEmpty())
        item->setText(ColTitle, item->text(ColDescription));
    item->setText(ColAlign, UserColumns::normaliseAlign(item->text(ColAlign)));
}

void FrmMaincols::save()
{
    QVector<UserColumns::Choice> choices;
    for (int g = 0; g < m_grid->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_grid->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = group->child(i);
            // Rows the user never edited were loaded with signals blocked, so they are normalised
            // here before being collected.
            normaliseRow(item);
            UserColumns::Choice c;
            c.description = item->text(ColDescription);
            c.title = item->text(ColTitle);
            c.align = item->text(ColAlign);
            c.field = item->data(ColDescription, kFieldRole).toString();
            c.selected = item->checkState(ColDisplay) == Qt::Checked;
            choices.push_back(c);
        }
    }
    // The count that UserColumns::save returns; it is used only to warn when it is zero.
    int selected = 0;
    try {
        // The override cursor is restored on both the success and the exception path.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        selected = UserColumns::save(DataStore::current(), m_userRecord, choices);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        ShowMessageKind(QString::fromLocal8Bit(e.what()), QStringLiteral("error"));
        return;
    }
    // Set only after a successful save; a failed save returns above and leaves this flag
    // untouched.
    AppState::instance().columnsChanged = true;
    // With nothing ticked, the user is warned but the dialog still closes as accepted.
    if (selected == 0)
        ShowMessageKind(QStringLiteral("No columns were selected. The default columns will be used"),
                        QStringLiteral("warning"));
    accept();
}

} // namespace zephra::gui
