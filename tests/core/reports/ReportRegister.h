#pragma once
// A small register for the report options: three companies, four contacts, six meetings.
#include "core/datastore/SqlQuery.h"
#include <QDate>
#include <QVariant>

namespace zephra::test {

// Three companies (Beta Works has no town), four contacts and six meetings around March 2024:
//   Ali Hassan   (Alpha)  born 29/02/1980, recurring since 15/03/2020, selected
//   Betty Lim    (Alpha)  born 10/06/1975, recurring without a first-contact date
//   Chong Wei    (Beta)   born 31/12/1990, recurring since 05/01/2019, selected
//   Devi Nair    (Gamma)  no birth date, not recurring
// Meetings: Ali 01/03 Telephone provision 10.50, 31/03 Visit provision 1,000.00, 01/04 Telephone;
//           Betty 10/03 Telephone; Chong 29/02 E-mail receipt 50.00, 15/03 E-mail receipt 75.25.
inline void FillReportRegister()
{
    auto company = [](int record, const char* name, int town) {
        SqlQuery q(QStringLiteral("INSERT INTO company (record, name, add1, tel1, townrecno, selected) "
                                  "VALUES (:r, :n, :a, :t, :town, :sel)"));
        q.bind(":r", record).bind(":n", QString::fromUtf8(name)).bind(":a", QStringLiteral("1 Jalan Satu"));
        q.bind(":t", QStringLiteral("03-%1").arg(record)).bind(":town", town ? QVariant(town) : QVariant());
        q.bind(":sel", false).exec();
    };
    auto contact = [](int record, int co, const char* name, QDate birth, bool recur, QDate first, bool selected) {
        const QVariant noDate(QMetaType(QMetaType::QDate));
        SqlQuery q(QStringLiteral("INSERT INTO contact (record, corecno, name, salutation, bdate, recurcontact, "
                                  "firstcontact, selected, hphone) VALUES (:r, :co, :n, 'Mr', :b, :rc, :f, :sel, :hp)"));
        q.bind(":r", record).bind(":co", co).bind(":n", QString::fromUtf8(name));
        q.bind(":b", birth.isValid() ? QVariant(birth) : noDate);
        q.bind(":rc", recur).bind(":f", first.isValid() ? QVariant(first) : noDate);
        q.bind(":sel", selected).bind(":hp", QStringLiteral("012-%1").arg(record)).exec();
    };
    auto meeting = [](QDate d, int contact, const char* type, int referType, int count, double value, const char* place) {
        SqlQuery q(QStringLiteral("INSERT INTO visit (date, conrecno, commtype, refertype, refercount, refervalue, place) "
                                  "VALUES (:d, :c, :t, :rt, :rc, :rv, :p)"));
        q.bind(":d", d).bind(":c", contact).bind(":t", QString::fromUtf8(type)).bind(":rt", referType);
        q.bind(":rc", count).bind(":rv", value).bind(":p", QString::fromUtf8(place)).exec();
    };
    SqlQuery(QStringLiteral("INSERT INTO town (record, name) VALUES (901, 'KUALA LUMPUR')")).exec();
    SqlQuery(QStringLiteral("UPDATE prefer SET coname = 'Harbor Trading Sdn Bhd'")).exec();
    company(9001, "Alpha Trading", 901);
    company(9002, "Beta Works", 0);
    company(9003, "Gamma Supplies", 901);
    contact(9101, 9001, "Ali Hassan", QDate(1980, 2, 29), true, QDate(2020, 3, 15), true);
    contact(9102, 9001, "Betty Lim", QDate(1975, 6, 10), true, QDate(), false);
    contact(9103, 9002, "Chong Wei", QDate(1990, 12, 31), true, QDate(2019, 1, 5), true);
    contact(9104, 9003, "Devi Nair", QDate(), false, QDate(), false);
    meeting(QDate(2024, 3, 1), 9101, "Telephone", 2, 1, 10.5, "Office");
    meeting(QDate(2024, 3, 31), 9101, "Visit", 2, 2, 1000, "Cafe");
    meeting(QDate(2024, 4, 1), 9101, "Telephone", 0, 0, 0, "Office");
    meeting(QDate(2024, 2, 29), 9103, "E-mail", 1, 1, 50, "Hotel");
    meeting(QDate(2024, 3, 15), 9103, "E-mail", 1, 3, 75.25, "Hotel");
    meeting(QDate(2024, 3, 10), 9102, "Telephone", 0, 0, 0, "Office");
}

} // namespace zephra::test
