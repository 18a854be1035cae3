#pragma once
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

namespace zephra::cli {

// The terminal side of the companion: messages on stderr, results on stdout, a progress line
// on stderr only when it is a terminal, questions and the password prompt only when the
// standard input is one.
class CliConsole {
public:
    static CliConsole& instance();

    // A message a dialog would show ("error", "warning", "info" ...), on stderr.
    void message(const QString& text);
    // One line of the result, on stdout.
    void result(const QString& line);
    // A remark for a person watching (which column list was taken, how many were found): on
    // stderr when it is a terminal, nothing for a script, whose successful run says nothing there.
    void note(const QString& text);
    // "1 page", "2 pages": a count with its word.
    static QString counted(qint64 n, const QString& one, const QString& many);
    // One row of a table result: the fields tab-separated, tabs and line breaks inside a
    // field turned into blanks.
    void resultRow(const QStringList& fields);
    // The progress line: rewritten in place at most a few times a second; nothing when
    // stderr is not a terminal.
    void progress(qint64 done, qint64 total, const QString& text);
    void endProgress();

    // A Yes/No question: true with --yes; else asked on a terminal (No the default); else
    // the question is shown with the hint to give --yes, and the answer is No.
    bool confirm(const QString& question, bool yesGiven);
    // A line typed on the terminal (empty when standard input is not one).
    QString ask(const QString& prompt, bool echo = true);

    bool stdinIsTerminal() const;
    bool stderrIsTerminal() const;
    // Tests and scripts may force the progress line off.
    void setProgressEnabled(bool enabled) { m_progressEnabled = enabled; }

private:
    CliConsole();
    bool m_progressEnabled = true;
    bool m_progressShown = false;
    QElapsedTimer m_lastProgress;
    QString m_lastText;
};

} // namespace zephra::cli
