/*
 * Imports a source file into the register in two stages. First, records are read from an
 * ImportSource into a per-connection ImportStaging table under a scratch-only transaction, with
 * progress and a cancel check every 256 rows. Then, under a full transaction, an ImportMerge
 * optionally clears the earlier import of the same source and merges the staged rows. The outcome,
 * including a cancel or a fault text, is returned in a Summary; of the exceptions, only DbError is
 * caught.
 */
#include "core/exchange/ImportJob.h"
#include "core/datastore/StatementCancel.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include <QSqlQuery>
#include "core/datastore/Transaction.h"
#include "core/exchange/ImportSource.h"
#include "core/exchange/ImportStaging.h"

namespace zephra {
namespace {

// The bulk settings of the engine for the life of one import run.
class ImportBulkSession {
public:
    // Runs the dialect's begin statements on construction. The dialect reference belongs to store,
    // which must outlive this object.
    explicit ImportBulkSession(DataStore& store) : m_db(store.db()), m_dialect(store.dialect())
    {
        for (const QString& sql : m_dialect.beginBulkSql())
            SqlQuery(m_db, sql).exec();
    }
    ~ImportBulkSession()
    {
        // Each end statement runs through a plain QSqlQuery, so a failing one is ignored.
        for (const QString& sql : m_dialect.endBulkSql()) {
            QSqlQuery q(m_db);
            q.exec(sql);
        }
    }

private:
    QSqlDatabase m_db;
    const Dialect& m_dialect;
};

} // namespace

// E.g. (1, 2, 0) gives "1 record imported. 2 companies and 0 contacts added."
QString ImportJob::countsText(qint64 rows, int companies, int contacts)
{
    return QString::number(rows) + QStringLiteral(" record") + (rows == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" imported. ") + QString::number(companies) + QStringLiteral(" compan") +
           (companies == 1 ? QStringLiteral("y") : QStringLiteral("ies")) + QStringLiteral(" and ") +
           QString::number(contacts) + QStringLiteral(" contact") + (contacts == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" added.");
}

QString ImportJob::Summary::text() const
{
    QString t = countsText(rowsRead, merged.companiesAdded, merged.contactsAdded);
    if (!cleared.keptCompanies.isEmpty())
        t += QStringLiteral("\n\nCompanies of the earlier import kept because they still hold other contacts: ") +
             cleared.keptCompanies.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (cleared.contactsKept > 0)
        t += QStringLiteral("\n\nContacts of the earlier import kept because meetings are recorded for them: ") +
             QString::number(cleared.contactsKept) + QLatin1Char('.');
    return t;
}

ImportJob::ImportJob(DataStore& store, ImportSource& source, Options options, QObject* parent)
    : LongJob(parent), m_store(store), m_source(source), m_options(std::move(options))
{
}

ImportJob::Summary ImportJob::run()
{
    Summary s;
    resetCancel();
    // A source that cannot be opened ends the run with its fault text before any database work.
    if (!m_source.open()) {
        s.fault = m_source.faultText();
        return s;
    }
    try {
        // Declared before the bulk session and the staging table, so it outlives both. Locals are
        // destroyed in reverse order, so the staging table is dropped before the bulk settings
        // end.
        const StatementCancel stopOnCancel(*this, m_store.db());
        ImportBulkSession bulk(m_store);
        ImportStaging staging(m_store.db());
        {
            // Reading the file fills this connection's staging table alone: other workstations
            // go on saving meanwhile, and wait only for the merge.
            Transaction reading(m_store.db(), Transaction::Scope::ScratchOnly);
            const QString importing = QStringLiteral("Importing...");
            Q_EMIT progress(0, m_source.progressTotal(), importing);
            ImportRecord record;
            while (m_source.next(record)) {
                ++s.rowsRead;
                // Rows without a company name are counted in rowsRead but are not staged.
                if (!record.coName.isEmpty())
                    staging.add(record);
                if (s.rowsRead % 256 == 0) {
                    Q_EMIT progress(m_source.progressDone(), m_source.progressTotal(), importing);
                    if (isCancelled()) {
                        s.cancelled = true;
                        return s;
                    }
                }
            }
            // When next returns false with a fault text set, it was a read error, not the end of
            // the file; the run stops without committing.
            if (!m_source.faultText().isEmpty()) {
                s.fault = m_source.faultText();
                return s;
            }
            Q_EMIT progress(m_source.progressTotal(), m_source.progressTotal(), importing);
            // Writes the last partial batch before the commit.
            staging.flush();
            reading.commit();
        }
        if (isCancelled()) {
            s.cancelled = true;
            return s;
        }
        // The register's write lock from here on: which companies are new is decided and they
        // are added without another import or save in between.
        Transaction tx(m_store.db());
        ImportMerge merge(m_store, m_options.source);
        if (m_options.clearFirst) {
            Q_EMIT progress(0, 0, QStringLiteral("Removing..."));
            s.cleared = merge.clearSource();
        }
        if (isCancelled()) {
            s.cancelled = true;
            return s;
        }
        Q_EMIT progress(0, 0, QStringLiteral("Merging..."));
        s.merged = merge.merge(staging);
        if (isCancelled()) {
            s.cancelled = true;
            // The counts are cleared because tx is left without a commit.
            s.merged = {};
            return s;
        }
        tx.commit();
        // Called only after the commit, with the number of rows added.
        RefreshRegisterStatistics(m_store.db(), s.merged.companiesAdded + s.merged.contactsAdded);
        s.ok = true;
        Q_EMIT progress(1, 1, QStringLiteral("Completed"));
    } catch (const DbError& e) {
        s.merged = {};
        // A cancel can surface as a DbError from the stopped statement, so the cancel flag decides
        // between cancelled and fault.
        if (isCancelled()) // the server's statement was stopped by the cancel
            s.cancelled = true;
        else
            s.fault = e.userText();
    }
    return s;
}

} // namespace zephra
