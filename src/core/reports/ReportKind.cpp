/*
 * Holds the fixed table of the six report kinds and answers lookups over it by module code or by
 * kind. The table is built once, on first use, by the lambda below and never changes afterwards,
 * so each lookup is a short linear scan. A lookup that matches nothing falls back to the contact
 * list, which is the table's first row.
 */
#include "core/reports/ReportKind.h"

namespace zephra::reports {
namespace {

const QList<ReportKindInfo>& rkindTable()
{
    static const QList<ReportKindInfo> table = [] {
        QList<ReportKindInfo> t;
        // Each output name is the base plus an upper-case extension, so "BDAY" gives "BDAY.PDF"
        // and "BDAY.XLSX".
        auto add = [&t](ReportKind k, int code, const char* caption, const char* base, bool dated, bool yearBound) {
            ReportKindInfo i;
            i.kind = k;
            i.code = code;
            i.caption = QString::fromUtf8(caption);
            i.pdfName = QString::fromUtf8(base) + QStringLiteral(".PDF");
            i.xlsxName = QString::fromUtf8(base) + QStringLiteral(".XLSX");
            i.dated = dated;
            i.yearBound = yearBound;
            t << i;
        };
        add(ReportKind::ContactList, 0, "Print Contact List", "CONTACT", false, false);
        add(ReportKind::MeetingAnalysis, 600000, "Print Meeting Analysis Report", "MEETANLY", true, false);
        add(ReportKind::ReferralProvision, 600005, "Print Referral Analysis Report For Provisions", "REFPROV", true,
            false);
        add(ReportKind::ReferralReceipt, 600010, "Print Referral Analysis Report For Receipts", "REFRCT", true, false);
        add(ReportKind::ContactReminder, 600015, "Print Contact Reminder Report", "CONRMD", true, true);
        add(ReportKind::BirthdayList, 600020, "Print Birthday List", "BDAY", true, true);
        return t;
    }();
    return table;
}

} // namespace

ReportKind ReportKindInfo::kindOfCode(int code)
{
    // Code 0 belongs to the contact list but is excluded here, so 0 and any unlisted number both
    // reach the fallback below; 600015 gives ContactReminder, while 600016 gives ContactList.
    for (const ReportKindInfo& i : rkindTable())
        if (i.code == code && code != 0)
            return i.kind;
    return ReportKind::ContactList;
}

const ReportKindInfo& ReportKindInfo::of(ReportKind kind)
{
    for (const ReportKindInfo& i : rkindTable())
        if (i.kind == kind)
            return i;
    // A kind without a row gets the first row, the contact list.
    return rkindTable().first();
}

QList<ReportKind> ReportKindInfo::all()
{
    QList<ReportKind> kinds;
    for (const ReportKindInfo& i : rkindTable())
        kinds << i.kind;
    return kinds;
}

} // namespace zephra::reports
