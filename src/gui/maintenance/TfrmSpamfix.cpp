#include "gui/maintenance/TfrmSpamfix.h"
#include "core/datastore/DbError.h"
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
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

constexpr int kSpamfixContactRole = Qt::UserRole + 1;
constexpr int kSpamfixExistsRole = Qt::UserRole + 2;
constexpr int kSpamfixRowIndexRole = Qt::UserRole + 3;

} // namespace

TfrmSpamfix::TfrmSpamfix(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSpamfix"));
    setWindowTitle(QStringLiteral("Maintain Duplicate Check Results"));
    auto* top = new QVBoxLayout(this);
    m_model = new QStandardItemModel(this);
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Contact"), QStringLiteral("Handphone"), QStringLiteral("Local-Part"), QStringLiteral("Domain"),
         QStringLiteral("Reason")});
    m_grid = new QTreeView(this);
    m_grid->setObjectName(QStringLiteral("grdResults"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setAlternatingRowColors(true);
    m_grid->setUniformRowHeights(true);
    m_grid->installEventFilter(this);
    m_grid->header()->setStretchLastSection(true);
    top->addWidget(m_grid);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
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
    connect(m_grid, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.parent().isValid())
            changeContact();
    });
    resize(860, 520);
    fill();
    m_grid->setFocus();
}

void TfrmSpamfix::fill()
{
    const int current = currentContact();
    m_model->removeRows(0, m_model->rowCount());
    QList<DuplicateResults::Row> rows;
    try {
        rows = DuplicateResults::rows();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    QStandardItem* group = nullptr;
    QString groupKey;
    int index = 0;
    auto closeGroup = [&group] {
        if (group)
            group->setText(group->data(Qt::UserRole).toString() + QStringLiteral("  (") +
                           QLocale().toString(group->rowCount()) + QStringLiteral(")"));
    };
    for (const DuplicateResults::Row& r : rows) {
        if (!group || r.groupKey() != groupKey) {
            closeGroup();
            groupKey = r.groupKey();
            group = new QStandardItem;
            group->setData(r.groupTitle(), Qt::UserRole);
            QFont bold = group->font();
            bold.setBold(true);
            group->setFont(bold);
            QList<QStandardItem*> header{group};
            for (int c = 1; c < 5; ++c)
                header << new QStandardItem;
            m_model->appendRow(header);
        }
        QList<QStandardItem*> cells;
        for (const QString& text : {r.contactExists ? r.contact : QStringLiteral("(deleted)"), r.hphone, r.email1,
                                    r.email2, r.reason})
            cells << new QStandardItem(text);
        cells.first()->setData(r.conrecno, kSpamfixContactRole);
        cells.first()->setData(r.contactExists, kSpamfixExistsRole);
        cells.first()->setData(index++, kSpamfixRowIndexRole);
        group->appendRow(cells);
    }
    closeGroup();
    m_grid->expandAll();
    m_grid->setFirstColumnSpanned(0, {}, false);
    for (int g = 0; g < m_model->rowCount(); ++g)
        m_grid->setFirstColumnSpanned(g, {}, true);
    m_grid->header()->resizeSection(0, 260);
    for (int c = 1; c < 4; ++c)
        m_grid->resizeColumnToContents(c);
    if (!selectContact(current) && m_model->rowCount() > 0 && m_model->item(0)->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, 0, m_model->index(0, 0)));
}

bool TfrmSpamfix::selectContact(int conrecno, bool addToSelection)
{
    if (conrecno <= 0)
        return false;
    for (int g = 0; g < m_model->rowCount(); ++g) {
        QStandardItem* group = m_model->item(g);
        for (int r = 0; r < group->rowCount(); ++r) {
            if (group->child(r)->data(kSpamfixContactRole).toInt() != conrecno)
                continue;
            const QModelIndex index = m_model->indexFromItem(group->child(r));
            const auto flags = QItemSelectionModel::Rows |
                               (addToSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
            m_grid->selectionModel()->setCurrentIndex(index, flags);
            return true;
        }
    }
    return false;
}

int TfrmSpamfix::currentContact() const
{
    const QModelIndex index = m_grid->currentIndex().siblingAtColumn(0);
    if (!index.isValid() || !index.parent().isValid())
        return 0;
    return index.data(kSpamfixContactRole).toInt();
}

QList<int> TfrmSpamfix::selectedContacts() const
{
    QList<int> out;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows(0)) {
        if (index.parent().isValid())
            out << index.data(kSpamfixContactRole).toInt();
    }
    return out;
}

bool TfrmSpamfix::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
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
    const QModelIndex index = m_grid->currentIndex().siblingAtColumn(0);
    const int contact = currentContact();
    if (contact <= 0 || !index.data(kSpamfixExistsRole).toBool())
        return;
    AppState& state = AppState::instance();
    const bool savedBefore = state.contactSaved;
    state.contactSaved = false;
    const bool saved = OpenContactChange(this, contact);
    if (!saved) {
        state.contactSaved = savedBefore;
        return;
    }
    state.contactSaved = true;
    try {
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
    if (contact > 0 && index.data(kSpamfixExistsRole).toBool())
        OpenContactDisplay(this, contact);
}

void TfrmSpamfix::deleteContact()
{
    const int contact = currentContact();
    if (contact <= 0 || !CheckModuleAccess(200104))
        return;
    try {
        if (ContactStore::isInUse(contact)) {
            ShowMessageKind(QStringLiteral("Contact cannot be deleted because he or she is in-use"),
                            QStringLiteral("warning"));
            return;
        }
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    RunDeleteSequence(QStringLiteral("Are you sure you want to delete this contact?"),
                      [contact] { DuplicateResults::removeContact(contact); }, [this] { fill(); });
}

void TfrmSpamfix::mergeContacts()
{
    const QList<int> picked = selectedContacts();
    QList<DuplicateResults::Row> rows;
    try {
        for (const DuplicateResults::Row& r : DuplicateResults::rows()) {
            if (picked.contains(r.conrecno))
                rows << r;
        }
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    if (!DuplicateResults::sameMergeGroup(rows)) {
        ShowMessageKind(QStringLiteral("Select two or more contacts of one group of duplicate handphone numbers, "
                                       "e-mail addresses or domains to merge them"),
                        QStringLiteral("warning"));
        return;
    }
    if (!CheckModuleAccess(200102) || !CheckModuleAccess(200104))
        return;
    const int keep = picked.contains(currentContact()) ? currentContact() : picked.first();
    QList<int> others = picked;
    others.removeAll(keep);
    try {
        const DuplicateResults::MergePlan plan = DuplicateResults::planMerge(keep, others);
        if (ShowMessageKind(plan.confirmationText(), QStringLiteral("confirm")) != QMessageBox::Yes)
            return;
        DuplicateResults::merge(keep, others);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    fill();
    selectContact(keep);
}

} // namespace zephra::gui
