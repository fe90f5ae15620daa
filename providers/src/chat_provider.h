#pragma once

#include "common/errors.h"
#include "common/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace tavrin {

// Which wire format an endpoint speaks.
enum class ProviderType { openaiCompat, anthropic };

// "ProviderType.openaiCompat" / "ProviderType.anthropic".
QString toString(ProviderType type);

// Fixed sampling temperature that every configuration carries and every chat request sends.
inline constexpr double kProviderTemperature = 0.2;

// Everything needed to reach one model endpoint. A plain value: callers build it and never change it.
struct ProviderConfig {
    ProviderType type = ProviderType::openaiCompat;
    // The base address as the user typed it; request paths are appended after one trailing "/" is dropped.
    QString baseUrl;
    // None or empty means no key.
    std::optional<QString> apiKey;
    // Model name for text calls.
    QString model;
    double temperature = kProviderTemperature;
    // Entries merged last into every chat request body (a JSON object; may be empty).
    Json extraBody = Json::object();
    // Model name for calls with images; none means `model`.
    std::optional<QString> visionModel;

    // True when apiKey is set and not empty.
    bool hasApiKey() const { return apiKey.has_value() && !apiKey->isEmpty(); }
    // The model for calls with images: visionModel when set (and not empty), else model.
    QString imageModel() const { return visionModel && !visionModel->isEmpty() ? *visionModel : model; }
};

// One reply of a model.
struct ChatResult {
    QString content;                     // the reply text (may hold prose around JSON)
    QString model;                       // the model that answered, as the endpoint names it, else the one asked for
    std::chrono::microseconds latency{}; // from before sending to the decoded reply (monotonic clock)
};

// One picture sent with a chat call.
struct ImageInput {
    QByteArray data;   // the image file's bytes
    QString mediaType; // "image/jpeg", "image/png", ...
};

// Every failure of a model endpoint call. statusCode is set only when the endpoint answered with a status
// outside 200..299.
class ProviderException : public Error {
public:
    explicit ProviderException(QString message, std::optional<int> statusCode = std::nullopt)
        : Error(std::move(message)), m_statusCode(statusCode) {}

    const std::optional<int>& statusCode() const noexcept { return m_statusCode; }
    QString kindName() const override { return QStringLiteral("ProviderException"); }
    // "ProviderException(401): message", or "ProviderException(null): message" without a status.
    QString toString() const override;

private:
    std::optional<int> m_statusCode;
};

// A model endpoint seen as "system text + user text (+ images) in, reply text out".
// Implementations fail by throwing ProviderException (see OpenAICompatProvider and AnthropicProvider for the
// few replies that fail with another kind).
class ChatProvider {
public:
    virtual ~ChatProvider() = default;

    // timeLimit covers sending the request and receiving the whole response.
    // With jsonMode the endpoint is asked to answer with one JSON object.
    virtual QCoro::Task<ChatResult> complete(QString system, QString user, std::chrono::milliseconds timeLimit,
                                             bool jsonMode = false) = 0;

    // As complete, with pictures sent before the user text; uses visionModel when set, else model.
    virtual QCoro::Task<ChatResult> completeWithImages(QList<ImageInput> images, QString system, QString user,
                                                       std::chrono::milliseconds timeLimit, bool jsonMode = false) = 0;
};

} // namespace tavrin
