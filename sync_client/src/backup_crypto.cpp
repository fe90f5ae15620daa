/*
 * Turns a text into an encrypted backup file and back again. Encryption derives a key with
 * PBKDF2-HMAC-SHA256 from the passphrase and a fresh random salt, seals the UTF-8 bytes with
 * AES-256-GCM under a fresh nonce, and writes magic, salt, nonce, ciphertext and tag in that
 * order. Decryption reads salt and nonce back from their fixed offsets, derives the same key,
 * opens the sealed part and decodes it strictly as UTF-8. The public coroutines run this blocking
 * work on the global thread pool through startOffThread, and awaitOutcome rethrows any failure on
 * the awaiting thread. Passphrase bytes and derived keys are held in SecretBytes, so they are
 * wiped when they leave scope.
 */
#include "sync_client/backup_crypto.h"

#include "common/errors.h"

#include <QCoroFuture>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

const QString BackupCrypto::PassphraseTooShortMessage = u"passphrase too short"_s;
const QString BackupCrypto::NotABackupMessage = u"不是木栖加密备份"_s;
const QString BackupCrypto::WrongPassphraseMessage = u"口令不对或备份已损坏"_s;
const QString BackupCrypto::PlaintextNotUtf8Message = u"备份内容不是有效的 UTF-8 文本"_s;

