/*
 * Runs the contact detail form: a two-page dialog with a details grid and special-occasion lists
 * on one page and a read-only delivery history on the other. DetailForm drives the record cycle
 * through the overrides newRecord, loadRecord, storeRecord, focusFirst and applyDisplayMode.
 * ContactStore loads and saves the contact as a QVariantMap keyed by column name, and m_texts
 * carries the plain text fields in both directions. Each checked field is registered with marker()
 * together with an error function, and storeRecord runs all of them again before it saves. State
 * kept between calls: m_corecno (the row's company), m_bounced and m_consentLoaded (set by
 * showBounce, read by storeRecord), and a file-level salutation reused for the next new contact.
 */
#include "gui/contacts/TfrmCondet.h"
#include "core/base/AppSettings.h"
#include "core/contacts/CompanyStore.h"
#include "core/contacts/ContactStore.h"
#include "core/contacts/FieldRules.h"
#include "core/contacts/LookupTable.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include "gui/contacts/DateField.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/LookupCombo.h"
#include "gui/contacts/ModalRunner.h"
#include "gui/contacts/TfrmCodet.h"
#include "gui/shell/MessageBox.h"
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace zephra::gui {
namespace {
// The salutation the list last stood on, kept for the next new contact.
int g_condetLastSalute = 0;

// An empty date field gives a QDate-typed QVariant holding an empty QDate, so storeRecord writes a
// typed empty date instead of leaving the key out.
QVariant condetDateValue(const DateField* field)
{
    return field->isValid() ? QVariant(field->date()) : QVariant(QMetaType(QMetaType::QDate));
}

// Accepts either a real QDate or text whose first ten characters are an ISO date, so a "YYYY-MM-DD
// hh:mm:ss" value is cut to its date part; text that does not parse leaves the field empty.
void condetSetDate(DateField* field, const QVariant& value)
{
    const QDate d = value.typeId() == QMetaType::QDate ? value.toDate() : QDate::fromString(value.toString().left(10), Qt::ISODate);
    // The old "no date" of 01/01/1900 shows empty.
    field->setDate(d.isValid() && d > QDate(1900, 1, 1) ? d : QDate());
}
} // namespace

// Creates a DateField owned by the dialog and names it so it can be found by objectName; the
// caller places it in a layout.
DateField* TfrmCondet::addDate(const char* name)
{
    auto* d = new DateField(this);
    d->setObjectName(QLatin1String(name));
    return d;
}

// Same as addDate, for a captioned check box owned by the dialog.
QCheckBox* TfrmCondet::addCheck(const char* name, const QString& text)
{
    auto* c = new QCheckBox(text, this);
    c->setObjectName(QLatin1String(name));
    return c;
}

// m_texts is initialised after the DetailForm base, so marker() already exists when it is handed
// over. m_quick is declared before m_texts, so it is set by then as well.
TfrmCondet::TfrmCondet(Mode mode, bool quickEntry, QWidget* parent)
    : DetailForm(mode, QStringLiteral(" Contact Data"), parent), m_quick(quickEntry),
      m_texts(QStringLiteral("contact"), marker(), this)
{
    setObjectName(QStringLiteral("TfrmCondet"));
    setCountTextAfterSave(QStringLiteral(" (Count : "));
    // Two pages: the contact's details, and its history of mailings (newest first).
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pgcContact"));
    m_pages->tabBar()->setFocusPolicy(Qt::NoFocus); // Ctrl+Tab turns the page; Tab walks the fields
    auto* detailsPage = new QWidget(m_pages);
    detailsPage->setObjectName(QStringLiteral("tabDetails"));
    auto* detailsLayout = new QVBoxLayout(detailsPage);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    detailsLayout->addLayout(columns, 1);
    m_pages->addTab(detailsPage, QStringLiteral("Details"));
    // Six columns, one for each of the six cells fillHistory writes per row. With Tab key
    // navigation off, Tab leaves the table instead of stepping from cell to cell.
    m_history = new QTableWidget(0, 6, m_pages);
    m_history->setObjectName(QStringLiteral("tblHistory"));
    m_history->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Channel"), QStringLiteral("Subject"),
                                          QStringLiteral("Address"), QStringLiteral("Outcome"),
                                          QStringLiteral("Server / Note")});
    m_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_history->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_history->verticalHeader()->hide();
    m_history->horizontalHeader()->setStretchLastSection(true);
    m_history->setTabKeyNavigation(false);
    m_pages->addTab(m_history, QStringLiteral("History"));
    body()->addWidget(m_pages, 1);
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(6);
    columns->addLayout(g, 3);

    // Controls in tab order.
    m_company = new LookupCombo(QStringLiteral("company"), this);
    m_company->setObjectName(QStringLiteral("cboCompany"));
    // The typed company name is capped at the width FieldRules gives for company.name; salutation
    // and source are capped the same way from their own tables.
    m_company->setMaxLength(FieldRules::width(QStringLiteral("company"), QStringLiteral("name")));
    m_allowDup = addCheck("chkAllowdup", QStringLiteral("AD"));
    m_allowDup->setToolTip(QStringLiteral("Allow this duplicate name for company"));
    // With ClickFocus the AD box drops out of the Tab chain, so Tab goes from the company straight
    // to the name.
    m_allowDup->setFocusPolicy(Qt::ClickFocus);
    // The second argument is the row key that m_texts reads in load() and writes in store(), so
    // these edits need no code of their own in loadRecord or storeRecord.
    m_name = m_texts.add("edtName", "name");
    QLineEdit* shortName = m_texts.add("edtShortname", "shortname");
    m_salute = new LookupCombo(QStringLiteral("salute"), this);
    m_salute->setObjectName(QStringLiteral("cboSalute"));
    m_salute->setMaxLength(FieldRules::width(QStringLiteral("salute"), QStringLiteral("name")));
    m_salute->setAddQuestion(QStringLiteral("Salutation not found. Do you wish to add?"));
    m_sex = new QComboBox(this);
    m_sex->setObjectName(QStringLiteral("cboSex"));
    // The item data "M" and "F" is what loadRecord looks up with findData and what storeRecord
    // writes; the visible text is only a label.
    m_sex->addItem(QStringLiteral("Male"), QStringLiteral("M"));
    m_sex->addItem(QStringLiteral("Female"), QStringLiteral("F"));
    m_firstContact = addDate("dtpFirstcontact");
    m_recur = addCheck("chkRecurcontact", QStringLiteral("Rec&urring Date:"));
    // Right-to-left puts the box after its caption, so the caption reads like the other field
    // labels.
    m_recur->setLayoutDirection(Qt::RightToLeft);
    QLineEdit* designate = m_texts.add("edtDesignate", "designate");
    QLineEdit* hphone = m_texts.add("edtHphone", "hphone");
    // Wide enough for a number written in full: "+60 12-345 6789".
    hphone->setMinimumWidth(hphone->fontMetrics().horizontalAdvance(QStringLiteral("+60 12-345 6789")) + 16);
    m_birth = addDate("dtpBdate");
    QLineEdit* dphone = m_texts.add("edtDphone", "dphone");
    QLineEdit* dfax = m_texts.add("edtDfax", "dfax");
    m_procExp = addCheck("chkProcexp", QStringLiteral("Expor&t"));
    m_procLabel = addCheck("chkProclabel", QStringLiteral("&Labels"));
    m_procEmail = addCheck("chkProcemail", QStringLiteral("E-ma&il"));
    m_procSms = addCheck("chkProcsms", QStringLiteral("S&MS"));
    // SMS consent is asked only where SMS is in use.
    m_procSms->setVisible(AppSettings::smsEnabled());
    m_email = m_texts.add("edtEmail", "email");
    m_source = new LookupCombo(QStringLiteral("source"), this);
    m_source->setObjectName(QStringLiteral("cboSource"));
    m_source->setMaxLength(FieldRules::width(QStringLiteral("source"), QStringLiteral("name")));
    m_source->setAddQuestion(QStringLiteral("Source not found. Do you wish to add?"));
    m_remarks = new QPlainTextEdit(this);
    m_remarks->setObjectName(QStringLiteral("memRemarks"));
    // With setTabChangesFocus, Tab moves on instead of typing a tab character. The focusChanged
    // handler shows lblTabExit while this box has focus, to say so.
    m_remarks->setTabChangesFocus(true);
    m_remarks->setMinimumHeight(64);
    m_selected = new QListWidget(this);
    m_selected->setObjectName(QStringLiteral("lstSelected"));
    m_available = new QListWidget(this);
    m_available->setObjectName(QStringLiteral("lstAvailable"));

    // r is the current grid row; each r++ sits on the last widget of a row. Column 0 holds the
    // labels and columns 1 to 4 the fields; full-width fields span four columns.
    int r = 0;
    // Only quick entry gives the company label a mnemonic, because in normal entry the combo is
    // read-only.
    m_companyLabel = buddyLabel(m_quick ? QStringLiteral("Compan&y:") : QStringLiteral("Company:"), m_company, this);
    g->addWidget(m_companyLabel, r, 0);
    g->addWidget(m_company, r, 1, 1, 3);
    g->addWidget(m_allowDup, r++, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Name:"), m_name, this), r, 0);
    g->addWidget(m_name, r++, 1, 1, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Short Name:"), shortName, this), r, 0);
    g->addWidget(shortName, r, 1);
    g->addWidget(buddyLabel(QStringLiteral("S&alutation:"), m_salute, this), r, 2);
    g->addWidget(m_salute, r++, 3, 1, 2);
    g->addWidget(buddyLabel(QStringLiteral("Gender:"), m_sex, this), r, 0);
    g->addWidget(m_sex, r, 1);
    g->addWidget(buddyLabel(QStringLiteral("First &Contacted:"), m_firstContact, this), r, 2);
    g->addWidget(m_firstContact, r++, 3, 1, 2);
    g->addWidget(m_recur, r++, 2, 1, 2, Qt::AlignLeft);
    g->addWidget(buddyLabel(QStringLiteral("Desi&gnation:"), designate, this), r, 0);
    g->addWidget(designate, r++, 1, 1, 4);
    g->addWidget(buddyLabel(QStringLiteral("&Handphone:"), hphone, this), r, 0);
    g->addWidget(hphone, r, 1);
    g->addWidget(buddyLabel(QStringLiteral("&Birthdate:"), m_birth, this), r, 2);
    g->addWidget(m_birth, r++, 3, 1, 2);
    g->addWidget(buddyLabel(QStringLiteral("&D/Phone:"), dphone, this), r, 0);
    g->addWidget(dphone, r, 1);
    g->addWidget(buddyLabel(QStringLiteral("D/&Fax:"), dfax, this), r, 2);
    g->addWidget(dfax, r++, 3, 1, 2);
    auto* checks = new QHBoxLayout;
    checks->setSpacing(18);
    for (QCheckBox* c : {m_procExp, m_procLabel, m_procEmail, m_procSms})
        checks->addWidget(c);
    checks->addStretch(1);
    g->addLayout(checks, r++, 1, 1, 4);
    g->addWidget(buddyLabel(QStringLiteral("&E-mail:"), m_email, this), r, 0);
    g->addWidget(m_email, r++, 1, 1, 4);
    m_bounce = new QLabel(this);
    m_bounce->setObjectName(QStringLiteral("lblBounced"));
    m_bounce->setTextFormat(Qt::PlainText);
    m_bounce->setWordWrap(true);
    m_bounce->setStyleSheet(QStringLiteral("color: #c00000;"));
    m_bounce->hide();
    g->addWidget(m_bounce, r++, 1, 1, 4);
    g->addWidget(buddyLabel(QStringLiteral("S&ource:"), m_source, this), r, 0);
    g->addWidget(m_source, r++, 1, 1, 4);
    auto* remarksBox = new QVBoxLayout;
    auto* remarksLabel = buddyLabel(QStringLiteral("&Remarks:"), m_remarks, this);
    m_tabExit = new QLabel(QStringLiteral("(Tab to exit)"), this);
    m_tabExit->setObjectName(QStringLiteral("lblTabExit"));
    m_tabExit->setVisible(false);
    remarksBox->addWidget(remarksLabel);
    remarksBox->addWidget(m_tabExit);
    remarksBox->addStretch(1);
    g->addLayout(remarksBox, r, 0);
    g->addWidget(m_remarks, r++, 1, 1, 4);
    // The remarks row, r - 1 after the last increment, takes any spare height, and columns 1 and 3
    // share any spare width.
    g->setRowStretch(r - 1, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);

    auto* occasions = new QVBoxLayout;
    columns->addLayout(occasions, 2);
    occasions->addWidget(buddyLabel(QStringLiteral("S&pecial Occasions:"), m_selected, this));
    m_selectedLabel = new QLabel(QStringLiteral("Selected (Dbl Click To Remove)"), this);
    m_availableLabel = new QLabel(QStringLiteral("Available (Dbl Click To Select)"), this);
    occasions->addWidget(m_selectedLabel);
    occasions->addWidget(m_selected, 1);
    occasions->addWidget(m_availableLabel);
    occasions->addWidget(m_available, 1);
    // A double-click moves the item to the other list; moveOccasion ignores it in display mode.
    connect(m_available, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { moveOccasion(item, m_available, m_selected); });
    connect(m_selected, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { moveOccasion(item, m_selected, m_available); });

    // The company: fixed in normal entry, chosen or created in quick entry.
    if (m_quick) {
        m_company->setAddQuestion(QStringLiteral("Company not found. Do you wish to add?"), true);
        // When the typed name is not found and the user agrees to add it, addCompany opens the
        // company form and returns the record number of the company it yields.
        m_company->setAdder([this](const QString& name) { return addCompany(name); });
        marker()->addField(m_company, [this] { return companyError(); }, false);
        // Leaving the company also rechecks the name, because the duplicate-name test looks within
        // the company that companyOfRow returns.
        connect(m_company, &LookupCombo::left, this, [this] {
            marker()->check(m_company);
            marker()->check(m_name);
        });
    } else {
        m_company->setReadOnly(true);
    }
    marker()->addField(m_name, [this] { return nameError(); });
    // Ticking or clearing AD turns the duplicate test in nameError on or off, so the name's mark
    // must be recomputed.
    connect(m_allowDup, &QCheckBox::toggled, this, [this] { marker()->check(m_name); });
    marker()->addField(m_salute, [this] {
        return m_salute->currentText().isEmpty() ? QStringLiteral("Field cannot be blank") : QString();
    }, false);
    // Only a resolved salutation (record above 0) is remembered; newRecord starts the next new
    // contact with it.
    connect(m_salute, &LookupCombo::left, this, [this](bool) {
        marker()->check(m_salute);
        if (m_salute->record() > 0)
            g_condetLastSalute = m_salute->record();
    });
    marker()->addField(m_email, [this] { return FieldRules::emailError(m_email->text()); });
    // This reacts to focus changes anywhere in the application. The destructor removes the
    // connection.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        m_tabExit->setVisible(now == m_remarks);
    });

    resize(820, 560);
    finishForm();
}

