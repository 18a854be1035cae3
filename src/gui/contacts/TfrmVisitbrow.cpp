/*
 * Runs a browse list of meetings over MeetingStore::browseSource, with Add, Change, Display and
 * Delete buttons. Each button is allowed only when CheckModuleAccess passes its module number.
 * Each detail form runs modally over the list's records; when it closes, reload puts the list on
 * the record the form ended on. m_defaultContact holds the contact that new meetings start with,
 * and addMeeting replaces it when that contact is missing.
 */
#include "gui/contacts/TfrmVisitbrow.h"
#include "core/contacts/MeetingStore.h"
#include "core/datastore/DbError.h"
#include "core/base/Conversions.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/KeysetTableView.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmVisitdet.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"
#include <QHeaderView>

namespace zephra::gui {

TfrmVisitbrow::TfrmVisitbrow(int defaultContact, QWidget* parent) : BrowseForm(parent), m_defaultContact(defaultContact)
{
    setObjectName(QStringLiteral("TfrmVisitbrow"));
    setWindowTitle(QStringLiteral("Manage Data For Meetings"));
    m_model = new KeysetListModel(MeetingStore::browseSource(), this);
    m_list = new KeysetTableView(m_model, this);
    m_list->setObjectName(QStringLiteral("grdVisit"));
    buildGrid(m_list);
    m_list->setColumnWidth(0, 130);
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
    const int row = m_list->currentIndex().row();
    // locate wins when positive; otherwise the record under the current row is kept.
    const int keep = locate > 0 ? locate : m_model->recordAt(row);
    try {
        // A record that still exists is found again by its date key. Otherwise the old row's key
        // and record are used, for example after that meeting was deleted. With no row at all the
        // list starts from the beginning.
        if (keep > 0 && MeetingStore::exists(keep))
            m_list->placeAt(MeetingStore::dateKey(keep), keep);
        else if (row >= 0)
            m_list->placeAt(m_model->keyAt(row), m_model->recordAt(row));
        else
            m_model->startAtBeginning();
    } catch (const DbError& e) {
        // A database error is reported and the list stays where it was.
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

void TfrmVisitbrow::openDetail(int mode)
{
    // The int mode is cast back to DetailForm::Mode, and the form is given the list's records and
    // the current one. reload then moves to the record the form ended on, such as a newly added
    // meeting.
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
        // The default contact is used only when it is positive and still exists; otherwise the
        // first contact is used. A database error gives 0, so no form opens.
        if (contact <= 0 || !MeetingStore::contactExists(contact))
            contact = MeetingStore::firstContact();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        contact = 0;
    }
    // Without any contact there is nothing to meet: refused without a message.
    if (contact > 0 && CheckModuleAccess(300010)) {
        // The contact actually used is remembered for the next add.
        m_defaultContact = contact;
        openDetail(DetailForm::Adding);
    }
    m_list->setFocus();
}

void TfrmVisitbrow::changeMeeting()
{
    // Change, Display and Delete need a current record above 0 and access; focus returns to the
    // list in every case.
    if (currentRecord() > 0 && CheckModuleAccess(300015))
        openDetail(DetailForm::Changing);
    m_list->setFocus();
}

void TfrmVisitbrow::displayMeeting()
{
    if (currentRecord() > 0 && CheckModuleAccess(300020))
        openDetail(DetailForm::Displaying);
    m_list->setFocus();
}

void TfrmVisitbrow::deleteMeeting()
{
    const int record = currentRecord();
    if (record > 0 && CheckModuleAccess(300025)) {
        // After the removal, reload() runs without a record to locate, so the list is placed by
        // the old row's key.
        RunDeleteSequence(QStringLiteral("Are you sure you want to delete this meeting data?"),
                          [record] { MeetingStore::remove(record); }, [this] { reload(); });
    }
    m_list->setFocus();
}

} // namespace zephra::gui
