#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QHttpMultiPart;
class QNetworkAccessManager;

namespace tavrin {

// Wire texts shared by every request of the providers.
inline const QByteArray kJsonContentType = QByteArrayLiteral("application/json");
inline const QByteArray kBearerPrefix = QByteArrayLiteral("Bearer ");

// One HTTP answer, whatever its status.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

struct HttpLimits {
    // Limit from the start until the whole answer is in (or, with afterHeaders, until its headers are in).
    std::chrono::milliseconds whole;
    // When set, reading the body after the headers arrived has this limit of its own.
    std::optional<std::chrono::milliseconds> afterHeaders;
    // The seconds that the time-out message names.
    long long reportedSeconds = 0;
    // When set, the largest body read: a reply that announces or delivers more is aborted as it comes in, so a
    // peer cannot make the client hold an answer of any size.
    std::optional<qint64> maxBodyBytes = std::nullopt;
};

// How one reply ended, read inside its finished() emission: the reply may be gone afterwards.
struct ReplyEnd {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // The HTTP status attribute; invalid when no answer arrived.
    QVariant status;
    QString errorText;
    QByteArray body;
    // A limit ran out and the reply was aborted.
    bool timedOut = false;
    // The body went over maxBodyBytes and the reply was aborted: the size announced or read so far (the body is
    // then empty).
    std::optional<qint64> oversizedBytes;

    // An answer arrived whole, with any status (Qt flags answers outside 200..299 as errors too).
    bool answered() const;
};

// Waits for a reply that was just started to end, the limits aborting it when they run out, then hands it to the event
// loop for deletion. Resumes on the event-loop turn after the reply's finished() emission. A reply destroyed before
// it ended (its client went away) ends the wait with ObjectGone, so no caller is left suspended.
QCoro::Task<ReplyEnd> awaitReply(QNetworkReply* reply, HttpLimits limits);

// A request to `url` with the redirect policy that keeps a secret on its origin: with carriesSecret, redirects are
// followed within the same origin only.
QNetworkRequest makeRequest(const QUrl& url, bool carriesSecret);

// The address of `path` below a base address: the base less one trailing "/", then the path.
QUrl endpointUrl(const QString& baseUrl, const QString& path);

// Sends one request and waits for its whole answer, timers aborting the reply when a limit runs out.
// Throws ProviderException "timeout after Ns" when a limit ran out, ProviderException "network: ..." for a
// connection-level failure, and ArgumentError for a request that cannot be sent at all (an address that does not
// parse, a scheme the client does not speak). An answer with any status is returned.
// verb is "GET" or "POST"; multipart, when given, is sent as the body and handed over to the reply.
QCoro::Task<HttpAnswer> exchange(QNetworkAccessManager& client, QNetworkRequest request, QByteArray verb,
                                 QByteArray body, QHttpMultiPart* multipart, HttpLimits limits);

} // namespace tavrin

namespace tavrin {
struct ProviderConfig;
// The value of Anthropic's x-api-key header: the key, or an empty (but present) value without one.
QByteArray anthropicKeyHeader(const ProviderConfig& config);
} // namespace tavrin
