#pragma once

#include "providers/chat_provider.h"

namespace tavrin {

// What a configured endpoint can do, as the probe found it.
struct Capabilities {
    bool chat = false;
    bool jsonOutput = false;
    std::optional<bool> vision;                       // none when the probe stopped at the first call
    std::optional<std::chrono::microseconds> latency; // of the first call; none when the probe stopped there
    std::optional<QString> error;                     // ProviderException text form that stopped the probe

    // {"chat", "json_output", "vision", "latency_ms", "error"}, nulls for what is none.
    Json toJson() const;
};

// Texts of the three probe calls.
inline const QString kProbeChatSystem = QStringLiteral("Reply with exactly: OK");
inline const QString kProbeChatUser = QStringLiteral("ping");
inline const QString kProbeVisionSystem = QStringLiteral("只回答一个颜色词。");
inline const QString kProbeVisionUser = QStringLiteral("这张图主要是什么颜色？");
inline const QString kProbeVisionPattern = QStringLiteral("红|red");
inline const QString kProbeJsonSystem = QStringLiteral("你是抽取器。只输出 JSON 对象，不要任何其他文字。");
inline const QString kProbeJsonUser = QStringLiteral("从\"午饭花了28元\"里抽取金额，输出 {\"amount\": <数字>}");
inline const QString kProbeImageMediaType = QStringLiteral("image/png");
inline constexpr std::chrono::seconds kProbeCallLimit{30};

class CapabilityProbe {
public:
    // Three calls one after the other: plain chat, a red picture, JSON output. A ProviderException of the first
    // call ends the probe and is reported in the result; failures of the other two become false.
    static QCoro::Task<Capabilities> run(ChatProvider& provider);

    // The probe picture: an 8x8 PNG of pure red.
    static QByteArray redPng();
};

} // namespace tavrin
