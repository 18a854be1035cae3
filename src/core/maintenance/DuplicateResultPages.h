#pragma once
#include "core/maintenance/DuplicateResults.h"
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace zephra {

class Dialect;

// The rows of `spamchek` in the order of the results window, read a page at a time: the
// groups in the order of the reasons (hphone, email, domain, included; any other reason
// first), then by their shared key; the contacts of a group by name, then by row. Each group
// is one line of its own (its header) before its rows.
//
// The order is taken once, when the object is made, into TEMP tables of the connection (the
// engine sorts, in its own bounded memory); each page is then an index range of those tables
// joined to the current rows. So a million results are opened, paged and streamed in the same
// small memory as ten. A row removed since the order was taken is left out of its page.
class DuplicateResultPages {
public:
    struct Line {
        int index = -1;          // the line's place in the whole list, from 0
        bool header = false;
        // A header: the group's title ("Duplicate hphone: 0123456789") and its number of rows.
        QString title;
        int groupRows = 0;
        // A row.
        DuplicateResults::Row row;
    };

    // Takes the order on the process-wide data store / on `db`. Throws DbError.
    DuplicateResultPages();
    explicit DuplicateResultPages(QSqlDatabase db);
    ~DuplicateResultPages();
    DuplicateResultPages(const DuplicateResultPages&) = delete;
    DuplicateResultPages& operator=(const DuplicateResultPages&) = delete;

    // Lines in all: headers and rows.
    int lineCount() const { return m_groups + m_rows; }
    int rowCount() const { return m_rows; }
    int groupCount() const { return m_groups; }
    // The lines first .. first + count - 1 that are still there, in order. Throws DbError.
    QList<Line> lines(int first, int count) const;
    // The line of the contact's first row; -1 when it has none.
    int lineOfContact(int conrecno) const;

    // The statement that reads every row in that order (SELECT DuplicateResults::rowColumnsSql()
    // and the sort keys), with its values bound: for reading the rows once, straight through.
    static QString orderedRowsSql(const Dialect& d, const QString& columns);
    static void bindOrder(SqlQuery& q);

private:
    QSqlDatabase m_db;
    QString m_order;  // TEMP table: pos (from 1), spamrecord, conrecno, reason, dupkey (the rows)
    QString m_heads;  // TEMP table: line, firstpos, nrows, reason, dupkey (the headers)
    int m_rows = 0;
    int m_groups = 0;
};

} // namespace zephra
