#include "core/exports/StagedFile.h"
#include "core/exports/ExportError.h"
#include "core/base/ProcessScratch.h"
#include "core/base/Text.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zephra {

StagedFile::StagedFile(const QString& target, const QString& scratchSuffix) : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    if (!info.dir().exists())
        throw ExportError(L("The folder ") + QDir::toNativeSeparators(info.absolutePath()) + L(" does not exist"));
    // What an earlier run killed meanwhile left of the same file goes first.
    ProcessScratch::sweepFolder(info.absolutePath(), info.fileName());
    // A hidden name in the same folder, so that the final rename stays on one file system.
    QString why;
    m_scratch = ProcessScratch::createBeside(m_target, scratchSuffix, &why);
    if (m_scratch.isEmpty())
        throw ExportError(L("Unable to create a file in ") + QDir::toNativeSeparators(info.absolutePath()) + L(": ") + why);
}

StagedFile::~StagedFile()
{
    discard();
}

void StagedFile::commit()
{
    if (m_done)
        return;
    // The data reach the disk before the name does.
    const QByteArray path = QFile::encodeName(m_scratch);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    replace(m_scratch, m_target);
    m_done = true;
}

void StagedFile::discard()
{
    if (m_done)
        return;
    QFile::remove(m_scratch);
    m_done = true;
}

void StagedFile::replace(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(to) + L(": ") + reason);
    }
}

} // namespace zephra
