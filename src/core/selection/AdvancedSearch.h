#pragma once
#include "core/selection/SearchCriteria.h"
#include "core/base/LongJob.h"
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantMap>

namespace zephra {

// What a search reports besides its rows (which stay in resultTable()).
struct SearchOutcome {
    bool cancelled = false;   // stopped by cancel(): the flags are as they were before
    bool extracted = false;   // the result became the selection
    int total = 0;            // rows in the result table
    int noEmail = 0;          // of them, rows without an e-mail address
    int noHphone = 0;         // of them, rows without a handphone
    QStringList warnings;     // messages for the user ("Unable to reset select! ...")
    QStringList dropped;      // lookup criteria whose name is no longer in its list
    // The count label's text after an extraction ("No E-mail Addresses: ..."); empty otherwise.
    QString countText() const;
};

// The advanced search: criteria in; the company/contact pairs found in a connection TEMP
// table (one per search object, replaced by each run, dropped with the object); and, when
// the criteria say so, the selection flags company.selected / contact.selected /
// contact.processed set in one transaction.
//
// Runs on the thread of its connection, in steps: progress() is emitted between steps (and
// between chunks of companies while the pairs are gathered), and cancel() takes effect at
// the next step; a cancelled or failed run rolls every flag back.
class AdvancedSearch : public LongJob {
    Q_OBJECT
public:
    // Columns of the result table, in this order.
    static const QStringList& resultColumns();
    static QString countText(int noEmail, int noHphone, int total);

    explicit AdvancedSearch(QSqlDatabase db, QObject* parent = nullptr);
    ~AdvancedSearch() override;

    // Runs a search. Throws DbError when the data store fails: the flags are then unchanged, the
    // result table is empty and the error's text says that the earlier selection stands.
    SearchOutcome run(const SearchCriteria& criteria);

    // The result table's SQL name (quoted), valid after the first run.
    QString resultTable() const;
    bool hasResult() const { return m_created; }
    QSqlDatabase db() const { return m_db; }
    // A select of the result rows for display, ordered by company name (or by the column
    // `sortColumn` of resultColumns() when it is not negative).
    QString resultSql(int sortColumn = -1, bool descending = false) const;

    // The lookup criteria naming rows that are not (or no longer) in their list, as texts
    // like: Business Type "RETAIL".
    static QStringList missingLookups(QSqlDatabase db, const SearchCriteria& criteria);
    // The record of the lookup row with that exact name; 0 when the name is empty or unknown.
    static int lookupRecord(QSqlDatabase db, const QString& table, const QString& name);

    // The condition the pairs must meet, on company a, contact b and source e, with the
    // values for its placeholders (shared with the benchmark and the command-line companion).
    struct Condition {
        QString where;
        QVariantMap binds;
        QStringList dropped;
    };
    static Condition buildCondition(QSqlDatabase db, const SearchCriteria& criteria);

private:
    void ensureTable();
    void fillResult(const Condition& condition);
    void extract(const SearchCriteria& criteria, SearchOutcome& outcome);
    void fillSelectedPairs();
    void count(SearchOutcome& outcome);
    void step(const QString& text);
    void discardResult();
    QString unfinishedText() const;

    QSqlDatabase m_db;
    QString m_table;
    bool m_created = false;
};

} // namespace zephra
