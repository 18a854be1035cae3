#pragma once
#include "core/exchange/ExportWriter.h"
#include "core/exchange/StagedFile.h"
#include <QByteArray>
#include <QFile>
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
    void put(const QString& text) { put(text.toUtf8()); }
    void endLine() { m_buffer.append("\r\n", 2); flushIfFull(); }

private:
    void flushIfFull();
    void flush();

    bool m_bom;
    QList<ExportColumn> m_columns;
    std::unique_ptr<StagedFile> m_staged;
    QFile m_file;
    QByteArray m_buffer;
};

} // namespace zephra
