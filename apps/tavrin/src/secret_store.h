#pragma once

#include "common/errors.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

// A failure of the platform's credential store (no backend, access refused, ...).
class SecretStoreError : public Error {
public:
    using Error::Error;
    QString kindName() const override { return QStringLiteral("SecretStoreException"); }
};

// The secure credential store, seen as texts under string keys. Every operation fails by throwing
// SecretStoreError; a missing key is not a failure.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The text under the key, none when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing an absent key succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The platform's credential store through QtKeychain (the Secret Service on Linux, the Windows credential store,
// the macOS keychain). Never falls back to an unencrypted file.
class KeychainSecretStore : public SecretStore {
public:
    // The service name under which the application's entries are kept.
    static inline const QString kServiceName = QStringLiteral("tavrin");

    explicit KeychainSecretStore(QString service = kServiceName);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};

// A store in memory, for tests: it can be told to fail every read, write or removal of chosen keys.
class MemorySecretStore : public SecretStore {
public:
    enum class Operation { read, write, remove };

    // The message of the failures it is told to make.
    static inline const QString kFailureMessage = QStringLiteral("secure store unavailable");

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Makes every later `operation` on the key fail (all keys when key is empty) until cleared.
    void failOn(Operation operation, const QString& key = QString());
    void clearFailures();

    // What the store holds, without going through the failures.
    const QHash<QString, QString>& entries() const noexcept { return m_entries; }
    void setEntry(const QString& key, const QString& value) { m_entries.insert(key, value); }
    // Every key written or removed successfully, in order (reads are not counted).
    const QStringList& writes() const noexcept { return m_writes; }

private:
    void check(Operation operation, const QString& key) const;

    QHash<QString, QString> m_entries;
    QSet<QPair<int, QString>> m_failures;
    QStringList m_writes;
};

} // namespace tavrin
