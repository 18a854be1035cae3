/*
 * Runs the 11K e-mail import as one transaction. It first deletes the companies carrying the
 * source label, together with their contacts and the confest and groupdet rows of those contacts.
 * It then streams the list file through the decoder in 64 KiB pieces: each lower-cased line that
 * is a valid address and fits the contact e-mail width goes into a temporary scratch table, and
 * every other line goes to the reject file. Finally it counts the distinct addresses, reserves
 * blocks of record numbers, and inserts the companies and then the contacts. Cancellation, checked
 * while reading and again before commit, returns without committing.
 */
#include "core/imports/Import11kJob.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SchemaDefinition.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/imports/ImportTextDecoder.h"
#include "core/base/EmailAddress.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTextStream>

namespace zephra {
namespace {

// The scratch table of one run's addresses, dropped whatever way the run ends.
class Import11kScratch {
public:
    // A scratch table left by an earlier run on this connection is dropped first, so the create
    // does not meet an existing table.
    explicit Import11kScratch(QSqlDatabase db) : m_db(db)
    {
        const Dialect& d = DataStore::dialectFor(db);
        SqlQuery(db, QStringLiteral("DROP TABLE IF EXISTS imp11k")).exec();
        SqlQuery(db, d.createTempTableSql(QStringLiteral("imp11k"), QStringLiteral("email TEXT"))).exec();
    }
    // Runs on every exit from run() once the scratch exists, including cancel returns and
    // exceptions; the outcome of the drop is not checked.
    ~Import11kScratch()
    {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("DROP TABLE IF EXISTS imp11k"));
    }
    Import11kScratch(const Import11kScratch&) = delete;
    Import11kScratch& operator=(const Import11kScratch&) = delete;

private:
    QSqlDatabase m_db;
};

// Addresses longer than this are rejected, so an accepted one always fits the column; 50 is used
// when the schema lacks the table or field.
int import11kEmailWidth()
{
    const TableDef* t = SchemaDefinition::table(QStringLiteral("contact"));
    const FieldDef* f = t ? t->field(QStringLiteral("email")) : nullptr;
    return f ? f->width : 50;
}

} // namespace

QString Import11kJob::Result::text() const
{
    // Singular only for exactly one: 1 gives "1 record added.", 0 gives "0 records added."
    return QStringLiteral("Import process completed. ") + QString::number(added) + QStringLiteral(" record") +
           (added == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" added.");
}

