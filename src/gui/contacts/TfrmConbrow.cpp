/*
 * Lists companies on the left and the selected company's contacts on the right, with buttons and
 * Enter and Delete keys to add, change, display or delete either, and to move a contact to another
 * company. Companies come from a KeysetListModel shown in a KeysetTableView; contacts are queried
 * into a QTableWidget each time the current company row changes, with the record kept in every
 * cell's Qt::UserRole. Each action is gated by CheckModuleAccess and runs its form modally. The
 * form resets AppState's lastCompany or lastContact to -1 first, then reloads and repositions the
 * grid on the record saved, so the list reflects what the form changed.
 */
#include "gui/contacts/TfrmConbrow.h"
#include "core/contacts/CompanyStore.h"
#include "core/contacts/ContactStore.h"
#include "core/contacts/KeysetListModel.h"
#include "core/contacts/LookupTable.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/startup/AppState.h"
#include "gui/contacts/BrowseForm.h"
#include "gui/contacts/ContactCommands.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/KeysetTableView.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmChgco.h"
#include "gui/contacts/TfrmCodet.h"
#include "gui/contacts/TfrmCondet.h"
#include "gui/security/AccessCheck.h"
#include "gui/shell/MessageBox.h"
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {
// Every cell gets the record, so whichever cell is current still yields the row's record.
void conbrowAddRow(QTableWidget* grid, int record, const QStringList& texts)
{
    const int row = grid->rowCount();
    grid->insertRow(row);
    for (int c = 0; c < texts.size(); ++c) {
        auto* item = new QTableWidgetItem(texts.at(c));
        item->setData(Qt::UserRole, record);
        grid->setItem(row, c, item);
    }
}
} // namespace

// Buttons take no focus and are not auto-default, so keyboard work stays in the grids and Enter
// reaches eventFilter instead of pressing a button.
QPushButton* TfrmConbrow::addButton(const char* name, const QString& text, void (TfrmConbrow::*action)())
{
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::NoFocus); // the buttons are not in the tab order
    b->setAutoDefault(false);
    // A null action leaves connecting to the caller, as for Close.
    if (action)
        connect(b, &QPushButton::clicked, this, action);
    return b;
}

TfrmConbrow::TfrmConbrow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmConbrow"));
    setWindowTitle(QStringLiteral("Manage Contact Data By Company"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    auto* panels = new QHBoxLayout;
    panels->setSpacing(16);
    root->addLayout(panels, 1);

    // The model is given the company query, its name and record columns and one Name header.
    m_companyModel = new KeysetListModel(
        {QStringLiteral("SELECT record, name FROM company"), QStringLiteral("name"), QStringLiteral("record"), {QStringLiteral("Name")}},
        this);
    m_companies = new KeysetTableView(m_companyModel, this);
    m_companies->setObjectName(QStringLiteral("grdCompany"));
    m_contacts = BrowseForm::newGrid("grdContact", {QStringLiteral("Name"), QStringLiteral("Email Address")}, this);
    m_contacts->setColumnWidth(0, 200);

    auto* left = new QVBoxLayout;
    auto* coLabel = new QLabel(QStringLiteral("&Companies:"), this);
    coLabel->setBuddy(m_companies);
    left->addWidget(coLabel);
    left->addWidget(m_companies, 1);
    auto* coButtons = new QHBoxLayout;
    coButtons->addWidget(addButton("cmdAddCo", QStringLiteral("&Add"), &TfrmConbrow::addCompany));
    coButtons->addWidget(addButton("cmdChangeCo", QStringLiteral("Chan&ge"), &TfrmConbrow::changeCompany));
    coButtons->addWidget(addButton("cmdDisplayCo", QStringLiteral("Dis&play"), &TfrmConbrow::displayCompany));
    coButtons->addWidget(addButton("cmdDeleteCo", QStringLiteral("De&lete"), &TfrmConbrow::deleteCompany));
    left->addLayout(coButtons);
    panels->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    auto* conLabel = new QLabel(QStringLiteral("C&ontacts:"), this);
    conLabel->setBuddy(m_contacts);
    right->addWidget(conLabel);
    right->addWidget(m_contacts, 1);
    auto* conButtons = new QHBoxLayout;
    conButtons->addWidget(addButton("cmdAddCon", QStringLiteral("A&dd"), &TfrmConbrow::addContact));
    conButtons->addWidget(addButton("cmdChangeCon", QStringLiteral("C&hange"), &TfrmConbrow::changeContact));
    conButtons->addWidget(addButton("cmdDisplayCon", QStringLiteral("Displa&y"), &TfrmConbrow::displayContact));
    conButtons->addWidget(addButton("cmdDeleteCon", QStringLiteral("Dele&te"), &TfrmConbrow::deleteContact));
    conButtons->addWidget(addButton("cmdChangeCompany", QStringLiteral("Chang&eCo"), &TfrmConbrow::changeContactCompany));
    right->addLayout(conButtons);
    panels->addLayout(right, 3);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    QPushButton* close = addButton("cmdClose", QStringLiteral("Close"), nullptr);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    close->setMinimumWidth(88);
    bottom->addWidget(close);
    root->addLayout(bottom);

    m_companies->installEventFilter(this);
    m_contacts->installEventFilter(this);
    connect(m_companies->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now, const QModelIndex& old) {
                // Only a change of row reloads contacts; moving between columns of the same row
                // does not.
                if (now.row() != old.row())
                    reloadContacts();
            });
    connect(m_companies, &QTableView::doubleClicked, this, [this] { changeCompany(); });
    connect(m_contacts, &QTableWidget::cellDoubleClicked, this, [this] { changeContact(); });
    resize(860, 520);
    reloadCompanies();
}

