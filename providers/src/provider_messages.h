#pragma once

#include <QString>

namespace tavrin {

// Message texts of ProviderException that callers and tests compare against.
inline const QString kMsgTimeoutPrefix = QStringLiteral("timeout after ");
inline const QString kMsgTimeoutSuffix = QStringLiteral("s");
inline const QString kMsgNetworkPrefix = QStringLiteral("network: ");
inline const QString kMsgTransportPrefix = QStringLiteral("transport: ");
inline const QString kMsgNonJsonPrefix = QStringLiteral("non-JSON response: ");
inline const QString kMsgNoChoicesPrefix = QStringLiteral("no choices: ");
inline const QString kMsgEmptyContentPrefix = QStringLiteral("empty content: ");
inline const QString kMsgEmptyContent = QStringLiteral("empty content");
inline const QString kMsgNoModelList = QStringLiteral("这个端点不提供模型列表");
inline const QString kMsgAnthropicNoTranscription =
    QStringLiteral("Anthropic 没有语音转写接口，换一个 OpenAI 兼容端点");
inline const QString kMsgTranscriptionNoText = QStringLiteral("转写响应里没有 text：");

// "timeout after 8s": the limit in whole seconds, fractions dropped.
QString timeoutMessage(long long wholeSeconds);

} // namespace tavrin
