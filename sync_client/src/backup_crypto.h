#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <optional>

namespace tavrin {

// The encrypted backup file kept on the sync server:
//   "TVB1" | salt (16) | nonce (12) | AES-256-GCM ciphertext (n) | tag (16)
// The key is PBKDF2-HMAC-SHA256 of the passphrase's UTF-8 bytes with the file's salt.
// The server only ever sees these opaque bytes.
class BackupCrypto {
public:
    BackupCrypto() = delete;

    static constexpr char Magic[] = "TVB1";
    static constexpr int MagicLength = 4;
    static constexpr int SaltLength = 16;
    static constexpr int NonceLength = 12;
    static constexpr int TagLength = 16;
    static constexpr int KeyLength = 32;
    static constexpr int HeaderLength = MagicLength + SaltLength + NonceLength;
    static constexpr int MinimumFileLength = HeaderLength + TagLength;
    static constexpr int Iterations = 200000;
    static constexpr int MinimumPassphraseLength = 6;

    // Messages of the failures below, shared with the screens and the tests.
    static const QString PassphraseTooShortMessage; // "passphrase too short"
    static const QString NotABackupMessage;         // "不是木栖加密备份"
    static const QString WrongPassphraseMessage;    // "口令不对或备份已损坏"
    static const QString PlaintextNotUtf8Message;

    // The file's bytes for the plaintext (encoded as UTF-8). A passphrase shorter than six UTF-16 code units is
    // refused with ArgumentError "passphrase too short" before anything else. Salt and nonce are fresh for every
    // file. Key derivation and encryption run on a worker thread; the caller's thread only awaits them.
    static QCoro::Task<QByteArray> encrypt(QString plaintext, QString passphrase);

    // The plaintext of a file. FormatError "不是木栖加密备份" for fewer than 48 bytes or another magic;
    // FormatError "口令不对或备份已损坏" when the tag does not verify (wrong passphrase or damaged bytes);
    // FormatError when the plaintext is not valid UTF-8. Work runs on a worker thread, as for encrypt.
    static QCoro::Task<QString> decrypt(QByteArray file, QString passphrase);

    // The 32-byte key for a passphrase and salt (200000 iterations). Blocks for a noticeable time.
    static QByteArray derive(const QString& passphrase, const QByteArray& salt);

    // The primitives, exposed so that they can be checked against published vectors.
    static QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations, int length);
    // Ciphertext followed by the 16-byte tag.
    static QByteArray aes256GcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                                    const QByteArray& associatedData = {});
    // The plaintext, or std::nullopt when the tag does not verify. sealed is ciphertext followed by the tag.
    static std::optional<QByteArray> aes256GcmOpen(const QByteArray& key, const QByteArray& nonce,
                                                   const QByteArray& sealed, const QByteArray& associatedData = {});
};

} // namespace tavrin
