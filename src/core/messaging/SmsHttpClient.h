#pragma once
#include <QByteArray>
#include <QString>

namespace zephra {

// The HTTP POSTs of the SMS gateways over libcurl: a form body of type
// "application/x-www-form-urlencoded" (possibly empty), the user agent "ZEPHRA Contacts",
// http and https only (redirects too), a connect and a whole-request time-out. One client
// keeps its connection between requests; it belongs to one thread at a time.
class SmsHttpClient {
public:
    struct Reply {
        bool ok = false;     // a reply arrived with an HTTP status below 400
        long status = 0;     // the HTTP status, 0 when none arrived
        QString body;        // the reply body as text
        QString error;       // what failed, in words (no request text in it)
    };

    SmsHttpClient();
    ~SmsHttpClient();
    SmsHttpClient(const SmsHttpClient&) = delete;
    SmsHttpClient& operator=(const SmsHttpClient&) = delete;

    void setTimeouts(int connectMs, int totalMs);
    void setFollowRedirects(bool follow) { m_follow = follow; }
    Reply post(const QString& url, const QByteArray& formBody = {});

private:
    void* m_curl = nullptr;
    int m_connectMs = 10000;
    int m_totalMs = 30000;
    bool m_follow = false;
};

} // namespace zephra
