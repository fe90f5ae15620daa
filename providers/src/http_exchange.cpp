#include "providers/http_exchange.h"

#include "common/async.h"
#include "common/errors.h"
#include "providers/chat_provider.h"
#include "providers/provider_messages.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace tavrin {

namespace {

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

bool ReplyEnd::answered() const {
    return error == QNetworkReply::NoError || (status.isValid() && isStatusError(error));
}

QCoro::Task<ReplyEnd> awaitReply(QNetworkReply* reply, HttpLimits limits) {
    const ReleaseLater release(reply);
    Outcome<ReplyEnd> ended;
    // The timer is the context of every connection below: they end with this frame.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    std::optional<qint64> oversized;
    const auto finish = [&ended, &timer, &timedOut, &oversized, reply, limits] {
        // Stopped at once, so that a limit running out before the coroutine resumes changes nothing.
        timer.stop();
        ReplyEnd end;
        end.error = reply->error();
        end.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        end.errorText = reply->errorString();
        end.body = reply->isOpen() && !oversized ? reply->readAll() : QByteArray();
        if (limits.maxBodyBytes && end.body.size() > *limits.maxBodyBytes) {
            oversized = end.body.size();
            end.body.clear();
        }
        end.timedOut = timedOut;
        end.oversizedBytes = oversized;
        ended.settle(std::move(end));
    };
    if (limits.maxBodyBytes) {
        // Checked as the headers and each piece of the body come in. The abort waits for the next turn of the event
        // loop: an abort from inside the reply's own signal does not always finish it.
        const qint64 maxBytes = *limits.maxBodyBytes;
        const auto check = [&oversized, reply, maxBytes](qint64 size) {
            if (size > maxBytes && !oversized) {
                oversized = size;
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, [check, reply] {
            bool known = false;
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known) {
                check(announced);
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &timer, [check, reply] { check(reply->bytesAvailable()); });
    }
    QObject::connect(reply, &QNetworkReply::finished, &timer, finish);
    QObject::connect(reply, &QObject::destroyed, &timer, [&ended] { ended.abandon(); });
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort(); // finished() follows at once
    });
    if (limits.afterHeaders) {
        const auto bodyLimit = *limits.afterHeaders;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer,
                         [&timer, bodyLimit] { timer.start(bodyLimit); });
    }
    if (reply->isFinished()) {
        finish();
    } else {
        timer.start(limits.whole);
    }
    co_return co_await ended;
}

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
    auto waiting = awaitReply(reply, limits);
    const ReplyEnd end = co_await waiting;

    if (end.timedOut) {
        throw ProviderException(timeoutMessage(limits.reportedSeconds));
    }
    if (end.answered()) {
        co_return HttpAnswer{end.status.toInt(), end.body};
    }
    if (end.error == QNetworkReply::ProtocolUnknownError) {
        throw ArgumentError(end.errorText, QStringLiteral("url"), url.toString());
    }
    throw ProviderException(kMsgNetworkPrefix + end.errorText);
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