void TfrmConbrow::locate(QTableWidget* grid, int record)
{
    // If the record is present its row becomes current. Otherwise a grid with no current row, such
    // as one just cleared, goes to its first row; for example, after the shown contact is deleted,
    // the first contact is selected.
    const int row = int(BrowseForm::recordsOf(grid).indexOf(record));
    if (row >= 0)
        grid->setCurrentCell(row, 0);
    else if (grid->currentRow() < 0 && grid->rowCount() > 0)
        grid->setCurrentCell(0, 0);
}

int TfrmConbrow::currentCompany() const
{
    return m_companies->currentRecord();
}

int TfrmConbrow::currentContact() const
{
    return BrowseForm::recordAt(m_contacts);
}

void TfrmConbrow::reloadCompanies(int record)
{
    // An explicit record wins; otherwise the current company is kept.
    const int keep = record > 0 ? record : currentCompany();
    // A company gone meanwhile leaves the row on the one that followed it.
    const QString here = m_companyModel->nameAt(m_companies->currentIndex().row());
    {
        // Signals are blocked so repositioning does not trigger reloadContacts once per row
        // change; contacts are reloaded once below.
        const QSignalBlocker block(m_companies->selectionModel());
        // The name is fetched so locate can place the row. When the record has no name, for
        // example because it was deleted, the name at the old row is used, which lands on the row
        // that took its place.
        const QString name = keep > 0 ? LookupTable::nameOf(QStringLiteral("company"), keep) : QString();
        m_companies->locate(keep, name.isEmpty() ? here : name);
    }
    reloadContacts();
}

void TfrmConbrow::reloadContacts(int record)
{
    // The current contact is read before the rows are cleared, since currentContact reads the
    // grid.
    const int keep = record > 0 ? record : currentContact();
    m_contacts->setRowCount(0);
    // Ordering by record after name keeps contacts with the same name in a fixed order.
    SqlQuery q(QStringLiteral("SELECT record, name, email FROM contact WHERE corecno = :c ORDER BY name, record"));
    q.bind(QStringLiteral(":c"), currentCompany());
    q.exec();
    while (q.next())
        conbrowAddRow(m_contacts, q.value(0).toInt(), {q.value(1).toString(), q.value(2).toString()});
    locate(m_contacts, keep);
}

void TfrmConbrow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first row and focus are set only on the first show, so later shows keep the user's
    // position.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    if (m_companyModel->rowCount() > 0)
        m_companies->moveToRow(0);
    m_companies->setFocus();
}

