/*
 * Builds and runs the advanced search dialog over three tabs: criteria, saved search groups and
 * results shown through a SearchResultModel. criteria() and setCriteria() convert between the
 * widgets and a SearchCriteria value. search() runs AdvancedSearch synchronously while onProgress
 * keeps events flowing so Cancel works, then refreshes the model and shows the Results tab. The
 * model is released before a search, before the export form and on closing, and refreshed
 * afterwards where the dialog continues. Closing saves the current criteria as preferences.
 */
#include "gui/selection/TfrmAdvsrch.h"
#include <algorithm>
#include "core/contacts/ClassificationStore.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/selection/AdvancedSearch.h"
#include "core/selection/SavedSearches.h"
#include "core/selection/SearchResultModel.h"
#include "core/startup/AppState.h"
#include "gui/contacts/BrowseForm.h"
#include "gui/contacts/ContactCommands.h"
#include "gui/contacts/DeleteSequence.h"
#include "gui/contacts/EnterKeyFilter.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/contacts/TfrmBusidet.h"
#include "gui/security/AccessCheck.h"
#include "gui/contacts/DateField.h"
#include "gui/selection/TfrmSeledata.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zephra::gui {
namespace {

QString advCaption()
{
    return QStringLiteral("Search/Export Data For Companies/Contacts");
}

QLabel* advLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// A width of 0 leaves the edit's default maximum length. Every edit gets the overtype filter.
QLineEdit* advEdit(const char* name, int width, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (width > 0)
        e->setMaxLength(width);
    OvertypeFilter::install(e);
    return e;
}

QPushButton* advButton(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmAdvsrch::TfrmAdvsrch(const QString& channel, QWidget* parent)
    : QDialog(parent), m_channel(channel),
      m_search(std::make_unique<AdvancedSearch>(DataStore::current().db()))
{
    setObjectName(QStringLiteral("TfrmAdvsrch"));
    setProperty("helpTopic", 1010);
    // With an empty channel word, the plain caption and form tag 200300 are used. Otherwise the
    // word goes in brackets after the caption and the tag is 200310.
    const QString word = SearchCriteria::channelWord(channel);
    setWindowTitle(word.isEmpty() ? advCaption() : advCaption() + QStringLiteral(" (") + word + QLatin1Char(')'));
    setProperty("formTag", word.isEmpty() ? 200300 : 200310);
    // The marker is created before the pages because buildSearchPage registers fields with it, and
    // the model before buildResultsPage because the results table uses it.
    m_marker = new FieldMarker(this);
    m_model = new SearchResultModel(*m_search, this);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(8, 8, 8, 2);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pagAdvsrch"));
    // The tab indices 0, 1 and 2 are what pageChanged and search rely on.
    m_pages->addTab(buildSearchPage(), QStringLiteral("Search  "));
    m_pages->addTab(buildGroupsPage(), QStringLiteral("Groups  "));
    m_pages->addTab(buildResultsPage(), QStringLiteral("Results  "));
    top->addWidget(m_pages, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_next = advButton("cmdNext", QStringLiteral("&Next"), this);
    m_close = advButton("cmdClose", isReturnMode() ? QStringLiteral("Return") : QStringLiteral("Close"), this);
    buttons->addWidget(m_next);
    buttons->addWidget(m_close);
    top->addLayout(buttons);

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("staBar"));
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("prgStatus"));
    m_progress->setMaximumWidth(220);
    m_progress->setMaximumHeight(m_status->fontMetrics().height() + 4);
    m_progress->setTextVisible(false);
    m_progress->setValue(0);
    m_cancel = advButton("cmdCancelSearch", QStringLiteral("Cancel"), bar);
    // Cancel stays hidden until setRunning(true) shows it.
    m_cancel->hide();
    bar->addWidget(m_status, 1);
    bar->addPermanentWidget(m_progress);
    bar->addPermanentWidget(m_cancel);
    top->addWidget(bar);

    connect(m_next, &QPushButton::clicked, this, &TfrmAdvsrch::nextPage);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // This only asks the running search to stop; search() then reads outcome.cancelled.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_search->cancel(); });
    connect(m_pages, &QTabWidget::currentChanged, this, &TfrmAdvsrch::pageChanged);
    connect(m_search.get(), &LongJob::progress, this, &TfrmAdvsrch::onProgress);

    // The result buttons exist only after buildResultsPage, so they can be hidden here.
    if (isReturnMode()) {
        m_company->hide();
        m_contact->hide();
        m_export->hide();
    }
    // setCriteria also clears every mark, so the defaults start with no errors.
    setCriteria(SearchCriteria::defaults());
    EnterKeyFilter::install(this);
    resize(760, 560);
}

TfrmAdvsrch::~TfrmAdvsrch()
{
    // The model is released when the dialog is destroyed.
    m_model->release();
}

QWidget* TfrmAdvsrch::buildSearchPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabSearch"));
    auto* grid = new QGridLayout(page);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    // Left column: the text, date and age criteria.
    int row = 0;
    // A single field spans columns 1 to 3. A pair puts "To" in column 2 and the second field in
    // column 3.
    auto addRow = [&](const QString& caption, QWidget* field, QWidget* second = nullptr) {
        grid->addWidget(advLabel(caption, field, page), row, 0);
        if (!second) {
            grid->addWidget(field, row, 1, 1, 3);
        } else {
            grid->addWidget(field, row, 1);
            grid->addWidget(new QLabel(QStringLiteral("To"), page), row, 2, Qt::AlignRight);
            grid->addWidget(second, row, 3);
        }
        ++row;
    };
    m_coname = advEdit("edtConame", 70, page);
    addRow(QStringLiteral("Co&mpany:"), m_coname);
    m_conname = advEdit("edtConname", 70, page);
    addRow(QStringLiteral("Con&tact:"), m_conname);
    m_telephone = advEdit("edtTelephone", 31, page);
    addRow(QStringLiteral("Tele&phone:"), m_telephone);
    m_fax = advEdit("edtFax", 15, page);
    addRow(QStringLiteral("&Facsimile:"), m_fax);
    m_hphone = advEdit("edtHphone", 15, page);
    addRow(QStringLiteral("&Handphone:"), m_hphone);
    m_sex = new QComboBox(page);
    m_sex->setObjectName(QStringLiteral("cboSex"));
    m_sex->addItems({QStringLiteral("All"), QStringLiteral("Male"), QStringLiteral("Female")});
    addRow(QStringLiteral("Se&x:"), m_sex);
    m_bounced = new QComboBox(page);
    m_bounced->setObjectName(QStringLiteral("cboBounced"));
    m_bounced->addItems({QStringLiteral("All"), QStringLiteral("Yes"), QStringLiteral("No")});
    m_bounced->setToolTip(QStringLiteral("Contacts whose e-mail address came back undeliverable"));
    addRow(QStringLiteral("E-mail Bounced:"), m_bounced);
    m_condate1 = new DateField(page);
    m_condate1->setObjectName(QStringLiteral("datCondate1"));
    m_condate2 = new DateField(page);
    m_condate2->setObjectName(QStringLiteral("datCondate2"));
    addRow(QStringLiteral("Cont&act Dates:"), m_condate1, m_condate2);
    m_postcode = advEdit("edtPostcode", 5, page);
    addRow(QStringLiteral("Postco&de:"), m_postcode);
    m_bdate1 = new DateField(page);
    m_bdate1->setObjectName(QStringLiteral("datBdate1"));
    m_bdate2 = new DateField(page);
    m_bdate2->setObjectName(QStringLiteral("datBdate2"));
    addRow(QStringLiteral("&Birth Dates:"), m_bdate1, m_bdate2);
    m_age1 = new QSpinBox(page);
    m_age1->setObjectName(QStringLiteral("spnAge1"));
    m_age2 = new QSpinBox(page);
    m_age2->setObjectName(QStringLiteral("spnAge2"));
    for (QSpinBox* s : {m_age1, m_age2}) {
        s->setRange(0, 150);
        // The age boxes take the date fields' width as it stands at this point, before any layout
        // has run.
        s->setFixedWidth(m_condate1->width());
    }
    addRow(QStringLiteral("A&ges:"), m_age1, m_age2);
    m_remarks = advEdit("edtRemarks", 0, page);
    addRow(QStringLiteral("Remar&ks:"), m_remarks);

