#pragma once
#include "core/datastore/DatabaseSettings.h"
#include "support/TestDataDir.h"
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zephra::test {

// A PostgreSQL server of one test's own, for a test that stops and starts it (the shared test
// cluster serves other tests at the same moment). Made with the programs of the test cluster
// (ZEPHRA_TEST_PG_BIN, as the postgres user when the test runs as root), listening on
// 127.0.0.1 at a free port with password-less login, removed with the object.
class PrivateCluster {
public:
    PrivateCluster();
    ~PrivateCluster();
    PrivateCluster(const PrivateCluster&) = delete;
    PrivateCluster& operator=(const PrivateCluster&) = delete;

    // False (with the reason in error()) when no cluster can be made here.
    bool ok() const { return m_ok; }
    const QString& error() const { return m_error; }
    int port() const { return m_port; }

    // Stops the server at once, as "pg_ctl stop -m immediate" (or a crash) does.
    bool stopImmediately();
    // Starts the stopped server again, on the same port.
    bool start();
    // A new empty database, named as the settings of a data directory give it.
    DatabaseSettings createDatabase(const QString& name);
    // Runs one statement on the maintenance database; false (with the reason) on failure.
    bool adminExec(const QString& sql, QString* error = nullptr);

private:
    bool pgCtl(const QStringList& arguments);
    bool run(const QString& program, const QStringList& arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    int m_port = 0;
    bool m_ok = false;
    QString m_error;
    QString m_admin;
};

// A register made and opened as a first start-up does, in a database of a private cluster.
struct ServerRegister {
    ServerRegister();
    bool ok() const { return dir != nullptr; }
    PrivateCluster cluster;
    std::unique_ptr<TestDataDir> dir;
};

} // namespace zephra::test
