/*
 * Holds imported records in a temporary table on one connection until the merge reads them. add
 * buffers each record's values, cut to the register field widths, and writes them 64 rows at a
 * time in a multi-row INSERT, reusing one prepared statement for full batches. flush writes
 * whatever remains. Each row gets a running seq from 0, which the merge orders by, and a corecno
 * column that the merge fills.
 */
#include "core/exchange/ImportStaging.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include <QSqlQuery>
#include <atomic>

namespace zephra {
namespace {

constexpr int kStageBatch = 64;

// table and field name the register column whose width sizes this staging column.
struct StageColumn {
    const char* name;
    const char* table; // the register field whose size the value is cut to
    const char* field;
};

// The order must match the values array in add, since values are bound by position.
const StageColumn kStageColumns[] = {
    {"coname", "company", "name"},      {"add1", "company", "add1"},         {"add2", "company", "add2"},
    {"add3", "company", "add3"},        {"tel1", "company", "tel1"},         {"fax", "company", "fax"},
    {"coemail", "company", "email"},    {"cocontact", "company", "contact"}, {"postcode", "company", "postcode"},
    {"conname", "contact", "name"},     {"shortname", "contact", "shortname"}, {"designate", "contact", "designate"},
    {"hphone", "contact", "hphone"},    {"email", "contact", "email"},       {"salut", "contact", "salutation"}};
constexpr int kStageTextColumns = int(sizeof(kStageColumns) / sizeof(kStageColumns[0]));

int stageWidth(int column)
{
    // Looked up once per process; 50 is used when the schema lacks the field.
    static const std::vector<int> widths = [] {
        std::vector<int> w;
        for (const StageColumn& c : kStageColumns) {
            const TableDef* t = SchemaDefinition::table(QLatin1String(c.table));
            const FieldDef* f = t ? t->field(QLatin1String(c.field)) : nullptr;
            w.push_back(f ? f->width : 50);
        }
        return w;
    }();
    return widths[size_t(column)];
}

// Each tuple has two placeholders for seq and line plus one per text column, 17 in all, repeated
// once per row; e.g. 2 rows give two tuples separated by a comma.
QString stageValues(int rows)
{
    QString one = QStringLiteral("(?, ?");
    for (int i = 0; i < kStageTextColumns; ++i)
        one += QStringLiteral(", ?");
    one += QLatin1Char(')');
    QStringList all;
    for (int r = 0; r < rows; ++r)
        all << one;
    return all.join(QStringLiteral(", "));
}

} // namespace

QStringList ImportStaging::columnNames()
{
    QStringList names{QStringLiteral("seq"), QStringLiteral("line")};
    for (const StageColumn& c : kStageColumns)
        names << QString::fromLatin1(c.name);
    return names;
}

ImportStaging::ImportStaging(QSqlDatabase db) : m_db(db)
{
    static std::atomic<int> serial{0};
    // The process-wide serial keeps the tables of concurrent runs apart; the drop clears a
    // leftover of the same name on this connection.
    m_table = QStringLiteral("impstage%1").arg(++serial);
    const Dialect& d = DataStore::dialectFor(m_db);
    QStringList cols{QStringLiteral("seq INTEGER PRIMARY KEY"), QStringLiteral("line INTEGER")};
    for (int i = 0; i < kStageTextColumns; ++i)
        cols << QStringLiteral("%1 VARCHAR(%2)").arg(QLatin1String(kStageColumns[i].name)).arg(stageWidth(i));
    // Not listed in columnNames, so inserts leave it null.
    cols << QStringLiteral("corecno INTEGER"); // filled by the merge
    SqlQuery(m_db, QStringLiteral("DROP TABLE IF EXISTS ") + d.quote(m_table)).exec();
    SqlQuery(m_db, d.createTempTableSql(m_table, cols.join(QStringLiteral(", ")))).exec();
}

ImportStaging::~ImportStaging()
{
    // The prepared insert is released before its table is dropped.
    m_batchInsert.reset();
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + DataStore::dialectFor(m_db).quote(m_table));
}

void ImportStaging::add(const ImportRecord& r)
{
    const QString* values[kStageTextColumns] = {&r.coName,    &r.add1,  &r.add2,      &r.add3,      &r.tel1,
                                                &r.fax,       &r.coEmail, &r.coContact, &r.postcode, &r.name,
                                                &r.shortName, &r.designate, &r.hphone, &r.email,    &r.salutation};
    // seq comes from m_count, so it keeps rising across batches.
    m_buffer << QVariant(m_count) << QVariant(r.line);
    for (int i = 0; i < kStageTextColumns; ++i)
        m_buffer << QVariant(values[i]->left(stageWidth(i)));
    ++m_count;
    if (++m_buffered == kStageBatch)
        writeBatch(kStageBatch);
}

void ImportStaging::flush()
{
    if (m_buffered > 0)
        writeBatch(m_buffered);
}

void ImportStaging::writeBatch(int rows)
{
    const QString sql = QStringLiteral("INSERT INTO ") + DataStore::dialectFor(m_db).quote(m_table) +
                        QStringLiteral(" (") + columnNames().join(QStringLiteral(", ")) + QStringLiteral(") VALUES ") +
                        stageValues(rows);
    std::unique_ptr<SqlQuery> single;
    SqlQuery* q = nullptr;
    // Only full batches share the prepared statement, since the SQL text depends on the row count.
    if (rows == kStageBatch) {
        if (!m_batchInsert)
            m_batchInsert = std::make_unique<SqlQuery>(m_db, sql);
        q = m_batchInsert.get();
    } else {
        single = std::make_unique<SqlQuery>(m_db, sql);
        q = single.get();
    }
    // Binding is positional: the buffer holds 17 values per row, in columnNames order.
    for (int i = 0; i < m_buffer.size(); ++i)
        q->raw().bindValue(i, m_buffer.at(i));
    q->exec();
    m_buffer.clear();
    m_buffered = 0;
}

} // namespace zephra
