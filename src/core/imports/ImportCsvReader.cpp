#include "core/imports/ImportCsvReader.h"
#include <csv.h>

namespace zephra {
namespace {

constexpr qint64 kCsvChunk = 1 << 16;

int importCsvIsSpace(unsigned char c)
{
    return c == ' ' ? 1 : 0; // TAB may be the delimiter: never a blank
}

} // namespace

ImportCsvReader::ImportCsvReader(const QString& path) : m_path(path), m_file(path)
{
    m_columns.fill(-1);
}

ImportCsvReader::~ImportCsvReader()
{
    if (m_parser)
        csv_free(m_parser.get());
}

char ImportCsvReader::detectDelimiter(const QByteArray& head)
{
    const char candidates[] = {',', ';', '\t'};
    // Counts per logical line, outside quotes, for the first ten lines.
    std::vector<std::array<int, 3>> lines(1, {0, 0, 0});
    bool quoted = false;
    for (qsizetype i = 0; i < head.size() && lines.size() <= 10; ++i) {
        const char c = head.at(i);
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            if (c == '\r' && i + 1 < head.size() && head.at(i + 1) == '\n')
                ++i;
            lines.push_back({0, 0, 0});
        } else if (!quoted) {
            for (int k = 0; k < 3; ++k) {
                if (c == candidates[k])
                    ++lines.back()[size_t(k)];
            }
        }
    }
    if (lines.size() > 1 && lines.back() == std::array<int, 3>{0, 0, 0})
        lines.pop_back();
    int best = 0;
    int bestScore = -1;
    for (int k = 0; k < 3; ++k) {
        const int first = lines.front()[size_t(k)];
        if (first == 0)
            continue;
        int same = 0;
        for (const auto& l : lines)
            same += l[size_t(k)] == first ? 1 : 0;
        const int score = same * 1000 + first;
        if (score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return candidates[best];
}

void ImportCsvReader::fail(qint64 line, const QString& why)
{
    if (m_fault.isEmpty())
        m_fault = QStringLiteral("Line %1: %2").arg(line).arg(why);
    m_finished = true;
}

bool ImportCsvReader::open()
{
    m_fault.clear();
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_fault = QStringLiteral("The file cannot be read: ") + m_file.errorString();
        return false;
    }
    m_size = m_file.size();
    m_encoding = ImportTextDecoder::detectFile(m_path);
    m_decoder = std::make_unique<ImportTextDecoder>(m_encoding);
    // The delimiter from the head of the file, decoded.
    {
        ImportTextDecoder headDecoder(m_encoding);
        m_delimiter = detectDelimiter(headDecoder.toUtf8(m_file.peek(kCsvChunk)));
    }
    m_parser = std::make_unique<csv_parser>();
    if (csv_init(m_parser.get(), CSV_STRICT | CSV_STRICT_FINI) != 0) {
        m_parser.reset();
        m_fault = QStringLiteral("The CSV reader cannot start");
        return false;
    }
    csv_set_delim(m_parser.get(), static_cast<unsigned char>(m_delimiter));
    csv_set_space_func(m_parser.get(), importCsvIsSpace);
    // Line ends are the reader's own: CR and LF (CR LF is two of them, an empty row between).
    return true;
}

void ImportCsvReader::onField(void* data, size_t len, void* self)
{
    auto* r = static_cast<ImportCsvReader*>(self);
    if (r->m_current.size() >= MaxFields) {
        r->m_tooManyFields = true; // the row is refused once the piece is parsed
        return;
    }
    r->m_current.append(QString::fromUtf8(static_cast<const char*>(data), qsizetype(len)));
}

void ImportCsvReader::onRowEnd(int, void* self)
{
    auto* r = static_cast<ImportCsvReader*>(self);
    if (r->m_tooManyFields)
        return;
    r->m_ready.push_back({std::move(r->m_current), r->m_rowStart ? r->m_rowStart : r->m_line});
    r->m_current = QStringList();
    r->m_current.reserve(r->m_ready.back().fields.size());
    r->m_rowStart = 0;
    r->m_recordBytes = 0;
}

bool ImportCsvReader::feedSegment(const char* data, qsizetype len)
{
    if (len <= 0)
        return true;
    const bool lineEndOnly = (len == 1 && (data[0] == '\n' || data[0] == '\r')) ||
                             (len == 2 && data[0] == '\r' && data[1] == '\n');
    if (m_rowStart == 0 && !lineEndOnly)
        m_rowStart = m_line;
    if (m_rowStart != 0) {
        m_recordBytes += len;
        if (m_recordBytes > MaxRecordBytes) {
            fail(m_rowStart, QStringLiteral("a record is longer than %1 MB").arg(MaxRecordBytes / (1024 * 1024)));
            return false;
        }
    }
    // libcsv grows its field buffer by this much at a time: as large as what it holds, so a
    // long field costs a few copies, not one per 128 bytes.
    csv_set_blk_size(m_parser.get(), qMax<size_t>(kCsvChunk, csv_get_buffer_size(m_parser.get())));
    const size_t used = csv_parse(m_parser.get(), data, size_t(len), onField, onRowEnd, this);
    if (m_tooManyFields) {
        fail(m_rowStart ? m_rowStart : m_line, QStringLiteral("a record has more than 16,384 fields"));
        return false;
    }
    if (used != size_t(len)) {
        const int err = csv_error(m_parser.get());
        if (err == CSV_EPARSE)
            fail(m_line, QStringLiteral("a quotation mark is out of place"));
        else if (err == CSV_ETOOBIG || err == CSV_ENOMEM)
            fail(m_line, QStringLiteral("a field is too large"));
        else
            fail(m_line, QString::fromLatin1(csv_strerror(err)));
        return false;
    }
    return true;
}

// Parses a piece of the file (as UTF-8) line by line, so that every row knows the line it
// began on; the end of the piece is parsed too, and the next piece continues it. Each byte is
// looked at once.
bool ImportCsvReader::feedText(const QByteArray& text)
{
    const char* p = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    if (m_lastWasCr && n > 0 && p[0] == '\n') {
        // The LF of a CR LF whose CR ended the previous piece.
        if (!feedSegment(p, 1))
            return false;
        start = 1;
    }
    m_lastWasCr = false;
    for (qsizetype i = start; i < n; ++i) {
        const char c = p[i];
        if (c != '\n' && c != '\r')
            continue;
        qsizetype end = i + 1;
        if (c == '\r') {
            if (i + 1 < n && p[i + 1] == '\n') {
                end = i + 2;
                ++i;
            } else {
                m_lastWasCr = i + 1 == n;
            }
        }
        if (!feedSegment(p + start, end - start))
            return false;
        ++m_line;
        start = end;
    }
    return feedSegment(p + start, n - start);
}

// Reads and parses until a row is complete, the file ends or a fault stops it.
bool ImportCsvReader::fill()
{
    while (m_ready.empty() && !m_finished) {
        if (!m_parser)
            return false;
        if (m_file.atEnd()) {
            if (csv_fini(m_parser.get(), onField, onRowEnd, this) != 0)
                fail(m_rowStart ? m_rowStart : m_line, QStringLiteral("a quoted field is not closed"));
            else if (m_tooManyFields)
                fail(m_rowStart ? m_rowStart : m_line, QStringLiteral("a record has more than 16,384 fields"));
            m_finished = true;
            break;
        }
        const QByteArray raw = m_file.read(kCsvChunk);
        if (raw.isEmpty() && m_file.error() != QFileDevice::NoError) {
            fail(m_line, QStringLiteral("the file cannot be read: ") + m_file.errorString());
            return false;
        }
        m_bytesRead += raw.size();
        if (!feedText(m_decoder->toUtf8(raw)))
            return false;
    }
    return !m_ready.empty();
}

bool ImportCsvReader::readFields(QStringList& fields)
{
    if (!fill())
        return false;
    ParsedRow row = std::move(m_ready.front());
    m_ready.pop_front();
    fields = std::move(row.fields);
    m_rowLine = row.line;
    // libcsv keeps a byte-order mark of the first field; the decoder has dropped it already.
    return true;
}

bool ImportCsvReader::isHeadingLine(const QStringList& fields)
{
    for (const QString& f : fields) {
        if (ImportColumns::fieldOfHeading(f) >= 0 || ImportColumns::fieldOfCaption(f.trimmed()) >= 0)
            return true;
    }
    for (const QString& f : fields) {
        if (f.contains(QLatin1Char('@')))
            return false;
        int digits = 0;
        for (QChar c : f)
            digits += c.isDigit() ? 1 : 0;
        if (digits >= 5)
            return false;
    }
    return true;
}

bool ImportCsvReader::nextPerson(ImportPersonRow& row)
{
    QStringList fields;
    if (!m_headingRead) {
        m_headingRead = true;
        if (!readFields(fields))
            return false;
        if (isHeadingLine(fields))
            m_headings = fields;
        else
            m_firstData = ParsedRow{std::move(fields), m_rowLine}; // the file has no heading line
        fields.clear();
    }
    if (m_firstData) {
        fields = std::move(m_firstData->fields);
        m_rowLine = m_firstData->line;
        m_firstData.reset();
    } else if (!readFields(fields)) {
        return false;
    }
    row = ImportColumns::personRow(fields, m_columns);
    row.line = m_rowLine;
    return true;
}

} // namespace zephra
