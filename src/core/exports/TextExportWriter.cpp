/*
 * Collects text output in a byte buffer and writes it to the staged scratch file in large blocks.
 * Subclasses add text with put() and end each line with endLine(), which may flush. finish()
 * writes the rest, closes the file and commits it.
 */
#include "core/exports/TextExportWriter.h"
#include "core/exports/ExportError.h"
#include "core/base/Text.h"
#include <QDir>

namespace zephra {
namespace {
// Checked only at line ends, so the buffer can exceed this size by up to one line before it is
// written.
constexpr qsizetype kTextFlushAt = 256 * 1024;
}

void TextExportWriter::begin(const QString& target, const QList<ExportColumn>& columns)
{
    m_columns = columns;
    m_staged = std::make_unique<StagedFile>(target);
    m_file.setFileName(m_staged->scratchPath());
    // Unbuffered because this class already buffers on its own.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(target) + L(": ") + m_file.errorString());
    // The extra 64 KiB leaves room for the line that crosses the threshold.
    m_buffer.reserve(kTextFlushAt + 64 * 1024);
    if (m_bom)
        m_buffer.append("\xEF\xBB\xBF", 3);
    started();
}

void TextExportWriter::put(const QByteArray& bytes)
{
    m_buffer.append(bytes);
}

void TextExportWriter::putText(QStringView text)
{
    const qsizetype used = m_buffer.size();
    // Grows the buffer by the encoder's worst case, encodes the text in place, then shrinks the
    // buffer to the bytes actually written.
    m_buffer.resize(used + m_utf8.requiredSpace(text.size()));
    char* end = m_utf8.appendToBuffer(m_buffer.data() + used, text);
    m_buffer.resize(end - m_buffer.constData());
}

void TextExportWriter::flushIfFull()
{
    if (m_buffer.size() >= kTextFlushAt)
        flush();
}

void TextExportWriter::flush()
{
    if (m_buffer.isEmpty())
        return;
    if (m_file.write(m_buffer) != m_buffer.size())
        throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(m_staged->target()) + L(": ") +
                          m_file.errorString());
    m_buffer.resize(0); // keeps the room for the next lines
}

void TextExportWriter::finish()
{
    flush();
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        throw ExportError(L("Unable to write ") + QDir::toNativeSeparators(m_staged->target()) + L(": ") +
                          m_file.errorString());
    m_staged->commit();
}

} // namespace zephra