    // Right column: lookups, company range, options and method.
    auto* right = new QGridLayout;
    right->setHorizontalSpacing(8);
    right->setVerticalSpacing(6);
    int r = 0;
    auto addRight = [&](const QString& caption, QWidget* field) {
        right->addWidget(advLabel(caption, field, page), r, 0);
        right->addWidget(field, r, 1);
        ++r;
    };
    // Each lookup combo is built from the table name given.
    auto lookup = [&](const char* table, const char* name) {
        auto* c = new LookupCombo(QLatin1String(table), page);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    m_business = lookup("business", "cboBusiness");
    addRight(QStringLiteral("Business T&ype:"), m_business);
    m_festival = lookup("festival", "cboFestival");
    addRight(QStringLiteral("Special &Occasion:"), m_festival);
    m_source = lookup("source", "cboSource");
    addRight(QStringLiteral("Sour&ce:"), m_source);
    m_co1 = advEdit("edtCo1", 40, page);
    addRight(QStringLiteral("Start&ing Co.:"), m_co1);
    m_co2 = advEdit("edtCo2", 40, page);
    addRight(QStringLiteral("Ending Co.:"), m_co2);
    m_area = lookup("area", "cboArea");
    addRight(QStringLiteral("Ar&ea:"), m_area);
    right->setColumnStretch(1, 1);

    auto* options = new QVBoxLayout;
    options->setSpacing(3);
    auto check = [&](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, page);
        c->setObjectName(QLatin1String(name));
        options->addWidget(c);
        return c;
    };
    m_useOr = check("chkUseOr", QStringLiteral("&Use OR Between Criteria"));
    m_incContact = check("chkInccontact", QStringLiteral("Include Contacts In Search"));
    m_reverse = check("chkReverse", QStringLiteral("Reverse Selection Order"));
    m_selectData = check("chkSelectdata", QStringLiteral("Extract Data For Export/&Listing"));
    m_clearPrev = check("chkClearprev", QStringLiteral("Clear Pre&vious Selection First"));

