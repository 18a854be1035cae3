/*
 * Encrypts service secrets with libsodium's secretbox under a key derived from the table-password
 * setting, and reads them back. encrypt always uses the configured table password. open tries the
 * configured password first and then the public one, and reports which of them worked, so that
 * rewrap can encrypt again whatever only the public one protects. encrypt and open call
 * ensureInitialised before they use libsodium.
 */
#include "core/base/SecretBox.h"
#include "core/base/AppSettings.h"
#include <QByteArray>
#include <sodium.h>
#include <stdexcept>

namespace zephra {
namespace {
const QLatin1String kMark("enc:");

QByteArray key(const QString& tablePassword)
{
    // The key is a 32-byte BLAKE2b hash of the UTF-8 password, keyed with the fixed context text,
    // so an equal password always gives the same key.
    const QByteArray password = tablePassword.toUtf8();
    static const QByteArray context("ZEPHRA Contacts secrets v1");
    QByteArray k(crypto_secretbox_KEYBYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(k.data()), crypto_secretbox_KEYBYTES,
                       reinterpret_cast<const unsigned char*>(password.constData()), password.size(),
                       reinterpret_cast<const unsigned char*>(context.constData()), context.size());
    return k;
}
} // namespace

void SecretBox::ensureInitialised()
{
    // sodium_init runs only on the first call, because the static is set then; if it failed, every
    // later call throws as well.
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw std::runtime_error("libsodium could not be initialised");
}

bool SecretBox::isEncrypted(const QString& stored)
{
    return stored.startsWith(kMark);
}

QString SecretBox::encrypt(const QString& plain)
{
    ensureInitialised();
    // An empty secret stays empty and unmarked, so open returns it as it is.
    if (plain.isEmpty())
        return plain;
    const QByteArray msg = plain.toUtf8();
    const QByteArray k = key(AppSettings::tablePassword());
    // Layout: a fresh random 24-byte nonce, then the 16-byte MAC and the ciphertext; a 5-byte
    // secret gives 45 bytes before base64.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(msg.constData()),
                          msg.size(), nonce, reinterpret_cast<const unsigned char*>(k.constData()));
    return kMark + QString::fromLatin1(out.toBase64());
}

QString SecretBox::cannotDecryptMessage()
{
    return QStringLiteral("A stored password cannot be decrypted on this workstation: its table password "
                          "(Database/TablePassword) differs from the one that stored it. Enter the password again "
                          "or use the same table password on every workstation.");
}

SecretBox::Opened SecretBox::open(const QString& stored)
{
    ensureInitialised();
    if (!isEncrypted(stored))
        return {true, stored, {}};
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kMark.size()).toLatin1());
    // Fewer bytes than nonce plus MAC (40) cannot hold even an empty message.
    if (raw.size() < static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return {false, {}, QStringLiteral("A stored password is damaged. Enter the password again.")};
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    // cipherLen counts the MAC as well; plain gets the rest, e.g. 45 raw bytes give a cipherLen of
    // 21 and a plain of 5.
    const int cipherLen = raw.size() - static_cast<int>(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherLen - static_cast<int>(crypto_secretbox_MACBYTES), '\0');
    auto openWith = [&](const QString& password) {
        const QByteArray k = key(password);
        return crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                          nonce + crypto_secretbox_NONCEBYTES, cipherLen, nonce,
                                          reinterpret_cast<const unsigned char*>(k.constData())) == 0;
    };
    const QString configured = AppSettings::tablePassword();
    const QString publicPassword = AppSettings::publicTablePassword();
    if (openWith(configured))
        return {true, QString::fromUtf8(plain), {}, configured == publicPassword};
    // Stored before this installation had its own table password.
    if (configured != publicPassword && openWith(publicPassword))
        return {true, QString::fromUtf8(plain), {}, true};
    return {false, {}, cannotDecryptMessage()};
}

bool SecretBox::usesPublicKey(const QString& stored)
{
    return isEncrypted(stored) && open(stored).publicKey;
}

QString SecretBox::rewrap(const QString& stored)
{
    // Nothing changes when the value is plain or the configured password already is the public
    // one.
    if (!isEncrypted(stored) || AppSettings::tablePassword() == AppSettings::publicTablePassword())
        return stored;
    const Opened opened = open(stored);
    // A value that cannot be opened, or that the configured key already opened, is returned
    // unchanged.
    return opened.ok && opened.publicKey ? encrypt(opened.value) : stored;
}

QString SecretBox::decrypt(const QString& stored)
{
    const Opened opened = open(stored);
    if (!opened.ok)
        throw std::runtime_error(opened.error.toStdString());
    return opened.value;
}

} // namespace zephra
