#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

namespace zephra {

enum class TemplateKind { Email, Sms };

// One message template: an e-mail (table `email`) or an SMS text (table `sms`). The SMS kind
// has no attachments, `to` or HTML flag.
struct MessageTemplate {
    int record = 0;
    QString subject;
    QString message;
    QString files; // attachments, one full path per line (e-mail)
    QString to;    // e-mail only; copied by "Add From"
    QString log;   // the status log of the last sending run
    QDateTime sent; // invalid while unsent
    bool html = false;
    bool isSent() const { return sent.isValid(); }
};

// The templates of one kind: listing, loading, saving, the subject and body rules, the
// copy for a re-send, and the stamps a sending run leaves.
class TemplateStore {
public:
    static constexpr int kSmsLength = 160;

    explicit TemplateStore(TemplateKind kind) : m_kind(kind) {}
    TemplateKind kind() const { return m_kind; }
    bool isSms() const { return m_kind == TemplateKind::Sms; }
    QString table() const;
    // "E-mail" / "SMS" and "e-mail" / "SMS", as the messages use them.
    QString kindWord() const;
    QString kindWordLower() const;
    int subjectWidth() const;

    // The templates in list order: unsent first, then sent ones by their date.
    QList<MessageTemplate> list() const;
    // The unsent templates in subject order (what a sending dialog offers).
    QList<MessageTemplate> unsent() const;
    // The template; a record of 0 when there is none.
    MessageTemplate load(int record) const;
    // Writes the template (a new one when record is 0) and returns its record. E-mail: the
    // HTML flag is set to whether the body contains "<html>" (case-sensitive).
    int save(MessageTemplate t) const;
    void remove(int record) const;
    // "Add From": a new unsent copy of a sent template with " (Re-Send)" after the subject,
    // the same body, attachments and `to`, no date, no log, HTML flag off. Returns its record.
    int addFrom(int record) const;
    // What a sending run leaves: the log always, the date when at least one message went out.
    void storeRun(int record, const QString& log, const QDateTime& sentAt) const;

    // The rules of the detail form: the message, or an empty text when the value is fine.
    // Another unsent template of this kind with exactly the trimmed subject is a duplicate;
    // `exceptRecord` is the template being edited.
    QString subjectProblem(const QString& subject, int exceptRecord) const;
    QString messageProblem(const QString& message) const;
    // Every non-empty line must name an existing file.
    static QString attachmentProblem(const QString& files);
    bool duplicateSubject(const QString& subject, int exceptRecord) const;
    static QString defaultMessage() { return QStringLiteral("Some message"); }

private:
    QString field(const char* suffix) const;
    MessageTemplate fromQuery(const class SqlQuery& q) const;
    QString selectColumns() const;
    QList<MessageTemplate> rows(const QString& tail) const;
    TemplateKind m_kind;
};

} // namespace zephra
