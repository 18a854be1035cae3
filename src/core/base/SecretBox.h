#pragma once
#include <QString>

namespace zephra {

// Service secrets (mail and gateway passwords) are stored encrypted; the key derives from
// the table-password setting. Stored form: "enc:" + base64(nonce + ciphertext). A secret
// stored under the public table password of earlier releases is still read; rewrap() gives
// it this installation's own protection, which the stores do when they save.
class SecretBox {
public:
    static void ensureInitialised();
    static QString encrypt(const QString& plain);
    // A decrypted secret, or why there is none. A value that cannot be decrypted is never
    // handed on: `ok` is false and `error` says so in words for the user.
    struct Opened {
        bool ok = false;
        QString value;
        QString error;
        bool publicKey = false; // read with the public table password of earlier releases
    };
    // Decrypts a stored value; a value without the "enc:" mark is returned as it is.
    static Opened open(const QString& stored);
    // As open(), for callers that stop on failure: throws std::runtime_error with the error text.
    static QString decrypt(const QString& stored);
    static QString cannotDecryptMessage();
    static bool isEncrypted(const QString& stored);
    // True for a stored secret that only the public table password protects (also when that
    // is the configured one).
    static bool usesPublicKey(const QString& stored);
    // A stored secret protected by the public table password, encrypted again with the
    // configured one; any other value as it is.
    static QString rewrap(const QString& stored);
};

} // namespace zephra
