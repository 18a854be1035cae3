#pragma once
#include <QString>
#include <QStringList>

namespace zephra {

class DataStore;
class DbError;
class StatusSink;

// The data side of start-up: switches, private directory, build stamp, creating, seeding,
// checking and opening every table, and recording the build stamp. The window side (splash,
// main window, messages) is the caller's, reached through the StatusSink.
class StartupSequence {
public:
    enum class Outcome {
        Ready,          // every table is open; "version.chk" holds this build's stamp
        Stopped,        // creation, seeding or the structure upgrade failed: errorText says why
        CannotOpen,     // a table could not be opened or the stamp not written
        Busy            // a check had to write and another workstation holds the register
    };

    StartupSequence(DataStore& store, StatusSink* sink);
    Outcome run(const QStringList& arguments);

    bool forceRebuild() const { return m_force; }
    bool stampDiffers() const { return m_stampDiffers; }
    bool markerFile() const { return m_marker; }
    bool rebuilt() const { return m_rebuilt; }
    // Tables were made by this start-up (a new register, or tables an earlier build lacked).
    bool tablesCreated() const { return m_tablesCreated; }
    const QString& privateDir() const { return m_privateDir; }
    const QString& errorText() const { return m_error; }
    // What is wrong, in one line for the second line of the message (empty when unknown).
    QString reasonText() const;
    // The whole message for an outcome other than Ready: the fixed first line and the reason.
    QString failureText(Outcome outcome) const;
    // The copy taken before a repair, or the damaged file kept after a recovery ("" when none).
    const QString& savedCopy() const { return m_savedCopy; }

    static QString markerFileName() { return QStringLiteral("sch."); }
    static QString cannotOpenMessage() { return QStringLiteral("Unable to open all data files"); }
    static QString busyMessage();
    // True when any argument is the force-rebuild switch.
    static bool scanArguments(const QStringList& arguments);

private:
    Outcome fail(const DbError& error, Outcome outcome);
    // Checks the file before a repair; false (with `out` set) when start-up cannot go on.
    bool checkIntegrity(Outcome& out);
    bool offerRecovery(const QStringList& damagedTables, Outcome& out);
    // The integrity check, then creating, seeding, checking and upgrading the tables.
    bool checkAndRebuild(Outcome& out);
    void setStartupUser();
    void preparePrivateDirectory();
    void removeStaleLayoutFiles();
    void status(const QString& text);

    DataStore& m_store;
    StatusSink* m_sink;
    bool m_force = false;
    bool m_stampDiffers = false;
    bool m_marker = false;
    bool m_rebuilt = false;
    bool m_tablesCreated = false;
    bool m_integrityChecked = false;
    QString m_privateDir;
    QString m_error;
    QString m_savedCopy;
    int m_reason = 0; // DbError::Reason
};

} // namespace zephra
