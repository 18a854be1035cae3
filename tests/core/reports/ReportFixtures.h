/*
 * Builds the in-memory rows and parameters that the report tests hand to the report engine, plus a
 * guard that fixes the locale. FixtureRow turns a list of key/value pairs into one QVariantMap
 * row. ListRows repeats a full company block once per contact and numbers the records upward from
 * a starting value. FixtureParams supplies a title with a fixed company name, print date and
 * occasions lookup. PaperLocaleC sets LC_ALL to C for as long as it lives and puts the earlier
 * value back when destroyed, so it must outlive any rendering that depends on the paper.
 */
#pragma once
// Small data sets for the report layouts, as the report queries return them.
#include "core/reports/ReportContext.h"
#include "support/TestDataDir.h"
#include <QSqlQuery>
#include <QDate>
#include <QList>
#include <QVariantMap>

namespace zephra::test {

// Puts the process environment's locale to "C" (A4 paper) while it lives: the lists follow the
// locale's paper.
class PaperLocaleC {
public:
    // Saves LC_ALL before overwriting it; qgetenv returns a default-constructed, null array when
    // the variable is unset, and the destructor relies on that to tell unset from set-but-empty.
    PaperLocaleC() : m_keep(qgetenv("LC_ALL")) { qputenv("LC_ALL", "C"); }
    ~PaperLocaleC()
    {
        // Null means LC_ALL was absent before, so it is removed rather than set to an empty
        // string.
        if (m_keep.isNull())
            qunsetenv("LC_ALL");
        else
            qputenv("LC_ALL", m_keep);
    }
    // Copying is deleted so that two guards cannot both restore the same saved value.
    PaperLocaleC(const PaperLocaleC&) = delete;
    PaperLocaleC& operator=(const PaperLocaleC&) = delete;

private:
    QByteArray m_keep;
};

// A key given twice keeps its later value, since QVariantMap::insert overwrites.
inline QVariantMap FixtureRow(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap row;
    for (const auto& [k, v] : values)
        row.insert(QString::fromUtf8(k), v);
    return row;
}

inline reports::ReportParams FixtureParams(const QString& title)
{
    reports::ReportParams p;
    p.title = title;
    p.companyName = QStringLiteral("Harbor Trading Sdn Bhd");
    p.printDate = QDate(2025, 9, 4);
    // Only contact value 11 has occasions; any other contact, including one that toInt turns into
    // 0, gets an empty list. ListRows started at record 11 therefore gives its first contact three
    // occasions.
    p.occasions = [](const QVariant& contact) {
        if (contact.toInt() == 11)
            return QStringList{QStringLiteral("Birthday"), QStringLiteral("Hari Raya"), QStringLiteral("Christmas")};
        return QStringList{};
    };
    return p;
}

// One company of the contact list query with its contacts.
inline QList<QVariantMap> ListRows(const QString& company, int firstRecord, const QStringList& contacts)
{
    QList<QVariantMap> rows;
    // Each contact takes the next record number: firstRecord 20 with two contacts gives records 20
    // and 21.
    int record = firstRecord;
    for (const QString& c : contacts) {
        // The company columns are the same on every row of the call. The short name and the e-mail
        // come from the first space-separated word of the contact name, lowercased for the e-mail.
        // Sex is "M" for odd records and empty for even ones, so record 20 is empty and 21 is M.
        rows << FixtureRow({{"coname", company},
                            {"coadd1", QStringLiteral("12 Jalan Ampang")},
                            {"coadd2", QStringLiteral("Level 3")},
                            {"coadd3", QString()},
                            {"cotel1", QStringLiteral("03-2161 1000")},
                            {"cotel2", QStringLiteral("03-2161 1001")},
                            {"cofax", QStringLiteral("03-2161 1002")},
                            {"coemail", QStringLiteral("info@example.com")},
                            {"coremarks", QStringLiteral("Regular customer")},
                            {"cowebsite", QStringLiteral("www.example.com")},
                            {"cocontact", QStringLiteral("Mr Tan")},
                            {"copostcode", QStringLiteral("50450")},
                            {"cotown", QStringLiteral("KUALA LUMPUR")},
                            {"businame", QStringLiteral("Retail")},
                            {"areaname", QStringLiteral("Central")},
                            {"cnname", c},
                            {"cnsalute", QStringLiteral("Mr")},
                            {"cnshtname", c.section(QLatin1Char(' '), 0, 0)},
                            {"cndesignat", QStringLiteral("Manager")},
                            {"cnhphone", QStringLiteral("012-345 6789")},
                            {"cnemail", c.section(QLatin1Char(' '), 0, 0).toLower() + QStringLiteral("@example.com")},
                            {"cnremarks", QString()},
                            {"cnbdate", QStringLiteral("1980-05-17")},
                            {"sex", record % 2 ? QStringLiteral("M") : QString()},
                            {"cnrecord", record},
                            {"cndphone", QStringLiteral("03-2161 2000")},
                            {"cndfax", QString()},
                            {"cnsource", QStringLiteral("Exhibition")}});
        ++record;
    }
    return rows;
}

} // namespace zephra::test
