#pragma once
#include <QList>
#include <QString>

namespace zephra {

// How an import makes the values it reads fit the register: control characters are removed,
// a text longer than its field is cut to the field's width and counted under the field, and
// an e-mail address that would be cut is left out (a cut address reaches no one) and counted.
// The closing summary gives the counts per field and names the first few values.
class ImportFit {
public:
    // A text as a one-line field stores it: control characters (line ends and TABs too) removed.
    static QString oneLine(const QString& value);
    // A text as a memo stores it: control characters other than CR, LF and TAB removed.
    static QString memo(const QString& value);
    // The length of `value` cut to `width` characters, a surrogate pair never split.
    static qsizetype cutLength(const QString& value, int width);

    // `value` (control characters already removed) cut to `width`; a cut is counted under
    // `field` (the caption the summary uses), `where` names the value's place ("line 3").
    QString fitText(const QString& value, int width, const QString& field, const QString& where);
    // An e-mail address: kept whole, or left out (empty) and counted when longer than `width`.
    QString fitEmail(const QString& value, int width, const QString& field, const QString& where);

    int cutCount() const { return total(m_cut); }
    int leftOutCount() const { return total(m_leftOut); }
    int cutCount(const QString& field) const;
    // The summary's paragraphs (empty when nothing was cut or left out), for example
    // "Values longer than their field were cut to fit: Handphone 1, Postcode 1.
    //  First: line 2 Handphone "+33 6 12 34 56 78", line 3 Postcode "D02 X285"."
    QString summary() const;

    static constexpr int Named = 3; // values named per kind

private:
    struct Count {
        QString field;
        int count = 0;
        QString lastWhere; // one value met twice at one place (a row's e-mail in two fields) counts once
    };
    struct Example {
        QString where;
        QString field;
        QString value;
    };
    static int total(const QList<Count>& counts);
    static bool add(QList<Count>& counts, QList<Example>& examples, const QString& field, const QString& where,
                    const QString& value);
    static QString paragraph(const QString& lead, const QList<Count>& counts, const QList<Example>& examples);

    QList<Count> m_cut;
    QList<Example> m_cutExamples;
    QList<Count> m_leftOut;
    QList<Example> m_leftOutExamples;
};

} // namespace zephra
