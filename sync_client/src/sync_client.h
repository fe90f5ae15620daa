#pragma once

#include "sync_client/backup_info.h"
#include "sync_client/sync_config.h"
#include "sync_client/sync_exception.h"
#include "sync_client/sync_report.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace tavrin {

class Ledger;

// Paths on the sync server, each appended to SyncConfig::base().
namespace SyncPath {
inline const QString health = QStringLiteral("/healthz");
inline const QString push = QStringLiteral("/api/v1/sync/push");
inline const QString pull = QStringLiteral("/api/v1/sync/pull");
inline const QString backup = QStringLiteral("/api/v1/backup");
} // namespace SyncPath

// Messages of a backup download that decrypts but does not hold a backup document.
namespace SyncClientText {
// TypeError: the decrypted text is JSON, but not a JSON object.
inline const QString backupNotObject = QStringLiteral("backup document is not a JSON object");
} // namespace SyncClientText

// Pushes the ledger's local change log to the user's sync server, pulls and applies what other devices pushed,
// and carries the encrypted cloud backup. Every request is awaited on the caller's (the user-interface) thread;
// the database work between the requests is synchronous there.
//
// The token and the ledger's data travel only over https, or over http to this machine or a private network;
// any other address is refused with a SyncException before anything is sent. Requests follow redirects within
// the same origin only.
class SyncClient {
public:
    static constexpr std::chrono::milliseconds DefaultTimeLimit{30000};
    // The most changes one push or one pull page moves.
    static constexpr int BatchSize = 500;
    // The largest pull answer read; a larger one is refused whole.
    static constexpr qsizetype MaxPullAnswerBytes = 16 * 1024 * 1024;

    // http: the environment's HTTP client, or none to make one of the client's own. timeLimit bounds every
    // request, its whole answer included.
    SyncClient(Ledger& ledger, SyncConfig config, QNetworkAccessManager* http = nullptr,
               std::chrono::milliseconds timeLimit = DefaultTimeLimit);
    ~SyncClient();
    SyncClient(const SyncClient&) = delete;
    SyncClient& operator=(const SyncClient&) = delete;

    const SyncConfig& config() const noexcept;

    // True when GET /healthz (sent without any header of ours) answers status 200 within the time limit; false
    // on any other status and on every failure. Never throws.
    QCoro::Task<bool> ping();

    // One full run, push then pull. A run asked for while another run over the same ledger is under way waits
    // for that one and gives its report (or its failure). Fails with SyncException for a failed request, and with
    // the FormatError or TypeError of an answer that does not decode.
    QCoro::Task<SyncReport> sync();

    // Exports the whole ledger as JSON, encrypts it with the passphrase and puts it on the server; the server's
    // size of the stored file. ArgumentError for a passphrase shorter than six characters (nothing is sent).
    QCoro::Task<BackupInfo> uploadBackup(QString passphrase);

    // Fetches the server's backup, decrypts it and replaces the ledger's content with it; the number of
    // transactions restored. A wrong passphrase or a damaged file (FormatError) and a document that does not
    // restore change nothing.
    QCoro::Task<qint64> restoreBackup(QString passphrase);

    // What the operations work with. Each running operation holds it too, so that a client dropped while a
    // request is under way (settings applied again) leaves the operation with a live HTTP client and settings.
    struct Context;

private:
    std::shared_ptr<Context> m_context;
};

} // namespace tavrin