QString Import11kJob::listFile(const QString& directory)
{
    // An empty directory means the current one.
    const QDir dir(directory.isEmpty() ? QStringLiteral(".") : directory);
    // The first name in entry-list order that matches case-insensitively wins, so "11K.TXT" is
    // found too.
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (name.compare(QLatin1String("11k.txt"), Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    }
    return {};
}

QString Import11kJob::errorFile(const QString& directory)
{
    return QDir(directory.isEmpty() ? QStringLiteral(".") : directory).filePath(QStringLiteral("11kerror.txt"));
}

QString Import11kJob::companyName(int number)
{
    // Three digits is a minimum width: 7 gives "11K 007", 1234 gives "11K 1234".
    return QStringLiteral("11K ") + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

Import11kJob::Import11kJob(DataStore& store, QObject* parent) : LongJob(parent), m_store(store)
{
}

Import11kJob::Result Import11kJob::run(const QString& directory)
{
    Result r;
    resetCancel();
    const QString list = listFile(directory);
    if (list.isEmpty()) {
        r.missing = true;
        return r;
    }
    QFile in(list);
    if (!in.open(QIODevice::ReadOnly)) {
        r.fault = QStringLiteral("The file cannot be read: ") + in.errorString();
        return r;
    }
    // Both files are opened before any database work, so a file failure returns with the register
    // untouched.
    QFile rejects(errorFile(directory));
    if (!rejects.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        r.fault = QStringLiteral("The file cannot be written: ") + rejects.fileName();
        return r;
    }
    QTextStream rejectOut(&rejects);
    rejectOut.setEncoding(QStringConverter::Utf8);
    QSqlDatabase db = m_store.db();
    try {
        Transaction tx(db);
        Q_EMIT progress(0, 0, QStringLiteral("Removing..."));
        // Deletes run dependants first (confest and groupdet rows, then contacts, then companies),
        // so no remaining row refers to a deleted one.
        const QString ours = QStringLiteral("SELECT k.record FROM contact k JOIN company c ON c.record = k.corecno "
                                            "WHERE c.impsrce = :s");
        for (const QString& sql : {QStringLiteral("DELETE FROM confest WHERE conrecno IN (") + ours + QLatin1Char(')'),
                                   QStringLiteral("DELETE FROM groupdet WHERE conrecno IN (") + ours + QLatin1Char(')'),
                                   QStringLiteral("DELETE FROM contact WHERE corecno IN (SELECT record FROM company "
                                                  "WHERE impsrce = :s)"),
                                   QStringLiteral("DELETE FROM company WHERE impsrce = :s")}) {
            SqlQuery q(db, sql);
            q.bind(QStringLiteral(":s"), label());
            q.exec();
        }

        Import11kScratch scratch(db);
        SqlQuery add(db, QStringLiteral("INSERT INTO imp11k (email) VALUES (:e)"));
        ImportTextDecoder decoder(ImportTextDecoder::detectFile(list));
        const int width = import11kEmailWidth();
        const QString checking = QStringLiteral("Checking...");
        const qint64 total = in.size();
        // The line being read: an address is short, so of a longer line only the start is kept
        // (for the reject file); each byte is looked at once, whatever the length of its line.
        constexpr qsizetype lineCap = 4096;
        QByteArray line;
        qint64 lines = 0;
        // Drops a trailing CR so CR LF files work. Duplicates are inserted as they come and merged
        // later by DISTINCT; a rejected line is written lower-cased and at most lineCap bytes
        // long.
        auto takeLine = [&] {
            QString text = QString::fromUtf8(line).toLower();
            if (text.endsWith(QLatin1Char('\r')))
                text.chop(1);
            if (IsValidEmail(text) && text.size() <= width) {
                add.bind(QStringLiteral(":e"), text).exec();
            } else {
                rejectOut << text << '\n';
                ++r.rejected;
            }
            line.clear();
            ++lines;
        };
        QElapsedTimer shown;
        shown.start();
        while (!in.atEnd()) {
            const QByteArray text = decoder.toUtf8(in.read(1 << 16));
            qsizetype start = 0;
            while (start < text.size()) {
                const qsizetype nl = text.indexOf('\n', start);
                const qsizetype end = nl < 0 ? text.size() : nl;
                // Appends only what keeps the line within lineCap: with 4000 bytes held and 500
                // new, 96 are kept; at the cap 0 are kept, but the scan still moves on.
                line.append(text.constData() + start, qMin(end - start, qMax<qsizetype>(0, lineCap - line.size())));
                // No newline in the rest of the piece: the partial line waits for the next piece.
                if (nl < 0)
                    break;
                takeLine();
                start = nl + 1;
                // Leaves the inner loop every 1024 lines on a cancel request; the check below then
                // returns.
                if (lines % 1024 == 0 && isCancelled())
                    break;
            }
            // Progress is emitted at most once per 100 ms.
            if (shown.elapsed() >= 100) {
                Q_EMIT progress(in.pos(), total, checking);
                shown.restart();
            }
            if (isCancelled()) {
                r.cancelled = true;
                return r;
            }
        }
        // The last line may lack a newline.
        if (!line.isEmpty())
            takeLine();

        Q_EMIT progress(0, 0, QStringLiteral("Processing..."));
        const int distinct = SqlQuery(db, QStringLiteral("SELECT count(DISTINCT email) FROM imp11k")).scalar().toInt();
        if (distinct > 0) {
            // Rounds up: 450 distinct addresses with 200 per company give (450 + 199) / 200 = 3
            // companies.
            r.companies = (distinct + PerCompany - 1) / PerCompany;
            const int firstCompany = ReserveRecordNumbers(m_store, QStringLiteral("company"), r.companies);
            SqlQuery co(db, QStringLiteral("INSERT INTO company (record, name, impsrce, selected) "
                                           "VALUES (:r, :n, :s, :bFalse)"));
            // Company names are numbered from 1, records from firstCompany.
            for (int i = 0; i < r.companies; ++i) {
                co.bind(QStringLiteral(":r"), firstCompany + i);
                co.bind(QStringLiteral(":n"), companyName(i + 1));
                co.bind(QStringLiteral(":s"), label());
                co.bind(QStringLiteral(":bFalse"), QVariant(false));
                co.exec();
            }
            const int firstContact = ReserveRecordNumbers(m_store, QStringLiteral("contact"), distinct);
            // ROW_NUMBER over the sorted addresses gives rn 1..distinct, and the contact record is
            // firstContact + rn - 1. Integer division sends rn 1–200 to firstCompany and rn 201 to
            // firstCompany + 1. Each address is both the name and the e-mail.
            SqlQuery people(db, QStringLiteral("INSERT INTO contact (record, corecno, name, email, selected) "
                                               "SELECT :first + x.rn - 1, :firstCo + (x.rn - 1) / :per, x.email, "
                                               "x.email, :bFalse FROM (SELECT d.email, ROW_NUMBER() OVER (ORDER BY "
                                               "d.email) AS rn FROM (SELECT DISTINCT email FROM imp11k) d) x"));
            people.bind(QStringLiteral(":first"), firstContact);
            people.bind(QStringLiteral(":firstCo"), firstCompany);
            people.bind(QStringLiteral(":per"), PerCompany);
            people.bind(QStringLiteral(":bFalse"), QVariant(false));
            people.exec();
        }
        // A cancel request during processing still discards everything.
        if (isCancelled()) {
            r.cancelled = true;
            return r;
        }
        tx.commit();
        RefreshRegisterStatistics(db, distinct);
        r.added = distinct;
        r.ok = true;
        Q_EMIT progress(1, 1, QStringLiteral("Completed"));
    } catch (const DbError& e) {
        r.fault = e.userText();
    } catch (const std::exception& e) {
        // Any other failure clears the whole result, so only the fault remains.
        r = Result{};
        r.fault = LongJob::failureText(e);
    }
    return r;
}

} // namespace zephra
