#include "gui/contacts/TfrmVisitbrow.h"
#include "core/contacts/MeetingStore.h"
#include "core/datastore/DbError.h"
#include "core/shell/Conversions.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmVisitdet.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"
#include <QTableWidget>

namespace zephra::gui {

TfrmVisitbrow::TfrmVisitbrow(int defaultContact, QWidget* parent) : BrowseForm(parent), m_defaultContact(defaultContact)
{
    setObjectName(QStringLiteral("TfrmVisitbrow"));
    setWindowTitle(QStringLiteral("Manage Data For Meetings"));
    buildGrid("grdVisit", {QStringLiteral("Date Scheduled"), QStringLiteral("Contact Name")});
    grid()->setColumnWidth(0, 130);
    addButton("cmdAdd", QStringLiteral("&Add"), [this] { addMeeting(); });
    addButton("cmdChange", QStringLiteral("&Change"), [this] { changeMeeting(); });
    addButton("cmdDisplay", QStringLiteral("&Display"), [this] { displayMeeting(); });
    addButton("cmdDelete", QStringLiteral("De&lete"), [this] { deleteMeeting(); });
    finishButtons();
    resize(600, 440);
    reload();
}

void TfrmVisitbrow::reload(int locate)
{
    const int keep = locate > 0 ? locate : currentRecord();
    const int oldRow = grid()->currentRow();
    QList<MeetingStore::BrowseRow> rows;
    try {
        rows = MeetingStore::browseRows();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    grid()->setRowCount(0);
    grid()->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* date = new QTableWidgetItem(rows[r].date.toString(DateFormat()));
        date->setData(Qt::UserRole, rows[r].record);
        grid()->setItem(r, 0, date);
        grid()->setItem(r, 1, new QTableWidgetItem(rows[r].contactName));
    }
    placeCurrent(keep, oldRow);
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
    grid()->setFocus();
}

void TfrmVisitbrow::changeMeeting()
{
    if (currentRecord() > 0 && CheckModuleAccess(300015))
        openDetail(DetailForm::Changing);
    grid()->setFocus();
}

void TfrmVisitbrow::displayMeeting()
{
    if (currentRecord() > 0 && CheckModuleAccess(300020))
        openDetail(DetailForm::Displaying);
    grid()->setFocus();
}

void TfrmVisitbrow::deleteMeeting()
{
    const int record = currentRecord();
    if (record > 0 && CheckModuleAccess(300025)) {
        RunDeleteSequence(QStringLiteral("Are you sure you want to delete this meeting data?"),
                          [record] { MeetingStore::remove(record); }, [this] { reload(); });
    }
    grid()->setFocus();
}

} // namespace zephra::gui
