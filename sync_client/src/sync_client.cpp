#include "sync_client/sync_client.h"

#include "common/async.h"
#include "ledger_core/change_log.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_export.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/remote_apply.h"
#include "providers/http_exchange.h"
#include "providers/provider_tools.h"
#include "sync_client/backup_crypto.h"
#include "sync_client/sync_wire.h"

#include <QDateTime>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const QByteArray kOctetStreamType = QByteArrayLiteral("application/octet-stream");
const QByteArray kAuthorization = QByteArrayLiteral("Authorization");
const QByteArray kDeviceHeader = QByteArrayLiteral("X-Device");

bool isScheme(const QUrl& url, QLatin1String scheme) {
    return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0;
}

// Text that would end a header line, or the request head, early.
bool breaksHeaderLine(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// The outcome of one sync run, shared with the runs asked for while it was under way: they give the same report,
// or throw the same failure.
using SyncRunGate = Outcome<SyncReport>;

// The runs under way, by ledger: one run at a time over one ledger, whichever client asks for it.
QHash<const Ledger*, SyncRunGate>& runningSyncs() {
    static QHash<const Ledger*, SyncRunGate> runs;
    return runs;
}

// last_pull_seq as stored: decimal text; 0 when absent, unreadable or negative.
qint64 storedCursor(ChangeLog& changes) {
    const std::optional<QString> text = changes.getState(kLastPullSeqKey);
    if (!text) {
        return 0;
    }
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

} // namespace

struct SyncClient::Context {
    Ledger& ledger;
    SyncConfig config;
    std::unique_ptr<QNetworkAccessManager> ownHttp;
    QNetworkAccessManager* http = nullptr;
    std::chrono::milliseconds timeLimit;
};

SyncClient::SyncClient(Ledger& ledger, SyncConfig config, QNetworkAccessManager* http,
                       std::chrono::milliseconds timeLimit)
    : m_context(std::make_shared<Context>(Context{ledger, std::move(config), nullptr, http, timeLimit})) {
    if (!m_context->http) {
        m_context->ownHttp = std::make_unique<QNetworkAccessManager>();
        m_context->http = m_context->ownHttp.get();
    }
}

SyncClient::~SyncClient() = default;

const SyncConfig& SyncClient::config() const noexcept {
    return m_context->config;
}

namespace {

using Context = SyncClient::Context;
using ContextPtr = std::shared_ptr<Context>;

QUrl urlOf(const Context& ctx, const QString& path) {
    return QUrl(ctx.config.base() + path);
}

// Refuses an address or token that must not carry the ledger's data, before any work is done.
void checkConfig(const Context& ctx) {
    const QUrl url = urlOf(ctx, SyncPath::push);
    const bool safe = url.isValid() && !url.host().isEmpty() &&
                      (isScheme(url, "https"_L1) || (isScheme(url, "http"_L1) && isLocalEndpoint(url.toString())));
    if (!safe) {
        throw SyncException(SyncException::InsecureAddressMessage);
    }
    if (breaksHeaderLine(ctx.config.token)) {
        throw SyncException(SyncException::UnsafeTokenMessage);
    }
}

// A request to one of the server's paths that carries the token: the address must be safe for it, and the token
// and device id must fit in a header line (SyncException otherwise).
QNetworkRequest authorizedRequest(const Context& ctx, const QUrl& url, const QByteArray& contentType,
                                  const QString& deviceId) {
    checkConfig(ctx);
    if (breaksHeaderLine(deviceId)) {
        throw SyncException(SyncException::UnsafeDeviceIdMessage);
    }
    QNetworkRequest request = makeRequest(url, true);
    request.setRawHeader(kAuthorization, kBearerPrefix + ctx.config.token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader(kDeviceHeader, deviceId.toUtf8());
    return request;
}

// Starts one request and waits for its whole answer within the time limit: SyncException "连接超时", "网络错误：…",
// "token 不对" (401) or "服务端 <status>：<body>" for a status outside 200..299. Errors thrown by start pass through
// unchanged. With maxBodyBytes (a pull page), a larger answer is cut off as it comes in and refused with
// SyncException "<PullTooLargePrefix><bytes>".
QCoro::Task<HttpAnswer> send(ContextPtr ctx, std::function<QNetworkReply*()> start,
                             std::optional<qint64> maxBodyBytes = std::nullopt) {
    const HttpLimits limits{ctx->timeLimit, std::nullopt, 0, maxBodyBytes};
    auto waiting = awaitReply(start(), limits);
    const ReplyEnd end = co_await waiting;

    if (end.oversizedBytes) {
        throw SyncException(SyncException::PullTooLargePrefix + QString::number(*end.oversizedBytes));
    }

    // An abort after the headers came in leaves a status behind: the time limit is checked first.
    if (end.timedOut) {
        throw SyncException(SyncException::TimeoutMessage);
    }
    // Only an answer that did not arrive whole is a network error.
    if (!end.status.isValid() || !end.answered()) {
        throw SyncException(SyncException::NetworkErrorPrefix + end.errorText);
    }
    const int status = end.status.toInt();
    if (status == 401) {
        throw SyncException(SyncException::BadTokenMessage, status);
    }
    if (status >= 200 && status <= 299) {
        co_return HttpAnswer{status, end.body};
    }
    throw SyncException(SyncException::ServerErrorPrefix + QString::number(status) +
                            SyncException::ServerErrorSeparator + QString::fromUtf8(end.body),
                        status);
}

QCoro::Task<bool> pingWith(ContextPtr ctx) {
    try {
        const QUrl url = urlOf(*ctx, SyncPath::health);
        // No token goes with this call; the address only has to be a web one (the client also reads files).
        if (!url.isValid() || !(isScheme(url, "https"_L1) || isScheme(url, "http"_L1))) {
            co_return false;
        }
        const QNetworkRequest request = makeRequest(url, true);
        QNetworkAccessManager* http = ctx->http;
        std::function<QNetworkReply*()> start = [http, request] { return http->get(request); };
        QCoro::Task<HttpAnswer> sending = send(ctx, std::move(start));
        const HttpAnswer answer = co_await sending;
        co_return answer.status == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<int> pushAll(ContextPtr ctx, QString deviceId) {
    ChangeLog& changes = ctx->ledger.changes();
    const QNetworkRequest request = authorizedRequest(*ctx, urlOf(*ctx, SyncPath::push), kJsonContentType, deviceId);
    int pushed = 0;
    for (;;) {
        const QList<ChangeRecord> batch = changes.unpushed(SyncClient::BatchSize);
        if (batch.isEmpty()) {
            break;
        }
        Json wire = Json::array();
        QList<qint64> seqs;
        seqs.reserve(batch.size());
        for (const ChangeRecord& record : batch) {
            wire.push_back(record.toWire());
            seqs.append(record.seq);
        }
        Json body = Json::object();
        body["device_id"] = toStd(deviceId);
        body["changes"] = std::move(wire);
        const QByteArray bytes = dumpJsonUtf8(body);

        QNetworkAccessManager* http = ctx->http;
        std::function<QNetworkReply*()> start = [http, request, bytes] { return http->post(request, bytes); };
        QCoro::Task<HttpAnswer> sending = send(ctx, std::move(start));
        const HttpAnswer answer = co_await sending;
        const Json doc = decodeJsonObject(answer.body);
        const qint64 accepted = answerWholeNumber(doc, "accepted");
        answerWholeNumber(doc, "server_seq"); // read, not used
        // Marking what the server did not take would lose those changes for good: none of the batch is marked.
        if (accepted != batch.size()) {
            throw SyncException(SyncException::PushMismatchPrefix + QString::number(batch.size()) +
                                SyncException::PushMismatchMiddle + QString::number(accepted) +
                                SyncException::PushMismatchSuffix);
        }
        changes.markPushed(seqs);
        pushed += static_cast<int>(accepted);
        if (batch.size() < SyncClient::BatchSize) {
            break;
        }
    }
    co_return pushed;
}

QCoro::Task<SyncReport> pullAll(ContextPtr ctx, QString deviceId, SyncReport report) {
    ChangeLog& changes = ctx->ledger.changes();
    for (;;) {
        const qint64 since = storedCursor(changes);
        qint64 cursor = since;
        // The cursor only moves forward, whatever the server says.
        const auto advanceTo = [&](qint64 seq) {
            if (seq > cursor) {
                cursor = seq;
                changes.setState(kLastPullSeqKey, QString::number(seq));
            }
        };

        QUrl url = urlOf(*ctx, SyncPath::pull);
        url.setQuery(u"device_id="_s + QString::fromLatin1(QUrl::toPercentEncoding(deviceId)) + u"&since="_s +
                     QString::number(since) + u"&limit="_s + QString::number(SyncClient::BatchSize));
        const QNetworkRequest request = authorizedRequest(*ctx, url, kJsonContentType, deviceId);
        QNetworkAccessManager* http = ctx->http;
        std::function<QNetworkReply*()> start = [http, request] { return http->get(request); };
        // An answer above the limit is refused whole, before any of it is read.
        QCoro::Task<HttpAnswer> sending = send(ctx, std::move(start), SyncClient::MaxPullAnswerBytes);
        const HttpAnswer answer = co_await sending;

        // The page's own keys are checked before any of its changes is applied.
        const Json page = decodeJsonObject(answer.body);
        answerWholeNumber(page, "server_seq"); // read, not used
        const Json& pulled = answerList(page, "changes");
        if (pulled.size() > static_cast<std::size_t>(SyncClient::BatchSize)) {
            throw SyncException(SyncException::PullTooManyPrefix + QString::number(pulled.size()) +
                                SyncException::PullTooManyMiddle + QString::number(SyncClient::BatchSize));
        }
        const qint64 nextSince = answerWholeNumber(page, "next_since");
        const bool hasMore = answerBoolean(page, "has_more");

        for (const Json& item : pulled) {
            ++report.pulled;
            // A change is outside input: one that does not decode is skipped, and the cursor moves past it.
            std::optional<RemoteChange> change;
            try {
                change = readPulledChange(item);
            } catch (const TypeError&) {
            }
            if (!change) {
                ++report.conflictsSkipped;
            } else {
                try {
                    switch (applyRemoteChange(ctx->ledger, *change)) {
                    case RemoteApplyOutcome::applied:
                        ++report.applied;
                        break;
                    case RemoteApplyOutcome::skipped:
                        ++report.conflictsSkipped;
                        break;
                    case RemoteApplyOutcome::ownChange:
                        break;
                    }
                } catch (const LedgerException&) {
                    ++report.conflictsSkipped;
                }
            }
            if (const std::optional<qint64> seq = pulledSeq(item)) {
                advanceTo(*seq);
            }
        }
        advanceTo(nextSince);
        // A page that brings nothing, or does not move on, would only be asked for again and again.
        if (!hasMore || pulled.empty() || nextSince <= since) {
            break;
        }
    }
    co_return report;
}

QCoro::Task<SyncReport> runOnce(ContextPtr ctx) {
    checkConfig(*ctx);
    const QString deviceId = ctx->ledger.changes().deviceId();
    SyncReport report;
    QCoro::Task<int> pushing = pushAll(ctx, deviceId);
    report.pushed = co_await pushing;
    QCoro::Task<SyncReport> pulling = pullAll(ctx, deviceId, report);
    co_return co_await pulling;
}

QCoro::Task<SyncReport> syncWith(ContextPtr ctx) {
    QHash<const Ledger*, SyncRunGate>& runs = runningSyncs();
    const Ledger* key = &ctx->ledger;
    if (const auto running = runs.constFind(key); running != runs.constEnd()) {
        const SyncRunGate gate = *running;
        co_return co_await gate;
    }

    SyncRunGate gate;
    runs.insert(key, gate);
    std::exception_ptr failure;
    std::optional<SyncReport> report;
    try {
        QCoro::Task<SyncReport> run = runOnce(ctx);
        report = co_await run;
    } catch (...) {
        failure = std::current_exception();
    }
    runs.remove(key);
    if (failure) {
        gate.fail(failure);
        std::rethrow_exception(failure);
    }
    gate.settle(*report);
    co_return *report;
}

QCoro::Task<BackupInfo> uploadWith(ContextPtr ctx, QString passphrase) {
    checkConfig(*ctx);
    const QString deviceId = ctx->ledger.changes().deviceId();
    const QNetworkRequest request = authorizedRequest(*ctx, urlOf(*ctx, SyncPath::backup), kOctetStreamType, deviceId);
    const QString document = exportJsonString(ctx->ledger);
    QCoro::Task<QByteArray> encrypting = BackupCrypto::encrypt(document, std::move(passphrase));
    const QByteArray file = co_await encrypting;

    QNetworkAccessManager* http = ctx->http;
    std::function<QNetworkReply*()> start = [http, request, file] { return http->put(request, file); };
    QCoro::Task<HttpAnswer> sending = send(ctx, std::move(start));
    const HttpAnswer answer = co_await sending;
    const Json doc = decodeJsonObject(answer.body);
    const qint64 size = answerWholeNumber(doc, "size");
    const qint64 updatedAt = answerWholeNumber(doc, "updated_at");
    if (!QDateTime::fromMSecsSinceEpoch(updatedAt, Qt::UTC).isValid()) {
        throw TypeError(SyncWireText::keyPrefix + u"updated_at"_s + SyncWireText::notTime);
    }
    co_return BackupInfo{size};
}

QCoro::Task<qint64> restoreWith(ContextPtr ctx, QString passphrase) {
    checkConfig(*ctx);
    const QString deviceId = ctx->ledger.changes().deviceId();
    const QNetworkRequest request = authorizedRequest(*ctx, urlOf(*ctx, SyncPath::backup), kJsonContentType, deviceId);
    QNetworkAccessManager* http = ctx->http;
    std::function<QNetworkReply*()> start = [http, request] { return http->get(request); };
    QCoro::Task<HttpAnswer> sending = send(ctx, std::move(start));
    const HttpAnswer answer = co_await sending;

    QCoro::Task<QString> decrypting = BackupCrypto::decrypt(answer.body, std::move(passphrase));
    const QString text = co_await decrypting;
    const Json document = parseJson(text);
    if (!document.is_object()) {
        throw TypeError(SyncClientText::backupNotObject);
    }
    co_return restoreFromJson(ctx->ledger, document);
}

} // namespace

QCoro::Task<bool> SyncClient::ping() {
    return pingWith(m_context);
}

QCoro::Task<SyncReport> SyncClient::sync() {
    return syncWith(m_context);
}

QCoro::Task<BackupInfo> SyncClient::uploadBackup(QString passphrase) {
    return uploadWith(m_context, std::move(passphrase));
}

QCoro::Task<qint64> SyncClient::restoreBackup(QString passphrase) {
    return restoreWith(m_context, std::move(passphrase));
}

} // namespace tavrin
