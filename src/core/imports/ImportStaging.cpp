/*
 * Stages the rows of an import in a TEMP table that each object creates under its own name. Each
 * row holds seq (its position), line (its source line) and fifteen text values already made to fit
 * their register fields. When the connection gives an SQLite handle, the constructor prepares one
 * single-row insert that add() binds and steps for each row. Otherwise add() buffers values and
 * writeBatch() inserts 64 rows at a time, so flush() must run before the table is read or the last
 * partial batch is missing. The destructor drops the table.
 */
#include "core/imports/ImportStaging.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/DbError.h"
#include <QSqlDriver>
#include <QSqlQuery>
#include <atomic>
#include <sqlite3.h>

namespace zephra {
namespace {

// Rows per multi-row insert on the buffered path; 64 rows of 17 values bind 1088 parameters in one
// statement.
constexpr int kStageBatch = 64;

// One text column of the staging table, with the register table and field whose width it is cut
// to.
struct StageColumn {
    const char* name;
    const char* table; // the register field whose size the value is cut to
    const char* field;
    const char* caption; // what the summary calls it; one caption for the fields one value fills
};

const StageColumn kStageColumns[] = {
    {"coname", "company", "name", "Company"},           {"add1", "company", "add1", "Street"},
    {"add2", "company", "add2", "Street"},              {"add3", "company", "add3", "Street"},
    {"tel1", "company", "tel1", "Business phone"},      {"fax", "company", "fax", "Business fax"},
    {"coemail", "company", "email", "E-mail"},          {"cocontact", "company", "contact", "Name"},
    {"postcode", "company", "postcode", "Postcode"},    {"conname", "contact", "name", "Name"},
    {"shortname", "contact", "shortname", "Short name"}, {"designate", "contact", "designate", "Job title"},
    {"hphone", "contact", "hphone", "Handphone"},       {"email", "contact", "email", "E-mail"},
    {"salut", "contact", "salutation", "Title"}};
// Positions, counted from 0, of coemail and email in kStageColumns; these two go through fitEmail
// instead of fitText.
constexpr int kStageEmailColumns[] = {6, 13};
constexpr int kStageTextColumns = int(sizeof(kStageColumns) / sizeof(kStageColumns[0]));

// Widths are read from the schema once, on the first call, and cached for every later call; a
// table or field the schema lacks gives 50.
int stageWidth(int column)
{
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

// Each row group has two placeholders for seq and line plus one per text column, 17 in all; 64
// rows give 64 such groups joined by ", ". corecno, newcompany and newcontact get no placeholder
// and stay NULL until the merge fills them.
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

bool stageIsEmail(int column)
{
    return column == kStageEmailColumns[0] || column == kStageEmailColumns[1];
}

} // namespace

// The SQLite path: one prepared single-row statement, values bound straight from the text
// they are in, no copies.
struct ImportStagingDirect {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    QString sql;

    ~ImportStagingDirect()
    {
        if (stmt)
            sqlite3_finalize(stmt);
    }
    // Throws DbError with the engine's message and the statement text for any result other than
    // SQLITE_OK or SQLITE_DONE; a step that stored its row gives SQLITE_DONE.
    void check(int rc)
    {
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(db)), sql);
    }
};

QStringList ImportStaging::columnNames()
{
    QStringList names{QStringLiteral("seq"), QStringLiteral("line")};
    for (const StageColumn& c : kStageColumns)
        names << QString::fromLatin1(c.name);
    return names;
}

ImportStaging::ImportStaging(QSqlDatabase db) : m_db(db)
{
    // Shared by every object and atomic, so each staging object gets a different table name:
    // impstage1, impstage2 and so on.
    static std::atomic<int> serial{0};
    m_table = QStringLiteral("impstage%1").arg(++serial);
    const Dialect& d = DataStore::dialectFor(m_db);
    QStringList cols{QStringLiteral("seq INTEGER PRIMARY KEY"), QStringLiteral("line INTEGER")};
    for (int i = 0; i < kStageTextColumns; ++i)
        cols << QLatin1String(kStageColumns[i].name) + QStringLiteral(" TEXT"); // values come cut already
    // Filled by the merge: the row's company, and whether the row adds its company or contact.
    cols << QStringLiteral("corecno INTEGER") << QStringLiteral("newcompany INTEGER")
         << QStringLiteral("newcontact INTEGER");
    // Clears a table of the same name left on this connection before creating it.
    SqlQuery(m_db, QStringLiteral("DROP TABLE IF EXISTS ") + d.quote(m_table)).exec();
    SqlQuery(m_db, d.createTempTableSql(m_table, cols.join(QStringLiteral(", ")))).exec();

    if (sqlite3* engine = Dialect::sqliteHandle(m_db)) {
        auto direct = std::make_unique<ImportStagingDirect>();
        direct->db = engine;
        direct->sql = QStringLiteral("INSERT INTO ") + d.quote(m_table) + QStringLiteral(" (") +
                      columnNames().join(QStringLiteral(", ")) + QStringLiteral(") VALUES ") + stageValues(1);
        const QByteArray text = direct->sql.toUtf8();
        // A failed prepare throws here, so m_direct is only ever set holding a prepared statement.
        direct->check(sqlite3_prepare_v2(direct->db, text.constData(), int(text.size()), &direct->stmt, nullptr));
        m_direct = std::move(direct);
    }
}

