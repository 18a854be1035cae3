#pragma once
#include "core/reports/ReportKind.h"
#include <QDate>
#include <QList>
#include <QString>

namespace zephra::reports {

// Everything one run of a tabular report needs: the kind and the options of the report
// options dialog. The dialog fills it; a command-line companion can fill it the same way.
struct ReportRequest {
    ReportKind kind = ReportKind::ContactList;
    QDate date1; // Starting
    QDate date2; // Ending
    QString commType = QStringLiteral("All"); // "All" or one communication type
    bool noContact = true;  // meeting analysis: contacts without meetings
    int countFrom = 1;      // meeting analysis with counts
    int countTo = 999999;
    bool summary = false;     // contact list: summary layout
    bool omitDetails = false; // contact list: company blocks only

    const ReportKindInfo& info() const { return ReportKindInfo::of(kind); }
    // The template file and layout this request prints with ("repNocom.rtm", "ppNocomm").
    QString templateName() const;
    QString layoutName() const;
    // The report title text printed under the company name.
    QString title() const;
    // The spreadsheet columns, in order, with their titles.
    QList<ExportColumn> exportColumns() const;
    // The bounds of the communication-type range: "##".."zz" for "All".
    QString commTypeLow() const;
    QString commTypeHigh() const;
    // The referral type of the referral kinds (2 provisions, 1 receipts), else 0.
    int referType() const;
};

} // namespace zephra::reports
