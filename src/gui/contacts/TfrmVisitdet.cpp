/*
 * Edits one meeting row. The constructor builds the date, contact, meeting and referral fields,
 * loadRecord and newRecord fill them, and storeRecord writes them back through MeetingStore and
 * keeps the record number it returns. A typed contact name counts only once it is resolved to a
 * record, either by a single name match or by a pick from the look-up list. m_resolved together
 * with m_resolvedText holds that state, and any edit of the text clears it. An event filter on
 * four fields handles F2 and the fix-ups when focus leaves a field, and the referral type decides
 * which referral fields are enabled.
 */
#include "gui/contacts/TfrmVisitdet.h"
#include "core/contacts/FieldRules.h"
#include "core/contacts/MeetingStore.h"
#include "core/startup/AppState.h"
#include "core/base/Clock.h"
#include "core/base/Conversions.h"
#include "gui/contacts/DateField.h"
#include "gui/contacts/FieldMarker.h"
#include "gui/contacts/OvertypeFilter.h"
#include "gui/contacts/TfrmHelpform.h"
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace zephra::gui {
namespace {
// Formats an amount with a point and two decimals whatever the user's locale, so 12.5 becomes
// "12.50"; every amount the form shows goes through here.
QString visitdetAmountText(double value)
{
    return QLocale(QLocale::English).toString(value, 'f', 2);
}
} // namespace

TfrmVisitdet::TfrmVisitdet(Mode mode, QWidget* parent) : DetailForm(mode, QStringLiteral(" Data For Meetings"), parent)
{
    setObjectName(QStringLiteral("TfrmVisitdet"));
    const QString table = QStringLiteral("visit");
    auto* g = new QGridLayout;
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(6);

    m_date = new DateField(this);
    m_date->setObjectName(QStringLiteral("dtpDate"));
    m_contact = new QLineEdit(this);
    m_contact->setObjectName(QStringLiteral("edtContact"));
    // The contact field is limited to the width of the contact table's name column, while place
    // and referrer take their widths from the visit table's columns.
    marker()->limitText(m_contact, FieldRules::width(QStringLiteral("contact"), QStringLiteral("name")));
    OvertypeFilter::install(m_contact);
    m_company = new QLineEdit(this);
    m_company->setObjectName(QStringLiteral("edtCompany"));
    m_company->setReadOnly(true);
    m_company->setFocusPolicy(Qt::NoFocus);
    // The company follows from the chosen contact and is only shown: it is read-only, out of the
    // tab chain and painted in the tooltip colours so it does not look editable.
    QPalette tip = m_company->palette();
    tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
    m_company->setPalette(tip);
    m_commType = new QComboBox(this);
    m_commType->setObjectName(QStringLiteral("cboCommType"));
    m_commType->addItems(MeetingStore::commTypes());
    m_place = new QLineEdit(this);
    m_place->setObjectName(QStringLiteral("edtPlace"));
    marker()->limitText(m_place, FieldRules::width(table, QStringLiteral("place")));
    OvertypeFilter::install(m_place);
    m_when = new DateField(this, true);
    m_when->setObjectName(QStringLiteral("dtpVisitDateTime"));

    // r counts the rows of the top grid; the meeting time label ends up in row 5, which the label
    // width below relies on.
    int r = 0;
    g->addWidget(buddyLabel(QStringLiteral("&Date Scheduled:"), m_date, this), r, 0);
    g->addWidget(m_date, r++, 1);
    g->addWidget(buddyLabel(QStringLiteral("&Contact (F2):"), m_contact, this), r, 0);
    g->addWidget(m_contact, r++, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Company:"), this), r, 0);
    g->addWidget(m_company, r++, 1, 1, 3);
    g->addWidget(buddyLabel(QStringLiteral("Meeting B&y:"), m_commType, this), r, 0);
    g->addWidget(m_commType, r++, 1);
    g->addWidget(buddyLabel(QStringLiteral("Meeting &Place:"), m_place, this), r, 0);
    g->addWidget(m_place, r++, 1, 1, 3);
    g->addWidget(buddyLabel(QStringLiteral("Meet. Date/Ti&me:"), m_when, this), r, 0);
    g->addWidget(m_when, r++, 1);
    g->setColumnStretch(2, 1);
    g->setColumnStretch(3, 1);
    body()->addLayout(g);

    auto* referral = new QGroupBox(QStringLiteral("Referral"), this);
    referral->setObjectName(QStringLiteral("grpReferral"));
    auto* rg = new QGridLayout(referral);
    rg->setHorizontalSpacing(10);
    rg->setVerticalSpacing(6);
    m_referType = new QComboBox(referral);
    m_referType->setObjectName(QStringLiteral("cboReferType"));
    m_referType->addItems({QStringLiteral("None"), QStringLiteral("Receipt"), QStringLiteral("Provision")});
    m_referName = new QLineEdit(referral);
    m_referName->setObjectName(QStringLiteral("edtReferName"));
    marker()->limitText(m_referName, FieldRules::width(table, QStringLiteral("refername")));
    m_referNameLabel = buddyLabel(QStringLiteral("Re&ferrer:"), m_referName, referral);
    m_referNameLabel->setObjectName(QStringLiteral("lblReferName"));
    m_count = new QSpinBox(referral);
    m_count->setObjectName(QStringLiteral("spnReferCount"));
    m_count->setRange(0, 9999);
    m_count->setSingleStep(1);
    m_countLabel = buddyLabel(QStringLiteral("C&ount:"), m_count, referral);
    m_amount = new QLineEdit(referral);
    m_amount->setObjectName(QStringLiteral("edtAmount"));
    m_amount->setAlignment(Qt::AlignRight);
    m_amount->setMaximumWidth(140);
    m_amountLabel = buddyLabel(QStringLiteral("&Amount:"), m_amount, referral);
    rg->addWidget(buddyLabel(QStringLiteral("&Type:"), m_referType, referral), 0, 0);
    rg->addWidget(m_referType, 0, 1);
    rg->addWidget(m_referNameLabel, 1, 0);
    rg->addWidget(m_referName, 1, 1, 1, 3);
    rg->addWidget(m_countLabel, 2, 0);
    rg->addWidget(m_count, 2, 1);
    rg->addWidget(m_amountLabel, 2, 2, Qt::AlignRight);
    rg->addWidget(m_amount, 2, 3);
    rg->setColumnStretch(3, 1);
    body()->addWidget(referral);

    m_remarks = new QPlainTextEdit(this);
    m_remarks->setObjectName(QStringLiteral("memRemarks"));
    m_remarks->setTabChangesFocus(true);
    m_remarks->setMinimumHeight(70);
    auto* remarksRow = new QGridLayout;
    auto* remarksLabel = buddyLabel(QStringLiteral("&Remarks:"), m_remarks, this);
    remarksLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    remarksRow->addWidget(remarksLabel, 0, 0);
    remarksRow->addWidget(m_remarks, 0, 1);
    remarksRow->setColumnStretch(1, 1);
    body()->addLayout(remarksRow, 1);
    // The labels of both grids line up.
    const int labelWidth = std::max({g->itemAtPosition(5, 0)->widget()->sizeHint().width(),
                                     remarksLabel->sizeHint().width(), m_referNameLabel->sizeHint().width() + 32});
    // The widest of the meeting time label, the remarks label and the referrer label plus 32
    // becomes the first column's minimum width. Example: widths of 110, 70 and 60 + 32 give 110
    // for the outer grids and 78 inside the group.
    g->setColumnMinimumWidth(0, labelWidth);
    remarksRow->setColumnMinimumWidth(0, labelWidth);
    rg->setColumnMinimumWidth(0, labelWidth - 32); // less the group's frame and margins

    // activated fires only on a user choice and not on setCurrentIndex, so loading or clearing a
    // record does not reset its referral data.
    connect(m_referType, qOverload<int>(&QComboBox::activated), this, &TfrmVisitdet::referTypeChosen);
    // Any typing makes the contact unresolved until it is resolved again when focus leaves the
    // field, on F2 or on save.
    connect(m_contact, &QLineEdit::textEdited, this, [this] { m_resolved = false; });
    // These four fields feed eventFilter below.
    m_contact->installEventFilter(this);
    m_count->installEventFilter(this);
    m_amount->installEventFilter(this);
    m_date->installEventFilter(this);
    // The marker checks each field through its error function, where an empty text means no error.
    marker()->addField(m_contact, [this] { return contactError(); }, false);
    marker()->addField(m_amount, [this] { return amountError(); });

    resize(560, 560);
    finishForm();
}

QString TfrmVisitdet::contactError() const
{
    if (m_contact->text().isEmpty())
        return QStringLiteral("Contact name cannot be blank");
    // A name counts only while it is still exactly the text that was resolved. Example: after
    // "Lee" resolves, typing "Leeds" clears m_resolved through textEdited and gives this error.
    return m_resolved && m_contact->text() == m_resolvedText ? QString() : QStringLiteral("Contact name is not valid");
}

QString TfrmVisitdet::amountError() const
{
    // A disabled amount (referral type None) is never an error, so it cannot block a save.
    if (!m_amount->isEnabled())
        return {};
    // Only a negative parsed amount is refused here.
    return StrToAmount(m_amount->text()) < 0 ? QStringLiteral("Amount cannot be negative") : QString();
}

void TfrmVisitdet::setContact(int conrecno, const QString& name)
{
    // Setting the contact also records the text it was resolved from, so contactError passes until
    // that text is edited.
    m_conrecno = conrecno;
    m_contact->setText(name);
    m_resolvedText = name;
    m_resolved = true;
    showCompany();
}

void TfrmVisitdet::showCompany()
{
    m_company->setText(MeetingStore::companyOfContact(m_conrecno));
}

void TfrmVisitdet::enableReferral(bool on)
{
    // Switches the referrer, count and amount fields together with their labels; the type combo is
    // left alone.
    for (QWidget* w : std::initializer_list<QWidget*>{m_referNameLabel, m_referName, m_countLabel, m_count,
                                                      m_amountLabel, m_amount})
        w->setEnabled(on);
}

void TfrmVisitdet::referTypeChosen(int type)
{
    // In display mode the fields only show the stored values, so a choice changes nothing.
    if (mode() == Displaying)
        return;
    if (type == MeetingStore::ReferReceipt)
        m_referNameLabel->setText(QStringLiteral("Re&ferrer:"));
    else if (type == MeetingStore::ReferProvision)
        m_referNameLabel->setText(QStringLiteral("Re&ferree:"));
    // Any type other than Receipt or Provision, such as None, disables the fields and resets them
    // to an empty referrer, count 0 and amount "0.00". It also clears the amount's error mark,
    // since a disabled amount is never an error. Choosing Receipt or Provision starts the count at
    // 1.
    const bool on = type == MeetingStore::ReferReceipt || type == MeetingStore::ReferProvision;
    enableReferral(on);
    if (on) {
        m_count->setValue(1);
    } else {
        m_referName->clear();
        m_count->setValue(0);
        m_amount->setText(visitdetAmountText(0));
        marker()->apply(m_amount, QString());
    }
}

void TfrmVisitdet::newRecord()
{
    // Record 0 marks the row as new, so storeRecord sends no record number.
    setCurrentRecord(0);
    marker()->clearMarks();
    m_date->setDate(Clock::today());
    // A default contact of 0 or less falls back to MeetingStore::firstContact.
    const int contact = m_defaultContact > 0 ? m_defaultContact : MeetingStore::firstContact();
    setContact(contact, MeetingStore::contactName(contact));
    m_commType->setCurrentIndex(0);
    m_place->clear();
    m_when->setDateTime({});
    m_referType->setCurrentIndex(MeetingStore::ReferNone);
    m_referName->clear();
    m_count->setValue(0);
    m_amount->setText(visitdetAmountText(0));
    m_remarks->clear();
    enableReferral(false);
    // Both texts start selected, so typing replaces them.
    m_contact->selectAll();
    m_place->selectAll();
}

void TfrmVisitdet::loadRecord(int record)
{
    const QVariantMap row = MeetingStore::load(record);
    marker()->clearMarks();
    const QDate date = row.value(QStringLiteral("date")).toDate();
    // A stored row without a valid date shows today instead.
    m_date->setDate(date.isValid() ? date : Clock::today());
    const int conrecno = row.value(QStringLiteral("conrecno")).toInt();
    setContact(conrecno, MeetingStore::contactName(conrecno));
    const QString comm = row.value(QStringLiteral("commtype")).toString();
    // A stored type that is not in the list is appended and chosen as the last item, and an empty
    // type picks the first item. Example: with four types and a stored "Fax" not among them, "Fax"
    // becomes item 4 and is selected.
    const int commIndex = m_commType->findText(comm);
    if (commIndex < 0 && !comm.isEmpty())
        m_commType->addItem(comm); // a type stored by an older release stays as it is
    m_commType->setCurrentIndex(commIndex >= 0 ? commIndex : (comm.isEmpty() ? 0 : m_commType->count() - 1));
    m_place->setText(row.value(QStringLiteral("place")).toString());
    const QDateTime when = row.value(QStringLiteral("visitdatetime")).toDateTime();
    // The old "no meeting time" of 01/01/1900 shows empty.
    m_when->setDateTime(when.isValid() && when.date() > QDate(1900, 1, 1) ? when : QDateTime());
    // Stored types are clamped to the three items None, Receipt and Provision, so a stored 5 shows
    // as the third item.
    const int type = std::clamp(row.value(QStringLiteral("refertype")).toInt(), 0, 2);
    m_referType->setCurrentIndex(type);
    m_referNameLabel->setText(type == MeetingStore::ReferProvision ? QStringLiteral("Re&ferree:")
                                                                   : QStringLiteral("Re&ferrer:"));
    m_referName->setText(row.value(QStringLiteral("refername")).toString());
    m_count->setValue(row.value(QStringLiteral("refercount")).toInt());
    m_amount->setText(visitdetAmountText(row.value(QStringLiteral("refervalue")).toDouble()));
    m_remarks->setPlainText(row.value(QStringLiteral("remarks")).toString());
    // Display mode keeps the referral fields enabled for every type; in the other modes only a
    // Receipt or Provision row enables them.
    enableReferral(mode() == Displaying || type != MeetingStore::ReferNone);
}

bool TfrmVisitdet::resolveContact()
{
    // The look-up list opened below can take focus from the contact field, and that focus-out
    // calls back in here. While m_resolving is set, such a call only reports the current state.
    if (m_resolving)
        return m_resolved;
    const QString text = m_contact->text();
    // Nothing to do when the text is still the one resolved last.
    if (m_resolved && text == m_resolvedText) {
        marker()->check(m_contact);
        return true;
    }
    if (text.isEmpty()) {
        m_resolved = false;
        marker()->check(m_contact);
        return false;
    }
    m_resolving = true;
    const MeetingStore::NameMatch match = MeetingStore::matchName(text);
    // A single name match resolves at once, keeping the typed text as the name.
    if (match.count == 1) {
        setContact(match.record, text);
    } else {
        // No such contact, or several: the user picks one from the list.
        AppState::instance().lookupText = text;
        if (ShowContactLookup(this)) {
            const QString picked = AppState::instance().lookupText;
            // The picked text holds the name before '[' and the record number after it. A pick
            // without '[' gives record 0, and a record that does not exist leaves the contact
            // unresolved, so its error mark stays.
            const int at = int(picked.indexOf(QLatin1Char('[')));
            const int record = at >= 0 ? picked.mid(at + 1).toInt() : 0;
            if (record > 0 && MeetingStore::contactExists(record))
                setContact(record, at >= 0 ? picked.left(at) : picked);
        }
    }
    m_resolving = false;
    marker()->check(m_contact);
    // True only when the field now holds exactly the resolved text.
    return m_resolved && m_contact->text() == m_resolvedText;
}

void TfrmVisitdet::lookUpContact()
{
    // F2 does nothing in display mode, and never opens a second list while one is already open.
    if (mode() == Displaying || m_resolving)
        return;
    m_resolving = true;
    AppState::instance().lookupText = m_contact->text();
    const bool chosen = ShowContactLookup(this);
    m_resolving = false;
    const QString picked = AppState::instance().lookupText;
    // Closing the list without a choice leaves the field as it was.
    if (!chosen || picked.isEmpty())
        return;
    const int at = int(picked.indexOf(QLatin1Char('[')));
    const int record = at >= 0 ? picked.mid(at + 1).toInt() : 0;
    const QString name = at >= 0 ? picked.left(at) : picked;
    // For an unknown record the picked name is still copied into the field, but it no longer
    // equals m_resolvedText, so contactError reports it until it resolves.
    if (record > 0 && MeetingStore::contactExists(record))
        setContact(record, name);
    else
        m_contact->setText(name);
    marker()->check(m_contact);
}

bool TfrmVisitdet::eventFilter(QObject* watched, QEvent* event)
{
    // All handling here is for the editing modes; in display mode every event goes straight to
    // DetailForm.
    if (mode() != Displaying) {
        if (watched == m_contact && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
            lookUpContact();
            // F2 is consumed, so the line edit never sees it.
            return true;
        }
        // These fix-ups are skipped while FieldMarker suspends checks for this form.
        if (event->type() == QEvent::FocusOut && !FieldMarker::checksSuspended(this)) {
            if (watched == m_contact) {
                resolveContact();
            } else if (watched == m_count && m_count->text().trimmed().isEmpty()) {
                m_count->setValue(1);
            } else if (watched == m_date && m_date->isEmpty()) {
                m_date->setDate(Clock::today());
            } else if (watched == m_amount && amountError().isEmpty() && m_amount->isEnabled()) {
                m_amount->setText(visitdetAmountText(StrToAmount(m_amount->text())));
            }
        }
    }
    // Focus-outs and all other events also reach DetailForm's filter; only F2 stops here.
    return DetailForm::eventFilter(watched, event);
}

bool TfrmVisitdet::storeRecord()
{
    // The contact resolves first, which may open the look-up list, and only then are all fields
    // checked; any error stops the save before anything is written.
    if (!resolveContact())
        return false;
    marker()->checkAll();
    if (marker()->errorCount() > 0)
        return false;
    QVariantMap row;
    // Only an existing row carries its record number; without it the store makes a new row.
    if (currentRecord() > 0)
        row.insert(QStringLiteral("record"), currentRecord());
    row.insert(QStringLiteral("date"), m_date->isValid() ? m_date->date() : Clock::today());
    row.insert(QStringLiteral("conrecno"), m_conrecno);
    row.insert(QStringLiteral("commtype"), m_commType->currentText());
    row.insert(QStringLiteral("place"), m_place->text());
    // An empty meeting time is stored as a null date-time.
    row.insert(QStringLiteral("visitdatetime"),
               m_when->isValid() ? QVariant(m_when->dateTime()) : QVariant(QMetaType(QMetaType::QDateTime)));
    row.insert(QStringLiteral("refertype"), m_referType->currentIndex());
    row.insert(QStringLiteral("refername"), m_referName->text());
    // An empty count is saved as 1, the value it would get when focus leaves it.
    row.insert(QStringLiteral("refercount"), m_count->text().trimmed().isEmpty() ? 1 : m_count->value());
    row.insert(QStringLiteral("refervalue"), StrToAmount(m_amount->text()));
    row.insert(QStringLiteral("remarks"), m_remarks->toPlainText());
    // The returned number becomes the current record, so a second save of the same new meeting
    // sends that number.
    setCurrentRecord(MeetingStore::save(row));
    return true;
}

void TfrmVisitdet::focusFirst()
{
    m_date->setFocus();
}

void TfrmVisitdet::applyDisplayMode()
{
    // Runs before the lines below, so these enables are the last to be applied.
    DetailForm::applyDisplayMode();
    // The referral fields keep their enabled look; they are read-only like the rest.
    enableReferral(true);
    m_referType->setEnabled(true);
}

} // namespace zephra::gui
