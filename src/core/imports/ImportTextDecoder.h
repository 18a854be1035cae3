#pragma once
#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace zephra {

// The character set of a text file, and its bytes turned into UTF-8 piece by piece.
// Detection: a byte-order mark (UTF-8, UTF-16 LE/BE); else the zero bytes of UTF-16 written
// without a mark; else a file that is valid UTF-8 throughout; else what uchardet recognises;
// else Windows-1252.
class ImportTextDecoder {
public:
    // Detects the file's character set; an unreadable file gives "UTF-8".
    static QString detectFile(const QString& path);
    // The same for bytes already in memory.
    static QString detectBytes(const QByteArray& bytes);

    explicit ImportTextDecoder(const QString& encoding);
    const QString& encoding() const { return m_encoding; }
    // The next piece of the file as UTF-8 (a byte-order mark at the start dropped).
    QByteArray toUtf8(const QByteArray& piece);
    // Text of one value in this character set.
    static QString decode(const QByteArray& bytes, const QString& encoding);

private:
    QString m_encoding;
    bool m_utf8 = true;
    bool m_atStart = true;
    QStringDecoder m_decoder;
};

} // namespace zephra
