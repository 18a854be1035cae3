#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace zephra {

// The e-mail addresses an import leaves out. A value that breaks the address rule
// (EmailAddress), or that would not fit its register field whole (a cut address is someone
// else's), is not stored: the company or contact is kept without it. The check counts them
// and keeps the first few, with the row they came from, for the closing summary.
class ImportEmailCheck {
public:
    // The value to store: empty stays empty; a valid address of at most `width` characters
    // is kept (blanks around it dropped); anything else gives an empty text and is counted,
    // named with `where()` (e.g. "line 3, Ann Lee") among the first few.
    QString check(const QString& value, int width, const std::function<QString()>& where);
    int count() const { return m_count; }
    // The summary's paragraph, or an empty text when nothing was left out.
    QString text() const;

    static constexpr int kNamed = 5;

private:
    int m_count = 0;
    QStringList m_named;
};

} // namespace zephra
