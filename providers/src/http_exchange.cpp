#include "providers/http_exchange.h"

#include "common/errors.h"
#include "providers/chat_provider.h"
#include "providers/provider_messages.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

#include <coroutine>
#include <memory>

namespace tavrin {

namespace {

// Resumes the awaiting coroutine from the event loop. A reply resumes its awaiter from inside its finished()
// emission (and an abort from inside the timer's timeout()); leaving those emissions first means nothing is torn
// down while it is still signalling.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Hands the reply to the event loop for deletion when the exchange is over, however it ends.
struct ReplyRelease {
    QPointer<QNetworkReply> reply;
    ~ReplyRelease() {
        if (reply) {
            reply->deleteLater();
        }
    }
};

// Errors that QNetworkReply reports for an answer that did arrive, with a status outside 200..299.
bool isStatusError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499);
}

bool isHttpScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

QNetworkRequest makeRequest(const QUrl& url, bool carriesSecret) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, carriesSecret
                                                                       ? QNetworkRequest::SameOriginRedirectPolicy
                                                                       : QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

QUrl endpointUrl(const QString& baseUrl, const QString& path) {
    QString base = baseUrl;
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return QUrl(base + path);
}

QCoro::Task<HttpAnswer> exchange(QNetworkAccessManager& client, QNetworkRequest request, QByteArray verb,
                                 QByteArray body, QHttpMultiPart* multipart, HttpLimits limits) {
    std::unique_ptr<QHttpMultiPart> ownedMultipart(multipart);
    const QUrl url = request.url();
    if (!url.isValid()) {
        throw ArgumentError(QStringLiteral("invalid URL: ") + url.errorString(), QStringLiteral("url"), url.toString());
    }
    // The client would also read file: and data: addresses; model endpoints are HTTP only.
    if (!isHttpScheme(url)) {
        throw ArgumentError(QStringLiteral("unsupported URL scheme: ") + url.scheme(), QStringLiteral("url"),
                            url.toString());
    }

    QNetworkReply* reply = nullptr;
    if (verb == "GET") {
        reply = client.get(request);
    } else if (ownedMultipart) {
        reply = client.post(request, ownedMultipart.get());
        ownedMultipart.release()->setParent(reply);
    } else {
        reply = client.sendCustomRequest(request, verb, body);
    }
    ReplyRelease release{reply};

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    if (limits.afterHeaders) {
        const auto bodyLimit = *limits.afterHeaders;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer,
                         [&timer, bodyLimit] { timer.start(bodyLimit); });
    }
    timer.start(limits.whole);
    if (!reply->isFinished()) {
        co_await reply;
    }
    // Stopped at once, so that a limit running out while the coroutine waits for the next turn changes nothing.
    timer.stop();
    // Everything is read before leaving the emission: the client, and the reply with it, may be gone afterwards.
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString errorText = reply->errorString();
    const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();
    co_await NextEventLoopTurn{};

    if (timedOut) {
        throw ProviderException(timeoutMessage(limits.reportedSeconds));
    }
    if (error == QNetworkReply::NoError || (status.isValid() && isStatusError(error))) {
        co_return HttpAnswer{status.toInt(), answer};
    }
    if (error == QNetworkReply::ProtocolUnknownError) {
        throw ArgumentError(errorText, QStringLiteral("url"), url.toString());
    }
    throw ProviderException(kMsgNetworkPrefix + errorText);
}

} // namespace tavrin

namespace tavrin {

QByteArray anthropicKeyHeader(const ProviderConfig& config) {
    QByteArray value = config.apiKey.value_or(QString()).toUtf8();
    if (value.isNull()) {
        // A null value would remove the header; an empty one keeps it.
        value = QByteArray("", 0);
    }
    return value;
}

} // namespace tavrin
