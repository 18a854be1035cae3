/*
 * Carries POP3 commands and their replies over a socket that curl has already connected, using
 * curl_easy_send and curl_easy_recv directly. Commands wait in a queue and are written once there
 * is room in a window of unanswered commands. That window is widened by start() when CAPA lists
 * PIPELINING. next() reads the reply to the oldest command sent, because replies arrive in the
 * order their commands were sent. The first failure is stored and ends all later I/O. Every wait
 * polls for cancellation and a timeout.
 */
#include "core/messaging/Pop3Stream.h"
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <poll.h>

namespace zephra {

// The timeout is at least one second.
Pop3Stream::Pop3Stream(void* curl, int timeoutSecs, std::function<bool()> cancelled)
    : m_curl(curl), m_timeoutSecs(std::max(1, timeoutSecs)), m_cancelled(std::move(cancelled))
{
}

Pop3Stream::Reply Pop3Stream::start()
{
    // CAPA is sent first, and its listing is kept to 64 KiB. Only a "PIPELINING" line, in any
    // case, widens the window; otherwise it stays at its starting size.
    queue("CAPA", true, 64 * 1024);
    Reply r = next();
    if (r.ok)
        for (const QByteArray& line : r.body.split('\n'))
            if (line.trimmed().toUpper() == "PIPELINING")
                m_window = kWindow;
    return r;
}

void Pop3Stream::queue(const QByteArray& command, bool multiLine, qsizetype cap)
{
    m_waiting.push_back({command, multiLine, cap});
    transmit();
}

bool Pop3Stream::transmit()
{
    if (failed())
        return false;
    QByteArray out;
    // Commands move from waiting to sent only while the number awaiting replies is below the
    // window. Those that fit are written in one batch.
    while (!m_waiting.empty() && int(m_sent.size()) < m_window) {
        out += m_waiting.front().line + "\r\n";
        m_sent.push_back(std::move(m_waiting.front()));
        m_waiting.pop_front();
    }
    return out.isEmpty() || writeAll(out);
}

void Pop3Stream::fail(const QString& why, bool cancelled)
{
    // Only the first failure is kept, so a later "connection lost" does not hide an earlier
    // cancellation or timeout.
    if (failed())
        return;
    m_failure = why;
    m_wasCancelled = cancelled;
}

Pop3Stream::Reply Pop3Stream::failure() const
{
    Reply r;
    r.error = m_failure;
    r.cancelled = m_wasCancelled;
    return r;
}

bool Pop3Stream::waitFor(short events)
{
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(static_cast<CURL*>(m_curl), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
        fail(QStringLiteral("The connection to the mail server was lost"));
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (m_cancelled && m_cancelled()) {
            fail(QStringLiteral("Cancelled"), true);
            return false;
        }
        pollfd p{socket, events, 0};
        // Each poll lasts at most 200 ms, so cancellation is checked at least that often. EINTR is
        // retried, and the timeout counts from the start of this wait.
        const int n = ::poll(&p, 1, 200);
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR) {
            fail(QStringLiteral("The connection to the mail server was lost"));
            return false;
        }
        if (waited.elapsed() > qint64(m_timeoutSecs) * 1000) {
            fail(QStringLiteral("The mail server did not answer within %1 seconds").arg(m_timeoutSecs));
            return false;
        }
    }
}

bool Pop3Stream::writeAll(const QByteArray& bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        size_t sent = 0;
        // curl may send only part of the data, so the loop continues from `sent`. CURLE_AGAIN
        // waits until the socket can be written.
        const CURLcode code = curl_easy_send(static_cast<CURL*>(m_curl), bytes.constData() + at, size_t(bytes.size() - at), &sent);
        if (code == CURLE_AGAIN) {
            if (!waitFor(POLLOUT))
                return false;
            continue;
        }
        if (code != CURLE_OK) {
            fail(QString::fromUtf8(curl_easy_strerror(code)));
            return false;
        }
        at += qsizetype(sent);
    }
    return true;
}

bool Pop3Stream::readMore()
{
    if (failed())
        return false;
    // What was read is dropped once it is a large part of the buffer.
    if (m_at > 256 * 1024 && m_at * 2 > m_in.size()) {
        // The buffer is compacted only once more than 256 KiB has been consumed and that is over
        // half of the buffer.
        m_in.remove(0, m_at);
        m_at = 0;
    }
    char buffer[64 * 1024];
    for (;;) {
        size_t got = 0;
        const CURLcode code = curl_easy_recv(static_cast<CURL*>(m_curl), buffer, sizeof buffer, &got);
        if (code == CURLE_AGAIN) {
            if (!waitFor(POLLIN))
                return false;
            continue;
        }
        if (code != CURLE_OK) {
            fail(QString::fromUtf8(curl_easy_strerror(code)));
            return false;
        }
        // A successful read of zero bytes means the server closed the connection.
        if (got == 0) {
            fail(QStringLiteral("The mail server closed the connection"));
            return false;
        }
        m_in.append(buffer, qsizetype(got));
        return true;
    }
}

bool Pop3Stream::nextLine(QByteArrayView& line)
{
    for (;;) {
        const qsizetype end = m_in.indexOf('\n', m_at);
        if (end >= 0) {
            qsizetype stop = end;
            if (stop > m_at && m_in.at(stop - 1) == '\r')
                --stop;
            // The view points into m_in without copying, so it is valid only until the next
            // readMore(), which may append to or compact the buffer. The CR before the LF is
            // dropped.
            line = QByteArrayView(m_in.constData() + m_at, stop - m_at);
            m_at = end + 1;
            return true;
        }
        if (!readMore())
            return false;
    }
}

Pop3Stream::Reply Pop3Stream::next()
{
    if (m_sent.empty() && !m_waiting.empty())
        transmit();
    if (failed())
        return failure();
    if (m_sent.empty()) {
        Reply r;
        r.error = QStringLiteral("No command was given to the mail server");
        return r;
    }
    // Replies are matched to commands in the order the commands were sent, so the oldest sent
    // command owns the next reply.
    const Command command = std::move(m_sent.front());
    m_sent.pop_front();
    Reply r;
    QByteArrayView line;
    if (!nextLine(line))
        return failure();
    // The status line is kept to 300 bytes.
    r.status = line.toByteArray().left(300);
    if (r.status.startsWith("+OK")) {
        r.ok = true;
    } else if (!r.status.startsWith("-ERR")) {
        fail(QStringLiteral("The mail server gave an answer that is not POP3: ") +
             QString::fromLatin1(r.status.left(80)));
        return failure();
    }
    if (r.ok && command.multiLine) {
        for (;;) {
            if (!nextLine(line))
                return failure();
            // A lone "." ends the listing. A line that starts with a dot loses that first dot.
            if (line == QByteArrayView("."))
                break;
            if (line.startsWith('.'))
                line = line.sliced(1);
            // Lines past `cap` are still read, to stay in step with the stream, but are dropped.
            // With cap 10 and a 9-byte line, the body gets the line and only the "\r" of its CRLF,
            // reaching 10 bytes.
            const qsizetype room = command.cap - r.body.size();
            if (room > 0) {
                r.body.append(line.first(std::min(room, line.size())));
                r.body.append(QByteArrayView("\r\n").first(std::min<qsizetype>(2, std::max<qsizetype>(0, room - line.size()))));
            }
        }
    }
    // The window has room again.
    transmit();
    return r;
}

} // namespace zephra