TfrmCondet::~TfrmCondet()
{
    // Hiding the dialog while it is destroyed moves the focus; the handler must not run then.
    disconnect(qApp, nullptr, this, nullptr);
}

QString TfrmCondet::captionLead() const
{
    // Quick entry uses a fixed lead whatever the mode; otherwise the lead is the mode's own word.
    return m_quick ? QStringLiteral("Quick Entry Of") : modeWord(mode());
}

void TfrmCondet::showEvent(QShowEvent* event)
{
    // A contact on show without a gender first derives the missing genders from the salutations.
    if (!m_gendersChecked) {
        // The flag is set before the call, so the fix is attempted at most once for each form,
        // even when it throws.
        m_gendersChecked = true;
        try {
            ContactStore::fixGendersIfNeeded(currentRecord());
        } catch (const DbError&) {
            // another workstation holds the lock: the genders are derived at the next opening
        }
    }
    DetailForm::showEvent(event);
}

int TfrmCondet::companyOfRow() const
{
    // Quick entry saves under the company picked in the combo; normal entry saves under m_corecno,
    // which comes from setCompany or from the loaded row.
    return m_quick ? m_company->record() : m_corecno;
}

QString TfrmCondet::nameError() const
{
    // Checked in order: a blank or invalid name first, then AD, which skips the duplicate test,
    // and last a store query. The query is given the company, the name and the current record (0
    // while adding).
    const QString blank = FieldRules::nameError(m_name->text());
    if (!blank.isEmpty())
        return blank;
    if (m_allowDup->isChecked())
        return {};
    return ContactStore::isDuplicateName(companyOfRow(), m_name->text(), currentRecord())
               ? QStringLiteral("Duplicate contact name found for company")
               : QString();
}