    auto* method = new QGroupBox(QStringLiteral("Search Method"), page);
    method->setObjectName(QStringLiteral("rdgMethod"));
    auto* methodLayout = new QVBoxLayout(method);
    m_within = new QRadioButton(QStringLiteral("&Within Fields"), method);
    m_within->setObjectName(QStringLiteral("rdoWithin"));
    m_beginning = new QRadioButton(QStringLiteral("From Beginning of Fields"), method);
    m_beginning->setObjectName(QStringLiteral("rdoBeginning"));
    methodLayout->addWidget(m_within);
    methodLayout->addWidget(m_beginning);

    auto* rightBox = new QVBoxLayout;
    rightBox->addLayout(right);
    rightBox->addSpacing(4);
    rightBox->addLayout(options);
    rightBox->addWidget(method);
    rightBox->addStretch(1);
    // The right-hand block spans every left row in column 5; column 4 is kept as a 12-pixel gap.
    grid->addLayout(rightBox, 0, 5, row, 1);
    grid->setColumnMinimumWidth(4, 12);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(5, 2);

    m_searchButton = advButton("cmdSearch", QStringLiteral("&Search"), page);
    m_resetButton = advButton("cmdReset", QStringLiteral("&Reset All"), page);
    auto* pageButtons = new QHBoxLayout;
    pageButtons->addStretch(1);
    pageButtons->addWidget(m_searchButton);
    pageButtons->addWidget(m_resetButton);
    // The stretch row pushes the Search and Reset buttons to the bottom of the page.
    grid->setRowStretch(row, 1);
    grid->addLayout(pageButtons, row + 1, 0, 1, 6);
    connect(m_searchButton, &QPushButton::clicked, this, &TfrmAdvsrch::search);
    connect(m_resetButton, &QPushButton::clicked, this, &TfrmAdvsrch::resetAll);