namespace {

// OpenSSL takes int lengths; larger inputs go through in pieces of this size.
constexpr qsizetype ChunkLength = qsizetype{1} << 30;

// Frees the context whenever a CipherContext leaves scope, including when cryptoFailure throws
// partway through setup.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Bytes that hold key material: wiped when they go out of scope.
class SecretBytes {
public:
    explicit SecretBytes(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    // Copying is refused so that a single object owns the bytes and wipes them once.
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() {
        if (!m_bytes.isEmpty()) {
            OPENSSL_cleanse(m_bytes.data(), static_cast<size_t>(m_bytes.size()));
        }
    }
    const QByteArray& bytes() const noexcept { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Every failed OpenSSL step ends here as a StateError naming the step, so no caller ever receives
// a partial result.
[[noreturn]] void cryptoFailure(const char* step) {
    throw StateError(u"crypto failure: "_s + QLatin1String(step));
}

const unsigned char* bytesOf(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// A failure of the random generator throws instead of returning bytes that might be predictable.
QByteArray randomBytes(int length) {
    QByteArray out(length, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), length) != 1) {
        cryptoFailure("RAND_bytes");
    }
    return out;
}

// Initialisation takes two steps. The first only selects the cipher, so the nonce length can be
// set before the second step supplies key and nonce. The key must be exactly 32 bytes, but a nonce
// of any non-empty length is accepted.
CipherContext gcmContext(bool encrypting, const QByteArray& key, const QByteArray& nonce) {
    if (key.size() != BackupCrypto::KeyLength) {
        throw ArgumentError(u"AES-256-GCM key must be 32 bytes"_s, u"key"_s);
    }
    if (nonce.isEmpty()) {
        throw ArgumentError(u"AES-256-GCM nonce must not be empty"_s, u"nonce"_s);
    }
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        cryptoFailure("EVP_CIPHER_CTX_new");
    }
    auto init = encrypting ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) {
        cryptoFailure("cipher init");
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1) {
        cryptoFailure("nonce length");
    }
    if (init(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1) {
        cryptoFailure("key and nonce");
    }
    return ctx;
}

// Feeds associated data (no output) or data (output appended to out) in int-sized pieces.
void feed(EVP_CIPHER_CTX* ctx, bool encrypting, const unsigned char* in, qsizetype length, QByteArray* out) {
    auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    qsizetype done = 0;
    while (done < length) {
        const int piece = static_cast<int>(std::min(length - done, ChunkLength));
        int written = 0;
        unsigned char* target = nullptr;
        if (out) {
            const qsizetype at = out->size();
            out->resize(at + piece);
            target = reinterpret_cast<unsigned char*>(out->data()) + at;
        }
        if (update(ctx, target, &written, in + done, piece) != 1) {
            cryptoFailure("cipher update");
        }
        if (out) {
            out->resize(out->size() - piece + written);
        }
        done += piece;
    }
}

// For a 10-byte plaintext the file is 4 + 16 + 12 + 10 + 16 = 58 bytes. The salt makes the key
// differ per file, and the nonce makes the keystream differ per file.
QByteArray encryptNow(const QString& plaintext, const QString& passphrase) {
    const QByteArray salt = randomBytes(BackupCrypto::SaltLength);
    const QByteArray nonce = randomBytes(BackupCrypto::NonceLength);
    const SecretBytes key(BackupCrypto::derive(passphrase, salt));
    const QByteArray sealed = BackupCrypto::aes256GcmSeal(key.bytes(), nonce, plaintext.toUtf8());
    QByteArray file;
    file.reserve(BackupCrypto::HeaderLength + sealed.size());
    file.append(BackupCrypto::Magic, BackupCrypto::MagicLength);
    file.append(salt);
    file.append(nonce);
    file.append(sealed);
    return file;
}

// Size and magic are checked before key derivation, so a non-backup is refused without spending
// the 200000 iterations. A file of exactly 48 bytes holds an empty plaintext.
QString decryptNow(const QByteArray& file, const QString& passphrase) {
    if (file.size() < BackupCrypto::MinimumFileLength ||
        !file.startsWith(QByteArrayView(BackupCrypto::Magic, BackupCrypto::MagicLength))) {
        throw FormatError(BackupCrypto::NotABackupMessage);
    }
    // Salt sits at bytes 4..19, the nonce at 20..31, and the sealed part starts at HeaderLength
    // (32).
    const QByteArray salt = file.mid(BackupCrypto::MagicLength, BackupCrypto::SaltLength);
    const QByteArray nonce = file.mid(BackupCrypto::MagicLength + BackupCrypto::SaltLength, BackupCrypto::NonceLength);
    const SecretBytes key(BackupCrypto::derive(passphrase, salt));
    const std::optional<QByteArray> plain =
        BackupCrypto::aes256GcmOpen(key.bytes(), nonce, file.mid(BackupCrypto::HeaderLength));
    // A wrong passphrase and damaged bytes both fail the tag check, so they cannot be told apart
    // and share one message.
    if (!plain) {
        throw FormatError(BackupCrypto::WrongPassphraseMessage);
    }
    // Strict decoding: a malformed sequence is an error, not a replacement character, and a leading
    // byte-order mark stays part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(*plain);
    if (decoder.hasError()) {
        throw FormatError(BackupCrypto::PlaintextNotUtf8Message);
    }
    return text;
}

// A worker's result or the exception it ended with, carried back to the awaiting thread.
template <typename T> struct WorkerOutcome {
    // value is default-constructed so that a job which threw still yields an outcome to carry its
    // exception.
    T value{};
    std::exception_ptr error;
};

// Starts work on the global thread pool; whatever it throws is caught there and carried back. The pool keeps its
// threads after the work, and one may still be there when the process ends: the thread's OpenSSL state (its random
// generators) is released before the work hands its result back, instead of at the thread's end.
template <typename T, typename Work> QFuture<WorkerOutcome<T>> startOffThread(Work work) {
    return QtConcurrent::run([job = std::move(work)] {
        WorkerOutcome<T> out;
        try {
            out.value = job();
        } catch (...) {
            out.error = std::current_exception();
        }
        // This runs after the try/catch, so it runs on success and on failure alike.
        OPENSSL_thread_stop();
        return out;
    });
}

// Awaits a worker's outcome and rethrows its exception on the awaiting thread. The future is a named
// object: g++ 12 mishandles non-trivial temporaries inside a co_await expression.
template <typename T> QCoro::Task<T> awaitOutcome(QFuture<WorkerOutcome<T>> future) {
    WorkerOutcome<T> outcome = co_await future;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(outcome.value);
}

QFuture<WorkerOutcome<QByteArray>> startEncrypt(const QString& plaintext, const QString& passphrase) {
    // The inputs are captured by value, so the worker holds its own QString handles while the
    // caller's coroutine is suspended.
    return startOffThread<QByteArray>([plaintext, passphrase] { return encryptNow(plaintext, passphrase); });
}

QFuture<WorkerOutcome<QString>> startDecrypt(const QByteArray& file, const QString& passphrase) {
    return startOffThread<QString>([file, passphrase] { return decryptNow(file, passphrase); });
}

} // namespace

QCoro::Task<QByteArray> BackupCrypto::encrypt(QString plaintext, QString passphrase) {
    // The length counts UTF-16 code units, so a passphrase of six emoji (twelve units) passes. The
    // check happens before any work is started, and the exception reaches the caller through the
    // task.
    if (passphrase.size() < MinimumPassphraseLength) {
        throw ArgumentError(PassphraseTooShortMessage, u"passphrase"_s);
    }
    QFuture<WorkerOutcome<QByteArray>> work = startEncrypt(plaintext, passphrase);
    QByteArray file = co_await awaitOutcome(std::move(work));
    co_return file;
}

QCoro::Task<QString> BackupCrypto::decrypt(QByteArray file, QString passphrase) {
    // No passphrase length is checked here. A short passphrase is simply tried, and a wrong one
    // ends with WrongPassphraseMessage.
    QFuture<WorkerOutcome<QString>> work = startDecrypt(file, passphrase);
    QString text = co_await awaitOutcome(std::move(work));
    co_return text;
}

QByteArray BackupCrypto::derive(const QString& passphrase, const QByteArray& salt) {
    // The passphrase's UTF-8 copy is wiped when derive returns, whether the derivation succeeded
    // or threw.
    const SecretBytes password(passphrase.toUtf8());
    return pbkdf2HmacSha256(password.bytes(), salt, Iterations, KeyLength);
}

QByteArray BackupCrypto::pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, int iterations,
                                          int length) {
    if (iterations < 1 || length < 1) {
        throw ArgumentError(u"PBKDF2 needs at least one iteration and one byte of output"_s);
    }
    // OpenSSL takes int lengths, so oversized inputs are refused rather than truncated by the
    // casts below.
    if (password.size() > INT_MAX || salt.size() > INT_MAX) {
        throw ArgumentError(u"PBKDF2 input too long"_s);
    }
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()), bytesOf(salt),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), length,
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        cryptoFailure("PKCS5_PBKDF2_HMAC");
    }
    return out;
}

