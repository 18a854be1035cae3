#pragma once
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

namespace zephra {
class SqlQuery;
}

namespace zephra {

// The rows of `spamchek` as the results window shows them, and what the window does to them:
// the "?" marking after a change, the deletion of a contact and the merge of the contacts of
// one group. Works on the process-wide data store.
class DuplicateResults {
public:
    struct Row {
        int spamRecord = 0;
        int conrecno = 0;
        bool contactExists = false;
        QString contact;   // conname
        QString hphone;
        QString email;
        QString company;   // coname
        QString email1;
        QString email2;
        QString reason;
        QString dupkey;
        // The group the row belongs to: the reason without its "?" and the shared key.
        QString groupKey() const;
        QString groupTitle() const;
    };

    // Every row, ordered by group and contact name (the order of DuplicateResultPages), in one
    // list: for a few rows.
    static QList<Row> rows();
    // Every row in that order, given to `visit` as it is read from `db`: the memory used does
    // not grow with the rows. Throws DbError.
    static void forEachRow(const QSqlDatabase& db, const std::function<void(const Row&)>& visit);
    // The same as lines of a listing: reason, key, contact, company, handphone and e-mail joined
    // by tabs, tabs and line breaks within a field made blanks (listedLine()). Throws DbError.
    static void forEachListedLine(const QSqlDatabase& db, const std::function<void(const QString&)>& visit);
    static QString listedLine(const Row& r);
    // The rows of the contacts, in the order of spamchek.
    static QList<Row> rowsOfContacts(const QList<int>& conrecnos);
    static bool hasRows();

    // The columns of a row ("c" is spamchek, "b" its contact, "a" the contact's company), the
    // joins that bring "b" and "a" to "c", and the row read from those columns of a query,
    // starting at `column`.
    static QString rowColumnsSql();
    static QString rowJoinsSql();
    static Row rowOf(const SqlQuery& q, int column);

    // After the contact was changed and saved: its rows take the contact's current local part
    // and domain, and the reason gets a leading "?" (once).
    static void markChanged(int conrecno);
    // Deletes the contact and its rows (the caller has checked it is not in use).
    static void removeContact(int conrecno);

    // What merging `others` into `keep` moves, counted before the merge.
    struct MergePlan {
        int keep = 0;
        QList<int> others;
        QString keepName;
        QStringList otherNames;
        QStringList filledFields;   // empty fields of `keep` that the others fill
        int meetings = 0;
        int occasions = 0;          // special occasions that move (those `keep` has not)
        int memberships = 0;        // group memberships that move (groups `keep` is not in)
        // The import source `keep` loses: set when it came from an import and takes in a
        // contact that did not come from that same import.
        QString droppedImportSource;
        // The confirmation text naming what moves.
        QString confirmationText() const;
    };
    // Throws DbError when a contact does not exist or `others` is empty or holds `keep`.
    static MergePlan planMerge(int keep, const QList<int>& others);
    // Fills the empty fields of `keep` from the others (first one with a value wins; where a
    // contact came from is never taken: import source and source entry stay its own), moves
    // their meetings, special occasions and group memberships to `keep` without duplicates,
    // deletes the others and their result rows and marks the kept contact's rows with "?".
    // One transaction; throws DbError and then changes nothing.
    static MergePlan merge(int keep, const QList<int>& others);
    // True when the rows belong to one group that may be merged (a duplicate reason with a key).
    static bool sameMergeGroup(const QList<Row>& rows);
};

} // namespace zephra
