/*
 * Two SecretStore implementations. KeychainSecretStore runs one QtKeychain job per call: makeJob
 * configures the job, run starts it and awaits its finished signal, and the job's error code then
 * decides the result, while the JobPtr defers deleting the job. MemorySecretStore keeps its
 * entries in a hash and yields to the event loop once before each operation. It throws when a
 * registered failure matches the operation and key, or the operation with an empty key.
 */
#include "tavrin/secret_store.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

namespace {

// Jobs are deleted by us, after their result has been read, and later on the event loop so that a job is never
// deleted inside its own signal.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const noexcept { job->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J> JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    // Auto-delete is off so the job still exists when its error and data are read after finished;
    // the JobPtr owns it instead.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and waits for its finished signal.
QCoro::Task<void> run(QKeychain::Job* job) {
    // The awaiter is made before start(), so a job that finishes at once does not emit finished
    // before anything is listening.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

SecretStoreError failure(const QKeychain::Job& job, const QString& what, const QString& key) {
    return SecretStoreError(what + u" "_s + key + u": "_s + job.errorString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    // A missing entry is reported as none rather than thrown, as SecretStore requires.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw failure(*job, u"cannot read"_s, key);
    }
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        throw failure(*job, u"cannot write"_s, key);
    }
}

QCoro::Task<void> KeychainSecretStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    // EntryNotFound is accepted here, so removing an absent key succeeds.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw failure(*job, u"cannot delete"_s, key);
    }
}

// ---- MemorySecretStore ----

// Each operation lets the event loop turn once first, as a real store's would.
QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
    co_await QCoro::sleepFor(0ms);
    // The check runs before the hash is touched, so a failed write or removal leaves entries and
    // writes unchanged.
    check(Operation::read, key);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value) {
    co_await QCoro::sleepFor(0ms);
    check(Operation::write, key);
    m_entries.insert(key, value);
    // Every successful write is appended, repeats included; removals are appended as well.
    m_writes.append(key);
}

QCoro::Task<void> MemorySecretStore::remove(QString key) {
    co_await QCoro::sleepFor(0ms);
    check(Operation::remove, key);
    m_entries.remove(key);
    m_writes.append(key);
}

void MemorySecretStore::failOn(Operation operation, const QString& key) {
    // Registering the same operation and key twice keeps one entry, since m_failures is a set.
    m_failures.insert({static_cast<int>(operation), key});
}

void MemorySecretStore::clearFailures() {
    m_failures.clear();
}

void MemorySecretStore::check(Operation operation, const QString& key) const {
    const int op = static_cast<int>(operation);
    // An entry with an empty key matches every key for that operation.
    if (m_failures.contains({op, key}) || m_failures.contains({op, QString()})) {
        throw SecretStoreError(kFailureMessage);
    }
}

} // namespace tavrin