bool TfrmConbrow::eventFilter(QObject* watched, QEvent* event)
{
    // Enter changes and Delete deletes the record in whichever grid has focus; both keys are
    // consumed, and all other keys pass through.
    if (event->type() == QEvent::KeyPress && (watched == m_companies || watched == m_contacts)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool companies = watched == m_companies;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            companies ? changeCompany() : changeContact();
            return true;
        }
        if (key == Qt::Key_Delete) {
            companies ? deleteCompany() : deleteContact();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmConbrow::openCompanyForm(int mode)
{
    const int record = currentCompany();
    TfrmCodet form(static_cast<DetailForm::Mode>(mode), this);
    form.setRecords(m_companyModel->records(), record);
    // Set to -1 before the run, so a value above zero afterwards shows a save during it; otherwise
    // the form's own current record is used to reposition.
    AppState::instance().lastCompany = -1;
    RunModal(form);
    const int saved = AppState::instance().lastCompany;
    reloadCompanies(saved > 0 ? saved : form.currentRecord());
    m_companies->setFocus();
}

void TfrmConbrow::addCompany()
{
    // Adding needs no current company, unlike change, display and delete.
    if (CheckModuleAccess(100101))
        openCompanyForm(DetailForm::Adding);
    m_companies->setFocus();
}

void TfrmConbrow::changeCompany()
{
    if (currentCompany() > 0 && CheckModuleAccess(100102))
        openCompanyForm(DetailForm::Changing);
    m_companies->setFocus();
}

void TfrmConbrow::displayCompany()
{
    if (currentCompany() > 0 && CheckModuleAccess(100103))
        openCompanyForm(DetailForm::Displaying);
    m_companies->setFocus();
}

void TfrmConbrow::deleteCompany()
{
    const int record = currentCompany();
    if (record > 0 && CheckModuleAccess(100104)) {
        bool inUse = false;
        try {
            inUse = CompanyStore::isInUse(record);
        } catch (const DbError& e) {
            ShowMessageKind(e.userText(), QStringLiteral("error"));
            // If the check fails, the error is shown and the company is treated as in use, so
            // deletion is not offered.
            inUse = true;
        }
        if (inUse) {
            ShowMessageKind(QStringLiteral("Company cannot be deleted because either it or its contacts are in use"),
                            QStringLiteral("warning"));
        } else {
            // The delete sequence asks the question, removes the company through
            // CompanyStore::remove and reloads the companies.
            RunDeleteSequence(QStringLiteral("Are you sure you want to delete this company's data and all its contacts?"),
                              [record] { CompanyStore::remove(record); }, [this] { reloadCompanies(); });
        }
    }
    m_companies->setFocus();
}

void TfrmConbrow::openContactForm(int mode)
{
    TfrmCondet form(static_cast<DetailForm::Mode>(mode), false, this);
    // The contact form is tied to the company selected here and given this company's contact
    // records.
    form.setCompany(currentCompany());
    form.setRecords(BrowseForm::recordsOf(m_contacts), currentContact());
    AppState::instance().lastContact = -1;
    RunModal(form);
    const int saved = AppState::instance().lastContact;
    reloadContacts(saved > 0 ? saved : form.currentRecord());
    m_contacts->setFocus();
}

void TfrmConbrow::addContact()
{
    if (currentCompany() > 0 && CheckModuleAccess(200101))
        openContactForm(DetailForm::Adding);
    m_contacts->setFocus();
}

void TfrmConbrow::changeContact()
{
    if (currentContact() > 0 && CheckModuleAccess(200102))
        openContactForm(DetailForm::Changing);
    m_contacts->setFocus();
}

void TfrmConbrow::displayContact()
{
    if (currentContact() > 0 && CheckModuleAccess(200103))
        openContactForm(DetailForm::Displaying);
    m_contacts->setFocus();
}

void TfrmConbrow::deleteContact()
{
    const int record = currentContact();
    // The grid is reloaded only when DeleteContactRow reports success.
    if (record > 0 && DeleteContactRow(this, record))
        reloadContacts();
    m_contacts->setFocus();
}

void TfrmConbrow::changeContactCompany()
{
    if (currentContact() > 0 && CheckModuleAccess(200115)) {
        TfrmChgco dlg(currentContact(), this);
        RunModal(dlg);
        // Reloaded whatever the dialog's outcome; a moved contact leaves this company's list and
        // locate falls back to the first row.
        reloadContacts();
    }
    m_contacts->setFocus();
}

} // namespace zephra::gui
