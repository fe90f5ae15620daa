/*
 * Sends chat requests to Anthropic's Messages API and turns the replies into ChatResult values.
 * complete and completeWithImages both build the request body with buildBody, the latter turning
 * images into base64 blocks followed by the user text. They then hand the body to send, which
 * posts it with the key and version headers under the time limit. send rejects non-2xx answers
 * with a ProviderException carrying the status, and leaves it to readReply to join the reply's
 * text blocks. The m_lifetime guard in send ties each awaited exchange to the provider's life.
 */
#include "providers/anthropic_provider.h"

#include "providers/http_exchange.h"
#include "providers/provider_json.h"
#include "providers/provider_messages.h"
#include "providers/provider_tools.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

namespace tavrin {

namespace {

// One image block per image, in order, with the user text as a final text block: two images give
// three blocks.
Json imageBlocks(const QList<ImageInput>& images, const QString& user) {
    Json blocks = Json::array();
    for (const ImageInput& image : images) {
        Json source = Json::object();
        source["type"] = "base64";
        source["media_type"] = toStd(image.mediaType);
        source["data"] = image.data.toBase64().toStdString();
        Json block = Json::object();
        block["type"] = "image";
        block["source"] = std::move(source);
        blocks.push_back(std::move(block));
    }
    Json text = Json::object();
    text["type"] = "text";
    text["text"] = toStd(user);
    blocks.push_back(std::move(text));
    return blocks;
}

// Joins the "text" of every text block in order, skipping other block types and null texts. An
// empty join fails with kMsgEmptyContent. The reply's model, when present, replaces the asked one,
// and the duration is the stopwatch in microseconds.
ChatResult readReply(const QByteArray& raw, const QString& askedModel, const QElapsedTimer& stopwatch) {
    // A body that is not JSON fails with the decoder's FormatError, one of the wrong shape with TypeError.
    const Json json = decodeJsonBody(raw);
    if (!json.is_object()) {
        throw TypeError(QStringLiteral("the reply is not a JSON object"));
    }
    QString joined;
    const auto content = json.find("content");
    // An absent or null content yields no text and so ends in the empty-content error.
    if (content != json.end() && !content->is_null()) {
        if (!content->is_array()) {
            throw TypeError(QStringLiteral("\"content\" of the reply is not a list"));
        }
        for (const Json& block : *content) {
            if (!block.is_object()) {
                throw TypeError(QStringLiteral("a content block of the reply is not an object"));
            }
            const auto type = block.find("type");
            // Blocks with a missing, non-string or non-"text" type are skipped without error.
            if (type == block.end() || !type->is_string() || type->get_ref<const std::string&>() != "text") {
                continue;
            }
            const auto text = block.find("text");
            if (text == block.end() || text->is_null()) {
                continue;
            }
            if (!text->is_string()) {
                throw TypeError(QStringLiteral("\"text\" of a content block is not a text"));
            }
            joined += jsonText(*text);
        }
    }
    if (joined.isEmpty()) {
        throw ProviderException(kMsgEmptyContent);
    }
    QString model = askedModel;
    const auto answered = json.find("model");
    if (answered != json.end() && !answered->is_null()) {
        if (!answered->is_string()) {
            throw TypeError(QStringLiteral("\"model\" of the reply is not a text"));
        }
        model = jsonText(*answered);
    }
    // nsecsElapsed is divided by 1000, so 1,500,000 ns gives 1500 µs, with any remainder dropped.
    return ChatResult{joined, model, std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000)};
}

} // namespace

// With a null client, m_ownClient is made first and m_client points at it; this depends on
// m_ownClient being declared before m_client.
AnthropicProvider::AnthropicProvider(ProviderConfig config, QNetworkAccessManager* client)
    : m_config(std::move(config)), m_ownClient(client ? nullptr : std::make_unique<QNetworkAccessManager>()),
      m_client(client ? client : m_ownClient.get()) {}

AnthropicProvider::~AnthropicProvider() = default;

// In JSON mode the instruction follows the system text after two line breaks. extraBody keys are
// copied last and so replace any field of the same name, such as model or temperature.
Json AnthropicProvider::buildBody(const QString& model, Json userContent, const QString& system, bool jsonMode) const {
    Json body = Json::object();
    body["model"] = toStd(model);
    body["max_tokens"] = kAnthropicMaxTokens;
    body["system"] = toStd(jsonMode ? system + QStringLiteral("\n\n") + kAnthropicJsonInstruction : system);
    Json user = Json::object();
    user["role"] = "user";
    user["content"] = std::move(userContent);
    body["messages"] = Json::array({std::move(user)});
    body["temperature"] = kProviderTemperature;
    if (m_config.extraBody.is_object()) {
        for (const auto& [key, value] : m_config.extraBody.items()) {
            body[key] = value;
        }
    }
    return body;
}

QCoro::Task<ChatResult> AnthropicProvider::complete(QString system, QString user, std::chrono::milliseconds timeLimit,
                                                    bool jsonMode) {
    Json body = buildBody(m_config.model, Json(toStd(user)), system, jsonMode);
    co_return co_await send(std::move(body), m_config.model, timeLimit);
}

QCoro::Task<ChatResult> AnthropicProvider::completeWithImages(QList<ImageInput> images, QString system, QString user,
                                                              std::chrono::milliseconds timeLimit, bool jsonMode) {
    // Image requests use the configured image model rather than m_config.model.
    const QString model = m_config.imageModel();
    Json body = buildBody(model, imageBlocks(images, user), system, jsonMode);
    co_return co_await send(std::move(body), model, timeLimit);
}

QCoro::Task<ChatResult> AnthropicProvider::send(Json body, QString model, std::chrono::milliseconds timeLimit) {
    const LifetimeGuard alive(m_lifetime);
    QElapsedTimer stopwatch;
    stopwatch.start();
    QNetworkRequest request = makeRequest(endpointUrl(m_config.baseUrl, kMessagesPath), m_config.hasApiKey());
    request.setHeader(QNetworkRequest::ContentTypeHeader, kJsonContentType);
    // The key header goes with every request, empty when there is no key.
    request.setRawHeader("x-api-key", anthropicKeyHeader(m_config));
    request.setRawHeader("anthropic-version", kAnthropicVersion.toUtf8());
    // The third value is the limit in whole seconds, truncated: 2500 ms gives 2 and 300 ms gives
    // 0.
    const HttpLimits limits{timeLimit, std::nullopt,
                            std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count()};
    auto exchanging = exchange(*m_client, request, QByteArrayLiteral("POST"), dumpJsonUtf8(body), nullptr, limits);
    const HttpAnswer answer = co_await alive(std::move(exchanging));
    // Any status outside 200 to 299 fails with the error message from the body and the status,
    // before any attempt to read the reply.
    if (answer.status < 200 || answer.status > 299) {
        throw ProviderException(providerErrorMessage(QString::fromUtf8(answer.body)), answer.status);
    }
    co_return readReply(answer.body, model, stopwatch);
}

} // namespace tavrin
