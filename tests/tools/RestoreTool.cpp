// Restores a backup archive over a data directory, as the restore dialog does, printing each
// log line as it goes:
//   zephra_restore_tool DATA_DIR ARCHIVE [STALL_TEXT]
// With STALL_TEXT the tool stops for good at the first log or progress line (past its first
// step) containing it, so a test can kill it at that point of the restore.
#include "core/datastore/DbError.h"
#include "core/maintenance/RestoreJob.h"
#include <QCoreApplication>
#include <cstdio>
#include <thread>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString stall = args.value(3);
    zephra::RestoreJob job(args.at(1), args.at(2));
    auto maybeStall = [&stall](const QString& text) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
        if (!stall.isEmpty() && text.contains(stall)) {
            std::printf("stalled\n");
            std::fflush(stdout);
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    };
    QObject::connect(&job, &zephra::LongJob::logLine, maybeStall);
    QObject::connect(&job, &zephra::LongJob::progress, [&maybeStall](qint64 done, qint64, const QString& text) {
        if (done > 0)
            maybeStall(text);
    });
    try {
        std::printf("restored:%d\n", job.run());
        return 0;
    } catch (const zephra::DbError& e) {
        std::printf("failed:%s\n", e.message().toUtf8().constData());
        return 1;
    }
}
