#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVariantHash>
#include <functional>

namespace zephra {

class SqlQuery;

// A read-only list over a large table in (name, record) order that holds only a window of
// rows: a page around a starting name, more pages at either end as the view reaches them.
// Every read is an index range with a limit, so opening and scrolling cost the same at any
// size of the register.
class KeysetListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Source {
        // "SELECT <record>, <name>, <more columns> FROM ..." without WHERE or ORDER BY: the
        // first column is the record number, the second the name the list is ordered on.
        QString select;
        QString nameColumn;   // e.g. "a.name"
        QString recordColumn; // e.g. "a.record"
        QStringList headers;  // one per shown column: the name and the columns after it
        // The name may be NULL (a meeting without a date): such rows come first, in record
        // order, before every named row.
        bool nullsFirst = false;
        // The text shown for a column's value; the value as text when unset.
        std::function<QString(int column, const QVariant& value)> display;
        // Values for named placeholders of `select` (e.g. the record the rows are matched
        // against), bound on every read.
        QVariantHash bindings;
    };

    explicit KeysetListModel(Source source, QObject* parent = nullptr);
    void setPageRows(int rows) { m_pageRows = rows > 0 ? rows : 1; }
    int pageRows() const { return m_pageRows; }
    // Changes a value bound into `select`; the rows held stay until the window is reloaded.
    void setBinding(const QString& placeholder, const QVariant& value) { m_source.bindings.insert(placeholder, value); }

    // Reloads the window from the beginning of the list.
    void startAtBeginning();
    // Reloads the window on the first row whose name is not before `name` (a page of earlier
    // rows before it); returns that row, -1 when every name is before `name`.
    int startAt(const QString& name);
    // Reloads the window on the row (key, record), or the first row after it when it is gone,
    // with a page of earlier rows before it; returns that row, -1 when no row follows.
    int startAtKey(const QVariant& key, int record);
    // Reloads the window on the last page of the list.
    void startAtEnd();

    // More rows before the first one held; returns how many were added at the top.
    int fetchEarlier();
    bool atBeginning() const { return m_atBeginning; }
    bool atEnd() const { return m_atEnd; }

    int recordAt(int row) const;
    QString nameAt(int row) const;
    QVariant keyAt(int row) const;
    int rowOfRecord(int record) const;
    QList<int> records() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Row {
        int record = 0;
        QVariant key;      // the name as read, NULL kept
        QStringList texts; // the name, then the further columns, as shown
    };
    enum class Direction { From, After, Before, Last };
    // At most `limit` rows in list order; `more` tells whether the list goes on beyond them.
    QList<Row> read(Direction direction, const QVariant& key, int record, int limit, bool& more) const;
    QList<Row> readNamed(Direction direction, const QString& name, int record, int limit, bool& more) const;
    // Rows without a name, in record order, after (or, `ascending` false, before) `record`.
    QList<Row> readUnnamed(bool ascending, int record, int limit, bool& more) const;
    // Reloads the window on the first row read in `direction` from (key, record).
    int startOn(Direction direction, const QVariant& key, int record);
    // Binds the source's own values, runs `q` and reads its rows.
    QList<Row> rowsOf(SqlQuery& q, int limit, bool& more) const;

    Source m_source;
    QList<Row> m_rows;
    int m_pageRows = 200;
    bool m_atBeginning = true;
    bool m_atEnd = true;
};

} // namespace zephra
