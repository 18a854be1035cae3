#pragma once
#include <QString>

namespace zephra {

// The one reading of an e-mail address for the whole program: the forms, every import and
// the sending all go through it. A text is either the address alone ("ann@example.com") or a
// display name and the address in angle brackets ("Ann Lee <ann@example.com>",
// "\"Lee, Ann\" <ann@example.com>", "<ann@example.com>").
//
// The address itself (what goes into the mail envelope) must be:
// - plain ASCII with no control character, and exactly one "@";
// - a local part of at most 64 characters: words of letters, digits and
//   ! # $ % & ' * + - / = ? ^ _ ` { | } ~ joined by single dots, or one quoted string
//   ("ann lee"@example.com) that holds no "@", "<", ">" or control character;
// - a domain of at most 253 characters: at least two labels of letters, digits and inner
//   hyphens (at most 63 each) joined by single dots, the last one at least two long;
// - at most 254 characters in all; no blank anywhere outside the quoted local part.
// The display name may be any printable text without "<", ">" or control characters.
class EmailAddress {
public:
    EmailAddress() = default;
    // Reads `text` exactly as given (blanks around a bare address make it invalid).
    static EmailAddress parse(const QString& text);

    bool isValid() const { return m_valid; }
    // The address alone ("ann@example.com"); empty when the text is not valid.
    const QString& address() const { return m_address; }
    // The display name, unquoted; empty when there is none or the text is not valid.
    const QString& name() const { return m_name; }

    // A character no address text may hold: a control character or a line separator.
    static bool isControl(QChar c)
    {
        return c.category() == QChar::Other_Control || c.unicode() == 0x2028 || c.unicode() == 0x2029;
    }

    static constexpr int kMaxLocal = 64;
    static constexpr int kMaxDomain = 253;
    static constexpr int kMaxAddress = 254;
    static constexpr int kMaxName = 256;

private:
    bool m_valid = false;
    QString m_address;
    QString m_name;
};

// True when `text` is a valid address, with or without a display name (EmailAddress).
bool IsValidEmail(const QString& text);
// local part and domain of an address; without "@" the domain is empty.
void SplitEmail(const QString& text, QString& local, QString& domain);

} // namespace zephra
