/*
 * Points file descriptor 2 at a private temporary file while the object lives and puts the saved
 * descriptor back in the destructor; text() reads the file back.
 */
#include "support/StderrCapture.h"
#include <QDir>
#include <QFile>
#include <QUuid>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zephra::test {

StderrCapture::StderrCapture()
    : m_path(QDir::temp().filePath(QStringLiteral("zephra-stderr-") + QUuid::createUuid().toString(QUuid::Id128)))
{
    // Flushing first sends C stdio output still buffered to the old target, not into the capture.
    std::fflush(stderr);
    const int file = ::open(QFile::encodeName(m_path).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    // When the file cannot be made, m_saved stays -1: nothing is redirected, the destructor
    // restores nothing and text() gives empty text.
    if (file < 0)
        return;
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    if (m_saved >= 0) {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QFile::remove(m_path);
}

QString StderrCapture::text() const
{
    std::fflush(stderr);
    QFile f(m_path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

} // namespace zephra::test
