/*
 * Writes the companion's output through one shared console: results go to stdout, messages and the
 * progress line go to stderr, and every write is flushed at once. A progress line on screen is
 * erased before any message, result or prompt, so text never lands behind it. Progress redraws are
 * limited by a timer and the last text shown. Questions read a line from stdin only when it is a
 * terminal, with echo turned off for hidden input and put back afterwards.
 */
#include "cli/CliConsole.h"
#include <QTextStream>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace zephra::cli {
namespace {

void cliWrite(FILE* stream, const QString& text)
{
    // Each write is flushed straight away, so text on stderr and stdout appears in the order it
    // was written.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

CliConsole& CliConsole::instance()
{
    // One console serves the whole process; the progress state below has to be shared, or one
    // caller's message would not erase another's progress line.
    static CliConsole console;
    return console;
}

CliConsole::CliConsole() = default;

bool CliConsole::stdinIsTerminal() const
{
    return isatty(STDIN_FILENO) == 1;
}

bool CliConsole::stderrIsTerminal() const
{
    return isatty(STDERR_FILENO) == 1;
}

void CliConsole::message(const QString& text)
{
    endProgress();
    cliWrite(stderr, text + QLatin1Char('\n'));
}

void CliConsole::result(const QString& line)
{
    endProgress();
    cliWrite(stdout, line + QLatin1Char('\n'));
}

void CliConsole::note(const QString& text)
{
    if (stderrIsTerminal())
        message(text);
}

QString CliConsole::counted(qint64 n, const QString& one, const QString& many)
{
    // counted(1, "page", "pages") gives "1 page"; 0 and 2 both take the plural word, for example
    // "0 pages".
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

void CliConsole::resultRow(const QStringList& fields)
{
    QStringList clean;
    for (QString f : fields) {
        f.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        clean << f;
    }
    result(clean.join(QLatin1Char('\t')));
}

void CliConsole::progress(qint64 done, qint64 total, const QString& text)
{
    if (!m_progressEnabled || !stderrIsTerminal())
        return;
    const bool last = total > 0 && done >= total;
    // A redraw is skipped only when a line is already up, less than 200 ms have passed and the
    // text is unchanged; a new text or the final step (for example 10 of 10) is always drawn.
    if (m_progressShown && m_lastProgress.isValid() && m_lastProgress.elapsed() < 200 && text == m_lastText && !last)
        return;
    m_lastProgress.restart();
    m_lastText = text;
    QString line = text.isEmpty() ? QStringLiteral("Working ...") : text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (total > 0)
        line += QStringLiteral(" %1%").arg(qBound<qint64>(qint64(0), done * 100 / total, qint64(100)));
    // Carriage return and "erase to end of line": the line is rewritten in place.
    cliWrite(stderr, QStringLiteral("\r\x1b[K") + line.left(200));
    m_progressShown = true;
}

void CliConsole::endProgress()
{
    if (!m_progressShown)
        return;
    m_progressShown = false;
    cliWrite(stderr, QStringLiteral("\r\x1b[K"));
}

QString CliConsole::ask(const QString& prompt, bool echo)
{
    if (!stdinIsTerminal())
        return {};
    endProgress();
    cliWrite(stderr, prompt);
    termios saved{};
    // Echo is hidden only if the terminal settings could be read, so that they can be put back
    // after the line; ECHONL still prints the newline the user types.
    const bool hide = !echo && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (hide)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return line;
}

bool CliConsole::confirm(const QString& question, bool yesGiven)
{
    if (yesGiven)
        return true;
    if (!stdinIsTerminal()) {
        message(question + QStringLiteral("\nNot confirmed: give --yes to confirm."));
        return false;
    }
    const QString answer = ask(question + QStringLiteral(" [y/N] ")).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

} // namespace zephra::cli
