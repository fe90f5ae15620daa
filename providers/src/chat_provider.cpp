/*
 * Gives provider types and provider exceptions their text forms, and builds the time-out message
 * from a count of whole seconds.
 */
#include "providers/chat_provider.h"

#include "providers/provider_messages.h"

namespace tavrin {

QString toString(ProviderType type) {
    switch (type) {
    case ProviderType::openaiCompat:
        return QStringLiteral("ProviderType.openaiCompat");
    case ProviderType::anthropic:
        return QStringLiteral("ProviderType.anthropic");
    }
    // Reached only by a value outside the enum, which is then named as openaiCompat.
    return QStringLiteral("ProviderType.openaiCompat");
}

QString ProviderException::toString() const {
    const QString status = m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("null");
    return QStringLiteral("ProviderException(") + status + QStringLiteral("): ") + message();
}

QString timeoutMessage(long long wholeSeconds) {
    return kMsgTimeoutPrefix + QString::number(wholeSeconds) + kMsgTimeoutSuffix;
}

} // namespace tavrin