    // Age and date marks: "&Search" stays disabled while any is in error.
    m_marker->setSaveButton(m_searchButton);
    // For example, ages 40 to 30 put an error on both fields, so Search stays disabled until they
    // are put in order.
    m_marker->addField(m_age1, [this] {
        return m_age1->value() > m_age2->value() ? QStringLiteral("Starting age cannot be larger than ending age")
                                                 : QString();
    });
    m_marker->addField(m_age2, [this] {
        return m_age1->value() > m_age2->value() ? QStringLiteral("Ending age cannot be smaller than starting age")
                                                 : QString();
    });
    // The age boxes are filtered so that leaving one runs checkAges.
    for (QSpinBox* s : {m_age1, m_age2})
        s->installEventFilter(this);
    for (DateField* d : {m_condate1, m_condate2, m_bdate1, m_bdate2}) {
        // An empty date is allowed; anything else must be a valid date.
        m_marker->addField(d, [d] { return d->isEmpty() || d->isValid() ? QString() : QStringLiteral("Invalid date"); });
        connect(d, &DateField::dateChanged, this, [this, d] { m_marker->check(d); });
    }
    return page;
}

QWidget* TfrmAdvsrch::buildGroupsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabGroups"));
    auto* layout = new QHBoxLayout(page);
    m_groups = BrowseForm::newGrid("grdSgroup", {QStringLiteral("Search Group Name")}, page);
    m_groups->installEventFilter(this);
    // A double-click on a group changes it, just as Enter does.
    connect(m_groups, &QTableWidget::cellDoubleClicked, this, [this] { changeGroup(); });
    layout->addWidget(m_groups, 1);
    auto* buttons = new QVBoxLayout;
    const std::pair<const char*, const char*> defs[] = {
        {"cmdLoad", "&Load"}, {"cmdSave", "Sa&ve"}, {"cmdChange", "&Change"}, {"cmdDelete", "&Delete"}};
    // defs and actions pair up by index: Load, Save, Change, Delete.
    const std::function<void()> actions[] = {[this] { loadGroup(); }, [this] { saveGroup(); },
                                             [this] { changeGroup(); }, [this] { deleteGroup(); }};
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = advButton(defs[i].first, QLatin1String(defs[i].second), page);
        // The buttons take no focus, so clicking one does not move focus away from the grid.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, actions[i]);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Groups are loaded while the page is built; showEvent later makes the first row current.
    reloadGroups();
    return page;
}

QWidget* TfrmAdvsrch::buildResultsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabResults"));
    auto* layout = new QVBoxLayout(page);
    m_results = new QTableView(page);
    m_results->setObjectName(QStringLiteral("grdResults"));
    m_results->setModel(m_model);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorted by company name until a header is clicked.
    m_results->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_results->setSortingEnabled(true);
    m_results->verticalHeader()->hide();
    m_results->verticalHeader()->setDefaultSectionSize(m_results->fontMetrics().height() + 6);
    m_results->setTabKeyNavigation(false);
    m_results->installEventFilter(this);
    m_results->horizontalHeader()->setStretchLastSection(true);
    // Every re-read of the rows rebuilds the columns: size them again.
    connect(m_model, &QAbstractItemModel::modelReset, m_results, [this] {
        // Every column as wide as its values need: names up to a limit, phone numbers whole
        // (up to half again "+60 12-345 6789"); the last column takes the rest.
        const int phone = m_results->fontMetrics().horizontalAdvance(QStringLiteral("+60 12-345 6789")) + 16;
        m_results->resizeColumnsToContents();
        const int columns = m_model->columnCount();
        // The last column is skipped, because the stretched last section takes the rest. Columns 0
        // and 1 are clamped to 100 to 240 pixels and the others to 48 to 1.5 times the phone
        // width. For example, with a phone width of 120, a column needing 300 gets 180.
        for (int c = 0; c < columns - 1; ++c) {
            const int need = m_results->columnWidth(c);
            m_results->setColumnWidth(c, c < 2 ? std::clamp(need, 100, 240) : std::clamp(need, 48, phone * 3 / 2));
        }
    });
    layout->addWidget(advLabel(QStringLiteral("&Companies/Contacts:"), m_results, page));
    layout->addWidget(m_results, 1);
    // This starting text is replaced by countText after a search that extracts data.
    m_counts = new QLabel(QStringLiteral("There are 0 contacts with no e-mail addresses."), page);
    m_counts->setObjectName(QStringLiteral("lblNoemail"));
    layout->addWidget(m_counts);
    auto* buttons = new QHBoxLayout;
    m_company = advButton("cmdCompany", QStringLiteral("Com&pany"), page);
    m_contact = advButton("cmdContact", QStringLiteral("C&ontact"), page);
    m_export = advButton("cmdExport", QStringLiteral("&Export/List"), page);
    for (QPushButton* b : {m_company, m_contact, m_export}) {
        b->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_company, &QPushButton::clicked, this, &TfrmAdvsrch::showCompany);
    connect(m_contact, &QPushButton::clicked, this, &TfrmAdvsrch::showContact);
    connect(m_export, &QPushButton::clicked, this, &TfrmAdvsrch::exportList);
    return page;
}

