#pragma once
#include <QString>
#include <QStringList>

namespace zephra {

class DataStore;
class StatusSink;

// The data side of start-up: switches, private directory, build stamp, creating, seeding,
// checking and opening every table, and recording the build stamp. The window side (splash,
// main window, messages) is the caller's, reached through the StatusSink.
class StartupSequence {
public:
    enum class Outcome {
        Ready,          // every table is open; "version.chk" holds this build's stamp
        Stopped,        // creation, seeding or the structure upgrade failed: errorText says why
        CannotOpen      // a table could not be opened or the stamp not written
    };

    StartupSequence(DataStore& store, StatusSink* sink);
    Outcome run(const QStringList& arguments);

    bool forceRebuild() const { return m_force; }
    bool stampDiffers() const { return m_stampDiffers; }
    bool markerFile() const { return m_marker; }
    bool rebuilt() const { return m_rebuilt; }
    const QString& privateDir() const { return m_privateDir; }
    const QString& errorText() const { return m_error; }

    static QString markerFileName() { return QStringLiteral("sch."); }
    static QString cannotOpenMessage() { return QStringLiteral("Unable to open all data files"); }
    // True when any argument is the force-rebuild switch.
    static bool scanArguments(const QStringList& arguments);

private:
    void preparePrivateDirectory();
    void removeStaleLayoutFiles();
    void status(const QString& text);

    DataStore& m_store;
    StatusSink* m_sink;
    bool m_force = false;
    bool m_stampDiffers = false;
    bool m_marker = false;
    bool m_rebuilt = false;
    QString m_privateDir;
    QString m_error;
};

} // namespace zephra
