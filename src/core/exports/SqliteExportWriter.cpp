/*
 * Writes the export as a SQLite database in a staged scratch file. begin() opens a named Qt
 * connection, creates table contacts and prepares one insert, writeRow() binds and runs that
 * insert once per row inside a single transaction, and finish() commits, closes the connection and
 * renames the file into place. If the writer is destroyed before finish(), closeDatabase() rolls
 * back and drops the connection.
 */
#include "core/exports/SqliteExportWriter.h"
#include "core/exports/ExportError.h"
#include "core/base/Text.h"
#include <QDate>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <atomic>

namespace zephra {
namespace {
// Numbers the connections, so that writers alive at the same time, even on different threads, get
// distinct Qt connection names.
std::atomic<int> g_sqliteExportCount{0};

// Quotes a column name as an SQL identifier by doubling inner quotes, so a"b becomes "a""b".
QString sqliteExportQuote(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}
} // namespace

SqliteExportWriter::SqliteExportWriter()
    : m_connection(L("zephra-export-db-") + QString::number(++g_sqliteExportCount))
{
}

SqliteExportWriter::~SqliteExportWriter()
{
    closeDatabase();
}

void SqliteExportWriter::closeDatabase()
{
    // The prepared query goes first because it still refers to the connection that is about to be
    // removed.
    m_insert.reset();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isOpen()) {
            db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connection);
}

void SqliteExportWriter::exec(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(m_file->target()) + L(": ") +
                          q.lastError().text());
}

void SqliteExportWriter::begin(const QString& target, const QList<ExportColumn>& columns)
{
    m_columns = columns;
    m_file = std::make_unique<StagedFile>(target, QStringLiteral(".db"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_file->scratchPath());
    if (!db.open())
        throw ExportError(L("Unable to create ") + QDir::toNativeSeparators(target) + L(": ") + db.lastError().text());
    // A scratch file that replaces the target only when complete needs no journal.
    exec(L("PRAGMA journal_mode=OFF"));
    exec(L("PRAGMA synchronous=OFF"));
    QStringList defs;
    QStringList marks;
    for (const ExportColumn& c : columns) {
        QString type;
        switch (c.type) {
        case ExportField::Type::Date: type = L("DATE"); break;
        case ExportField::Type::Integer: type = L("INTEGER"); break;
        case ExportField::Type::Logical: type = L("BOOLEAN"); break;
        // A text column of width 30 gives VARCHAR(30), and width 0 gives TEXT.
        default: type = c.width > 0 ? L("VARCHAR(") + QString::number(c.width) + L(")") : L("TEXT"); break;
        }
        defs << sqliteExportQuote(c.name) + QLatin1Char(' ') + type;
        marks << QStringLiteral("?");
    }
    exec(L("CREATE TABLE contacts (") + defs.join(L(", ")) + L(")"));
    // All inserts share this one transaction, which finish() commits; a writer destroyed earlier
    // rolls it back, and its StagedFile then removes the scratch file.
    if (!db.transaction())
        throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(target) + L(": ") + db.lastError().text());
    m_insert = std::make_unique<QSqlQuery>(db);
    if (!m_insert->prepare(L("INSERT INTO contacts VALUES (") + marks.join(L(", ")) + L(")")))
        throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(target) + L(": ") +
                          m_insert->lastError().text());
}

void SqliteExportWriter::writeRow(const QVariantList& values)
{
    for (int i = 0; i < m_columns.size(); ++i) {
        // values.value() gives an empty QVariant past the end, so a short row binds nulls or
        // defaults and does not fail.
        const QVariant& v = values.value(i);
        switch (m_columns.at(i).type) {
        case ExportField::Type::Date: {
            const QDate d = v.toDate();
            // A valid date is stored as text such as 2021-03-04, and a missing date becomes SQL
            // NULL.
            m_insert->bindValue(i, d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant());
            break;
        }
        case ExportField::Type::Integer: m_insert->bindValue(i, wholeOf(v)); break;
        case ExportField::Type::Logical: m_insert->bindValue(i, v.toBool() ? 1 : 0); break;
        // An empty text field is '' whatever the register gave for it (NULL or ''), so the
        // file is the same from a SQLite file and from a server.
        default: {
            const QString text = v.toString();
            m_insert->bindValue(i, text.isNull() ? QStringLiteral("") : text);
            break;
        }
        }
    }
    if (!m_insert->exec())
        throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(m_file->target()) + L(": ") +
                          m_insert->lastError().text());
}

void SqliteExportWriter::finish()
{
    // Released before the commit and close, so that no statement of this writer still holds the
    // connection.
    m_insert.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (!db.commit())
            throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(m_file->target()) + L(": ") +
                              db.lastError().text());
        db.close();
    }
    // Once the connection is removed here, closeDatabase() in the destructor finds nothing left to
    // do.
    QSqlDatabase::removeDatabase(m_connection);
    // The scratch file replaces the target only after the database is committed and closed.
    m_file->commit();
}

} // namespace zephra