void TfrmAdvsrch::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done only on the first show: the Search tab, the first group and focus on the company field.
    if (m_firstShow) {
        m_firstShow = false;
        m_pages->setCurrentIndex(0);
        if (m_groups->rowCount() > 0)
            m_groups->setCurrentCell(0, 0);
        m_coname->setFocus();
    }
}

SearchCriteria TfrmAdvsrch::criteria() const
{
    SearchCriteria c;
    c.company = m_coname->text();
    c.contact = m_conname->text();
    c.telephone = m_telephone->text();
    c.fax = m_fax->text();
    c.hphone = m_hphone->text();
    // Empty combo text counts as "All".
    c.sex = m_sex->currentText().isEmpty() ? QStringLiteral("All") : m_sex->currentText();
    c.bounced = m_bounced->currentText().isEmpty() ? QStringLiteral("All") : m_bounced->currentText();
    c.condate1 = m_condate1->date();
    c.condate2 = m_condate2->date();
    c.postcode = m_postcode->text();
    c.bdate1 = m_bdate1->date();
    c.bdate2 = m_bdate2->date();
    c.age1 = m_age1->value();
    c.age2 = m_age2->value();
    c.remarks = m_remarks->text();
    // A lookup adds its text only while a record above 0 is selected; otherwise it adds no
    // criterion.
    c.business = m_business->record() > 0 ? m_business->currentText() : QString();
    c.festival = m_festival->record() > 0 ? m_festival->currentText() : QString();
    c.source = m_source->record() > 0 ? m_source->currentText() : QString();
    c.area = m_area->record() > 0 ? m_area->currentText() : QString();
    c.startCo = m_co1->text();
    c.endCo = m_co2->text();
    c.useOr = m_useOr->isChecked();
    c.incContact = m_incContact->isChecked();
    c.reverse = m_reverse->isChecked();
    c.extract = m_selectData->isChecked();
    c.clearPrev = m_clearPrev->isChecked();
    // Any state other than Within Fields means From Beginning.
    c.method = m_within->isChecked() ? SearchCriteria::WithinFields : SearchCriteria::FromBeginning;
    c.channel = m_channel;
    return c;
}

void TfrmAdvsrch::setLookupName(LookupCombo* combo, const QString& name, const char* word)
{
    // The name must match exactly. If it is not found, record 0 is set and an entry such as Area
    // "North" goes into m_dropped, which the next search reports.
    const int index = name.isEmpty() ? -1 : combo->findText(name, Qt::MatchExactly);
    combo->setRecord(index >= 0 ? combo->itemData(index).toInt() : 0);
    if (!name.isEmpty() && index < 0)
        m_dropped << QLatin1String(word) + QStringLiteral(" \"") + name + QLatin1Char('"');
}

