/*
 * Builds the duplicate-results dialog around a read-only table bound to DuplicateResultModel, and
 * routes its buttons, double-click, Return and Delete to contact actions. Each action reads the
 * contact of the current row through currentContact, calls the contact or DuplicateResults
 * operation, then calls fill to reload the model and selectContact to put the cursor back on the
 * affected contact. Only rows whose contactAt is positive count as contacts. Database errors are
 * caught in each action and shown in a message box instead of being passed on.
 */
#include "gui/maintenance/TfrmSpamfix.h"
#include "core/datastore/DbError.h"
#include "core/maintenance/DuplicateResultModel.h"
#include "core/maintenance/DuplicateResults.h"
#include "core/contacts/ContactStore.h"
#include "core/startup/AppState.h"
#include "gui/contacts/ContactCommands.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zephra::gui {

TfrmSpamfix::TfrmSpamfix(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSpamfix"));
    setWindowTitle(QStringLiteral("Maintain Duplicate Check Results"));
    auto* top = new QVBoxLayout(this);
    m_model = new DuplicateResultModel(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdResults"));
    m_grid->setModel(m_model);
    // Cells are never edited in place; changes go through the contact forms that changeContact
    // opens.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setAlternatingRowColors(true);
    m_grid->setShowGrid(false);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    // The filter sends Return/Enter and Delete pressed in the grid to changeContact and
    // deleteContact (see eventFilter).
    m_grid->installEventFilter(this);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    top->addWidget(m_grid);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // With auto-default off, a focused button does not become the dialog's default and take
        // Return; eventFilter handles Return in the grid instead.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    buttons->addStretch();
    m_change = button("cmdChange", QStringLiteral("&Change"));
    m_display = button("cmdDisplay", QStringLiteral("&Display"));
    m_merge = button("cmdMerge", QStringLiteral("&Merge"));
    m_merge->setToolTip(QStringLiteral("Merge the selected contacts of one group into the current one"));
    m_delete = button("cmdDelete", QStringLiteral("De&lete"));
    m_close = button("cmdClose", QStringLiteral("Close"));
    top->addLayout(buttons);
    connect(m_change, &QPushButton::clicked, this, &TfrmSpamfix::changeContact);
    connect(m_display, &QPushButton::clicked, this, &TfrmSpamfix::displayContact);
    connect(m_merge, &QPushButton::clicked, this, &TfrmSpamfix::mergeContacts);
    connect(m_delete, &QPushButton::clicked, this, &TfrmSpamfix::deleteContact);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Double-click opens the change form only on rows holding a contact; other rows are ignored.
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_model->contactAt(index.row()) > 0)
            changeContact();
    });
    resize(860, 520);
    // No row is current yet, so fill's remembered contact is 0 and the selection falls back to row
    // 1.
    fill();
    m_grid->setFocus();
}

