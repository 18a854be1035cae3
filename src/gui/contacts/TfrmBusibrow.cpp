/*
 * Browses one classification list picked by the module code it is opened with, falling back to the
 * first list when the code matches none. Each grid row is one list entry, with the record number
 * stored on the name item. Add and change open the detail form modally, naming the list through
 * AppState::listName, then reload and locate the record the form ended on. Delete refuses entries
 * that are still in use, and only the group list gets a CSV column and a Contacts button that
 * opens TfrmAssign.
 */
#include "gui/contacts/TfrmBusibrow.h"
#include "core/datastore/DbError.h"
#include "core/startup/AppState.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmAssign.h"
#include "gui/contacts/TfrmBusidet.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"
#include <QTableWidget>

namespace zephra::gui {

TfrmBusibrow::TfrmBusibrow(int moduleCode, QWidget* parent) : BrowseForm(parent)
{
    m_list = ClassificationStore::byBrowseCode(moduleCode);
    if (!m_list)
        m_list = &ClassificationStore::lists().first();
    // The group list alone decides the extra column, the Contacts button and the wider window.
    const bool group = qstrcmp(m_list->table, "group") == 0;
    setObjectName(QStringLiteral("TfrmBusibrow"));
    setProperty("helpTopic", m_list->browseHelp);
    setWindowTitle(QLatin1String(m_list->browseCaption));

    buildGrid("grdList", group ? QStringList{QStringLiteral("Name"), QStringLiteral("CSV File")}
                               : QStringList{QStringLiteral("Name")});
    if (group)
        grid()->setColumnWidth(0, 260);
    addButton("cmdAdd", QStringLiteral("&Add"), [this] { addRow(); });
    addButton("cmdChange", QStringLiteral("&Change"), [this] { changeRow(); });
    addButton("cmdDelete", QStringLiteral("De&lete"), [this] { deleteRow(); });
    if (group)
        addButton("cmdContacts", QStringLiteral("C&ontacts"), [this] { groupContacts(); });
    finishButtons();
    resize(group ? 560 : 460, 440);
    reload();
}

void TfrmBusibrow::reload(int locate)
{
    // An explicit record to locate wins over the current one; both it and the old row go to
    // placeCurrent once the grid is rebuilt.
    const int keep = locate > 0 ? locate : currentRecord();
    const int oldRow = grid()->currentRow();
    // The grid is emptied before the read, so a failed read leaves it empty with the error shown.
    grid()->setRowCount(0);
    QList<ClassificationStore::Row> rows;
    try {
        rows = ClassificationStore::rows(*m_list);
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    grid()->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* name = new QTableWidgetItem(rows[r].name);
        // The record number rides on the name item under Qt::UserRole.
        name->setData(Qt::UserRole, rows[r].record);
        grid()->setItem(r, 0, name);
        if (grid()->columnCount() > 1)
            grid()->setItem(r, 1, new QTableWidgetItem(rows[r].csvfile));
    }
    placeCurrent(keep, oldRow);
}

void TfrmBusibrow::openDetail(int mode)
{
    AppState& state = AppState::instance();
    // Adding and changing are checked against different module codes of the list.
    const int code = mode == DetailForm::Adding ? m_list->addCode : m_list->changeCode;
    // TfrmBusidet reads listName in its constructor to choose its list, so it must be set before
    // the form is built.
    state.listName = QLatin1String(m_list->listName);
    // It stays -1 when no form opens, and then the reload keeps the current record.
    int located = -1;
    // Adding needs no current entry, but changing needs one; the access check comes only after
    // that.
    if ((mode == DetailForm::Adding || currentRecord() > 0) && CheckModuleAccess(code)) {
        TfrmBusidet form(static_cast<DetailForm::Mode>(mode), this);
        form.setRecord(currentRecord());
        RunModal(form);
        // The form's record after it closes is the entry to show, for example the one just added.
        located = form.currentRecord();
    }
    state.listName = QStringLiteral("N/A");
    reload(located);
    grid()->setFocus();
}

void TfrmBusibrow::addRow()
{
    openDetail(DetailForm::Adding);
}

void TfrmBusibrow::changeRow()
{
    openDetail(DetailForm::Changing);
}

void TfrmBusibrow::deleteRow()
{
    const int record = currentRecord();
    if (record > 0) {
        bool inUse = false;
        try {
            // A failed check counts as in use, so no delete is attempted after a database error.
            inUse = ClassificationStore::isInUse(*m_list, record);
        } catch (const DbError& e) {
            ShowMessageKind(e.userText(), QStringLiteral("error"));
            inUse = true;
        }
        const QString word = QLatin1String(m_list->word);
        if (inUse) {
            ShowMessageKind(QStringLiteral("Cannot delete ") + word + QStringLiteral(" data because it is in use"),
                            QStringLiteral("warning"));
        } else if (CheckModuleAccess(m_list->deleteCode)) {
            RunDeleteSequence(QStringLiteral("Are you sure you want to delete this ") + word + QStringLiteral("'s data?"),
                              [this, record] { ClassificationStore::remove(*m_list, record); }, [this] { reload(); });
        }
    }
    grid()->setFocus();
}

void TfrmBusibrow::groupContacts()
{
    const int record = currentRecord();
    // Access is checked with this module code before the dialog opens.
    if (record > 0 && CheckModuleAccess(500620)) {
        TfrmAssign form(record, this);
        RunModal(form);
    }
    grid()->setFocus();
}

} // namespace zephra::gui
