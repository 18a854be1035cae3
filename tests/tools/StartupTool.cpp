// Runs the data side of start-up on a data directory and prints what happened:
//   zephra_startup_tool DATA_DIR [switches]
// Used by the tests to start the program's data layer as another user.
#include "core/datastore/DataStore.h"
#include "core/startup/StartupSequence.h"
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    zephra::DataStore store(args.at(1));
    zephra::StartupSequence startup(store, nullptr);
    args.removeAt(1);
    const auto outcome = startup.run(args);
    QTextStream out(stdout);
    out << "outcome:" << static_cast<int>(outcome) << '\n' << "error:" << startup.errorText() << '\n';
    if (outcome != zephra::StartupSequence::Outcome::Ready)
        out << "message:" << startup.failureText(outcome) << '\n';
    return outcome == zephra::StartupSequence::Outcome::Ready ? 0 : 1;
}
