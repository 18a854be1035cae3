/*
 * Builds import records from address-book person rows: fullName joins the name parts, splitAddress
 * breaks the street into three address lines, and fromPerson fills the company and contact fields
 * from them.
 */
#include "core/imports/ImportRecord.h"
#include <algorithm>

namespace zephra {

QString ImportRecord::fullName(const ImportPersonRow& row)
{
    const QString& first = row[ImportField::FirstName];
    const QString& middle = row[ImportField::MiddleName];
    const QString& last = row[ImportField::LastName];
    QString name;
    name.reserve(first.size() + middle.size() + last.size() + 2);
    name += first;
    // The blank after the first name is always written: first "Ann", empty middle and last "Lee"
    // give "Ann Lee"; an empty last name leaves a trailing blank.
    name += QLatin1Char(' ');
    if (!middle.isEmpty()) {
        name += middle;
        name += QLatin1Char(' ');
    }
    name += last;
    return name;
}

QStringList ImportRecord::splitAddress(const QString& street)
{
    // Files written on Windows break lines with CR LF, others with LF or CR alone.
    const QChar* c = street.constData();
    const QChar* const end = c + street.size();
    // Without control characters the street is add1 whole and no copying loop runs.
    if (std::none_of(c, end, [](QChar ch) { return ch.unicode() < 32; }))
        return {street, QString(), QString()};
    QString lines[3];
    int piece = 0;
    const QChar* run = c; // the start of the characters not yet copied
    for (; c != end; ++c) {
        const char16_t u = c->unicode();
        if (u >= 32)
            continue;
        lines[piece].append(QStringView(run, c - run));
        // Other control characters, such as a tab, are dropped without breaking the line.
        if (u == u'\r' || u == u'\n') {
            // CR LF counts as one break, so "a\r\nb" gives two lines, not an empty one between
            // them.
            if (u == u'\r' && c + 1 != end && c[1].unicode() == u'\n')
                ++c;
            // The third and later breaks become blanks in add3: "a\nb\nc\nd" gives "a", "b" and "c
            // d".
            if (piece == 2)
                lines[2] += QLatin1Char(' ');
            else
                ++piece;
        }
        run = c + 1;
    }
    lines[piece].append(QStringView(run, end - run));
    return {lines[0], lines[1], lines[2].trimmed()};
}

ImportRecord ImportRecord::fromPerson(const ImportPersonRow& row)
{
    ImportRecord r;
    r.line = row.line;
    if (row[ImportField::FirstName].isEmpty())
        return r;
    const QString full = fullName(row);
    // With no company the person's full name also names the company, so each such person gets a
    // company of their own.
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
    r.salutation = row[ImportField::Title].isEmpty() ? QStringLiteral("Mr.") : row[ImportField::Title];
    return r;
}

} // namespace zephra
