/*
 * Turns one person row of an import file into an ImportRecord. It builds the full name and uses
 * the company name, or the full name when there is none. It splits the street into three address
 * lines and copies the phones, email and title across.
 */
#include "core/exchange/ImportRecord.h"
#include <QRegularExpression>

namespace zephra {
namespace {

// Drops every character below 32, tabs and line breaks included.
QString importStripControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() >= 32)
            out += c;
    }
    return out;
}

} // namespace

// E.g. "Ann", "", "Lee" give "Ann Lee"; with no last name, a trailing space remains.
QString ImportRecord::fullName(const ImportPersonRow& row)
{
    QString name = row[ImportField::FirstName] + QLatin1Char(' ');
    if (!row[ImportField::MiddleName].isEmpty())
        name += row[ImportField::MiddleName] + QLatin1Char(' ');
    return name + row[ImportField::LastName];
}

// Always returns three entries, the third joining every line after the second with spaces. E.g.
// "a\nb\nc\rd" gives "a", "b", "c d", and an empty street gives three empty strings.
QStringList ImportRecord::splitAddress(const QString& street)
{
    // Files written on Windows break lines with CR LF, others with LF or CR alone.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList pieces = street.split(lineEnd);
    QString add1, add2, add3;
    for (int i = 0; i < pieces.size(); ++i) {
        const QString piece = importStripControls(pieces.at(i));
        if (i == 0)
            add1 = piece;
        else if (i == 1)
            add2 = piece;
        else
            add3 += piece + QLatin1Char(' ');
    }
    return {add1, add2, add3.trimmed()};
}

ImportRecord ImportRecord::fromPerson(const ImportPersonRow& row)
{
    ImportRecord r;
    r.line = row.line;
    // Without a first name, only the line is set; the empty company name makes the import skip the
    // record.
    if (row[ImportField::FirstName].isEmpty())
        return r;
    const QString full = fullName(row);
    r.coName = row[ImportField::Company].isEmpty() ? full : row[ImportField::Company];
    const QStringList lines = splitAddress(row[ImportField::Street]);
    r.add1 = lines.at(0);
    r.add2 = lines.at(1);
    r.add3 = lines.at(2);
    r.tel1 = row[ImportField::BusinessPhone];
    r.fax = row[ImportField::BusinessFax];
    r.coEmail = row[ImportField::Email];
    r.coContact = full;
    r.postcode = row[ImportField::ZipCode];
    r.name = full;
    r.designate = row[ImportField::JobTitle];
    r.hphone = row[ImportField::Mobile];
    r.email = row[ImportField::Email];
    // "Mr." is used when the row has no title.
    r.salutation = row[ImportField::Title].isEmpty() ? QStringLiteral("Mr.") : row[ImportField::Title];
    return r;
}

} // namespace zephra
