#pragma once

#include "common/async.h"
#include "providers/chat_provider.h"

#include <memory>

class QNetworkAccessManager;

namespace tavrin {

inline const QString kMessagesPath = QStringLiteral("/messages");
inline const QString kAnthropicVersion = QStringLiteral("2023-06-01");
inline constexpr int kAnthropicMaxTokens = 2048;
// Appended to the system text, after two line breaks, in JSON mode.
inline const QString kAnthropicJsonInstruction = QStringLiteral("只输出一个 JSON 对象，不要任何其他文字。");

// Anthropic's Messages API: POST <baseUrl>/messages with x-api-key and anthropic-version.
// Fails with ProviderException, except that a 2xx body which is not JSON fails with FormatError, a body of the
// wrong shape with TypeError, and a request that cannot be built (a base URL that does not parse) with
// ArgumentError.
class AnthropicProvider : public ChatProvider {
public:
    // client is the HTTP client used for the provider's whole life and is not owned; when null the provider makes
    // one of its own. The caller keeps a given client alive as long as the provider.
    explicit AnthropicProvider(ProviderConfig config, QNetworkAccessManager* client = nullptr);
    ~AnthropicProvider() override;

    const ProviderConfig& config() const noexcept { return m_config; }
    QNetworkAccessManager* client() const noexcept { return m_client; }

    QCoro::Task<ChatResult> complete(QString system, QString user, std::chrono::milliseconds timeLimit,
                                     bool jsonMode = false) override;
    QCoro::Task<ChatResult> completeWithImages(QList<ImageInput> images, QString system, QString user,
                                               std::chrono::milliseconds timeLimit, bool jsonMode = false) override;

    Json buildBody(const QString& model, Json userContent, const QString& system, bool jsonMode) const;

private:
    QCoro::Task<ChatResult> send(Json body, QString model, std::chrono::milliseconds timeLimit);

    ProviderConfig m_config;
    std::unique_ptr<QNetworkAccessManager> m_ownClient;
    QNetworkAccessManager* m_client;
    // Ends the calls still under way when the provider goes (last member: it ends first).
    Lifetime m_lifetime;
};

} // namespace tavrin
