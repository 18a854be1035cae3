/*
 * Derives from a report request everything that depends on its kind and options: the template file
 * and layout names, the printed title, the spreadsheet columns, the communication-type bounds and
 * a referral type number. Each accessor switches on the kind, and the contact list is handled
 * after the switch. ReferralProvision and ReferralReceipt share their template and their columns.
 */
#include "core/reports/ReportRequest.h"
#include "core/base/Conversions.h"
#include <QPair>

namespace zephra::reports {
namespace {

using RrqType = ExportColumn::Type;

// The braces follow ExportColumn's member order (field, title, type, width), not this function's
// parameter order.
ExportColumn rrqCol(const char* field, const char* title, double width, RrqType type = RrqType::Text)
{
    return ExportColumn{QString::fromUtf8(field), QString::fromUtf8(title), type, width};
}

// Dates print in the application's DateFormat; an invalid date gives an empty string.
QString rrqDate(const QDate& d)
{
    return d.toString(DateFormat());
}

// The reminder and birthday reports share these fourteen columns; only the title of the last
// column differs.
QList<ExportColumn> rrqDatedContactColumns(const char* dateTitle)
{
    return {rrqCol("conname", "contact", 30),      rrqCol("salutation", "salutation", 10),
            rrqCol("shortname", "short name", 14), rrqCol("designate", "designation", 22),
            rrqCol("hphone", "hphone", 15),        rrqCol("email", "email", 30),
            rrqCol("bdate", "birth date", 11, RrqType::Date), rrqCol("coname", "company", 36),
            rrqCol("add1", "add1", 30),            rrqCol("add2", "add2", 24),
            rrqCol("add3", "add3", 24),            rrqCol("postcode", "postcode", 9),
            rrqCol("town", "town", 18),            rrqCol("reminddate", dateTitle, 13, RrqType::Date)};
}

} // namespace

// The template file and layout of the request's kind and options.
static QPair<QString, QString> rrqLayout(const ReportRequest& r)
{
    // Meeting analysis picks its template by noContact, and the contact list picks its template by
    // summary after the switch.
    switch (r.kind) {
    case ReportKind::MeetingAnalysis:
        return r.noContact ? qMakePair(QStringLiteral("repNocom.rtm"), QStringLiteral("ppNocomm"))
                           : qMakePair(QStringLiteral("repCocom.rtm"), QStringLiteral("ppConcomm"));
    case ReportKind::ReferralProvision:
    case ReportKind::ReferralReceipt: return {QStringLiteral("repRefer.rtm"), QStringLiteral("ppRefprov")};
    case ReportKind::ContactReminder: return {QStringLiteral("repCrmd.rtm"), QStringLiteral("ppCreminder")};
    case ReportKind::BirthdayList: return {QStringLiteral("repBday.rtm"), QStringLiteral("ppBday")};
    case ReportKind::ContactList: break;
    }
    return r.summary ? qMakePair(QStringLiteral("repSList.rtm"), QStringLiteral("ppSumlist"))
                     : qMakePair(QStringLiteral("repList.rtm"), QStringLiteral("ppList"));
}

QString ReportRequest::templateName() const
{
    return rrqLayout(*this).first;
}

QString ReportRequest::layoutName() const
{
    return rrqLayout(*this).second;
}

QString ReportRequest::title() const
{
    // This range is built for every kind but used only by the dated ones, giving titles such as
    // "Birthday List From Dates " followed by both dates.
    const QString range = QStringLiteral(" From Dates ") + rrqDate(date1) + QStringLiteral(" To ") + rrqDate(date2);
    switch (kind) {
    case ReportKind::MeetingAnalysis:
        return QStringLiteral("Meeting Analysis Report") + range +
               (noContact ? QStringLiteral(" (No Contact)")
                          : QStringLiteral(" (Contact Count: %1 To %2)").arg(countFrom).arg(countTo));
    case ReportKind::ReferralProvision: return QStringLiteral("Referral Analysis Report For Provisions") + range;
    case ReportKind::ReferralReceipt: return QStringLiteral("Referral Analysis Report For Receipts") + range;
    case ReportKind::ContactReminder: return QStringLiteral("Contact Reminder Report") + range;
    case ReportKind::BirthdayList: return QStringLiteral("Birthday List") + range;
    case ReportKind::ContactList: break;
    }
    // The contact list title always names all business types and all occasions; only summary and
    // omitDetails change it.
    return (summary ? QStringLiteral("Summary ") : QStringLiteral("Detailed ")) +
           QStringLiteral("Contact List For Business Type: All, Special Occasion: All") +
           (omitDetails ? QStringLiteral(" (Contact Details Omitted)") : QString());
}

QList<ExportColumn> ReportRequest::exportColumns() const
{
    switch (kind) {
    case ReportKind::MeetingAnalysis:
        // Without contacts, the meeting export has six columns and no count column.
        if (noContact)
            return {rrqCol("coname", "company", 36), rrqCol("conname", "contact", 30), rrqCol("hphone", "hphone", 15),
                    rrqCol("email", "email", 30),    rrqCol("tel1", "tel1", 15),       rrqCol("tel2", "tel2", 15)};
        return {rrqCol("ncount", "count", 7, RrqType::Number),
                rrqCol("coname", "company", 36),
                rrqCol("tel1", "tel1", 15),
                rrqCol("tel2", "tel2", 15),
                rrqCol("conname", "contact", 30),
                rrqCol("date", "date", 11, RrqType::Date),
                rrqCol("place", "place", 24),
                rrqCol("commtype", "comm. type", 12),
                rrqCol("refertype", "refer. type", 11),
                rrqCol("refercount", "refer. count", 12, RrqType::Number),
                rrqCol("refervalue", "refer. value", 13, RrqType::Amount)};
    case ReportKind::ReferralProvision:
    case ReportKind::ReferralReceipt:
        return {rrqCol("refername", "refername", 11),
                rrqCol("date", "date", 11, RrqType::Date),
                rrqCol("conname", "contact", 30),
                rrqCol("coname", "company", 36),
                rrqCol("place", "place", 24),
                rrqCol("commtype", "comm. type", 12),
                rrqCol("refercount", "refer. count", 12, RrqType::Number),
                rrqCol("refervalue", "refer. value", 13, RrqType::Amount)};
    case ReportKind::ContactReminder: return rrqDatedContactColumns("reminder date");
    case ReportKind::BirthdayList: return rrqDatedContactColumns("birthday on");
    case ReportKind::ContactList: break;
    }
    // This is the contact list export, with the company's columns first and then the contact's
    // columns.
    return {rrqCol("coname", "company", 36),      rrqCol("coadd1", "coadd1", 30),
            rrqCol("coadd2", "coadd2", 24),       rrqCol("coadd3", "coadd3", 24),
            rrqCol("copostcode", "copostcode", 10), rrqCol("cotown", "cotown", 18),
            rrqCol("cotel1", "cotel1", 15),       rrqCol("cotel2", "cotel2", 15),
            rrqCol("cofax", "cofax", 15),         rrqCol("coemail", "coemail", 30),
            rrqCol("cowebsite", "cowebsite", 30), rrqCol("cocontact", "cocontact", 24),
            rrqCol("businame", "business name", 20), rrqCol("cnname", "contact", 30),
            rrqCol("cnsalute", "salutation", 10), rrqCol("cnshtname", "shortname", 14),
            rrqCol("cndesignat", "designation", 22), rrqCol("cnhphone", "handphone", 15),
            rrqCol("cnemail", "cnemail", 30),     rrqCol("cnbdate", "birthdate", 11, RrqType::Date),
            rrqCol("cnsource", "source", 16)};
}

QString ReportRequest::commTypeLow() const
{
    // Together with commTypeHigh, an empty or "All" type gives the bounds "##" and "zz"; any other
    // type is used as both bounds.
    return commType.isEmpty() || commType == QLatin1String("All") ? QStringLiteral("##") : commType;
}

QString ReportRequest::commTypeHigh() const
{
    return commType.isEmpty() || commType == QLatin1String("All") ? QStringLiteral("zz") : commType;
}

int ReportRequest::referType() const
{
    // The result is 2 for provisions, 1 for receipts and 0 for every other kind.
    return kind == ReportKind::ReferralProvision ? 2 : kind == ReportKind::ReferralReceipt ? 1 : 0;
}

} // namespace zephra::reports
