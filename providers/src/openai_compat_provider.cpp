/*
 * Implements ChatProvider for OpenAI-style chat completions. complete and completeWithImages
 * differ only in the model and in the user content, which is either a plain string or a list of
 * image parts followed by the text; both pass a body from buildBody to send. send times the call
 * and, in JSON mode, repeats it once without response_format when the endpoint answers 400. post
 * makes the HTTP request and turns every failure and non-2xx status into ProviderException, and
 * readReply then takes the first choice's content out of the decoded answer.
 */
#include "providers/openai_compat_provider.h"

#include "providers/http_exchange.h"
#include "providers/provider_json.h"
#include "providers/provider_messages.h"
#include "providers/provider_tools.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

namespace tavrin {

namespace {

Json message(const char* role, Json content) {
    Json m = Json::object();
    m["role"] = role;
    m["content"] = std::move(content);
    return m;
}

// Each image becomes a data URL built from its media type and base64 bytes. The text part always
// comes last, after all pictures.
Json imageParts(const QList<ImageInput>& images, const QString& user) {
    Json parts = Json::array();
    for (const ImageInput& image : images) {
        Json url = Json::object();
        url["url"] = toStd(QStringLiteral("data:") + image.mediaType + QStringLiteral(";base64,") +
                           QString::fromLatin1(image.data.toBase64()));
        Json part = Json::object();
        part["type"] = "image_url";
        part["image_url"] = std::move(url);
        parts.push_back(std::move(part));
    }
    Json text = Json::object();
    text["type"] = "text";
    text["text"] = toStd(user);
    parts.push_back(std::move(text));
    return parts;
}

// Missing or null parts of the reply, an empty choices list, or content that is not a string throw
// ProviderException. Parts that are present but have the wrong JSON type throw TypeError instead,
// which send does not catch.
ChatResult readReply(const QByteArray& raw, const QString& configuredModel, const QElapsedTimer& stopwatch) {
    const QString text = QString::fromUtf8(raw);
    Json json;
    try {
        json = decodeJsonBody(raw);
    } catch (const FormatError&) {
        throw ProviderException(kMsgNonJsonPrefix + shortened(text));
    }
    if (!json.is_object()) {
        throw ProviderException(kMsgNonJsonPrefix + shortened(text));
    }
    const auto choices = json.find("choices");
    if (choices == json.end() || choices->is_null()) {
        throw ProviderException(kMsgNoChoicesPrefix + shortened(text));
    }
    if (!choices->is_array()) {
        throw TypeError(QStringLiteral("\"choices\" of the reply is not a list"));
    }
    if (choices->empty()) {
        throw ProviderException(kMsgNoChoicesPrefix + shortened(text));
    }
    const Json& first = choices->front();
    if (!first.is_object()) {
        throw TypeError(QStringLiteral("the first choice of the reply is not an object"));
    }
    const auto msg = first.find("message");
    if (msg == first.end() || msg->is_null()) {
        throw ProviderException(kMsgEmptyContentPrefix + shortened(text));
    }
    if (!msg->is_object()) {
        throw TypeError(QStringLiteral("\"message\" of the reply is not an object"));
    }
    const auto content = msg->find("content");
    if (content == msg->end() || !content->is_string()) {
        throw ProviderException(kMsgEmptyContentPrefix + shortened(text));
    }
    // When the reply names no model, the configured text model is reported, also for calls with
    // images.
    QString model = configuredModel;
    const auto answered = json.find("model");
    if (answered != json.end() && !answered->is_null()) {
        if (!answered->is_string()) {
            throw TypeError(QStringLiteral("\"model\" of the reply is not a text"));
        }
        model = jsonText(*answered);
    }
    // Microseconds since send started the stopwatch, so a retried call includes both attempts.
    return ChatResult{jsonText(*content), model, std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000)};
}

} // namespace

// Without a client, the provider makes and owns one; a client that is passed in stays the
// caller's.
OpenAICompatProvider::OpenAICompatProvider(ProviderConfig config, QNetworkAccessManager* client)
    : m_config(std::move(config)), m_ownClient(client ? nullptr : std::make_unique<QNetworkAccessManager>()),
      m_client(client ? client : m_ownClient.get()) {}

