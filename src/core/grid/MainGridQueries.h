#pragma once
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace zephra {

class SqlQuery;

// The main window's register is the company x contact join ordered by contact name. It is
// read as three runs, one after another, each walked in the order of an index so that any
// page is one short statement:
//   Alone    companies without contacts (no contact name), by company record;
//   Unnamed  contacts without a name, by contact record;
//   Named    the other contacts, by name and record (index contact (name, record, corecno)).
// A key is the sort value of a row within its run: the record (Alone, Unnamed), or the name
// and record (Named).
struct GridKey {
    QString name;
    int record = 0;
};

class MainGridQueries {
public:
    enum Run { Alone = 0, Unnamed = 1, Named = 2 };
    static constexpr int kRuns = 3;

    // The row's fields: every maincol field plus corecno, conrecno and cRecord.
    static QStringList fields();
    // The select list of whole rows: every field's expression AS the field.
    static QString columnList();
    // The expression behind a field ("a.name" for coname); empty for an unknown field.
    static QString expression(const QString& field);

    // SELECT of whole rows of a run: rows after the key (from it when fromKey; none: from the
    // start), in the run's order or the reverse, `limit` rows after skipping `offset`. Bind with bindKey().
    static QString selectRows(Run run, bool hasAfter, bool reverse, const QVector<int>& hiddenCompanies,
                              bool fromKey = false);
    // SELECT of only the key of the row `offset` rows after `after` (LIMIT 1 OFFSET :offset).
    static QString selectKeyAt(Run run, bool hasAfter, const QVector<int>& hiddenCompanies);
    // SELECT count(*) of rows of the run at or before a key (:kname, :krec), and after a
    // lower key (:lname, :lrec) when hasLower: the key's position + 1 after the lower key.
    // inIndex: the contact runs counted in their index alone (binds :cmin and :cmax, the
    // lowest and highest company record), exact while no contact refers to a missing company.
    static QString countUpTo(Run run, bool hasLower, const QVector<int>& hiddenCompanies, bool inIndex = false);
    // " ORDER BY" of a run, and its key columns (record, then name for Named).
    static QString orderBy(Run run, bool reverse);
    static QString keyColumns(Run run);
    // The first row of a run whose field starts with :prefix (case-insensitive), its key in
    // the first columns: a search through the indexes where the field has one (the contact
    // name, the company name: one statement per spelling of the first letters' case), else
    // one pass over the table the field belongs to. Empty rows: no statement can hold a match.
    // Binds :plen and :prefix, and :low and :high when the statement reads a range.
    // A walk reads the first kSearchWalkRows rows of the run in grid order and selects those
    // that match: the first of them is the run's first match, and the run's other statements
    // are then not needed. A field without an index is mostly typed a few characters at a time
    // that most rows match (the area code of a phone number, the first letters of an e-mail
    // address), so the walk usually settles the search before the pass over the table.
    static constexpr int kSearchWalkRows = 2000;
    struct Search {
        QString sql;
        QString low;
        QString high;
        bool walk = false;
    };
    static QVector<Search> searchStatements(Run run, const QString& field, const QString& prefix,
                                            const QVector<int>& hiddenCompanies);
    // The key columns of a run's SELECT (record, then name for Named).
    static GridKey keyOfQuery(Run run, const SqlQuery& q);
    // Byte order of the engine's default collation, for keys of one run.
    static bool less(Run run, const GridKey& a, const GridKey& b);
    // The look-up table a field's value is read from ("town": alias e, table town, key
    // a.townrecno); false for a field of the company or the contact itself.
    struct Lookup {
        QString alias;
        QString table;
        QString key;
    };
    static bool lookupOf(const QString& field, Lookup& out);
    // The company x contact join with only the look-ups the fields need; with contactsOnly,
    // the contacts in name order crossed with the companies: the caller's condition must
    // then join them ("a.record = b.corecno").
    static QString groupFrom(const QStringList& fields, bool contactsOnly = false);
    // For a name field searched by its index: every spelling of the case of the prefix's first
    // letters (as many as keep the spellings few); empty for any other field.
    static QStringList nameSpellings(const QString& field, const QString& prefix);
    // The end of the range of names that start with `spelling` (above every name that does).
    static QString spellingEnd(const QString& spelling);
    // " AND " + a condition that `expr` starts with the typed prefix whatever the case of its
    // letters; binds :plen and :prefix (bindPrefix).
    static QString prefixMatch(const QString& expr);
    static void bindPrefix(SqlQuery& q, const QString& prefix);
    static QVector<QPair<QString, QVariant>> prefixBinds(const QString& prefix);
    // Whether the grid-order index is there (a data directory not yet upgraded lacks it);
    // checked at each reload.
    static void setOrderIndexPresent(bool present);
    // inOrder: the contact runs read through the grid-order index (pages, counts, the walk).
    static QString runFrom(Run run, bool lookups, bool inOrder = false);
    static QString runFilter(Run run, const QVector<int>& hiddenCompanies);
    // Record numbers as the list of an IN (...) term ("3,17,42").
    static QString recordList(const QVector<int>& records);

    static void bindKey(SqlQuery& q, Run run, const GridKey& key, const QString& prefix = QStringLiteral(":k"));
    // The values of a condition on a group field: ":low" alone, or ":low" and ":high"
    // (an invalid value is not bound).
    static void bindGroupValues(SqlQuery& q, const QVariant& low, const QVariant& high);
    // The key of a row read with the fields() columns (values in fields() order).
    static GridKey keyOfRow(Run run, const QVector<QVariant>& row);
};

} // namespace zephra
