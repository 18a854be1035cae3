#pragma once
#include "core/datastore/DataStore.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/exports/ExportField.h"
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <ostream>

// Readable failure messages for JSON read back from the Python readers.
inline void PrintTo(const QJsonArray& a, std::ostream* os)
{
    *os << QJsonDocument(a).toJson(QJsonDocument::Compact).constData();
}

namespace zephra::test {

// Runs a Python snippet with Debian's interpreter and its modules (csv, dbfread, openpyxl,
// sqlite3); the snippet prints JSON, returned parsed.
inline QJsonDocument RunPythonJson(const QString& script, const QStringList& args = {})
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    const bool finished = p.waitForFinished(120000);
    EXPECT_TRUE(finished);
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.constData();
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// A register with awkward values: quotes, commas, line breaks, TABs, accents, a postcode
// with a leading zero and one with letters, direct phone and fax on some contacts.
//   Acme (1, not selected itself): Ann (direct phone, birthday), Bob (direct fax)
//   Café Zürich (2, selected): "Müller, Hans; Jr." (selected), Zed (not selected)
//   Idle Co (3, selected): nobody selected
inline void FillExportRegister()
{
    const QVariant yes(true), no(false);
    struct Co {
        int record;
        const char* name;
        const char* add1;
        const char* tel1;
        const char* fax;
        const char* postcode;
        bool selected;
    } companies[] = {{1, "Acme, \"Best\" Ltd", "Line 1\r\nLine 2", "03-1111", "03-1112", "05000", false},
                     {2, "Café Zürich", "Bahnhofstraße 1", "03-2222", "03-2223", "AB12", true},
                     {3, "Idle Co", "", "03-3333", "", "", true}};
    for (const Co& c : companies) {
        SqlQuery(QStringLiteral("INSERT INTO company (record, name, add1, tel1, fax, postcode, townrecno, selected) "
                                "VALUES (:r, :n, :a, :t, :f, :p, 1, :s)"))
            .bind(QStringLiteral(":r"), c.record)
            .bind(QStringLiteral(":n"), QString::fromUtf8(c.name))
            .bind(QStringLiteral(":a"), QString::fromUtf8(c.add1))
            .bind(QStringLiteral(":t"), QString::fromUtf8(c.tel1))
            .bind(QStringLiteral(":f"), QString::fromUtf8(c.fax))
            .bind(QStringLiteral(":p"), QString::fromUtf8(c.postcode))
            .bind(QStringLiteral(":s"), c.selected ? yes : no)
            .exec();
    }
    struct Cn {
        int record;
        int corecno;
        const char* name;
        const char* dphone;
        const char* dfax;
        const char* designate;
        const char* bdate;
        bool selected;
    } contacts[] = {{1, 1, "Ann \"Q\" Lee", "012-111", "", "Director", "1980-05-17", true},
                    {2, 1, "Bob", "", "03-9999", "Clerk", nullptr, true},
                    {3, 2, "Müller, Hans; Jr.", "", "", "Chef\tde cuisine", "1975-12-01", true},
                    {4, 2, "Zed", "", "", "", nullptr, false},
                    {5, 3, "Nobody", "", "", "", nullptr, false}};
    for (const Cn& c : contacts) {
        SqlQuery(QStringLiteral("INSERT INTO contact (record, corecno, name, dphone, dfax, designate, bdate, email, selected) "
                                "VALUES (:r, :c, :n, :p, :f, :d, :b, :e, :s)"))
            .bind(QStringLiteral(":r"), c.record)
            .bind(QStringLiteral(":c"), c.corecno)
            .bind(QStringLiteral(":n"), QString::fromUtf8(c.name))
            .bind(QStringLiteral(":p"), QString::fromUtf8(c.dphone))
            .bind(QStringLiteral(":f"), QString::fromUtf8(c.dfax))
            .bind(QStringLiteral(":d"), QString::fromUtf8(c.designate))
            .bind(QStringLiteral(":b"), c.bdate ? QVariant(QString::fromLatin1(c.bdate)) : QVariant())
            .bind(QStringLiteral(":e"), QStringLiteral("c%1@example.com").arg(c.record))
            .bind(QStringLiteral(":s"), c.selected ? yes : no)
            .exec();
    }
}

// `count` more selected contacts of Café Zürich, for exports long enough to stop half-way.
inline void AddSelectedContacts(int count)
{
    Transaction tx;
    SqlQuery ins(QStringLiteral("INSERT INTO contact (record, corecno, name, selected) VALUES (:r, 2, :n, :s)"));
    for (int i = 0; i < count; ++i)
        ins.bind(QStringLiteral(":r"), 100 + i)
            .bind(QStringLiteral(":n"), QStringLiteral("Many %1").arg(i))
            .bind(QStringLiteral(":s"), QVariant(true))
            .exec();
    tx.commit();
}

// The fields of `fieldexp` with these names, in this order, ticked.
inline QList<ExportField> ExportFieldsNamed(const QStringList& names)
{
    const QList<ExportField> all = ExportField::load(DataStore::current().db());
    QList<ExportField> out;
    for (const QString& n : names) {
        for (ExportField f : all) {
            if (f.name == n) {
                f.ticked = true;
                out << f;
            }
        }
    }
    EXPECT_EQ(out.size(), names.size());
    return out;
}

} // namespace zephra::test
