/*
 * Builds a private PostgreSQL cluster for the tests in a temporary folder, using the programs in
 * the folder that ZEPHRA_TEST_PG_BIN names. The constructor runs initdb, appends the port and
 * socket settings to postgresql.auto.conf, then starts the server with pg_ctl. Any failing step
 * sets m_error and leaves m_ok false. adminExec opens a new superuser session for each statement,
 * and createDatabase builds on it. ServerRegister pairs a cluster with a TestDataDir for a new
 * database. The destructor drops the named connection and, only if the server started, stops it
 * immediately.
 */
#include "support/PrivateCluster.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zephra::test {
namespace {

// A port nobody listens on now, chosen by the system.
int privateClusterFreePort()
{
    // Binding port 0 makes the system pick one. The result is 0 on any failure, which the
    // constructor treats as having no port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace

// The UUID makes each cluster's admin connection name unique, so two clusters in one process never
// share a QSqlDatabase connection.
PrivateCluster::PrivateCluster()
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zpgp-XXXXXX"))),
      m_bin(qEnvironmentVariable("ZEPHRA_TEST_PG_BIN")),
      m_admin(QStringLiteral("zephra-private-admin-") + QUuid::createUuid().toString(QUuid::Id128))
{
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("ZEPHRA_TEST_PG_BIN names no PostgreSQL programs: run the tests through ./test.sh, or "
                                 "\"source scripts/pg-cluster.sh; pg_cluster_start DIR\" first");
        return;
    }
    // The port is probed only when the folder exists. Either failure ends construction with m_ok
    // still false.
    if (!m_dir->isValid() || (m_port = privateClusterFreePort()) == 0) {
        m_error = QStringLiteral("no folder or port for a private cluster");
        return;
    }
    // The server refuses to run as root: its folder belongs to the postgres user then.
    if (geteuid() == 0 && !run(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), m_dir->path()})) {
        m_error = QStringLiteral("cannot give the cluster's folder to the postgres user");
        return;
    }
    // initdb creates the superuser postgres with trust authentication, which lets adminExec
    // connect with no password.
    const QString data = m_dir->filePath(QStringLiteral("data"));
    if (!run(m_bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("--auth=trust"),
              QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")})) {
        m_error = QStringLiteral("initdb failed");
        return;
    }
    // The settings go into the cluster's own file, so a start needs none on its command line.
    QFile conf(QDir(data).filePath(QStringLiteral("postgresql.auto.conf")));
    // Opened for appending, so what initdb wrote stays. The socket directory set below is the
    // temporary folder itself, so the socket goes away with the cluster.
    if (!conf.open(QIODevice::Append)) {
        m_error = QStringLiteral("cannot write the cluster's settings");
        return;
    }
    // A commit is on disk before it is confirmed, as on a real server: a test stops the server
    // at once right after one. (Only the system's own flush is spared: the machine does not stop.)
    conf.write(QStringLiteral("port = %1\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '%2'\n"
                              "fsync = off\n")
                   .arg(m_port)
                   .arg(m_dir->path())
                   .toUtf8());
    conf.close();
    // pg_ctl runs with -w, so this returns only once the server accepts connections or pg_ctl's 60
    // s wait runs out.
    m_ok = start();
    if (!m_ok)
        m_error = QStringLiteral("the private cluster's server did not start");
}

// The named connection is removed before the server stops. adminExec has already closed it and
// dropped its handles.
PrivateCluster::~PrivateCluster()
{
    if (QSqlDatabase::contains(m_admin))
        QSqlDatabase::removeDatabase(m_admin);
    if (m_ok)
        stopImmediately();
}

// When run as root, programs from m_bin run as postgres through runuser, and other programs such
// as chown run directly. It succeeds only if the program exits normally within 120 s with code 0;
// a timeout counts as failure.
bool PrivateCluster::run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    if (geteuid() == 0 && program.startsWith(m_bin))
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                                                       program} +
                                               arguments);
    else
        p.start(program, arguments);
    if (!p.waitForFinished(120000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every pg_ctl call targets the data folder, waits for the action to finish (-w), and allows it 60
// s (-t).
bool PrivateCluster::pgCtl(const QStringList& arguments)
{
    return run(m_bin + QStringLiteral("/pg_ctl"),
               QStringList{QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-w"),
                           QStringLiteral("-t"), QStringLiteral("60")} +
                   arguments);
}

// Immediate mode ends the server without a clean shutdown, so the next start() recovers from its
// write-ahead log.
bool PrivateCluster::stopImmediately()
{
    return pgCtl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
}

bool PrivateCluster::start()
{
    return pgCtl({QStringLiteral("-l"), m_dir->filePath(QStringLiteral("server.log")), QStringLiteral("start")});
}

// The inner scopes destroy the QSqlQuery before close and the QSqlDatabase handle before return.
// This leaves no live handle when the destructor calls removeDatabase. When opening fails, error
// gets the driver's message and the query never runs.
bool PrivateCluster::adminExec(const QString& sql, QString* error)
{
    bool ok = false;
    {
        // The second argument, false, fetches the existing connection without opening it, so the
        // settings below are applied first.
        QSqlDatabase db = QSqlDatabase::contains(m_admin) ? QSqlDatabase::database(m_admin, false)
                                                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_admin);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        // A session of its own each time: the server may have been restarted since.
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
            return false;
        }
        {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok && error)
                *error = q.lastError().text();
        }
        db.close();
    }
    return ok;
}

// The name goes into the statement exactly as given, so it must be a valid SQL identifier. The
// result of CREATE is not checked, and the settings point at that name either way.
DatabaseSettings PrivateCluster::createDatabase(const QString& name)
{
    adminExec(QStringLiteral("CREATE DATABASE ") + name);
    DatabaseSettings s;
    s.setServer(QStringLiteral("127.0.0.1"), m_port, name, QStringLiteral("postgres"));
    return s;
}

// Without a working cluster, dir stays null. Otherwise the database "office" is created and a
// TestDataDir in it is initialised.
ServerRegister::ServerRegister()
{
    if (!cluster.ok())
        return;
    dir = std::make_unique<TestDataDir>(cluster.createDatabase(QStringLiteral("office")));
    dir->initialise();
}

} // namespace zephra::test
