#include "core/maintenance/DuplicateCheck.h"
#include "core/datastore/StatementCancel.h"
#include "core/datastore/DataHelpers.h"
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/base/EmailAddress.h"
#include <QAtomicInt>
#include <QRegularExpression>
#include <memory>

namespace zephra {
namespace {

QAtomicInt g_dupConnectionSerial;

struct DupContactRow {
    int record = 0;
    QString hkey;
    QString ekey;
    QString email1;
    QString email2;
    QString dkey;
    bool included = false;
};

// Drops the run's TEMP tables whatever way the run ends.
class DupTempTables {
public:
    DupTempTables(QSqlDatabase db, const Dialect& dialect, QStringList names)
        : m_db(db), m_dialect(dialect), m_names(std::move(names))
    {
    }
    ~DupTempTables()
    {
        for (const QString& n : m_names) {
            try {
                SqlQuery(m_db, QStringLiteral("DROP TABLE IF EXISTS ") + m_dialect.quote(n)).exec();
            } catch (const DbError&) {
                // gone with the rolled-back transaction or the connection
            }
        }
    }
    DupTempTables(const DupTempTables&) = delete;
    DupTempTables& operator=(const DupTempTables&) = delete;

private:
    QSqlDatabase m_db;
    const Dialect& m_dialect;
    QStringList m_names;
};

// Rows added to a table many at a time: one multi-row INSERT per batch.
class DupBatchInsert {
public:
    DupBatchInsert(QSqlDatabase db, QString head, int columns) : m_db(db), m_head(std::move(head)), m_columns(columns)
    {
    }
    void add(std::initializer_list<QVariant> values)
    {
        for (const QVariant& v : values)
            m_values << v;
        if (m_values.size() == kRows * m_columns)
            flush();
    }
    void flush()
    {
        const int rows = int(m_values.size() / m_columns);
        if (rows == 0)
            return;
        std::unique_ptr<SqlQuery> once;
        SqlQuery* q = nullptr;
        if (rows == kRows) {
            if (!m_full)
                m_full = std::make_unique<SqlQuery>(m_db, sql(rows));
            q = m_full.get();
        } else {
            once = std::make_unique<SqlQuery>(m_db, sql(rows));
            q = once.get();
        }
        for (int i = 0; i < m_values.size(); ++i)
            q->raw().bindValue(i, m_values.at(i));
        q->exec();
        m_values.clear();
    }

private:
    static constexpr int kRows = 256;
    QString sql(int rows) const
    {
        QStringList marks;
        for (int c = 0; c < m_columns; ++c)
            marks << QStringLiteral("?");
        const QString one = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
        QStringList all;
        for (int r = 0; r < rows; ++r)
            all << one;
        return m_head + all.join(QLatin1Char(','));
    }
    QSqlDatabase m_db;
    QString m_head;
    int m_columns;
    QVariantList m_values;
    std::unique_ptr<SqlQuery> m_full;
};

} // namespace

DuplicateCheck::DuplicateCheck(const QString& dataDir, const QStringList& includeLines,
                               const QStringList& excludeLines, QObject* parent)
    : LongJob(parent), m_dataDir(dataDir), m_include(includeText(includeLines))
{
    for (const QString& line : excludeLines) {
        const QString d = line.trimmed().toLower();
        if (!d.isEmpty())
            m_exclude << d.left(PartWidth);
    }
}

QString DuplicateCheck::includeText(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        const QString word = line.trimmed();
        if (!word.isEmpty())
            text += word + QLatin1Char('_');
    }
    return text;
}

bool DuplicateCheck::isIncluded(const QString& localPart, const QString& includeText)
{
    return !localPart.isEmpty() && includeText.contains(localPart, Qt::CaseInsensitive);
}

QString DuplicateCheck::handphoneKey(const QString& hphone)
{
    QString digits;
    for (const QChar c : hphone) {
        if (c.isDigit())
            digits += QChar(u'0' + c.digitValue());
    }
    return digits;
}