void TfrmAdvsrch::setCriteria(const SearchCriteria& c)
{
    // Cleared first, so only names dropped from this set of criteria remain.
    m_dropped.clear();
    m_coname->setText(c.company);
    m_conname->setText(c.contact);
    m_telephone->setText(c.telephone);
    m_fax->setText(c.fax);
    m_hphone->setText(c.hphone);
    // An unknown text gives -1, which is raised to 0, "All".
    m_sex->setCurrentIndex(qMax(0, m_sex->findText(c.sex)));
    m_bounced->setCurrentIndex(qMax(0, m_bounced->findText(c.bounced)));
    m_condate1->setDate(c.condate1);
    m_condate2->setDate(c.condate2);
    m_postcode->setText(c.postcode);
    m_bdate1->setDate(c.bdate1);
    m_bdate2->setDate(c.bdate2);
    m_age1->setValue(c.age1);
    m_age2->setValue(c.age2);
    m_remarks->setText(c.remarks);
    setLookupName(m_business, c.business, "Business Type");
    setLookupName(m_festival, c.festival, "Special Occasion");
    setLookupName(m_source, c.source, "Source");
    setLookupName(m_area, c.area, "Area");
    m_co1->setText(c.startCo);
    m_co2->setText(c.endCo);
    m_useOr->setChecked(c.useOr);
    m_incContact->setChecked(c.incContact);
    m_reverse->setChecked(c.reverse);
    m_selectData->setChecked(c.extract);
    m_clearPrev->setChecked(c.clearPrev);
    (c.method == SearchCriteria::WithinFields ? m_within : m_beginning)->setChecked(true);
    // Marks are cleared because the loaded values have not been checked yet.
    m_marker->clearMarks();
}

void TfrmAdvsrch::resetAll()
{
    setCriteria(SearchCriteria::afterReset());
    m_coname->setFocus();
}

void TfrmAdvsrch::checkAges(QWidget* left)
{
    // Clears the other age's mark and checks only the one just left. For example, leaving age 2 at
    // 30 with age 1 at 40 clears age 1's mark and marks age 2, so only the field just left shows
    // the error.
    QWidget* other = left == m_age1 ? static_cast<QWidget*>(m_age2) : m_age1;
    m_marker->apply(other, QString());
    m_marker->check(left);
}

void TfrmAdvsrch::nextPage()
{
    // Wraps from the last tab back to the first.
    m_pages->setCurrentIndex((m_pages->currentIndex() + 1) % m_pages->count());
}

void TfrmAdvsrch::pageChanged(int index)
{
    if (index == 0)
        m_coname->setFocus();
    else if (index == 1)
        m_groups->setFocus();
    else
        m_results->setFocus();
}

void TfrmAdvsrch::onProgress(qint64 done, qint64 total, const QString& text)
{
    m_status->setText(text);
    // A total above INT_MAX is cut to INT_MAX, and a total of 0 or less gives a maximum of 1 with
    // a value of 0.
    m_progress->setMaximum(total > 0 ? int(qMin<qint64>(total, INT_MAX)) : 1);
    m_progress->setValue(total > 0 ? int(qMin(done, total)) : 0);
    // The form keeps repainting and Cancel stays live between steps.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The second call also handles user input, so a click on Cancel is delivered; the pages, Next
    // and Close are disabled at this point.
    QCoreApplication::processEvents();
}

void TfrmAdvsrch::setRunning(bool running)
{
    m_running = running;
    // While running, only Cancel is usable, and it takes focus; the wait cursor pushed here is
    // popped when running ends.
    m_pages->setEnabled(!running);
    m_next->setEnabled(!running);
    m_close->setEnabled(!running);
    m_cancel->setVisible(running);
    if (running) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cancel->setFocus();
    } else {
        QApplication::restoreOverrideCursor();
        m_status->clear();
        m_progress->setValue(0);
    }
}

