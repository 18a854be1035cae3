#include "gui/contacts/TfrmVisitbrow.h"
#include "core/contacts/MeetingStore.h"
#include "core/datastore/DbError.h"
#include "core/shell/Conversions.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmVisitdet.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zephra::gui {

QPushButton* TfrmVisitbrow::addButton(const char* name, const QString& text, void (TfrmVisitbrow::*action)())
{
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::NoFocus); // the buttons are not in the tab order
    b->setAutoDefault(false);
    b->setMinimumWidth(88);
    if (action)
        connect(b, &QPushButton::clicked, this, action);
    return b;
}

TfrmVisitbrow::TfrmVisitbrow(int defaultContact, QWidget* parent) : QDialog(parent), m_defaultContact(defaultContact)
{
    setObjectName(QStringLiteral("TfrmVisitbrow"));
    setWindowTitle(QStringLiteral("Manage Data For Meetings"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    m_grid = new QTableWidget(0, 2, this);
    m_grid->setObjectName(QStringLiteral("grdVisit"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Date Scheduled"), QStringLiteral("Contact Name")});
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->setAlternatingRowColors(true);
    m_grid->setTabKeyNavigation(false);
    m_grid->setColumnWidth(0, 130);
    root->addWidget(m_grid, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(addButton("cmdAdd", QStringLiteral("&Add"), &TfrmVisitbrow::addMeeting));
    buttons->addWidget(addButton("cmdChange", QStringLiteral("&Change"), &TfrmVisitbrow::changeMeeting));
    buttons->addWidget(addButton("cmdDisplay", QStringLiteral("&Display"), &TfrmVisitbrow::displayMeeting));
    buttons->addWidget(addButton("cmdDelete", QStringLiteral("De&lete"), &TfrmVisitbrow::deleteMeeting));
    buttons->addStretch(1);
    QPushButton* close = addButton("cmdClose", QStringLiteral("Close"), nullptr);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    root->addLayout(buttons);

    m_grid->installEventFilter(this);
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] { changeMeeting(); });
    resize(600, 440);
    reload();
}

int TfrmVisitbrow::currentRecord() const
{
    const int row = m_grid->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_grid->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

QList<int> TfrmVisitbrow::records() const
{
    QList<int> list;
    for (int r = 0; r < m_grid->rowCount(); ++r)
        list << m_grid->item(r, 0)->data(Qt::UserRole).toInt();
    return list;
}

void TfrmVisitbrow::reload(int locate)
{
    const int keep = locate > 0 ? locate : currentRecord();
    const int oldRow = m_grid->currentRow();
    QList<MeetingStore::BrowseRow> rows;
    try {
        rows = MeetingStore::browseRows();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    m_grid->setRowCount(0);
    m_grid->setRowCount(int(rows.size()));
    int at = -1;
    for (int r = 0; r < rows.size(); ++r) {
        auto* date = new QTableWidgetItem(rows[r].date.toString(DateFormat()));
        date->setData(Qt::UserRole, rows[r].record);
        m_grid->setItem(r, 0, date);
        m_grid->setItem(r, 1, new QTableWidgetItem(rows[r].contactName));
        if (rows[r].record == keep)
            at = r;
    }
    if (at < 0 && !rows.isEmpty())
        at = std::clamp(oldRow, 0, int(rows.size()) - 1);
    if (at >= 0)
        m_grid->setCurrentCell(at, 0);
}

void TfrmVisitbrow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    if (m_grid->rowCount() > 0)
        m_grid->setCurrentCell(0, 0);
    m_grid->setFocus();
}

bool TfrmVisitbrow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            changeMeeting();
            return true;
        }
        if (key == Qt::Key_Delete) {
            deleteMeeting();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmVisitbrow::openDetail(int mode)
{
    TfrmVisitdet form(static_cast<DetailForm::Mode>(mode), this);
    form.setDefaultContact(m_defaultContact);
    form.setRecords(records(), currentRecord());
    RunModal(form);
    reload(form.currentRecord());
}

void TfrmVisitbrow::addMeeting()
{
    int contact = m_defaultContact;
    try {
        if (contact <= 0 || !MeetingStore::contactExists(contact))
            contact = MeetingStore::firstContact();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        contact = 0;
    }
    // Without any contact there is nothing to meet: refused without a message.
    if (contact > 0 && CheckModuleAccess(300010)) {
        m_defaultContact = contact;
        openDetail(DetailForm::Adding);
    }
    m_grid->setFocus();
}

void TfrmVisitbrow::changeMeeting()
{
    if (currentRecord() > 0 && CheckModuleAccess(300015))
        openDetail(DetailForm::Changing);
    m_grid->setFocus();
}

void TfrmVisitbrow::displayMeeting()
{
    if (currentRecord() > 0 && CheckModuleAccess(300020))
        openDetail(DetailForm::Displaying);
    m_grid->setFocus();
}

void TfrmVisitbrow::deleteMeeting()
{
    const int record = currentRecord();
    if (record > 0 && CheckModuleAccess(300025)) {
        RunDeleteSequence(QStringLiteral("Are you sure you want to delete this meeting data?"),
                          [record] { MeetingStore::remove(record); }, [this] { reload(); });
    }
    m_grid->setFocus();
}

} // namespace zephra::gui