QString TfrmCondet::companyError() const
{
    // The two messages tell apart an empty field and typed text that matched no company record
    // (record() is 0 or below).
    if (m_company->currentText().trimmed().isEmpty())
        return QStringLiteral("Company cannot be blank");
    return m_company->record() > 0 ? QString() : QStringLiteral("Company name is not valid or has not been added");
}

int TfrmCondet::addCompany(const QString& name)
{
    // Opens a modal add-company form that starts with the typed name and closes after one save.
    TfrmCodet form(DetailForm::Adding, this);
    form.setDefaultName(name);
    form.setCloseAfterSave(true);
    // A saved record is returned straight away. Otherwise, for example after a cancel, the result
    // of looking the name up in the company table is returned.
    if (RunModal(form) == QDialog::Accepted && form.currentRecord() > 0)
        return form.currentRecord();
    return LookupTable::find(QStringLiteral("company"), name);
}

void TfrmCondet::fillOccasions(int record)
{
    // A new contact (record 0) starts with nothing selected; the available list is asked for given
    // the selected names.
    const QStringList selected = record > 0 ? ContactStore::occasionsOf(record) : QStringList();
    m_selected->clear();
    m_selected->addItems(selected);
    m_available->clear();
    m_available->addItems(ContactStore::occasionsAvailable(selected));
}

