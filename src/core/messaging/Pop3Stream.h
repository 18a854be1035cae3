#pragma once
#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>

namespace zephra {

// A POP3 conversation spoken over a connection that libcurl opened, secured and logged in
// (CURLOPT_CONNECT_ONLY on a pop3:// or pop3s:// handle); bytes go through curl_easy_send and
// curl_easy_recv, so TLS stays libcurl's. Commands go out ahead of their replies, as many as
// the window allows: with PIPELINING among the server's capabilities (RFC 2449) a run of RETR
// commands keeps the server busy while the caller works on the previous message, instead of
// waiting a round trip for each; without it one command at a time. Replies come back in order.
// A stream that failed (connection lost, time-out, cancelled, a reply it cannot read) stays
// failed. The handle belongs to the caller and outlives the stream.
class Pop3Stream {
public:
    struct Reply {
        bool ok = false;   // "+OK", with the whole of a multi-line answer read
        QByteArray status; // the status line, without its line end
        // A multi-line answer: its lines with CRLF ends and the dots added for sending taken
        // away, at most the cap of the command (the rest is read and dropped).
        QByteArray body;
        QString error; // the conversation failed: why (empty for a "-ERR" answer)
        bool cancelled = false;
    };
    // How many commands at most wait for their replies with PIPELINING.
    static constexpr int kWindow = 32;

    Pop3Stream(void* curl, int timeoutSecs, std::function<bool()> cancelled);
    // Asks for the server's capabilities (CAPA) and opens the window when it offers PIPELINING.
    Reply start();
    // Queues a command (without its line end); the reply of a multi-line one keeps at most cap
    // bytes.
    void queue(const QByteArray& command, bool multiLine, qsizetype cap = 0);
    // The reply to the oldest command queued and not answered yet.
    Reply next();
    // Commands queued and not answered yet.
    int pending() const { return int(m_waiting.size() + m_sent.size()); }
    int window() const { return m_window; }
    bool failed() const { return !m_failure.isEmpty(); }

private:
    struct Command {
        QByteArray line;
        bool multiLine = false;
        qsizetype cap = 0;
    };
    bool transmit();
    bool writeAll(const QByteArray& bytes);
    bool readMore();
    bool waitFor(short events);
    // The next line of the input (without its line end), valid until the next read.
    bool nextLine(QByteArrayView& line);
    Reply failure() const;
    void fail(const QString& why, bool cancelled = false);

    void* m_curl;
    int m_timeoutSecs;
    std::function<bool()> m_cancelled;
    std::deque<Command> m_waiting; // not sent yet
    std::deque<Command> m_sent;    // sent, reply not read yet
    QByteArray m_in;
    qsizetype m_at = 0;
    int m_window = 1;
    QString m_failure;
    bool m_wasCancelled = false;
};

} // namespace zephra