OpenAICompatProvider::~OpenAICompatProvider() = default;

Json OpenAICompatProvider::buildBody(const QString& model, Json userContent, const QString& system,
                                     bool jsonMode) const {
    Json body = Json::object();
    body["model"] = toStd(model);
    Json messages = Json::array();
    messages.push_back(message("system", toStd(system)));
    messages.push_back(message("user", std::move(userContent)));
    body["messages"] = std::move(messages);
    // The fixed constant is sent, not the configuration's temperature field.
    body["temperature"] = kProviderTemperature;
    if (jsonMode) {
        Json format = Json::object();
        format["type"] = "json_object";
        body["response_format"] = std::move(format);
    }
    body["stream"] = false;
    // Merged last, so extraBody overrides any key set above; for example, {"stream": true}
    // replaces false. A value that is not an object adds nothing.
    if (m_config.extraBody.is_object()) {
        for (const auto& [key, value] : m_config.extraBody.items()) {
            body[key] = value;
        }
    }
    return body;
}

QCoro::Task<ChatResult> OpenAICompatProvider::complete(QString system, QString user,
                                                       std::chrono::milliseconds timeLimit, bool jsonMode) {
    Json body = buildBody(m_config.model, Json(toStd(user)), system, jsonMode);
    co_return co_await send(std::move(body), timeLimit, jsonMode);
}

QCoro::Task<ChatResult> OpenAICompatProvider::completeWithImages(QList<ImageInput> images, QString system, QString user,
                                                                 std::chrono::milliseconds timeLimit, bool jsonMode) {
    Json body = buildBody(m_config.imageModel(), imageParts(images, user), system, jsonMode);
    co_return co_await send(std::move(body), timeLimit, jsonMode);
}

QCoro::Task<ChatResult> OpenAICompatProvider::send(Json body, std::chrono::milliseconds timeLimit, bool jsonMode) {
    const LifetimeGuard alive(m_lifetime);
    QElapsedTimer stopwatch;
    stopwatch.start();
    QByteArray raw;
    // The retry runs outside the handler because co_await may not appear inside a catch block.
    bool retryWithoutFormat = false;
    try {
        raw = co_await alive(post(body, timeLimit));
    } catch (const ProviderException& e) {
        // Endpoints that do not know response_format answer 400; the same request without it gets a second try.
        if (!jsonMode || e.statusCode() != 400) {
            throw;
        }
        retryWithoutFormat = true;
    }
    if (retryWithoutFormat) {
        body.erase("response_format");
        raw = co_await alive(post(body, timeLimit));
    }
    co_return readReply(raw, m_config.model, stopwatch);
}

QCoro::Task<QByteArray> OpenAICompatProvider::post(const Json& body, std::chrono::milliseconds timeLimit) {
    QNetworkRequest request = makeRequest(endpointUrl(m_config.baseUrl, kChatCompletionsPath), m_config.hasApiKey());
    request.setHeader(QNetworkRequest::ContentTypeHeader, kJsonContentType);
    if (m_config.hasApiKey()) {
        request.setRawHeader("Authorization", kBearerPrefix + m_config.apiKey->toUtf8());
    }
    // No separate body limit is set, and a 30 s limit is reported as 30.
    const HttpLimits limits{timeLimit, std::nullopt,
                            std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count()};
    const LifetimeGuard alive(m_lifetime);
    HttpAnswer answer;
    try {
        answer = co_await alive(
            exchange(*m_client, request, QByteArrayLiteral("POST"), dumpJsonUtf8(body), nullptr, limits));
    } catch (const ProviderException&) {
        throw;
    } catch (const Error& e) {
        throw ProviderException(kMsgTransportPrefix + e.toString());
    } catch (const std::exception& e) {
        throw ProviderException(kMsgTransportPrefix + QString::fromUtf8(e.what()));
    }
    // The status is checked here and kept on the exception, so send can see a 400 in statusCode.
    if (answer.status < 200 || answer.status > 299) {
        throw ProviderException(providerErrorMessage(QString::fromUtf8(answer.body)), answer.status);
    }
    co_return answer.body;
}

} // namespace tavrin
