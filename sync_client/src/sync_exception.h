#pragma once

#include "common/errors.h"

#include <QString>

#include <optional>

namespace tavrin {

// A failed exchange with the sync server: the message and, when the server answered, its HTTP status.
class SyncException : public Error {
public:
    explicit SyncException(QString message, std::optional<int> status = std::nullopt)
        : Error(std::move(message)), m_status(status) {}

    std::optional<int> status() const noexcept { return m_status; }
    QString kindName() const override { return QStringLiteral("SyncException"); }
    // "SyncException(401): token 不对", "SyncException(null): 连接超时"
    QString toString() const override;

    // No complete answer within the time limit.
    static const QString TimeoutMessage; // "连接超时"
    // A failure of the connection itself, followed by the HTTP client's message.
    static const QString NetworkErrorPrefix; // "网络错误："
    // Status 401.
    static const QString BadTokenMessage; // "token 不对"
    // Any other status outside 200..299: the prefix, the status, the separator and the answer's body.
    static const QString ServerErrorPrefix;    // "服务端 "
    static const QString ServerErrorSeparator; // "："
    // An address that would carry the token and the ledger in the clear to another machine, or that is not a web
    // address at all. Nothing is sent.
    static const QString InsecureAddressMessage;
    // A token (or device id) that would break the request's header lines. Nothing is sent.
    static const QString UnsafeTokenMessage;
    static const QString UnsafeDeviceIdMessage;
    // A push answer whose `accepted` is not the number of changes sent: "<prefix><sent><middle><accepted><suffix>".
    // None of the batch is marked pushed.
    static const QString PushMismatchPrefix;
    static const QString PushMismatchMiddle;
    static const QString PushMismatchSuffix;

    // A pull answer larger than SyncClient::MaxPullAnswerBytes: the prefix and the size in bytes. Nothing of it
    // is applied and the cursor stays.
    static const QString PullTooLargePrefix;
    // A pull page with more changes than the limit asked for: "<prefix><count><middle><limit>". Nothing of it is
    // applied and the cursor stays.
    static const QString PullTooManyPrefix;
    static const QString PullTooManyMiddle;

private:
    std::optional<int> m_status;
};

} // namespace tavrin
