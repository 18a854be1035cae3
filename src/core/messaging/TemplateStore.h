#pragma once
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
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
    // A run that was stopped or failed: how many of its recipients carry the template's
    // mark, how many it was for, when it ended and how ("stopped" or "failed").
    int partSent = 0;
    int partTotal = 0;
    QDateTime partDate;
    QString partEnd;
    bool isSent() const { return sent.isValid(); }
    bool isPartlySent() const { return !isSent() && partDate.isValid(); }
    // "9 of 27 sent, stopped 14/12 10:04"; empty unless partly sent.
    QString partText() const;
};

// How a run that did not reach its end leaves the template (see MessageTemplate).
struct PartlySent {
    int sent = 0;
    int total = 0;
    QDateTime at;
    bool failed = false;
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
    // What a sending run leaves: the log always; the date when it reached its end with a
    // message accepted (the partly-sent note then goes); the partly-sent note when it was
    // stopped or failed (`part`, else null).
    void storeRun(int record, const QString& log, const QDateTime& sentAt, const PartlySent* part = nullptr) const;
    // The same on a connection of the run's own.
    void storeRun(QSqlDatabase db, int record, const QString& log, const QDateTime& sentAt,
                  const PartlySent* part = nullptr) const;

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
