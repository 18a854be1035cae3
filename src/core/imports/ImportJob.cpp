/*
 * Runs one import in two transactions. In a scratch-only transaction, the source's rows are read,
 * their e-mail addresses checked, and the rows buffered in the connection's staging table. Then,
 * under the register's write lock, the earlier import of the source is cleared when asked and the
 * staged rows are merged. ImportBulkSession holds the engine's bulk settings around both
 * transactions. Progress is throttled, Cancel is checked between rows and between merge steps, and
 * any cancel, fault or exception returns before the merge transaction is committed.
 */
#include "core/imports/ImportJob.h"
#include "core/datastore/StatementCancel.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/Dialect.h"
#include "core/datastore/SqlQuery.h"
#include <QSqlQuery>
#include "core/datastore/Transaction.h"
#include "core/imports/ImportSource.h"
#include "core/imports/ImportStaging.h"
#include "core/contacts/FieldRules.h"
#include <QElapsedTimer>

namespace zephra {
namespace {

// The bulk settings of the engine for the life of one import run.
class ImportBulkSession {
public:
    // Each statement that begins the bulk settings runs through SqlQuery when the session is
    // built.
    explicit ImportBulkSession(DataStore& store) : m_db(store.db()), m_dialect(store.dialect())
    {
        for (const QString& sql : m_dialect.beginBulkSql())
            SqlQuery(m_db, sql).exec();
    }
    ~ImportBulkSession()
    {
        for (const QString& sql : m_dialect.endBulkSql()) {
            // The end statements use a plain QSqlQuery whose result is not checked, so a failure
            // while the destructor runs is not raised.
            QSqlQuery q(m_db);
            q.exec(sql);
        }
    }

private:
    QSqlDatabase m_db;
    const Dialect& m_dialect;
};

} // namespace

QString ImportJob::countsText(qint64 rows, int companies, int contacts)
{
    // rows 1, companies 2 and contacts 1 give "1 record imported. 2 companies and 1 contact
    // added."
    return QString::number(rows) + QStringLiteral(" record") + (rows == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" imported. ") + QString::number(companies) + QStringLiteral(" compan") +
           (companies == 1 ? QStringLiteral("y") : QStringLiteral("ies")) + QStringLiteral(" and ") +
           QString::number(contacts) + QStringLiteral(" contact") + (contacts == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" added.");
}

QString ImportJob::Summary::text() const
{
    QString t = countsText(rowsRead, merged.companiesAdded, merged.contactsAdded);
    if (emails.count() > 0)
        t += QStringLiteral("\n\n") + emails.text();
    if (clearedFirst)
        t += QStringLiteral("\n\nRemoved first, as the earlier import of this source brought them: ") +
             QString::number(cleared.contactsRemoved) + QStringLiteral(" contact") +
             (cleared.contactsRemoved == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" and ") +
             QString::number(cleared.companiesRemoved) + QStringLiteral(" compan") +
             (cleared.companiesRemoved == 1 ? QStringLiteral("y") : QStringLiteral("ies")) + QLatin1Char('.');
    // The kept lists come from the same ClearResult and are shown whenever they are not empty.
    if (!cleared.keptCompanies.isEmpty())
        t += QStringLiteral("\n\nCompanies of the earlier import kept because they still hold other contacts: ") +
             cleared.keptCompanies.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (cleared.contactsKept > 0)
        t += QStringLiteral("\n\nContacts of the earlier import kept because meetings are recorded for them: ") +
             QString::number(cleared.contactsKept) + QLatin1Char('.');
    const QString fitted = fit.summary();
    if (!fitted.isEmpty())
        t += QStringLiteral("\n\n") + fitted;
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
    // A source that cannot be opened gives its faultText, with ok left false.
    if (!m_source.open()) {
        s.fault = m_source.faultText();
        return s;
    }
    // The status goes out (and the window takes a Cancel click) every tenth of a second.
    QElapsedTimer shown;
    shown.start();
    // due() is true at most once per 100 ms and restarts the clock when it fires.
    auto due = [&shown] {
        if (shown.elapsed() < 100)
            return false;
        shown.restart();
        return true;
    };
    try {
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
            const int contactEmail = FieldRules::width(QStringLiteral("contact"), QStringLiteral("email"));
            const int companyEmail = FieldRules::width(QStringLiteral("company"), QStringLiteral("email"));
            while (m_source.next(record)) {
                ++s.rowsRead;
                // Rows without a company name are counted as read but are not staged.
                if (!record.coName.isEmpty()) {
                    const auto where = [&record] {
                        return QStringLiteral("line %1, ").arg(record.line) +
                               (record.name.isEmpty() ? record.coName : record.name);
                    };
                    const QString given = record.email;
                    record.email = s.emails.check(given, contactEmail, where);
                    // When the company address equals the contact address, the contact's verdict
                    // is reused, so one bad address is counted once, not twice.
                    record.coEmail = record.coEmail == given ? record.email
                                                             : s.emails.check(record.coEmail, companyEmail, where);
                    staging.add(record);
                }
                // Progress goes out every 256 rows or when due() fires, whichever comes first.
                if (s.rowsRead % 256 == 0 || due())
                    Q_EMIT progress(m_source.progressDone(), m_source.progressTotal(), importing);
                if (isCancelled()) {
                    s.cancelled = true;
                    // Returning here leaves the scratch transaction uncommitted.
                    return s;
                }
            }
            // A fault the reader met, such as a malformed line, stops the import before anything
            // is merged.
            if (!m_source.faultText().isEmpty()) {
                s.fault = m_source.faultText();
                return s;
            }
            Q_EMIT progress(m_source.progressTotal(), m_source.progressTotal(), importing);
            // Buffered rows are flushed before the commit, so the staging table holds every row
            // for the merge.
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
        QString status = QStringLiteral("Removing...");
        // The step checks Cancel both before and after emitting progress, because the window takes
        // a Cancel click while the progress signal is delivered. Returning false tells the merge
        // to stop.
        const ImportMerge::Step step = [this, &status](qint64 done, qint64 total) {
            if (isCancelled())
                return false;
            Q_EMIT progress(done, total, status); // the window takes a Cancel click here
            return !isCancelled();
        };
        if (m_options.clearFirst) {
            Q_EMIT progress(0, 0, status);
            s.clearedFirst = true;
            s.cleared = merge.clearSource(step);
        }
        status = QStringLiteral("Merging...");
        // A clear that was stopped skips the merge altogether.
        if (!s.cleared.stopped) {
            Q_EMIT progress(0, staging.count(), status);
            s.merged = merge.merge(staging, step);
        }
        if (s.cleared.stopped || s.merged.stopped || isCancelled()) {
            // Any stop resets the whole Summary, so counts from a partial clear or merge are not
            // reported.
            s = Summary{};
            s.cancelled = true;
            return s;
        }
        tx.commit();
        // Statistics are refreshed only after the commit, with the number of new companies and
        // contacts together.
        RefreshRegisterStatistics(m_store.db(), s.merged.companiesAdded + s.merged.contactsAdded);
        // The fit record is copied from staging only on success, so cut values are reported only
        // when they were stored.
        s.fit = staging.fit();
        s.ok = true;
        Q_EMIT progress(1, 1, QStringLiteral("Completed"));
    } catch (const DbError& e) {
        // Cancel is read before the Summary is reset. A DbError that comes while cancelled is
        // reported as a cancel, not a fault.
        const bool cancelled = isCancelled(); // the server's statement was stopped by the cancel
        s = Summary{};
        if (cancelled)
            s.cancelled = true;
        else
            s.fault = e.userText();
    } catch (const std::exception& e) {
        s = Summary{};
        s.fault = LongJob::failureText(e);
    }
    return s;
}

} // namespace zephra
