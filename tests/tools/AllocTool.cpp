// Works on a data directory as one workstation of several, for the tests that run real
// processes against one register:
//   zephra_alloc_tool DATA_DIR TABLE COUNT      takes COUNT record numbers, prints them one per line
//   zephra_alloc_tool DATA_DIR --save COUNT     saves COUNT contacts (each with its number, in its own
//                                               transaction, as the contact form does), prints their numbers
//   zephra_alloc_tool DATA_DIR --dupcheck COUNT runs the duplicate check COUNT times, prints the rows found
//   zephra_alloc_tool DATA_DIR --import FILE.vcf imports the cards (source WORKSTATION), prints the summary
//   zephra_alloc_tool DATA_DIR --search TEXT COUNT selects the contacts of the companies whose names
//                                               begin with TEXT, COUNT times, prints the counts line
//   zephra_alloc_tool DATA_DIR --hold MS        holds the register's write lock for MS milliseconds
//                                               (prints "held" once it has it)
//   zephra_alloc_tool DATA_DIR --sleep S        on a server: runs one statement that lasts S seconds
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/maintenance/DuplicateCheck.h"
#include "core/imports/ImportJob.h"
#include "core/imports/ImportVcardReader.h"
#include "core/selection/AdvancedSearch.h"
#include <QSqlQuery>
#include <QThread>
#include <QCoreApplication>
#include <QTextStream>

namespace {

int allocSaveContact(zephra::DataStore& store, int i)
{
    zephra::Transaction tx(store.db());
    const int record = zephra::NextRecordNumber(store, QStringLiteral("contact"));
    zephra::SqlQuery q(store.db(), QStringLiteral("INSERT INTO contact (record, corecno, name, hphone, email) "
                                                  "VALUES (:r, 1, :n, :h, :e)"));
    q.bind(QStringLiteral(":r"), record);
    q.bind(QStringLiteral(":n"), QStringLiteral("Saved %1").arg(record));
    // Every tenth shares a phone number, so the check running meanwhile has work.
    q.bind(QStringLiteral(":h"), QStringLiteral("0123 %1").arg(i % 10 == 0 ? 0 : record));
    q.bind(QStringLiteral(":e"), QStringLiteral("person%1@example.test").arg(record));
    q.exec();
    tx.commit();
    return record;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    zephra::DataStore store(args.at(1));
    QTextStream out(stdout);
    try {
        store.open();
        zephra::DataStore::setCurrent(&store);
        const QString what = args.at(2);
        if (what == QLatin1String("--import")) {
            zephra::ImportVcardReader cards(args.at(3));
            zephra::ImportJob job(store, cards, {QStringLiteral("WORKSTATION"), false});
            const zephra::ImportJob::Summary s = job.run();
            if (!s.ok) {
                QTextStream(stderr) << s.fault << '\n';
                return 1;
            }
            out << s.text() << '\n';
            return 0;
        }
        if (what == QLatin1String("--hold")) {
            zephra::Transaction tx(store.db());
            out << "held" << Qt::endl;
            QThread::msleep(static_cast<unsigned long>(args.at(3).toInt()));
            tx.commit();
            return 0;
        }
        if (what == QLatin1String("--sleep")) {
            // Unprepared, so that the server lists the statement under its own text.
            QSqlQuery q(store.db());
            return q.exec(QStringLiteral("SELECT pg_sleep(%1)").arg(args.at(3).toInt())) ? 0 : 1;
        }
        if (what == QLatin1String("--search")) {
            zephra::SearchCriteria c = zephra::SearchCriteria::defaults();
            c.company = args.at(3);
            c.extract = true;
            c.clearPrev = true;
            zephra::AdvancedSearch search(store.db());
            for (int i = 0; i < args.value(4).toInt(); ++i)
                out << search.run(c).countText() << '\n';
            return 0;
        }
        const int count = args.at(3).toInt();
        for (int i = 0; i < count; ++i) {
            if (what == QLatin1String("--save"))
                out << allocSaveContact(store, i) << '\n';
            else if (what == QLatin1String("--dupcheck"))
                out << zephra::DuplicateCheck(args.at(1), {QStringLiteral("info")}, {}).run() << '\n';
            else
                out << zephra::NextRecordNumber(store, what) << '\n';
        }
    } catch (const std::exception& e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
