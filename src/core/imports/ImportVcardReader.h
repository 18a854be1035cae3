#pragma once
#include "core/imports/ImportPersonSource.h"
#include <QByteArray>
#include <QFile>
#include <QStringList>

namespace zephra {

// Reads vCard files (versions 2.1, 3.0 and 4.0, RFC 6350 and its forerunners) card by card:
// folded lines, quoted-printable values with soft line breaks and CHARSET parameters of 2.1,
// backslash escapes of commas, semicolons and line breaks. Each card becomes one person row:
// N (or FN), ORG, TITLE, EMAIL, TEL (cell, work, fax) and ADR (work first).
class ImportVcardReader : public ImportPersonSource {
public:
    explicit ImportVcardReader(const QString& path);

    bool open() override;
    QString faultText() const override { return m_fault; }
    qint64 progressDone() const override { return m_file.pos(); }
    qint64 progressTotal() const override { return m_size; }

    // The next card as a person row; false at the end or on a fault.
    bool nextPerson(ImportPersonRow& row) override;

    // One property line, unfolded: its name (upper case, group dropped), its parameters
    // (upper case, "TYPE=" values split) and its value decoded to text (escapes kept).
    struct Property {
        QString name;
        QStringList types;
        QString value;
    };
    static Property parseLine(const QByteArray& line, const QString& fileEncoding);
    // The components of a structured value, split at unescaped ";" and unescaped.
    static QStringList components(const QString& value);
    static QString unescape(const QString& text);
    static QByteArray decodeQuotedPrintable(const QByteArray& text);

    // A line longer than this (folded lines joined) is not kept whole: one the import reads is
    // refused, any other (a photo, a sound) is passed over. Memory follows this, not the file.
    static constexpr qsizetype MaxLineBytes = 1024 * 1024;

private:
    bool readPhysical(QByteArray& line, bool& cut);
    bool readLogicalLine(QByteArray& line, qint64& lineNo, bool& cut);
    void fail(qint64 line, const QString& why);

    QFile m_file;
    qint64 m_size = 0;
    QString m_encoding;
    QByteArray m_lookahead;
    bool m_lookaheadCut = false;
    bool m_haveLookahead = false;
    qint64 m_physical = 0;
    QString m_fault;
};

} // namespace zephra