QString DuplicateCheck::emailKey(const QString& email)
{
    return email.trimmed().toLower();
}

QStringList DuplicateCheck::memoLines(const QString& memo)
{
    QStringList lines;
    for (const QString& line : memo.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

int DuplicateCheck::run()
{
    resetCancel();
    const QString connection = QStringLiteral("dupcheck-%1").arg(g_dupConnectionSerial.fetchAndAddRelaxed(1));
    DataStore store(m_dataDir, connection);
    store.open();
    QSqlDatabase db = store.db();
    const StatementCancel stopOnCancel(*this, db);
    const Dialect& d = store.dialect();
    auto stopWhenCancelled = [this] {
        if (isCancelled())
            throw DbError(QStringLiteral("The duplicate check was cancelled"));
    };

    Q_EMIT progress(0, 0, QStringLiteral("Preparing..."));
    // The work is done in the connection's TEMP tables, the reports gathered in R; the register's
    // write lock is taken only to replace the shared results with them, so other workstations
    // save meanwhile and wait only for that last step.
    const QString W = QStringLiteral("ncdupw"), H = QStringLiteral("ncduph"), E = QStringLiteral("ncdupe"),
                  X = QStringLiteral("ncdupx"), R = QStringLiteral("ncdupr");
    DupTempTables temps(db, d, {W, H, E, X, R});
    SqlQuery(db, d.createTempTableSql(W, QStringLiteral("record INTEGER, hkey TEXT, ekey TEXT, email1 TEXT, "
                                                        "email2 TEXT, dkey TEXT, inemail1 BOOLEAN")))
        .exec();
    SqlQuery(db, d.createTempTableSql(H, QStringLiteral("k TEXT, n INTEGER"))).exec();
    SqlQuery(db, d.createTempTableSql(E, QStringLiteral("k TEXT, n INTEGER"))).exec();
    SqlQuery(db, d.createTempTableSql(X, QStringLiteral("k TEXT"))).exec();
    SqlQuery(db, d.createTempTableSql(R, QStringLiteral("step INTEGER, conrecno INTEGER, email1 TEXT, email2 TEXT, "
                                                        "reason TEXT, dupkey TEXT")))
        .exec();

    Q_EMIT progress(0, 0, QStringLiteral("Extracting data..."));
    std::vector<DupContactRow> rows;
    {
        SqlQuery sel(db, QStringLiteral("SELECT record, hphone, email FROM contact "
                                        "WHERE hphone <> '' OR email <> '' ORDER BY record"));
        sel.exec();
        while (sel.next()) {
            DupContactRow r;
            r.record = sel.value(0).toInt();
            r.hkey = handphoneKey(sel.value(1).toString());
            const QString email = sel.value(2).toString().trimmed();
            r.ekey = emailKey(email);
            QString local, domain;
            SplitEmail(email, local, domain);
            r.email1 = local.left(PartWidth);
            r.email2 = domain.left(PartWidth);
            r.dkey = r.email2.toLower();
            rows.push_back(std::move(r));
        }
    }
    stopWhenCancelled();

    const QString parsing = QStringLiteral("Parsing email addresses...");
    const qint64 total = static_cast<qint64>(rows.size());
    Q_EMIT progress(0, total, parsing);
    {
        // Many rows per statement: one round trip (and on the file one commit of the TEMP
        // table) per batch rather than per contact.
        DupBatchInsert ins(db, QStringLiteral("INSERT INTO ") + d.quote(W) +
                                   QStringLiteral(" (record, hkey, ekey, email1, email2, dkey, inemail1) VALUES "),
                           7);
        qint64 done = 0;
        for (DupContactRow& r : rows) {
            r.included = isIncluded(r.email1, m_include);
            ins.add({r.record, r.hkey, r.ekey, r.email1, r.email2, r.dkey, QVariant(r.included)});
            report(++done, total, parsing, 200);
            if (done % 200 == 0)
                stopWhenCancelled();
        }
        ins.flush();
    }
    RefreshStatistics(db, {{W, {QStringLiteral("hkey"), QStringLiteral("ekey"), QStringLiteral("dkey")}}}, total);
    SqlQuery insX(db, QStringLiteral("INSERT INTO ") + d.quote(X) + QStringLiteral(" (k) VALUES (:k)"));
    for (const QString& domain : m_exclude)
        insX.bind(QStringLiteral(":k"), domain).exec();

    // One reason after the other: the contacts a reason reports leave the working table,
    // so a contact is reported once.
    struct Step {
        QString message;
        QString reason;
        QString keyField;
        QString countTable;
        QString extraWhere;
    };
    const std::vector<Step> steps{
        {QStringLiteral("Extracting duplicate handphone numbers..."), reasonHphone(), QStringLiteral("hkey"), H, {}},
        {QStringLiteral("Extracting duplicate email addresses..."), reasonEmail(), QStringLiteral("ekey"), E, {}},
        {QStringLiteral("Extracting duplicate domains..."), reasonDomain(), QStringLiteral("dkey"), H,
         QStringLiteral(" AND dkey NOT IN (SELECT k FROM ") + d.quote(X) + QLatin1Char(')')}};
    int stepNo = 0;
    for (const Step& s : steps) {
        Q_EMIT progress(++stepNo, 4, s.message);
        SqlQuery(db, QStringLiteral("DELETE FROM ") + d.quote(s.countTable)).exec();
        SqlQuery count(db, QStringLiteral("INSERT INTO ") + d.quote(s.countTable) + QStringLiteral(" (k, n) SELECT ") +
                               s.keyField + QStringLiteral(", count(*) FROM ") + d.quote(W) + QStringLiteral(" WHERE ") +
                               s.keyField + QStringLiteral(" <> ''") + s.extraWhere + QStringLiteral(" GROUP BY ") +
                               s.keyField);
        count.exec();
        RefreshStatistics(db, {{s.countTable, {}}}, count.numRowsAffected());
        const QString found = s.keyField + QStringLiteral(" IN (SELECT k FROM ") + d.quote(s.countTable) +
                              QStringLiteral(" WHERE n > 1)");
        SqlQuery add(db, QStringLiteral("INSERT INTO ") + d.quote(R) +
                             QStringLiteral(" (step, conrecno, email1, email2, reason, dupkey) SELECT :step, record, "
                                            "email1, email2, :reason, ") +
                             s.keyField + QStringLiteral(" FROM ") + d.quote(W) + QStringLiteral(" WHERE ") + found);
        add.bind(QStringLiteral(":step"), stepNo).bind(QStringLiteral(":reason"), s.reason).exec();
        SqlQuery(db, QStringLiteral("DELETE FROM ") + d.quote(W) + QStringLiteral(" WHERE ") + found).exec();
        stopWhenCancelled();
    }

    Q_EMIT progress(4, 4, QStringLiteral("Extracting included email prefixes..."));
    SqlQuery inc(db, QStringLiteral("INSERT INTO ") + d.quote(R) +
                         QStringLiteral(" (step, conrecno, email1, email2, reason, dupkey) SELECT 4, record, email1, "
                                        "email2, :reason, '' FROM ") +
                         d.quote(W) + QStringLiteral(" WHERE inemail1 = :bTrue"));
    inc.bind(QStringLiteral(":reason"), reasonIncluded());
    inc.bind(QStringLiteral(":bTrue"), QVariant(true));
    inc.exec();
    stopWhenCancelled();

    int written = 0;
    {
        Transaction tx(db);
        SqlQuery(db, QStringLiteral("DELETE FROM spamchek")).exec();
        SqlQuery keep(db, QStringLiteral("INSERT INTO spamchek (conrecno, email1, email2, reason, dupkey) "
                                         "SELECT conrecno, email1, email2, reason, dupkey FROM ") +
                              d.quote(R) + QStringLiteral(" ORDER BY step, conrecno"));
        keep.exec();
        written = keep.numRowsAffected();
        stopWhenCancelled();
        tx.commit();
    }
    return written;
}

} // namespace zephra
