/*
 * Detects the character encoding of import files and converts them to UTF-8. Detection takes a
 * byte-order mark when there is one. Otherwise an ImportCharsetProbe checks the bytes for valid
 * UTF-8 piece by piece and asks uchardet only when they are not valid, with Windows-1252 as the
 * fallback. An ImportTextDecoder then turns pieces read in that encoding into UTF-8 and drops a
 * leading byte-order mark.
 */
#include "core/exchange/ImportTextDecoder.h"
#include <QFile>
#include <uchardet.h>

namespace zephra {
namespace {

// Checks for the UTF-8, UTF-16LE and UTF-16BE byte-order marks; an empty result means none was
// found.
QString importBomEncoding(const QByteArray& head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("UTF-8");
    if (head.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16LE");
    if (head.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16BE");
    return {};
}

// Collects the evidence while a file is read piece by piece.
class ImportCharsetProbe {
public:
    ImportCharsetProbe() : m_ud(uchardet_new()) {}
    ~ImportCharsetProbe() { uchardet_delete(m_ud); }
    ImportCharsetProbe(const ImportCharsetProbe&) = delete;
    ImportCharsetProbe& operator=(const ImportCharsetProbe&) = delete;

    void feed(const QByteArray& piece)
    {
        if (!m_invalid) {
            // Checked without decoding; a sequence cut by the end of the piece waits for the next.
            QByteArray text = m_carry + piece;
            qsizetype cut = text.size();
            // Walks back over at most three trailing continuation bytes to the lead byte. If the
            // lead byte announces more bytes than remain, the text is cut before it. E.g. a
            // three-byte lead followed by one continuation at the end leaves those two bytes in
            // the carry for the next piece.
            for (qsizetype back = 1; back <= 3 && back <= text.size(); ++back) {
                const uchar c = uchar(text.at(text.size() - back));
                if ((c & 0xC0) == 0x80)
                    continue; // a continuation byte
                const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (length > back)
                    cut = text.size() - back;
                break;
            }
            m_carry = text.mid(cut);
            text.truncate(cut);
            // Once set, the flag stays set and later pieces are not checked.
            m_invalid = !text.isValidUtf8();
        }
        // uchardet gets the first piece and every piece from the one found invalid onward.
        if (!m_fed || m_invalid) {
            uchardet_handle_data(m_ud, piece.constData(), size_t(piece.size()));
            m_fed = true;
        }
    }

    QString result()
    {
        // A sequence cut off by the end of the file is an error too.
        if (!m_invalid && m_carry.isEmpty())
            return QStringLiteral("UTF-8");
        uchardet_data_end(m_ud);
        QString name = QString::fromLatin1(uchardet_get_charset(m_ud)).toUpper();
        // Windows-1252 is what a Western European Windows writes; ISO-8859-1 is its subset.
        if (name.isEmpty() || name == QLatin1String("ASCII") || name.startsWith(QLatin1String("UTF")) ||
            name == QLatin1String("ISO-8859-1") || !QStringDecoder(name.toLatin1().constData()).isValid())
            return QStringLiteral("WINDOWS-1252");
        return name;
    }

private:
    uchardet_t m_ud;
    QByteArray m_carry; // the start of a sequence the last piece cut off
    bool m_invalid = false;
    bool m_fed = false;
};

} // namespace

QString ImportTextDecoder::detectFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("UTF-8");
    const QString bom = importBomEncoding(f.peek(4));
    if (!bom.isEmpty())
        return bom;
    ImportCharsetProbe probe;
    // With no mark, the whole file is read in 1 MiB pieces; peek left the read position at the
    // start.
    while (!f.atEnd())
        probe.feed(f.read(1 << 20));
    return probe.result();
}

QString ImportTextDecoder::detectBytes(const QByteArray& bytes)
{
    const QString bom = importBomEncoding(bytes.left(4));
    if (!bom.isEmpty())
        return bom;
    ImportCharsetProbe probe;
    probe.feed(bytes);
    return probe.result();
}

ImportTextDecoder::ImportTextDecoder(const QString& encoding)
    : m_encoding(encoding), m_utf8(encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
{
    // The decoder keeps its state across calls, so a character split between pieces still decodes.
    if (!m_utf8)
        m_decoder = QStringDecoder(encoding.toLatin1().constData());
}

QByteArray ImportTextDecoder::toUtf8(const QByteArray& piece)
{
    QByteArray out;
    if (m_utf8) {
        out = piece;
        // The mark is removed only at the very start, since m_atStart is cleared by the first
        // non-empty piece.
        if (m_atStart && out.startsWith("\xEF\xBB\xBF"))
            out.remove(0, 3);
    } else {
        // UTF-16 decoders drop their byte-order mark themselves.
        QString text = m_decoder.decode(piece);
        if (m_atStart && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        out = text.toUtf8();
    }
    if (!piece.isEmpty())
        m_atStart = false;
    return out;
}

// Empty or UTF-8 names, and names QStringDecoder does not know, are decoded as UTF-8.
QString ImportTextDecoder::decode(const QByteArray& bytes, const QString& encoding)
{
    if (encoding.isEmpty() || encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(bytes);
    QStringDecoder d(encoding.toLatin1().constData());
    if (!d.isValid())
        return QString::fromUtf8(bytes);
    return d.decode(bytes);
}

} // namespace zephra
