#pragma once
#include "core/security/PreferencesStore.h"
#include <QDialog>
#include <QHash>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QThread;

namespace zephra {
class MailConnectionTest;
}

namespace zephra::gui {

class FieldMarker;

// "Change Preferences": the one row of the preferences (company details, mail server and
// pacing, the SMS gateway in use) and the login fields of the chosen SMS gateway, with a
// connection test of the mail server that runs beside the window.
// Stored passwords are never shown: their fields stay empty with a notice, and an untouched
// field keeps the stored password.
class TfrmPrefer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrefer(QWidget* parent = nullptr);
    ~TfrmPrefer() override;

    FieldMarker* marker() const { return m_marker; }
    bool testRunning() const { return m_thread != nullptr; }
    static QString storedNotice() { return QStringLiteral("(stored - type to change)"); }

    // Save: writes the preferences and the gateway edits; the dialog stays open.
    bool save();
    void nextPage();
    void startTest();

Q_SIGNALS:
    void saved();
    void testFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addText(QWidget* page, const char* name, const char* field);
    QLineEdit* addSecret(QWidget* page, const char* name, int width);
    void loadPreferences();
    void loadGateways();
    void showGateway(int index);
    void keepGatewayEdits();
    void focusPage(int index);
    void setSecretStored(QLineEdit* edit, bool stored);
    // The note beside a password field, shown while the public table password protects the
    // stored passwords.
    QLabel* addPublicKeyNote(QWidget* page, const char* name);
    void showPublicKeyNotes();
    void setStatus(QLabel* line, const QString& text, const QColor& colour, const QString& tip);
    void stopTest();

    FieldMarker* m_marker;
    QTabWidget* m_pages;
    QHash<QString, QLineEdit*> m_texts; // prefer field -> edit
    QLineEdit* m_sysPass;
    QLineEdit* m_userPass;
    QLineEdit* m_port;
    QLineEdit* m_smtpPort;
    QSpinBox* m_pauseCount;
    QSpinBox* m_pauseTime;
    QPushButton* m_test;
    QLabel* m_pop3Line;
    QLabel* m_smtpLine;
    QList<QLabel*> m_publicKeyNotes;
    QComboBox* m_gateway;
    QLineEdit* m_smsUser;
    QLineEdit* m_smsPass;
    QLineEdit* m_smsCost;
    QLineEdit* m_smsAlias;
    QPushButton* m_next;
    QPushButton* m_save;
    QPushButton* m_cancel;
    QList<QWidget*> m_checked; // the marked fields
    QHash<QLineEdit*, bool> m_secretEdited;
    QList<GatewayLogin> m_gatewayList;
    QHash<int, GatewayLoginEdit> m_gatewayEdits;
    int m_shownGateway = 0;
    bool m_gatewayDirty = false;
    bool m_firstShow = true;
    bool m_sms = false;
    QThread* m_thread = nullptr;
    QPointer<MailConnectionTest> m_job;
};

} // namespace zephra::gui
