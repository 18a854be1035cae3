#pragma once
#include <QString>

namespace zephra {

// Service secrets (mail and gateway passwords) are stored encrypted; the key derives from
// the table-password setting. Stored form: "enc:" + base64(nonce + ciphertext).
class SecretBox {
public:
    static void ensureInitialised();
    static QString encrypt(const QString& plain);
    // Decrypts a stored value; a value without the "enc:" mark is returned as it is.
    // Throws std::runtime_error when the value cannot be decrypted with this key.
    static QString decrypt(const QString& stored);
    static bool isEncrypted(const QString& stored);
};

} // namespace zephra
