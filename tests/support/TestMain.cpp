#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, learned words and caches of the tests live in a directory of this run only:
    // they never touch the user's own and never carry over from one run to the next.
    static QTemporaryDir settingsHome;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, QFile::encodeName(settingsHome.filePath(QString::fromLatin1(var))));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("ZEPHRA"));
    QApplication::setApplicationName(QStringLiteral("ZEPHRA Contacts"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
