#pragma once
#include <QString>

namespace zephra {

// The values one recipient gives the template codes.
struct TemplateRecipient {
    QString salutation; // contact.salutation
    QString shortname;  // contact.shortname
    QString name;       // contact.name
};

// The template codes of a message body: "^salutation^", "^shortname^" and "^name^".
class TemplateCodes {
public:
    static QString salutationCode() { return QStringLiteral("^salutation^"); }
    static QString shortnameCode() { return QStringLiteral("^shortname^"); }
    static QString nameCode() { return QStringLiteral("^name^"); }

    // The one substitution routine: every "^salutation^" is replaced, then every
    // "^shortname^", then every "^name^", each an exact, case-sensitive replacement by the
    // recipient's value (an empty value removes the code). Each step works on the result of
    // the one before, so a value that itself holds a later code is replaced in its turn.
    static QString substitute(const QString& text, const TemplateRecipient& recipient);
    // True when the text holds at least one of the three codes (exact, case-sensitive).
    static bool isPersonalised(const QString& text);
    // The check of a body's codes: an odd number of "^" gives "Template delimiter is
    // non-matching"; a "^" left after removing the three codes gives "Template codes must be
    // in lowercase and be valid". Empty when the codes are in order.
    static QString problem(const QString& text);
};

} // namespace zephra
