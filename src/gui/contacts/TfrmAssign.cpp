/*
 * Builds the group-membership dialog: a lookup combo picks the group, and a paged grid over
 * GroupContactModel lists every contact with a tick column that the model writes through. The grid
 * is filled once on first show and again whenever the combo settles on a different group record.
 * Bulk ticking, assigning one contact to all groups and the presence search call the model or
 * GroupMembership inside try blocks and show any DbError text in a message box. A filter on the
 * grid turns a space into a tick toggle and other printable keys into a database-backed
 * incremental search.
 */
#include "gui/contacts/TfrmAssign.h"
#include "core/contacts/GroupContactModel.h"
#include "core/contacts/GroupMembership.h"
#include "core/datastore/DbError.h"
#include "gui/contacts/CentredTickDelegate.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/KeysetTableView.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/shell/MessageBox.h"
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace zephra::gui {

// The model gets the dialog as its parent, so it is deleted with the dialog.
TfrmAssign::TfrmAssign(int grprecno, QWidget* parent) : QDialog(parent), m_model(new GroupContactModel(this))
{
    setObjectName(QStringLiteral("TfrmAssign"));
    setWindowTitle(QStringLiteral("Manage Contacts In Groups"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    root->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_group = new LookupCombo(QStringLiteral("group"), this);
    m_group->setObjectName(QStringLiteral("cboGroup"));
    m_group->setMinimumWidth(240);
    auto* groupLabel = new QLabel(QStringLiteral("&Group:"), this);
    groupLabel->setBuddy(m_group);
    m_count = new QLabel(GroupMembership::countText(0), this);
    m_count->setObjectName(QStringLiteral("lblCount"));
    QFont bold = m_count->font();
    bold.setBold(true);
    m_count->setFont(bold);
    top->addWidget(groupLabel);
    top->addWidget(m_group, 1);
    top->addSpacing(12);
    top->addWidget(m_count);
    root->addLayout(top);

    auto* note = new QLabel(QStringLiteral("(Right click on contact's name for options)"), this);
    note->setObjectName(QStringLiteral("lblNote"));
    root->addWidget(note);

    // Reads the contacts a page at a time as the user scrolls or types.
    m_grid = new KeysetTableView(m_model, this);
    m_grid->setObjectName(QStringLiteral("grdContacts"));
    // The company column takes the spare width while the tick column keeps its fixed width.
    m_grid->horizontalHeader()->setSectionResizeMode(GroupContactModel::CompanyName, QHeaderView::Stretch);
    m_grid->horizontalHeader()->setSectionResizeMode(GroupContactModel::Selected, QHeaderView::Fixed);
    m_grid->setColumnWidth(GroupContactModel::ContactName, 280);
    m_grid->setColumnWidth(GroupContactModel::Selected, 70);
    // Without this the last section would also stretch, and only the company column is meant to
    // grow.
    m_grid->horizontalHeader()->setStretchLastSection(false);
    m_grid->setItemDelegateForColumn(GroupContactModel::Selected, new CentredTickDelegate(m_grid));
    m_grid->setWordWrap(false);
    // With this policy the actions added to the grid below become its right-click menu, which the
    // note label points to.
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A small table of object name, menu text and slot, so the loop builds all three menu actions
    // the same way.
    const struct {
        const char* name;
        const char* text;
        void (TfrmAssign::*slot)();
    } actions[] = {{"actSearchGroups", "&Search Contact In Other Groups", &TfrmAssign::searchInOtherGroups},
                   {"actUnassignAll", "&Unassign Contact From All Groups", &TfrmAssign::unassignFromAllGroups},
                   {"actAssignAll", "&Assign Contact To All Groups", &TfrmAssign::assignToAllGroups}};
    for (const auto& a : actions) {
        auto* act = new QAction(QLatin1String(a.text), m_grid);
        act->setObjectName(QLatin1String(a.name));
        // The slot takes no argument, so the triggered signal's checked flag is dropped.
        connect(act, &QAction::triggered, this, a.slot);
        m_grid->addAction(act);
    }
    root->addWidget(m_grid, 1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgProgress"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(14);
    m_progress->hide();
    root->addWidget(m_progress);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_selectAll = new QPushButton(QStringLiteral("Select &All"), this);
    m_selectAll->setObjectName(QStringLiteral("cmdSelectAll"));
    m_deselectAll = new QPushButton(QStringLiteral("&Deselect All"), this);
    m_deselectAll->setObjectName(QStringLiteral("cmdDeselectAll"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {m_selectAll, m_deselectAll, close}) {
        // A focused button would otherwise become the dialog's default and take the Enter key.
        b->setAutoDefault(false);
        b->setMinimumWidth(96);
    }
    buttons->addWidget(m_selectAll);
    buttons->addWidget(m_deselectAll);
    buttons->addStretch(1);
    buttons->addWidget(close);
    root->addLayout(buttons);

    connect(m_selectAll, &QPushButton::clicked, this, &TfrmAssign::selectAll);
    connect(m_deselectAll, &QPushButton::clicked, this, &TfrmAssign::deselectAll);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_model, &GroupContactModel::memberCountChanged, this, &TfrmAssign::updateCount);
    connect(m_model, &GroupContactModel::writeFailed, this,
            [](const QString& text) { ShowMessageKind(text, QStringLiteral("error")); });
    // Choosing a group from the list refills the form; unknown names are rejected silently.
    connect(m_group, qOverload<int>(&QComboBox::activated), this, [this] {
        // Only a known record (above 0) that differs from the loaded group refills the grid, so
        // picking the same group again keeps the grid's position.
        if (m_group->record() > 0 && m_group->record() != m_model->group())
            fill();
    });
    connect(m_group, &LookupCombo::left, this, [this](bool accepted) {
        // A rejected text or the group already loaded leaves the grid as it is.
        if (accepted && m_group->record() > 0 && m_group->record() != m_model->group())
            fill();
    });
    // The dialog sees the grid's key presses first, in eventFilter below.
    m_grid->installEventFilter(this);
    EnterKeyFilter::install(this);

    // The combo's list is loaded before setRecord so the record can be shown; the grid itself is
    // filled in showEvent.
    m_group->reload();
    m_group->setRecord(grprecno);
    resize(680, 520);
}

int TfrmAssign::group() const
{
    return m_model->group();
}

int TfrmAssign::currentRow() const
{
    // Returns -1 when the grid has no current cell; setAll restores the row only when it is not
    // -1.
    return m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1;
}

void TfrmAssign::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The model is loaded only once the dialog first becomes visible, and later shows keep the
    // list as the user left it.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    fill();
    // Focus goes to the combo last, because fill may have moved it to the grid.
    m_group->setFocus();
}

void TfrmAssign::updateCount(int count)
{
    // Blank while a big group is counted in the background.
    m_count->setText(count < 0 ? QString() : GroupMembership::countText(count));
}

void TfrmAssign::startProgress(int maximum)
{
    // Repainting stays off for the whole bulk write; stopProgress must follow to turn it back on.
    m_grid->setUpdatesEnabled(false);
    // A 0..0 range makes QProgressBar show a busy indicator, so the maximum is kept at least 1;
    // for example, 0 rows gives 0..1.
    m_progress->setRange(0, std::max(1, maximum));
    m_progress->setValue(0);
    m_progress->show();
}

void TfrmAssign::stopProgress()
{
    // The bar goes back to a plain 0..100 range before it is hidden, ready for the next start.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->hide();
    m_grid->setUpdatesEnabled(true);
}

void TfrmAssign::fill()
{
    // One page and the count (a big group's comes from the background): quick at any size.
    try {
        // A failed load is reported and the steps below still run on whatever the model holds.
        m_model->load(m_group->record());
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    // The grid moves to the first row and takes focus only when the group has rows.
    if (m_model->rowCount() > 0) {
        m_grid->moveToRow(0);
        m_grid->scrollToTop();
        m_grid->setFocus();
    }
    // memberCount may be below 0 while a big group is counted, which leaves the label blank until
    // memberCountChanged arrives.
    updateCount(m_model->memberCount());
}

void TfrmAssign::setAll(bool select)
{
    // With no rows there is nothing to tick, so no cursor, disabled form or progress bar is shown.
    if (m_model->rowCount() == 0)
        return;
    // The current row is remembered so it can be put back once the bulk write returns.
    const int row = currentRow();
    // DbError is caught into failure below, so the cursor, enabled state and progress bar are
    // always restored on that path.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    setEnabled(false);
    startProgress(m_model->rowCount());
    QString failure;
    try {
        select ? m_model->selectAll() : m_model->deselectAll();
        // The model reports no steps, so the bar jumps straight to full once the write returns.
        m_progress->setValue(m_progress->maximum());
    } catch (const DbError& e) {
        failure = e.userText();
    }
    if (row >= 0)
        m_grid->setCurrentIndex(m_model->index(row, 0));
    stopProgress();
    QGuiApplication::restoreOverrideCursor();
    setEnabled(true);
    if (!failure.isEmpty()) {
        // What was written stays; the ticks show the memberships as they are.
        fill();
        // The error is shown after fill, so the grid behind the box already holds the memberships
        // as written.
        ShowMessageKind(failure, QStringLiteral("error"));
    }
    // The count is refreshed on success too, since every visible row may have changed.
    updateCount(m_model->memberCount());
    m_grid->setFocus();
}

void TfrmAssign::selectAll()
{
    setAll(true);
}

void TfrmAssign::deselectAll()
{
    setAll(false);
}

void TfrmAssign::searchInOtherGroups()
{
    // A contactRecord of 0 or less means no contact row is current, and nothing is shown.
    const int conrecno = m_model->contactRecord(currentRow());
    if (conrecno <= 0)
        return;
    try {
        // groupsOf reads the contact's groups from the database, and presenceText turns them into
        // the message.
        ShowMessageKind(GroupMembership::presenceText(GroupMembership::groupsOf(conrecno)), QStringLiteral("info"));
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

void TfrmAssign::allGroups(bool assign)
{
    const int row = currentRow();
    // Without a contact row the action ends silently, before any question is asked.
    if (m_model->contactRecord(row) <= 0)
        return;
    const QString word = assign ? QStringLiteral("ASSIGN") : QStringLiteral("UNASSIGN");
    // Any answer but Yes cancels the bulk change.
    if (ShowMessageKind(QStringLiteral("Are you sure you want to ") + word + QStringLiteral(" all groups for this contact?"),
                        QStringLiteral("confirm")) != QMessageBox::Yes)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString failure;
    try {
        // Both branches write for this one contact across every group through the model.
        assign ? m_model->assignToAllGroups(row) : m_model->unassignFromAllGroups(row);
    } catch (const DbError& e) {
        failure = e.userText();
    }
    // The current group is one of all the groups, so its count can change; it is refreshed even
    // after a failure, because part of the writes may have gone through.
    updateCount(m_model->memberCount());
    QGuiApplication::restoreOverrideCursor();
    // On failure only the error is shown; the success message is skipped.
    if (!failure.isEmpty()) {
        ShowMessageKind(failure, QStringLiteral("error"));
        return;
    }
    ShowMessageKind((assign ? QStringLiteral("Assignment") : QStringLiteral("Unassignment")) +
                        QStringLiteral(" process completed successfully"),
                    QStringLiteral("info"));
}

void TfrmAssign::assignToAllGroups()
{
    allGroups(true);
}

void TfrmAssign::unassignFromAllGroups()
{
    allGroups(false);
}

bool TfrmAssign::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // A key typed within the application's keyboard input interval of the last search key
        // counts as part of that search, so a space inside a name such as "van der" is searched
        // rather than toggling a tick.
        const bool searching = m_lastKey.isValid() && m_lastKey.elapsed() <= QApplication::keyboardInputInterval();
        // Shift is allowed, so capital letters still search; Ctrl and Alt combinations are left to
        // the grid.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        // A space that starts no search ticks or unticks the current row, whatever its column.
        if (text == QLatin1String(" ") && !searching && plain) {
            const int row = currentRow();
            if (row >= 0)
                m_model->setData(m_model->index(row, GroupContactModel::Selected),
                                 m_model->isSelected(row) ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            // The space is consumed even when no row is current, so the view never handles it.
            return true;
        }
        // Typing searches the contact names incrementally (the database finds the row).
        if (!text.isEmpty() && text.at(0).isPrint() && plain) {
            try {
                // A database error during the lookup is shown, and the key is still consumed.
                m_grid->keyboardSearch(text);
            } catch (const DbError& e) {
                ShowMessageKind(e.userText(), QStringLiteral("error"));
            }
            // The pause between keys counts from the end of the search.
            m_lastKey.start();
            return true;
        }
    }
    // Every other key and event goes through the dialog's normal filtering.
    return QDialog::eventFilter(watched, event);
}

} // namespace zephra::gui
