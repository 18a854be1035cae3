/*
 * Entry points for the company and contact commands: each gates on a module access code, checks
 * that the row it needs still loads, runs the browser or a detail form modally and reports through
 * AppState whether the main window should reload. The single-row forms go through
 * commandsRunSingle, which raises AppState::singleRecord for the length of the modal run and reads
 * the saved record number back from lastCompany or lastContact. The contact delete checks in-use
 * state first, then hands the confirmation and the removal to RunDeleteSequence.
 */
#include "gui/contacts/ContactCommands.h"
#include "core/contacts/CompanyStore.h"
#include "core/contacts/ContactStore.h"
#include "core/datastore/DbError.h"
#include "core/startup/AppState.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmCodet.h"
#include "gui/contacts/TfrmConbrow.h"
#include "gui/contacts/TfrmCondet.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"

namespace zephra::gui {
namespace {

// Returns true, after an information box, for a row with no contact (conrecno zero or negative),
// so the caller stops before any access check or store read.
bool commandsNoContact(int conrecno)
{
    if (conrecno > 0)
        return false;
    ShowMessageKind(QStringLiteral("No contact associated with company. Please add from \"Maintain Contact Data By "
                                   "Company\" module."),
                    QStringLiteral("info"));
    return true;
}

// Opens a detail form for one given row (single-record mode) and reports whether it saved.
template <class Form> bool commandsRunSingle(Form& form, int record, int& lastSaved)
{
    AppState& state = AppState::instance();
    // Reset first so that the result is true only when the field holds a positive record number
    // after the form closes.
    lastSaved = -1;
    // Raised only while the form runs; DetailForm reads it to keep its record navigator hidden in
    // this mode.
    state.singleRecord = true;
    form.setRecord(record);
    RunModal(form);
    state.singleRecord = false;
    return lastSaved > 0;
}

} // namespace

bool OpenCompanyBrowser(QWidget* parent)
{
    if (!CheckModuleAccess(100100))
        return false;
    TfrmConbrow browser(parent);
    RunModal(browser);
    // The browser's outcome is read from dataChanged, not from a record number.
    return AppState::instance().dataChanged;
}

bool OpenQuickEntry(QWidget* parent)
{
    if (!CheckModuleAccess(200200))
        return false;
    AppState& state = AppState::instance();
    // The quick entry form runs under this list name, which is put back to "N/A" once it closes.
    state.listName = QStringLiteral("quickcontact");
    state.lastContact = -1;
    TfrmCondet form(DetailForm::Adding, true, parent);
    RunModal(form);
    state.listName = QStringLiteral("N/A");
    return state.dataChanged;
}

bool OpenCompanyAdd(QWidget* parent)
{
    if (!CheckModuleAccess(100101))
        return false;
    AppState::instance().lastCompany = -1;
    TfrmCodet form(DetailForm::Adding, parent);
    RunModal(form);
    return AppState::instance().lastCompany > 0;
}

bool OpenCompanyChange(QWidget* parent, int corecno)
{
    // The conditions short-circuit left to right: the store is read only after the access check
    // passes, and a company that no longer loads opens nothing.
    if (corecno <= 0 || !CheckModuleAccess(100102) || CompanyStore::load(corecno).isEmpty())
        return false;
    TfrmCodet form(DetailForm::Changing, parent);
    return commandsRunSingle(form, corecno, AppState::instance().lastCompany);
}

bool OpenCompanyDisplay(QWidget* parent, int corecno)
{
    if (corecno <= 0 || !CheckModuleAccess(100103) || CompanyStore::load(corecno).isEmpty())
        return false;
    TfrmCodet form(DetailForm::Displaying, parent);
    return commandsRunSingle(form, corecno, AppState::instance().lastCompany);
}

bool OpenContactAdd(QWidget* parent, int corecno)
{
    // Here the access check comes before the company number check, unlike the change and display
    // commands.
    if (!CheckModuleAccess(200101) || corecno <= 0 || CompanyStore::load(corecno).isEmpty())
        return false;
    AppState::instance().lastContact = -1;
    TfrmCondet form(DetailForm::Adding, false, parent);
    // The new contact is tied to the given company before the form is shown.
    form.setCompany(corecno);
    RunModal(form);
    return AppState::instance().lastContact > 0;
}

bool OpenContactChange(QWidget* parent, int conrecno)
{
    // commandsNoContact runs first, so an empty row gives its message without any access check.
    if (commandsNoContact(conrecno) || !CheckModuleAccess(200102) || ContactStore::load(conrecno).isEmpty())
        return false;
    TfrmCondet form(DetailForm::Changing, false, parent);
    return commandsRunSingle(form, conrecno, AppState::instance().lastContact);
}

bool OpenContactDisplay(QWidget* parent, int conrecno)
{
    if (commandsNoContact(conrecno) || !CheckModuleAccess(200103) || ContactStore::load(conrecno).isEmpty())
        return false;
    TfrmCondet form(DetailForm::Displaying, false, parent);
    return commandsRunSingle(form, conrecno, AppState::instance().lastContact);
}

bool DeleteContactRow(QWidget* parent, int conrecno, int secondCode)
{
    (void)parent;
    if (conrecno <= 0) {
        ShowMessageKind(QStringLiteral("No contact data to delete"), QStringLiteral("warning"));
        return false;
    }
    // The second code is checked only when given, and only after 200104 passes.
    if (!CheckModuleAccess(200104) || (secondCode > 0 && !CheckModuleAccess(secondCode)))
        return false;
    const QString inUse = QStringLiteral("Contact cannot be deleted because he or she is in-use");
    // The in-use check runs before the confirmation, so nobody is asked about a contact that
    // cannot go; a database error here ends the command with its own text.
    try {
        if (ContactStore::isInUse(conrecno)) {
            ShowMessageKind(inUse, QStringLiteral("warning"));
            return false;
        }
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return false;
    }
    // A false return from ContactStore::remove becomes a DbError carrying the in-use text, which
    // RunDeleteSequence shows after "Unable to delete data - ".
    return RunDeleteSequence(QStringLiteral("Are you sure you want to delete this contact?"), [conrecno, inUse] {
        // A meeting added meanwhile by another workstation still stops the delete.
        if (!ContactStore::remove(conrecno))
            throw DbError(inUse);
    });
}

} // namespace zephra::gui
