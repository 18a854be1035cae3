#pragma once
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <memory>

namespace zephra::test {

// A stand-in SMS gateway on 127.0.0.1 (Python's http.server, a free port): it records every
// request and answers as the gateways do. What it answers is read from a settings file at
// each request, so a test changes it between runs with set(). Paths:
//   /credit...  the credit reply, settings "credit" (e.g. "1,250.00")
//   /znaps...   "phone,transaction,result": the phone sent (or "znaps_phone"), "T" + a
//               running number, "znaps_result" (default "200"); "znaps_long" gives a long reply
//   /plain...   settings "plain" (default "200")
//   /login...   XML with status "login" (default "ok") and a session id "S123"
//   /send...    XML with status "ok", or "fail" from request "send_fail_at" (1-based, counted
//               since clearRequests()) on
//   any path    waits "delay_ms" first when set
class SmsGatewayServer {
public:
    struct Request {
        QString path;        // path and query as sent
        QString body;        // the form body as sent
        QString userAgent;
        QString contentType;
        QJsonObject query;   // the decoded query: name -> first value
        QJsonObject form;    // the decoded form body: name -> first value
    };

    SmsGatewayServer();
    ~SmsGatewayServer();
    bool start();
    int port() const { return m_port; }
    QString hostPort() const; // "127.0.0.1:port"
    QString url(const QString& path) const;
    void set(const QJsonObject& settings);
    QList<Request> requests() const;
    void clearRequests();

private:
    std::unique_ptr<QProcess> m_process;
    QString m_dir;
    int m_port = 0;
};

} // namespace zephra::test