void TfrmSpamfix::fill()
{
    // Captured before the reload so the same contact can be made current again afterwards.
    const int current = currentContact();
    try {
        m_model->reload();
    } catch (const DbError& e) {
        // After a failed reload the column sizing and the selection below still run on whatever
        // the model holds.
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    m_grid->horizontalHeader()->resizeSection(0, 260);
    for (int c = 1; c < 4; ++c)
        m_grid->horizontalHeader()->resizeSection(c, 140);
    // When the remembered contact is not listed (or none was current), row 1 becomes current, and
    // only if there are at least two rows; with 0 or 1 rows nothing is chosen.
    if (!selectContact(current) && m_model->rowCount() > 1)
        m_grid->setCurrentIndex(m_model->index(1, 0));
}

bool TfrmSpamfix::selectContact(int conrecno, bool addToSelection)
{
    // Non-positive numbers are never listed, so the 0 that currentContact gives for no current row
    // returns false without a lookup.
    if (conrecno <= 0)
        return false;
    const int line = m_model->lineOfContact(conrecno);
    if (line < 0)
        return false;
    const QModelIndex index = m_model->index(line, 0);
    // With addToSelection the row joins the existing selection; otherwise the selection is cleared
    // first, leaving only this row.
    const auto flags = QItemSelectionModel::Rows |
                       (addToSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
    m_grid->selectionModel()->setCurrentIndex(index, flags);
    m_grid->scrollTo(index);
    return true;
}

int TfrmSpamfix::currentContact() const
{
    const QModelIndex index = m_grid->currentIndex();
    // 0 when no row is current.
    return index.isValid() ? m_model->contactAt(index.row()) : 0;
}

QList<int> TfrmSpamfix::selectedContacts() const
{
    QList<int> out;
    // selectedRows(0) gives one index per fully selected row; rows without a positive contact are
    // skipped, so the list holds only contact numbers.
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows(0)) {
        if (const int contact = m_model->contactAt(index.row()); contact > 0)
            out << contact;
    }
    return out;
}

bool TfrmSpamfix::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both Return keys open the change form, and the key is consumed so the dialog does not
        // act on it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            changeContact();
            return true;
        }
        if (key == Qt::Key_Delete) {
            deleteContact();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSpamfix::changeContact()
{
    // The current index may be in any column; it is moved to column 0 of the same row, where
    // ExistsRole is read.
    const QModelIndex index = m_grid->currentIndex().siblingAtColumn(0);
    const int contact = currentContact();
    // Rows without a contact, and rows whose contact has ExistsRole false, cannot be opened.
    if (contact <= 0 || !index.data(DuplicateResultModel::ExistsRole).toBool())
        return;
    AppState& state = AppState::instance();
    // AppState::contactSaved is shared state: it is cleared for the form, and put back to its old
    // value when the form is not saved, so a cancelled edit leaves it unchanged.
    const bool savedBefore = state.contactSaved;
    state.contactSaved = false;
    const bool saved = OpenContactChange(this, contact);
    if (!saved) {
        state.contactSaved = savedBefore;
        return;
    }
    state.contactSaved = true;
    try {
        // Even when marking fails, the grid is still refilled and the contact selected again.
        DuplicateResults::markChanged(contact);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    fill();
    selectContact(contact);
}

void TfrmSpamfix::displayContact()
{
    const QModelIndex index = m_grid->currentIndex().siblingAtColumn(0);
    const int contact = currentContact();
    if (contact > 0 && index.data(DuplicateResultModel::ExistsRole).toBool())
        OpenContactDisplay(this, contact);
}

void TfrmSpamfix::deleteContact()
{
    const int contact = currentContact();
    // Deleting needs access to module 200104, the same code merging checks.
    if (contact <= 0 || !CheckModuleAccess(200104))
        return;
    try {
        // A contact that is in use is refused with a warning, and a failed check also stops before
        // any deletion.
        if (ContactStore::isInUse(contact)) {
            ShowMessageKind(QStringLiteral("Contact cannot be deleted because he or she is in-use"),
                            QStringLiteral("warning"));
            return;
        }
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    // The question, the removal and the refresh go to RunDeleteSequence as text and two callbacks;
    // the second reloads the grid.
    RunDeleteSequence(QStringLiteral("Are you sure you want to delete this contact?"),
                      [contact] { DuplicateResults::removeContact(contact); }, [this] { fill(); });
}

void TfrmSpamfix::mergeContacts()
{
    const QList<int> picked = selectedContacts();
    QList<DuplicateResults::Row> rows;
    try {
        rows = DuplicateResults::rowsOfContacts(picked);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    // The picked rows must pass sameMergeGroup; otherwise the warning explains what selection is
    // needed and nothing changes.
    if (!DuplicateResults::sameMergeGroup(rows)) {
        ShowMessageKind(QStringLiteral("Select two or more contacts of one group of duplicate handphone numbers, "
                                       "e-mail addresses or domains to merge them"),
                        QStringLiteral("warning"));
        return;
    }
    // Merging needs access to both 200102 and 200104, checked only after the selection is valid.
    if (!CheckModuleAccess(200102) || !CheckModuleAccess(200104))
        return;
    // The current contact is kept when it is among the selection, else the first selected; e.g.
    // with 12, 40 and 57 selected and 40 current, 40 is kept and 12 and 57 are merged into it.
    const int keep = picked.contains(currentContact()) ? currentContact() : picked.first();
    QList<int> others = picked;
    others.removeAll(keep);
    try {
        // The plan gives the confirmation text before anything changes; any answer but Yes leaves
        // the data untouched.
        const DuplicateResults::MergePlan plan = DuplicateResults::planMerge(keep, others);
        if (ShowMessageKind(plan.confirmationText(), QStringLiteral("confirm")) != QMessageBox::Yes)
            return;
        DuplicateResults::merge(keep, others);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    // The grid is refilled and the kept contact is made current.
    fill();
    selectContact(keep);
}

} // namespace zephra::gui
