/*
 * Runs the SMS gateways' HTTP POSTs through one libcurl easy handle per client, after setting up
 * libcurl's global state once per process. Each post resets the handle, sets every option again,
 * collects the body through smsCurlWrite, and turns a transport failure or an HTTP status of 400
 * and above into an error text while still returning the status and body.
 */
#include "core/messaging/SmsHttpClient.h"
#include <curl/curl.h>

namespace zephra {
namespace {
void smsCurlInit()
{
    // A function-local static runs curl_global_init exactly once, even when clients are made on
    // several threads.
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

size_t smsCurlWrite(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    // A gateway's reply is a few lines; anything far beyond that is no reply of one.
    if (body->size() + qsizetype(n) > 1024 * 1024)
        return 0;
    body->append(data, qsizetype(n));
    return n;
}
} // namespace

SmsHttpClient::SmsHttpClient()
{
    smsCurlInit();
    m_curl = curl_easy_init();
}

SmsHttpClient::~SmsHttpClient()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

void SmsHttpClient::setTimeouts(int connectMs, int totalMs)
{
    m_connectMs = connectMs;
    m_totalMs = totalMs;
}

SmsHttpClient::Reply SmsHttpClient::post(const QString& url, const QByteArray& formBody)
{
    Reply reply;
    auto* c = static_cast<CURL*>(m_curl);
    if (!c) {
        reply.error = QStringLiteral("The HTTP client could not be started");
        return reply;
    }
    // Reset clears the previous request's options but keeps open connections, so repeated posts to
    // one gateway can reuse them.
    curl_easy_reset(c);
    const QByteArray address = url.toUtf8();
    QByteArray body;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    // Keeps libcurl from using signals for its timeouts, which do not suit worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, m_follow ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, formBody.constData());
    // The size is given explicitly, so the body needs no terminating NUL and an empty one posts
    // zero bytes; libcurl reads formBody during perform without copying it.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(formBody.size()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "ZEPHRA Contacts");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(m_totalMs));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, smsCurlWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    reply.body = QString::fromUtf8(body);
    if (rc != CURLE_OK) {
        // The buffer holds libcurl's detailed message when it wrote one; otherwise the generic
        // text for the code is used.
        reply.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)).trimmed();
        return reply;
    }
    if (status >= 400) {
        reply.error = QStringLiteral("The gateway answered with HTTP status %1").arg(status);
        return reply;
    }
    reply.ok = true;
    return reply;
}

} // namespace zephra