void TfrmCondet::moveOccasion(QListWidgetItem* item, QListWidget* from, QListWidget* to)
{
    // A null item, or display mode, leaves both lists as they are. takeItem removes the item from
    // its list and addItem hands it to the other, so it is moved, not copied.
    if (!item || mode() == Displaying)
        return;
    to->addItem(from->takeItem(from->row(item)));
}

void TfrmCondet::newRecord()
{
    // Record 0 marks an unsaved contact. The defaults are: the company from m_corecno, the name
    // "New Contact", first contact today, no birthdate, the first gender, all four processing
    // boxes ticked, no source and no occasions.
    setCurrentRecord(0);
    marker()->clearMarks();
    m_texts.clear();
    m_remarks->clear();
    m_company->reload();
    m_company->setRecord(m_corecno);
    m_allowDup->setChecked(false);
    m_name->setText(QStringLiteral("New Contact"));
    m_firstContact->setDate(Clock::today());
    m_birth->setDate({});
    m_recur->setChecked(false);
    m_sex->setCurrentIndex(0);
    for (QCheckBox* c : {m_procExp, m_procLabel, m_procEmail, m_procSms})
        c->setChecked(true);
    m_bounced = false;
    m_bounce->hide();
    m_history->setRowCount(0);
    m_salute->reload();
    // The list is reloaded before the remembered salutation is tested, so a salutation that is
    // gone is replaced by listRecord(). For example, a remembered 7 that is no longer listed gives
    // findData(7) == -1, and listRecord() is used instead.
    if (g_condetLastSalute <= 0 || m_salute->findData(g_condetLastSalute) < 0)
        g_condetLastSalute = m_salute->listRecord();
    m_salute->setRecord(g_condetLastSalute);
    m_source->reload();
    m_source->setRecord(0);
    fillOccasions(0);
}

