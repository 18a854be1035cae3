// Works on a data directory as one workstation of several, for the tests that run real
// processes against one register:
//   zephra_alloc_tool DATA_DIR TABLE COUNT      takes COUNT record numbers, prints them one per line
//   zephra_alloc_tool DATA_DIR --save COUNT     saves COUNT contacts (each with its number, in its own
//                                               transaction, as the contact form does), prints their numbers
//   zephra_alloc_tool DATA_DIR --dupcheck COUNT runs the duplicate check COUNT times, prints the rows found
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include "core/datastore/SqlQuery.h"
#include "core/datastore/Transaction.h"
#include "core/exchange/DuplicateCheck.h"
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
        const QString what = args.at(2);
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
