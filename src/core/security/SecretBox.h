#pragma once
#include <QString>

namespace zephra {

// Service secrets (mail and gateway passwords) are stored encrypted; the key derives from
// the table-password setting. Stored form: "enc:" + base64(nonce + ciphertext).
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
    };
    // Decrypts a stored value; a value without the "enc:" mark is returned as it is.
    static Opened open(const QString& stored);
    // As open(), for callers that stop on failure: throws std::runtime_error with the error text.
    static QString decrypt(const QString& stored);
    static QString cannotDecryptMessage();
    static bool isEncrypted(const QString& stored);
};

} // namespace zephra