void TfrmCondet::loadRecord(int record)
{
    // An empty row, such as a record that was not found, keeps the previous m_corecno, so the
    // company combo keeps showing the previous company.
    const QVariantMap row = ContactStore::load(record);
    marker()->clearMarks();
    m_texts.load(row);
    m_remarks->setPlainText(row.value(QStringLiteral("remarks")).toString());
    if (!row.isEmpty())
        m_corecno = row.value(QStringLiteral("corecno")).toInt();
    m_company->reload();
    m_company->setRecord(m_corecno);
    m_allowDup->setChecked(row.value(QStringLiteral("allowdup")).toBool());
    m_salute->reload();
    m_salute->setRecord(row.value(QStringLiteral("saluterecno")).toInt());
    m_source->reload();
    m_source->setRecord(row.value(QStringLiteral("sourcerecno")).toInt());
    // A stored sex other than "M" or "F" gives index -1, so no gender is shown; storeRecord then
    // writes "M".
    m_sex->setCurrentIndex(m_sex->findData(row.value(QStringLiteral("sex")).toString()));
    condetSetDate(m_firstContact, row.value(QStringLiteral("firstcontact")));
    condetSetDate(m_birth, row.value(QStringLiteral("bdate")));
    m_recur->setChecked(row.value(QStringLiteral("recurcontact")).toBool());
    m_procExp->setChecked(row.value(QStringLiteral("procexp")).toBool());
    m_procLabel->setChecked(row.value(QStringLiteral("proclabel")).toBool());
    m_procEmail->setChecked(row.value(QStringLiteral("procemail")).toBool());
    m_procSms->setChecked(row.value(QStringLiteral("procsms")).toBool());
    // showBounce runs after the E-mail box is set from the row, because for a bounced address it
    // clears that box again.
    showBounce(row);
    fillHistory(record);
    fillOccasions(record);
}

