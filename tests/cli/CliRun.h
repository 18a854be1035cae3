#pragma once
// Runs the built zephra-cli as a process, as a script or a scheduled job would.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zephra::test {

struct CliResult {
    int code = -1;
    QString out;
    QString err;
};

// Runs zephra-cli with `args` in `cwd`; extra environment entries as "NAME=value".
inline CliResult runCli(const QStringList& args, const QString& cwd, const QStringList& env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("ZEPHRA_PASSWORD"));
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(cwd);
    p.start(QStringLiteral(ZEPHRA_CLI_PATH), args);
    p.closeWriteChannel(); // standard input is not a terminal: nothing may wait for it
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
    }
    CliResult r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace zephra::test
