#pragma once
#include "core/messaging/EmailCampaign.h"
#include "core/messaging/MessageComposer.h"
#include <QList>
#include <QSqlDatabase>
#include <QStringList>

namespace zephra {

// A contact a message can be shown for or tried with.
struct PreviewContact {
    int record = 0; // 0: nobody (the codes are left empty)
    QString name;
    QString email; // the usable address alone
    QString company;
    QString salutation;
    QString shortname;
    // "Ann Lee (Acme Sdn Bhd)"; the name alone without a company.
    QString caption() const;
};

// What one contact of a run receives, before it goes: the headers as the contact's mail
// program shows them and the body with the codes and the unsubscribe request filled in.
// Serves the preview window, the test message and the command line alike.
struct MessageView {
    QString from;    // "Name <address>" or the address
    QString to;      // the visible recipient
    QString subject;
    ComposedBody body;
    QStringList attachments; // the file names of the attachments that will go
    bool personalised = true;
};

class MessagePreview {
public:
    // The selected contacts a run would send to (they accept e-mail and have a usable
    // address), in the order of the run.
    static QList<PreviewContact> contacts(QSqlDatabase db);
    // The contact (a selected one or not); record 0 when there is none.
    static PreviewContact contact(QSqlDatabase db, int record);
    // What `who` receives of the run `o` (personalised: one message to the contact; else the
    // blind copy, addressed to the preferences' "To").
    static MessageView view(const EmailCampaignOptions& o, const PreviewContact& who);
    // The attachment parts of a template's file list (one path per line); the paths of the
    // files that cannot be read go to `missing`.
    static QList<QByteArray> attachmentParts(const QString& files, QStringList* missing);
    // "Name <address>" or the address alone.
    static QString mailboxText(const QString& address, const QString& name);
};

} // namespace zephra
