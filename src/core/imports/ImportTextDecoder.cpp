#include "core/imports/ImportTextDecoder.h"
#include <QFile>
#include <uchardet.h>

namespace zephra {
namespace {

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

// UTF-16 written without a byte-order mark: text of Latin letters has a zero byte in every
// pair, high in little-endian order and low in big-endian order. Empty when the head of the
// file does not show that pattern.
QString importZeroPatternEncoding(const QByteArray& head)
{
    const qsizetype pairs = qMin<qsizetype>(head.size(), 4096) / 2;
    if (pairs < 2)
        return {};
    qsizetype zeroLow = 0, zeroHigh = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        zeroLow += head.at(2 * i) == '\0' ? 1 : 0;
        zeroHigh += head.at(2 * i + 1) == '\0' ? 1 : 0;
    }
    // Most pairs zero on one side, hardly any on the other.
    if (zeroHigh * 10 >= pairs * 3 && zeroLow * 20 <= pairs)
        return QStringLiteral("UTF-16LE");
    if (zeroLow * 10 >= pairs * 3 && zeroHigh * 20 <= pairs)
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
            m_invalid = !text.isValidUtf8();
        }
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
    const QByteArray head = f.peek(4096);
    QString known = importBomEncoding(head);
    if (known.isEmpty())
        known = importZeroPatternEncoding(head);
    if (!known.isEmpty())
        return known;
    ImportCharsetProbe probe;
    while (!f.atEnd())
        probe.feed(f.read(1 << 20));
    return probe.result();
}

QString ImportTextDecoder::detectBytes(const QByteArray& bytes)
{
    QString known = importBomEncoding(bytes.left(4));
    if (known.isEmpty())
        known = importZeroPatternEncoding(bytes.left(4096));
    if (!known.isEmpty())
        return known;
    ImportCharsetProbe probe;
    probe.feed(bytes);
    return probe.result();
}

ImportTextDecoder::ImportTextDecoder(const QString& encoding)
    : m_encoding(encoding), m_utf8(encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
{
    if (!m_utf8)
        m_decoder = QStringDecoder(encoding.toLatin1().constData());
}

QByteArray ImportTextDecoder::toUtf8(const QByteArray& piece)
{
    QByteArray out;
    if (m_utf8) {
        out = piece;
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
