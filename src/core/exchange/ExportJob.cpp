#include "core/exchange/ExportJob.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/exchange/ExportError.h"
#include "core/exchange/ExportWriter.h"
#include "core/shell/Text.h"
#include <QDate>
#include <QDir>
#include <QSqlQuery>
#include <atomic>

namespace zephra {
namespace {
std::atomic<int> g_exportJobCount{0};

// The connection-private scratch tables of one run, dropped whatever way the run ends.
struct ExportScratch {
    QSqlDatabase db;
    QStringList tables;
    ~ExportScratch()
    {
        for (const QString& t : tables) {
            QSqlQuery q(db);
            q.exec(L("DROP TABLE IF EXISTS ") + t);
        }
    }
};

int exportColumnOf(const QList<ExportField>& fields, const char* name)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant exportValueOf(const QVariant& v, ExportField::Type type)
{
    switch (type) {
    case ExportField::Type::Date:
        if (v.typeId() == QMetaType::QDate)
            return v;
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDate();
        return QDate::fromString(v.toString().left(10), Qt::ISODate);
    case ExportField::Type::Logical:
        return v.toBool();
    default:
        return v.isNull() ? QString() : v.toString();
    }
}
} // namespace

ExportJob::ExportJob(const QString& dataDir, const ExportRequest& request, QObject* parent)
    : LongJob(parent), m_dataDir(dataDir), m_request(request)
{
}

QString ExportJob::resolvePath(const QString& dataDir, const QString& fileName)
{
    return QDir::cleanPath(QDir(dataDir).absoluteFilePath(fileName.trimmed()));
}

QString ExportJob::targetPath() const
{
    return resolvePath(m_dataDir, m_request.fileName);
}

ExportJob::Outcome ExportJob::run()
{
    m_error.clear();
    m_rows = 0;
    try {
        m_outcome = extractAndWrite();
    } catch (const DbError& e) {
        m_error = e.userText();
        m_outcome = Outcome::Failed;
    } catch (const ExportError& e) {
        m_error = e.message();
        m_outcome = Outcome::Failed;
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
        m_outcome = Outcome::Failed;
    }
    if (m_outcome == Outcome::Failed)
        Q_EMIT logLine(m_error);
    return m_outcome;
}

ExportJob::Outcome ExportJob::extractAndWrite()
{
    const QList<ExportField>& fields = m_request.fields;
    if (fields.isEmpty())
        throw ExportError(L("At least one field must be selected for export"));
    if (m_request.fileName.trimmed().isEmpty())
        throw ExportError(L("File name cannot be blank"));
    QStringList sources;
    for (const ExportField& f : fields) {
        const QString expr = ExportField::sourceExpression(f.name);
        if (expr.isEmpty())
            throw ExportError(L("The field \"") + f.name + L("\" is not a column of the contact list"));
        sources << expr;
    }

    const int run = ++g_exportJobCount;
    DataStore store(m_dataDir, L("zephra-export-") + QString::number(run));
    if (!store.databaseFileExists())
        throw ExportError(L("No database in ") + QDir::toNativeSeparators(m_dataDir));
    store.open();
    QSqlDatabase db = store.db();
    const Dialect& dialect = store.dialect();
    const QString selectedTable = L("zxsel") + QString::number(run);
    const QString dataTable = L("zxdata") + QString::number(run);
    ExportScratch scratch{db, {selectedTable, dataTable}};
    const QVariant yes(true);

    // Every company with a selected contact becomes selected itself.
    Q_EMIT progress(0, 0, L("Pre-processing data ..."));
    {
        Transaction tx(db);
        SqlQuery(db, dialect.createTempTableSql(selectedTable, L("corecno INTEGER"))).exec();
        SqlQuery(db, L("INSERT INTO ") + selectedTable + L(" (corecno) SELECT corecno FROM contact WHERE selected = :bTrue"))
            .bind(L(":bTrue"), yes)
            .exec();
        SqlQuery(db, L("UPDATE company SET selected = :bTrue WHERE record IN (SELECT corecno FROM ") + selectedTable + L(")"))
            .bind(L(":bTrue"), yes)
            .exec();
        tx.commit();
    }
    if (isCancelled())
        return Outcome::Cancelled;

    // The chosen columns of the selected pairs, in list order, into the private table.
    Q_EMIT progress(0, 0, L("Extracting data ..."));
    QStringList defs;
    QStringList names;
    for (int i = 0; i < fields.size(); ++i) {
        FieldDef def{L("c") + QString::number(i)};
        def.type = fields.at(i).type == ExportField::Type::Date      ? FieldType::Date
                   : fields.at(i).type == ExportField::Type::Logical ? FieldType::Boolean
                                                                    : FieldType::Memo;
        defs << def.name + QLatin1Char(' ') + dialect.columnType(def, TableDef{});
        names << def.name;
    }
    SqlQuery(db, dialect.createTempTableSql(dataTable, defs.join(L(", ")))).exec();
    SqlQuery(db, L("INSERT INTO ") + dataTable + L(" (") + names.join(L(", ")) + L(") SELECT ") + sources.join(L(", ")) +
                     L(" FROM company a LEFT OUTER JOIN business b ON (a.busirecno = b.record)"
                       " LEFT OUTER JOIN town c ON (a.townrecno = c.record)"
                       " JOIN contact d ON (a.record = d.corecno)"
                       " LEFT OUTER JOIN area e ON (a.arearecno = e.record)"
                       " LEFT OUTER JOIN source f ON (d.sourcerecno = f.record)"
                       " WHERE a.selected = :bTrue AND d.selected = :bTrue"))
        .bind(L(":bTrue"), yes)
        .exec();
    const qint64 total = SqlQuery(db, L("SELECT count(*) FROM ") + dataTable).scalar().toLongLong();
    if (total == 0)
        return Outcome::NoData;
    if (isCancelled())
        return Outcome::Cancelled;

    // A contact's direct phone and fax stand in for the company's, where both are exported.
    const struct {
        bool on;
        const char* office;
        const char* direct;
    } substitutions[] = {{m_request.directPhone, "cotel1", "cndphone"}, {m_request.directFax, "cofax", "cndfax"}};
    for (const auto& s : substitutions) {
        const int office = exportColumnOf(fields, s.office);
        const int direct = exportColumnOf(fields, s.direct);
        if (!s.on || office < 0 || direct < 0)
            continue;
        SqlQuery(db, L("UPDATE ") + dataTable + L(" SET ") + names.at(office) + L(" = ") + names.at(direct) + L(" WHERE ") +
                         names.at(direct) + L(" <> ''"))
            .exec();
    }

    std::unique_ptr<ExportWriter> writer = ExportWriter::create(m_request.format);
    QList<ExportColumn> columns;
    for (const ExportField& f : fields)
        columns << ExportColumn{f.name, f.type, f.width, f.desc};
    if (!writer->startText().isEmpty())
        Q_EMIT progress(0, total, writer->startText());
    writer->begin(targetPath(), columns);

    const QString exporting = L("Exporting Data ...");
    Q_EMIT progress(0, total, exporting);
    SqlQuery rows(db, L("SELECT ") + names.join(L(", ")) + L(" FROM ") + dataTable);
    rows.raw().setForwardOnly(true);
    rows.exec();
    QVariantList values(fields.size());
    const qint64 every = std::max<qint64>(1, total / 200);
    while (rows.next()) {
        if (isCancelled())
            return Outcome::Cancelled; // the writer's scratch file goes with it
        for (int i = 0; i < fields.size(); ++i)
            values[i] = exportValueOf(rows.value(i), fields.at(i).type);
        writer->writeRow(values);
        ++m_rows;
        report(m_rows, total, exporting, every);
    }
    if (isCancelled())
        return Outcome::Cancelled;
    writer->finish();
    return Outcome::Exported;
}

} // namespace zephra
