/*
 * Hashes and checks user passwords in libsodium's Argon2 string format, which carries its own salt
 * and cost settings, so verify needs only the stored text.
 */
#include "core/base/PasswordHash.h"
#include "core/base/SecretBox.h"
#include <sodium.h>
#include <stdexcept>

namespace zephra {

QString PasswordHash::hash(const QString& plain)
{
    SecretBox::ensureInitialised();
    const QByteArray utf8 = plain.trimmed().toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // Interactive cost limits; a non-zero return means the working memory could not be had, so it
    // throws.
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool PasswordHash::isHash(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2"));
}

bool PasswordHash::verify(const QString& stored, const QString& typed)
{
    SecretBox::ensureInitialised();
    // A stored value without the Argon2 prefix is compared as trimmed plain text.
    if (!isHash(stored))
        return stored.trimmed() == typed.trimmed();
    const QByteArray h = stored.toLatin1();
    const QByteArray utf8 = typed.trimmed().toUtf8();
    return crypto_pwhash_str_verify(h.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size())) == 0;
}

} // namespace zephra
