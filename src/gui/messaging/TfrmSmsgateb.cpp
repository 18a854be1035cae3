/*
 * Lists the SMS gateways by name and opens the gateway detail form modally from four buttons, each
 * grid row carrying its record number in Qt::UserRole. After every detail run the grid is rebuilt
 * and placed on the record just saved, or else on the one that was current. Deleting refuses the
 * gateway the preferences point at. The removal callback raises a DbError when the store itself
 * declines, so a gateway chosen elsewhere in the meantime is still protected.
 */
#include "gui/messaging/TfrmSmsgateb.h"
#include "core/datastore/DbError.h"
#include "core/messaging/SmsGatewayStore.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/messaging/TfrmSmsgated.h"
#include "gui/shell/MessageBox.h"
#include <QTableWidget>

namespace zephra::gui {

TfrmSmsgateb::TfrmSmsgateb(QWidget* parent) : BrowseForm(parent)
{
    setObjectName(QStringLiteral("TfrmSmsgateb"));
    setWindowTitle(QStringLiteral("Manage SMS Gateway Data"));
    buildGrid("grdSmsgate", {QStringLiteral("Name")});
    addButton("cmdAdd", QStringLiteral("&Add"), [this] { addRow(); });
    addButton("cmdChange", QStringLiteral("&Change"), [this] { changeRow(); });
    addButton("cmdDisplay", QStringLiteral("&Display"), [this] { displayRow(); });
    addButton("cmdDelete", QStringLiteral("De&lete"), [this] { deleteRow(); });
    finishButtons();
    resize(560, 360);
    reload();
}

void TfrmSmsgateb::reload(int locate)
{
    // A positive locate wins; otherwise the current record is kept. Both it and the old row are
    // captured before the grid is emptied, because afterwards no current row is left to read.
    const int keep = locate > 0 ? locate : currentRecord();
    const int oldRow = grid()->currentRow();
    grid()->setRowCount(0);
    QList<SmsGateway> rows;
    // On a DbError the message is shown and rows stays empty, so the grid is left with no rows.
    try {
        rows = SmsGatewayStore::list();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    grid()->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(rows[r].name);
        name->setData(Qt::UserRole, rows[r].record);
        grid()->setItem(r, 0, name);
    }
    placeCurrent(keep, oldRow);
}

void TfrmSmsgateb::openDetail(int tag)
{
    TfrmSmsgated form(tag, this);
    // Displaying receives every record of the grid together with the current one; Adding and
    // Changing receive only the current record.
    if (TfrmSmsgated::modeOfTag(tag) == DetailForm::Displaying)
        form.setRecords(records(), currentRecord());
    else
        form.setRecord(currentRecord());
    RunModal(form);
    // A lastSaved above zero means the form stored a gateway, which the grid then locates; -1
    // makes reload keep the previous current record.
    reload(form.lastSaved() > 0 ? form.lastSaved() : -1);
    grid()->setFocus();
}

void TfrmSmsgateb::addRow()
{
    openDetail(900105);
}

void TfrmSmsgateb::changeRow()
{
    if (currentRecord() > 0)
        openDetail(900110);
}

void TfrmSmsgateb::displayRow()
{
    if (currentRecord() > 0)
        openDetail(900115);
}

void TfrmSmsgateb::deleteRow()
{
    const int record = currentRecord();
    if (record <= 0)
        return;
    bool inUse = true;
    try {
        // Only the gateway named in the preferences counts as in use here; a DbError aborts the
        // delete after showing its text.
        inUse = SmsGatewayStore::preferencesGateway() == record;
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    if (inUse) {
        ShowMessageKind(SmsGatewayStore::inUseMessage(), QStringLiteral("warning"));
    } else {
        RunDeleteSequence(QStringLiteral("Are you sure you want to delete this SMS gateway's data and all its error codes?"),
                          [record] {
                              // Another workstation may have chosen it meanwhile: the store checks again.
                              if (!SmsGatewayStore::remove(record))
                                  throw DbError(SmsGatewayStore::inUseMessage());
                          },
                          [this] { reload(); });
    }
    // Focus returns to the grid on every path past the record check, the in-use warning included.
    grid()->setFocus();
}

} // namespace zephra::gui