QByteArray BackupCrypto::aes256GcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                                       const QByteArray& associatedData) {
    CipherContext ctx = gcmContext(true, key, nonce);
    // GCM requires all associated data before any plaintext, hence this order. Empty associated
    // data feeds nothing.
    feed(ctx.get(), true, bytesOf(associatedData), associatedData.size(), nullptr);
    QByteArray out;
    out.reserve(plaintext.size() + TagLength);
    feed(ctx.get(), true, bytesOf(plaintext), plaintext.size(), &out);
    int written = 0;
    unsigned char rest[16];
    // rest holds one block, enough for whatever Final might emit. The tag can only be read after
    // Final.
    if (EVP_EncryptFinal_ex(ctx.get(), rest, &written) != 1) {
        cryptoFailure("cipher final");
    }
    out.append(reinterpret_cast<const char*>(rest), written);
    QByteArray tag(TagLength, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagLength, tag.data()) != 1) {
        cryptoFailure("get tag");
    }
    out.append(tag);
    return out;
}

std::optional<QByteArray> BackupCrypto::aes256GcmOpen(const QByteArray& key, const QByteArray& nonce,
                                                      const QByteArray& sealed, const QByteArray& associatedData) {
    // Anything shorter than the tag cannot be a sealed message and is reported as not verifying,
    // without touching OpenSSL. A 16-byte input opens to an empty plaintext if its tag verifies.
    if (sealed.size() < TagLength) {
        return std::nullopt;
    }
    CipherContext ctx = gcmContext(false, key, nonce);
    const qsizetype cipherLength = sealed.size() - TagLength;
    // The last 16 bytes are the tag, and only the first cipherLength bytes are decrypted.
    QByteArray tag = sealed.right(TagLength);
    feed(ctx.get(), false, bytesOf(associatedData), associatedData.size(), nullptr);
    QByteArray out;
    out.reserve(cipherLength);
    feed(ctx.get(), false, bytesOf(sealed), cipherLength, &out);
    // The expected tag must be set before DecryptFinal_ex, because that call performs the
    // verification.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagLength, tag.data()) != 1) {
        cryptoFailure("set tag");
    }
    int written = 0;
    unsigned char rest[16];
    // A failure here means the tag did not match, so the result is std::nullopt rather than a
    // cryptoFailure.
    if (EVP_DecryptFinal_ex(ctx.get(), rest, &written) != 1) {
        // Nothing decrypted so far may be handed out: it is unauthenticated.
        OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
        return std::nullopt;
    }
    out.append(reinterpret_cast<const char*>(rest), written);
    return out;
}

} // namespace tavrin
