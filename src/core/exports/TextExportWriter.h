#pragma once
#include "core/exports/ExportWriter.h"
#include "core/exports/StagedFile.h"
#include <QByteArray>
#include <QFile>
#include <QStringEncoder>
#include <memory>

namespace zephra {

// The common part of the text formats: UTF-8 (with a byte-order mark unless the format
// forbids one, so spreadsheet programs recognise it), lines ending in CR LF, written through
// a buffer to a scratch file that replaces the target at the end.
class TextExportWriter : public ExportWriter {
public:
    void begin(const QString& target, const QList<ExportColumn>& columns) override;
    void finish() override;

protected:
    explicit TextExportWriter(bool byteOrderMark) : m_bom(byteOrderMark) {}
    const QList<ExportColumn>& columns() const { return m_columns; }
    // Called by begin() once the file is open (a title line, for instance).
    virtual void started() {}
    void put(const QByteArray& bytes);
    void put(const QString& text) { putText(text); }
    void put(char c) { m_buffer.append(c); }
    // Appends text as UTF-8 straight into the buffer.
    void putText(QStringView text);
    // The unwritten lines, for a writer that looks at what it has just put.
    qsizetype bufferSize() const { return m_buffer.size(); }
    QByteArrayView bufferTail(qsizetype from) const { return QByteArrayView(m_buffer).sliced(from); }
    void truncateBuffer(qsizetype size) { m_buffer.truncate(size); }
    void endLine() { m_buffer.append("\r\n", 2); flushIfFull(); }

private:
    void flushIfFull();
    void flush();

    bool m_bom;
    QList<ExportColumn> m_columns;
    std::unique_ptr<StagedFile> m_staged;
    QFile m_file;
    QByteArray m_buffer;
    QStringEncoder m_utf8{QStringEncoder::Utf8};
};

} // namespace zephra
