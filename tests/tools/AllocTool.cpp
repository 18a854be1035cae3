// Allocates record numbers from a data directory and prints them, one per line:
//   zephra_alloc_tool DATA_DIR TABLE COUNT
// Used by the tests to run several real processes against one data directory.
#include "core/datastore/DataStore.h"
#include "core/datastore/DbError.h"
#include "core/datastore/RecordNumbers.h"
#include <QCoreApplication>
#include <QTextStream>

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
        const int count = args.at(3).toInt();
        for (int i = 0; i < count; ++i)
            out << zephra::NextRecordNumber(store, args.at(2)) << '\n';
    } catch (const zephra::DbError& e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
