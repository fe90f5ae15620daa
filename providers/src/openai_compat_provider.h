#pragma once

#include "common/async.h"
#include "providers/chat_provider.h"

#include <QPointer>

#include <memory>

class QNetworkAccessManager;

namespace tavrin {

inline const QString kChatCompletionsPath = QStringLiteral("/chat/completions");

// Any OpenAI-compatible chat-completions endpoint: POST <baseUrl>/chat/completions.
// Fails with ProviderException; a reply whose parts have other kinds than expected fails with TypeError.
class OpenAICompatProvider : public ChatProvider {
public:
    // client is the HTTP client used for the provider's whole life and is not owned; when null the provider makes
    // one of its own. The caller keeps a given client alive as long as the provider.
    explicit OpenAICompatProvider(ProviderConfig config, QNetworkAccessManager* client = nullptr);
    ~OpenAICompatProvider() override;

    const ProviderConfig& config() const noexcept { return m_config; }
    QNetworkAccessManager* client() const noexcept { return m_client; }

    QCoro::Task<ChatResult> complete(QString system, QString user, std::chrono::milliseconds timeLimit,
                                     bool jsonMode = false) override;
    QCoro::Task<ChatResult> completeWithImages(QList<ImageInput> images, QString system, QString user,
                                               std::chrono::milliseconds timeLimit, bool jsonMode = false) override;

    // The request body without the sending: exposed so that the order of its keys can be checked.
    Json buildBody(const QString& model, Json userContent, const QString& system, bool jsonMode) const;

private:
    QCoro::Task<ChatResult> send(Json body, std::chrono::milliseconds timeLimit, bool jsonMode);
    QCoro::Task<QByteArray> post(const Json& body, std::chrono::milliseconds timeLimit);

    ProviderConfig m_config;
    std::unique_ptr<QNetworkAccessManager> m_ownClient;
    QNetworkAccessManager* m_client;
    // Ends the calls still under way when the provider goes (last member: it ends first).
    Lifetime m_lifetime;
};

} // namespace tavrin
