/*
 * Gives each selection test a pinned clock, a freshly initialised data directory and a small
 * register, then resets the process-wide hooks afterwards. SetUp empties the company and contact
 * tables and posts one business and one area record (both 901). It then adds three companies
 * through company() and five contacts through contact(), all unselected. ints() and
 * selectedContacts() read results back as record lists, and shot() gives a screenshot path. Tests
 * rely on contacts 1-5, on company 3 having no contacts and on contact 4 having an empty address.
 */
#pragma once
#include "core/datastore/DataHelpers.h"
#include "core/datastore/SqlQuery.h"
#include "core/startup/AppState.h"
#include "core/base/Clock.h"
#include "gui/contacts/ModalRunner.h"
#include "support/MessageRecorder.h"
#include "support/TestDataDir.h"
#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace zephra::test {

// A small register for the selection forms: three companies (one without contacts), five
// contacts with differing e-mail consent, a business type, an area and a group.
class SelectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pinning "now" makes any date-dependent output repeatable; TearDown passes an empty
        // function to release it.
        Clock::setNowForTesting([] { return QDateTime(QDate(2026, 6, 15), QTime(10, 0)); });
        dir.initialise();
        AppState::instance().dataChanged = false;
        // The deletes run after dir.initialise(), so whatever rows the data directory starts with
        // are gone and only the records below exist.
        SqlQuery("DELETE FROM company").exec();
        SqlQuery("DELETE FROM contact").exec();
        PostRecord("business", {{"record", 901}, {"name", "BIZ"}});
        PostRecord("area", {{"record", 901}, {"name", "NORTH"}});
        // Company 1 points at business 901 and company 2 at area 901, matching the two records
        // posted just above.
        company(1, "Alpha Trading", {{"busirecno", 901}});
        // A name holding a comma, double quotes and an ampersand exercises quoting wherever names
        // are written out.
        company(2, "Beta, \"Quoted\" & Co", {{"arearecno", 901}});
        company(3, "Empty Co", {});
        contact(1, 1, "Ann Lee", true, "ann@x.com");
        contact(2, 1, "Bob Tan", false, "bob@x.com");
        contact(3, 2, "Lim, \"Cathy\"", true, "cathy@x.com");
        // Dan Ong accepts e-mail but has an empty address, so he differs from the others only in
        // the address.
        contact(4, 2, "Dan Ong", true, "");
        contact(5, 2, "Zoë Ng", true, "zoe@x.com");
    }
    void TearDown() override
    {
        // AppState is a singleton and the modal handler and clock are process-wide, so each is put
        // back here or it would leak into the next test.
        gui::SetModalHandler({});
        Clock::setNowForTesting({});
        AppState::instance().listName = QStringLiteral("N/A");
        AppState::instance().channel.clear();
    }
    static void company(int rec, const QString& name, QVariantMap more)
    {
        // Inserted after the caller's map, so these three keys always win over any the caller
        // passed in `more`.
        more.insert("record", rec);
        more.insert("name", name);
        more.insert("selected", false);
        PostRecord("company", more);
    }
    static void contact(int rec, int co, const QString& name, bool email, const QString& address)
    {
        PostRecord("contact", {{"record", rec}, {"corecno", co}, {"name", name}, {"procemail", email},
                               {"email", address}, {"selected", false}, {"processed", false}});
    }
    // Returns column 0 of every result row as an int, in query order; an empty result gives an
    // empty list.
    static QList<int> ints(const QString& sql)
    {
        SqlQuery q(sql);
        q.exec();
        QList<int> out;
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    static QList<int> selectedContacts() { return ints("SELECT record FROM contact WHERE selected = TRUE ORDER BY record"); }
    static QString shot(const QString& name)
    {
        // Screenshots go into a "shots" folder beside the test executable; mkpath creates it when
        // missing and succeeds when it already exists.
        const QString d = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
        QDir().mkpath(d);
        return d + QLatin1Char('/') + name + QStringLiteral(".png");
    }
    TestDataDir dir;
    MessageRecorder boxes;
};

} // namespace zephra::test