void TfrmAdvsrch::search()
{
    if (m_running)
        return;
    // Every mark is checked first, so a field with an error that was never left still stops the
    // search.
    m_marker->checkAll();
    if (m_marker->errorCount() > 0 || !m_searchButton->isEnabled())
        return;
    const SearchCriteria c = criteria();
    // The model is released before the search runs.
    m_model->release();
    SearchOutcome outcome;
    setRunning(true);
    try {
        outcome = m_search->run(c);
    } catch (const DbError& e) {
        // Running ends before the message, which restores the cursor. The model is refreshed
        // again, and any error from that refresh is ignored in favour of the search's own message.
        setRunning(false);
        try {
            m_model->refresh();
        } catch (const DbError&) {
        }
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return;
    }
    setRunning(false);
    // Names dropped by setCriteria and by the search are merged, each shown once; an Area "X" in
    // both lists is listed one time.
    QStringList dropped = m_dropped;
    for (const QString& d : outcome.dropped) {
        if (!dropped.contains(d))
            dropped << d;
    }
    m_dropped.clear();
    if (!dropped.isEmpty()) {
        ShowMessageKind(QStringLiteral("These criteria are no longer in their lists and were left out of the search: ") +
                            dropped.join(QStringLiteral(", ")) + QLatin1Char('.'),
                        QStringLiteral("info"));
    }
    for (const QString& w : outcome.warnings)
        ShowMessageKind(w, QStringLiteral("warning"));
    // A cancelled search returns before the refresh and the tab change, so the form stays on the
    // Search tab.
    if (outcome.cancelled) {
        m_status->setText(QStringLiteral("Search cancelled; the selection is as it was."));
        return;
    }
    // Only an extracting search updates the counts and flags the application's data as changed.
    if (outcome.extracted) {
        m_counts->setText(outcome.countText());
        AppState::instance().dataChanged = true;
    }
    try {
        m_model->refresh();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    // Results are shown with the first row selected when there is one.
    m_pages->setCurrentIndex(2);
    if (m_model->rowCount() > 0)
        m_results->selectRow(0);
    m_results->setFocus();
}

int TfrmAdvsrch::currentGroup() const
{
    return BrowseForm::recordAt(m_groups);
}

void TfrmAdvsrch::reloadGroups(int locate)
{
    // The group to keep is locate if given, else the current one. If it is gone, the same row
    // index is used, clamped; for example, deleting the last of four groups moves the current row
    // to the new last row.
    const int keep = locate > 0 ? locate : currentGroup();
    const int oldRow = m_groups->currentRow();
    QList<SavedSearches::Entry> rows;
    try {
        rows = SavedSearches::list(DataStore::current().db());
    } catch (const DbError& e) {
        // After an error the list is empty, and the grid is cleared.
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    m_groups->setRowCount(int(rows.size()));
    int current = -1;
    for (int r = 0; r < rows.size(); ++r) {
        auto* item = new QTableWidgetItem(rows[r].name);
        item->setData(Qt::UserRole, rows[r].record);
        m_groups->setItem(r, 0, item);
        if (rows[r].record == keep)
            current = r;
    }
    if (current < 0 && !rows.isEmpty())
        current = qBound(0, oldRow, int(rows.size()) - 1);
    if (current >= 0)
        m_groups->setCurrentCell(current, 0);
}

void TfrmAdvsrch::loadGroup()
{
    const int record = currentGroup();
    // Loading needs a current group and access to module 700005.
    if (record > 0 && CheckModuleAccess(700005)) {
        try {
            const SearchCriteria c = SavedSearches::load(DataStore::current().db(), record);
            // The lookups are reloaded before setCriteria, so names saved with the group can be
            // found; names still missing go to m_dropped.
            for (LookupCombo* combo : {m_business, m_festival, m_source, m_area})
                combo->reload();
            setCriteria(c);
            m_pages->setCurrentIndex(0);
            m_coname->setFocus();
            // On success focus stays on the company field; otherwise it returns to the groups
            // grid.
            return;
        } catch (const DbError& e) {
            ShowMessageKind(e.userText(), QStringLiteral("error"));
        }
    }
    m_groups->setFocus();
}

void TfrmAdvsrch::openGroupDetail(int mode)
{
    const int record = currentGroup();
    const int code = mode == DetailForm::Adding ? 700010 : 700015;
    // Adding needs only the access code; changing also needs a current group.
    if ((mode == DetailForm::Adding || record > 0) && CheckModuleAccess(code)) {
        AppState& state = AppState::instance();
        // listName is "sgroup" only while the detail form runs, and is set to "N/A" afterwards.
        state.listName = QStringLiteral("sgroup");
        int located = 0;
        {
            TfrmBusidet form(static_cast<DetailForm::Mode>(mode), this);
            // The current criteria are handed to the form.
            form.setCriteria(SavedSearches::handOver(criteria()));
            if (mode != DetailForm::Adding)
                form.setRecord(record);
            RunModal(form);
            located = form.currentRecord();
        }
        state.listName = QStringLiteral("N/A");
        // The record the form ended on becomes current; 0 keeps the current group.
        reloadGroups(located);
    }
    m_groups->setFocus();
}

void TfrmAdvsrch::saveGroup()
{
    openGroupDetail(DetailForm::Adding);
}

void TfrmAdvsrch::changeGroup()
{
    openGroupDetail(DetailForm::Changing);
}

void TfrmAdvsrch::deleteGroup()
{
    const int record = currentGroup();
    if (record > 0 && CheckModuleAccess(700020)) {
        // The delete sequence asks for confirmation, runs the removal and then reloads the groups.
        RunDeleteSequence(QStringLiteral("Are you sure you want to delete this search group?"),
                          [record] { SavedSearches::remove(DataStore::current().db(), record); },
                          [this] { reloadGroups(); });
    }
    m_groups->setFocus();
}

int TfrmAdvsrch::resultRow() const
{
    const QModelIndex i = m_results->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TfrmAdvsrch::showCompany()
{
    const int co = m_model->corecno(resultRow());
    // A company is opened only for a positive record number.
    if (co > 0)
        OpenCompanyDisplay(this, co);
    m_results->setFocus();
}

void TfrmAdvsrch::showContact()
{
    const int con = m_model->conrecno(resultRow());
    if (con > 0)
        OpenContactDisplay(this, con);
    m_results->setFocus();
}

void TfrmAdvsrch::exportList()
{
    const int co = m_model->corecno(resultRow());
    // Export needs a result row with a company and access to module 200305.
    if (co > 0 && CheckModuleAccess(200305)) {
        // The model is released while the export form runs and refreshed once it closes.
        m_model->release();
        {
            TfrmSeledata form(this);
            RunModal(form);
        }
        try {
            m_model->refresh();
        } catch (const DbError& e) {
            ShowMessageKind(e.userText(), QStringLiteral("error"));
        }
    }
    m_results->setFocus();
}

bool TfrmAdvsrch::eventFilter(QObject* watched, QEvent* event)
{
    // The ages are checked on focus loss unless the marker has checks suspended for this dialog.
    if (event->type() == QEvent::FocusOut && (watched == m_age1 || watched == m_age2) &&
        !FieldMarker::checksSuspended(this)) {
        checkAges(static_cast<QWidget*>(watched));
    } else if (event->type() == QEvent::KeyPress && watched == m_groups) {
        auto* key = static_cast<QKeyEvent*>(event);
        // On the groups grid, Enter changes and Delete deletes; both keys are consumed.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            changeGroup();
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            deleteGroup();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAdvsrch::done(int result)
{
    if (m_running) {
        // Escape or closing during a search cancels it; the form stays.
        m_search->cancel();
        return;
    }
    // The model is released and the criteria saved as preferences. A save error is shown, but the
    // dialog still closes.
    m_model->release();
    try {
        SavedSearches::savePreferences(DataStore::current().db(), criteria());
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
    }
    QDialog::done(result);
}

int RunAdvancedSearchForChannel(QWidget* parent, const QString& channel)
{
    AppState& state = AppState::instance();
    // The channel is set in AppState only while the form runs.
    state.channel = channel;
    {
        TfrmAdvsrch form(channel, parent);
        RunModal(form);
    }
    state.channel.clear();
    try {
        // Returns how many contacts are flagged as selected after the search, or 0 if the count
        // fails.
        SqlQuery q(QStringLiteral("SELECT count(*) FROM contact WHERE selected = :t"));
        return q.bind(QStringLiteral(":t"), true).scalar().toInt();
    } catch (const DbError& e) {
        ShowMessageKind(e.userText(), QStringLiteral("error"));
        return 0;
    }
}

bool OpenAdvancedSearch(QWidget* parent)
{
    // Returns false only when access is refused; otherwise it returns true once the form closes,
    // whatever was done in it.
    if (!CheckModuleAccess(200300))
        return false;
    TfrmAdvsrch form(QString(), parent);
    RunModal(form);
    return true;
}

} // namespace zephra::gui
