#pragma once
#include <QList>
#include <QString>

namespace zephra::reports {

// The six tabular reports of the report options dialog.
enum class ReportKind { ContactList, MeetingAnalysis, ReferralProvision, ReferralReceipt, ContactReminder, BirthdayList };

// One column of a report's spreadsheet export: the result field, its title, how the cell is
// written and a column width in characters.
struct ExportColumn {
    enum class Type { Text, Number, Amount, Date };
    QString field;
    QString title;
    Type type = Type::Text;
    double width = 12;
};

// What the dialog and the extraction know of a report kind: its module code, caption, output
// names and whether it runs over a date range.
struct ReportKindInfo {
    ReportKind kind = ReportKind::ContactList;
    int code = 0;
    QString caption;
    QString pdfName;
    QString xlsxName;
    bool dated = false;       // shows the Dates group
    bool yearBound = false;   // the date range must lie within Starting's year

    // The kind a caller's number selects: a report module code, anything else the contact list.
    static ReportKind kindOfCode(int code);
    static const ReportKindInfo& of(ReportKind kind);
    static const ReportKindInfo& ofCode(int code) { return of(kindOfCode(code)); }
    static QList<ReportKind> all();
};

} // namespace zephra::reports
