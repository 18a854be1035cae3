/*
 * Lets the user review which companies and contacts are ticked for export or listing, writing each
 * tick straight to a SelectionReview as it is made. The top grid lists companies; moving its
 * current row reloads the lower grid with that company's contacts through showContactsOf, and
 * m_currentCompany records whose contacts are shown. The Export and List commands live in
 * function-local statics shared by every instance and are set through the static setters. After
 * either command runs, refreshCompanies reloads both grids while keeping the current company.
 */
#include "gui/selection/TfrmSeledata.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/selection/SelectionReview.h"
#include "core/selection/TickTableModel.h"
#include "core/startup/AppState.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/selection/TickSpaceFilter.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {
// Function-local statics, so the commands exist from first use and are shared by all dialogs; an
// empty std::function means nothing was registered.
TfrmSeledata::Command& seledataExport()
{
    static TfrmSeledata::Command c;
    return c;
}
TfrmSeledata::Command& seledataList()
{
    static TfrmSeledata::Command c;
    return c;
}

QTableView* seledataGrid(const char* name, TickTableModel* model, QWidget* parent)
{
    auto* v = new QTableView(parent);
    v->setObjectName(QLatin1String(name));
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 6);
    v->horizontalHeader()->setStretchLastSection(false);
    v->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    v->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The tick column is fixed at 70 pixels and Name stretches to fill the rest.
    v->setColumnWidth(0, 70);
    // "Name" first, then the tick.
    v->horizontalHeader()->moveSection(0, 1);
    v->setTabKeyNavigation(false);
    // The moved section is visual only: the model's column 0 is still the tick, which
    // TickSpaceFilter and the width settings above address.
    TickSpaceFilter::install(v);
    return v;
}
} // namespace

void TfrmSeledata::setExportCommand(Command command)
{
    // Replaces any earlier command. It only affects dialogs built afterwards, since the
    // constructor reads the commands once to enable the buttons.
    seledataExport() = std::move(command);
}

void TfrmSeledata::setListCommand(Command command)
{
    seledataList() = std::move(command);
}

TfrmSeledata::TfrmSeledata(QWidget* parent)
    : QDialog(parent), m_review(std::make_unique<SelectionReview>(DataStore::current().db()))
{
    setObjectName(QStringLiteral("TfrmSeledata"));
    setWindowTitle(QStringLiteral("Select Contact Data For Export / Listing"));
    setProperty("helpTopic", 1015);
    m_companies = new TickTableModel({QStringLiteral("Selected"), QStringLiteral("Name")}, this);
    m_contacts = new TickTableModel({QStringLiteral("Selected"), QStringLiteral("Name")}, this);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 2);
    m_companyGrid = seledataGrid("grdCompanies", m_companies, this);
    m_contactGrid = seledataGrid("grdContacts", m_contacts, this);
    auto* coLabel = new QLabel(QStringLiteral("&Companies:"), this);
    coLabel->setBuddy(m_companyGrid);
    auto* conLabel = new QLabel(QStringLiteral("C&ontacts:"), this);
    conLabel->setBuddy(m_contactGrid);
    top->addWidget(coLabel);
    top->addWidget(m_companyGrid, 3);
    top->addWidget(conLabel);
    top->addWidget(m_contactGrid, 2);

    auto* buttons = new QHBoxLayout;
    m_export = new QPushButton(QStringLiteral("&Export"), this);
    m_export->setObjectName(QStringLiteral("cmdExport"));
    m_list = new QPushButton(QStringLiteral("&List"), this);
    m_list->setObjectName(QStringLiteral("cmdList"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    buttons->addWidget(m_export);
    buttons->addWidget(m_list);
    buttons->addStretch(1);
    buttons->addWidget(close);
    top->addLayout(buttons);
    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    bar->addWidget(m_status, 1);
    top->addWidget(bar);

    // The buttons reflect whether a command was registered when this dialog was built.
    m_export->setEnabled(bool(seledataExport()));
    m_list->setEnabled(bool(seledataList()));
    connect(m_export, &QPushButton::clicked, this, &TfrmSeledata::exportData);
    connect(m_list, &QPushButton::clicked, this, &TfrmSeledata::printList);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    m_companies->setTickHandler([this](int row, bool ticked) {
        const int record = m_companies->rowAt(row).record;
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The company tick is written to the review under a wait cursor. On a database error
            // the cursor is restored, the message shown and false returned.
            m_review->setCompanySelected(record, ticked);
            QApplication::restoreOverrideCursor();
        } catch (const DbError& e) {
            QApplication::restoreOverrideCursor();
            ShowMessageKind(e.userText(), QStringLiteral("error"));
            return false;
        }
        // Set only after the write succeeded, so a failed tick leaves the flag as it was.
        AppState::instance().dataChanged = true;
        // When the ticked company is the one whose contacts are shown, the lower grid's ticks are
        // set to match here. Other companies' contacts show their state when they are loaded.
        if (record == m_currentCompany) {
            QVector<TickTableModel::Row> rows = m_contacts->rows();
            for (auto& r : rows)
                r.ticked = ticked;
            m_contacts->setRows(rows);
        }
        return true;
    });
    m_contacts->setTickHandler([this](int row, bool ticked) {
        try {
            // Contact ticks go to the review without a wait cursor; a database error shows a
            // message and returns false.
            m_review->setContactSelected(m_contacts->rowAt(row).record, ticked);
        } catch (const DbError& e) {
            ShowMessageKind(e.userText(), QStringLiteral("error"));
            return false;
        }
        AppState::instance().dataChanged = true;
        return true;
    });
    connect(m_companyGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showContactsOf(current.row()); });
    refreshCompanies();
    EnterKeyFilter::install(this);
    resize(520, 560);
}

TfrmSeledata::~TfrmSeledata() = default;

void TfrmSeledata::refreshCompanies()
{
    // The current company is remembered by record number, not row, because the reload may reorder
    // or drop rows. If it is gone, row 0 becomes current.
    const int keep = m_currentCompany;
    try {
        m_companies->setRows(m_review->companies());
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    int row = 0;
    for (int r = 0; r < m_companies->rowCount(); ++r) {
        if (m_companies->rowAt(r).record == keep) {
            row = r;
            break;
        }
    }
    if (m_companies->rowCount() > 0)
        m_companyGrid->setCurrentIndex(m_companies->index(row, 1));
    // setCurrentIndex does not reload contacts when the current row number stays the same, for
    // example row 0 before and after. That is why showContactsOf is called explicitly; an empty
    // company list passes -1.
    showContactsOf(m_companies->rowCount() > 0 ? row : -1);
}

void TfrmSeledata::showContactsOf(int row)
{
    // A row out of range gives 0, which loads an empty contact list below.
    m_currentCompany = row >= 0 && row < m_companies->rowCount() ? m_companies->rowAt(row).record : 0;
    try {
        m_contacts->setRows(m_currentCompany > 0 ? m_review->contacts(m_currentCompany) : QVector<TickTableModel::Row>{});
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
}

void TfrmSeledata::exportData()
{
    if (seledataExport()) {
        // Runs the registered command with this dialog as parent, then reloads so both grids show
        // the review's state after the command.
        seledataExport()(this);
        refreshCompanies();
    }
}

void TfrmSeledata::printList()
{
    if (seledataList()) {
        // Same as exportData, for the List command.
        seledataList()(this);
        refreshCompanies();
    }
}

} // namespace zephra::gui