void TfrmCondet::fillHistory(int record)
{
    // Clearing first means an empty result leaves the page empty. Within one sentat, the higher
    // record number comes first.
    m_history->setRowCount(0);
    SqlQuery q(QStringLiteral("SELECT sentat, channel, subject, format, address, outcome, reply FROM delivery "
                              "WHERE conrecno = :r ORDER BY sentat DESC, record DESC"));
    q.bind(QStringLiteral(":r"), record).exec();
    while (q.next()) {
        const int row = m_history->rowCount();
        m_history->insertRow(row);
        const QDateTime at = q.value(0).toDateTime();
        const QString channel = q.value(1).toString();
        // Label deliveries show their format in the Subject column.
        const QString subject = channel == QLatin1String("label") ? q.value(3).toString() : q.value(2).toString();
        // Any channel other than "email" or "sms" is shown as "Label".
        const QString cells[] = {at.toString(DateFormat() + QLatin1Char(' ') + TimeFormat()),
                                 channel == QLatin1String("email") ? QStringLiteral("E-mail")
                                 : channel == QLatin1String("sms") ? QStringLiteral("SMS")
                                                                   : QStringLiteral("Label"),
                                 subject, q.value(4).toString(), q.value(5).toString(), q.value(6).toString()};
        for (int c = 0; c < 6; ++c)
            m_history->setItem(row, c, new QTableWidgetItem(cells[c].simplified()));
    }
    m_history->resizeColumnsToContents();
}

void TfrmCondet::showBounce(const QVariantMap& row)
{
    // Remembers the stored E-mail consent before the box may be cleared below, so storeRecord can
    // write back the stored value.
    m_consentLoaded = row.value(QStringLiteral("procemail")).toBool();
    const QVariant bounced = row.value(QStringLiteral("emailbounced"));
    // Reads the date the same way condetSetDate does but without the 1900 cutoff: any valid date
    // counts as bounced.
    const QDate bouncedOn = bounced.typeId() == QMetaType::QDate ? bounced.toDate()
                                                                 : QDate::fromString(bounced.toString().left(10), Qt::ISODate);
    m_bounced = bouncedOn.isValid();
    if (m_bounced) {
        m_bounce->setText(QStringLiteral("Undeliverable since ") + bouncedOn.toString(DateFormat()) +
                          QStringLiteral(": ") + row.value(QStringLiteral("bouncereason")).toString().simplified() +
                          QStringLiteral(". Tick E-mail or change the address to send to it again."));
        // Clearing the box only changes what is shown; the stored consent stays in
        // m_consentLoaded.
        m_procEmail->setChecked(false);
    }
    // Also runs after each save with the reloaded row, so the label follows what was stored.
    m_bounce->setVisible(m_bounced);
}