ImportStaging::~ImportStaging()
{
    // Both prepared statements are released before the drop, so none still refers to the table
    // when it goes.
    m_batchInsert.reset();
    m_direct.reset();
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + DataStore::dialectFor(m_db).quote(m_table));
}

void ImportStaging::add(const ImportRecord& r)
{
    const QString* read[kStageTextColumns] = {&r.coName,    &r.add1,  &r.add2,      &r.add3,      &r.tel1,
                                              &r.fax,       &r.coEmail, &r.coContact, &r.postcode, &r.name,
                                              &r.shortName, &r.designate, &r.hphone, &r.email,    &r.salutation};
    // Each value as the register will hold it: one line, cut to its field (an e-mail address
    // that would be cut is left out); what was cut or left out is counted for the summary.
    QString values[kStageTextColumns];
    for (int i = 0; i < kStageTextColumns; ++i) {
        const QString& v = *read[i];
        // An empty value is stored as it is, so a null text stays null and binds NULL on either
        // path.
        if (v.isEmpty()) {
            values[i] = v; // keeps a null text null
            continue;
        }
        values[i] = ImportFit::oneLine(v);
        // Only a value longer than its field is fitted; the caption and "line N" go with what
        // ImportFit records for the summary.
        if (values[i].size() > stageWidth(i)) {
            const QString caption = QLatin1String(kStageColumns[i].caption);
            const QString where = QStringLiteral("line ") + QString::number(r.line);
            values[i] = stageIsEmail(i) ? m_fit.fitEmail(values[i], stageWidth(i), caption, where)
                                        : m_fit.fitText(values[i], stageWidth(i), caption, where);
        }
    }
    if (m_direct) {
        sqlite3_stmt* st = m_direct->stmt;
        // Parameter 1 is seq and 2 is line, so text column i binds at i + 3.
        sqlite3_bind_int64(st, 1, m_count);
        sqlite3_bind_int64(st, 2, r.line);
        for (int i = 0; i < kStageTextColumns; ++i) {
            const QString& v = values[i];
            if (v.isNull())
                continue; // stays NULL, as the driver binds a null text
            // With SQLITE_STATIC the text is not copied, which holds because values lives until
            // the step below; the length is in bytes, two per UTF-16 unit.
            sqlite3_bind_text16(st, i + 3, v.utf16(), int(v.size() * 2), SQLITE_STATIC);
        }
        const int rc = sqlite3_step(st);
        // Reset and clear come before the result is checked, so a throw still leaves the statement
        // reusable with no stale bindings; clearing is also what makes a skipped null text come
        // out NULL on the next row.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        m_direct->check(rc);
        // m_count moves only after a successful step, so a failed row leaves its seq to the next
        // one.
        ++m_count;
        return;
    }
    // seq is the count before this row; the buffer holds 17 values per row in column order.
    m_buffer << QVariant(m_count) << QVariant(r.line);
    for (const QString& v : values)
        m_buffer << QVariant(v);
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
    // Full batches reuse one statement prepared on first use; the shorter last batch from flush()
    // gets a one-time statement sized to it.
    if (rows == kStageBatch) {
        if (!m_batchInsert)
            m_batchInsert = std::make_unique<SqlQuery>(m_db, sql);
        q = m_batchInsert.get();
    } else {
        single = std::make_unique<SqlQuery>(m_db, sql);
        q = single.get();
    }
    // Binding is positional in buffer order: column c of buffered row r goes to position r * 17 +
    // c.
    for (int i = 0; i < m_buffer.size(); ++i)
        q->raw().bindValue(i, m_buffer.at(i));
    q->exec();
    m_buffer.clear();
    m_buffered = 0;
}

} // namespace zephra