bool TfrmCondet::storeRecord()
{
    // Unresolved combos are resolved first, which may ask to add the typed entry; any refusal
    // stops the save before the field checks run.
    if (m_quick) {
        if (!m_company->isResolved() && !m_company->resolve())
            return false;
    }
    for (LookupCombo* c : {m_salute, m_source}) {
        if (!c->isResolved() && !c->resolve())
            return false;
    }
    // Every registered check runs again, so a field never visited still gets its mark, and any
    // error stops the save with the marks shown.
    marker()->checkAll();
    if (marker()->errorCount() > 0)
        return false;

    QVariantMap row;
    m_texts.store(row);
    // Computed once. It is written into the row now but copied to m_corecno only after the save
    // succeeds.
    const int corecno = companyOfRow();
    row.insert(QStringLiteral("corecno"), corecno);
    row.insert(QStringLiteral("allowdup"), m_allowDup->isChecked());
    row.insert(QStringLiteral("saluterecno"), m_salute->record());
    const QString salute = m_salute->currentText();
    row.insert(QStringLiteral("salutation"), salute == QLatin1String("<none>") ? QString() : salute);
    row.insert(QStringLiteral("sex"), m_sex->currentIndex() < 0 ? QStringLiteral("M") : m_sex->currentData().toString());
    row.insert(QStringLiteral("firstcontact"), condetDateValue(m_firstContact));
    row.insert(QStringLiteral("bdate"), condetDateValue(m_birth));
    row.insert(QStringLiteral("recurcontact"), m_recur->isChecked());
    row.insert(QStringLiteral("procexp"), m_procExp->isChecked());
    row.insert(QStringLiteral("proclabel"), m_procLabel->isChecked());
    row.insert(QStringLiteral("procemail"), m_procEmail->isChecked());
    // Example: stored consent true and the address bounced. The box is shown cleared; if the user
    // leaves it cleared, procemail is still written as true. If the user ticks it, procemail is
    // true and the four bounce columns are cleared.
    if (m_bounced && !m_procEmail->isChecked())
        row.insert(QStringLiteral("procemail"), m_consentLoaded); // unticked by the mark, not by the user
    if (m_bounced && m_procEmail->isChecked()) {
        // Ticked again: the address gets another chance.
        row.insert(QStringLiteral("emailbounced"), QVariant(QMetaType(QMetaType::QDate)));
        row.insert(QStringLiteral("bouncereason"), QString());
        row.insert(QStringLiteral("softbounces"), 0);
        row.insert(QStringLiteral("softsince"), QVariant(QMetaType(QMetaType::QDate)));
    }
    row.insert(QStringLiteral("procsms"), m_procSms->isChecked());
    row.insert(QStringLiteral("sourcerecno"), m_source->record());
    row.insert(QStringLiteral("source"), m_source->currentText());
    row.insert(QStringLiteral("remarks"), m_remarks->toPlainText());
    // Only an existing contact carries its record key; a new contact's number comes back from
    // save.
    if (currentRecord() > 0)
        row.insert(QStringLiteral("record"), currentRecord());
    QStringList occasions;
    // At most ContactStore::MaxOccasions selected names are saved, in list order; any beyond that
    // are left out.
    for (int i = 0; i < m_selected->count() && i < ContactStore::MaxOccasions; ++i)
        occasions << m_selected->item(i)->text();

    const int record = ContactStore::save(row, occasions);
    // A result of 0 or below counts as failure and is reported with the numbering message; the
    // form stays on its unsaved state.
    if (record <= 0) {
        ShowMessageKind(QStringLiteral("Unable to obtain next record number"), QStringLiteral("error"));
        return false;
    }
    setCurrentRecord(record);
    m_corecno = corecno;
    // Reloading the saved row refreshes the bounce label and m_consentLoaded from the stored
    // values.
    showBounce(ContactStore::load(record));
    return true;
}

void TfrmCondet::focusFirst()
{
    // Quick entry starts in the company with its text selected. The name text is selected in both
    // cases, so typing replaces "New Contact".
    if (m_quick) {
        m_company->setFocus();
        m_company->lineEdit()->selectAll();
    } else {
        m_name->setFocus();
    }
    m_name->selectAll();
}

void TfrmCondet::applyDisplayMode()
{
    // In display mode only the selected occasions are shown; moveOccasion already ignores
    // double-clicks in this mode.
    DetailForm::applyDisplayMode();
    m_available->hide();
    m_availableLabel->hide();
    m_selectedLabel->setText(QStringLiteral("Selected"));
}

} // namespace zephra::gui
