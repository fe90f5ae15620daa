/*
 * Two one-shot HTTP calls, each with its own QNetworkAccessManager that is destroyed when the
 * coroutine ends. listModels reads the model names an endpoint offers, and transcribeAudio posts
 * an audio clip as a multipart form and returns its text. Both go through makeRequest, endpointUrl
 * and exchange, then turn any status outside 200..299 into a ProviderException carrying that
 * status before they look at the body. The helpers pick names out of the model list's entries and
 * keep the file part's name and content type from breaking out of their headers.
 */
#include "providers/model_listing.h"

#include "common/text.h"
#include "providers/anthropic_provider.h"
#include "providers/http_exchange.h"
#include "providers/provider_json.h"
#include "providers/provider_messages.h"
#include "providers/provider_tools.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QSet>

#include <algorithm>
#include <memory>

namespace tavrin {

namespace {

constexpr qsizetype kTranscriptionBodyShown = 200;

// Statuses 200 through 299 pass. 199, or 300 and above, throw with the status attached and the
// body's error text as the message.
void throwOnStatus(const HttpAnswer& answer) {
    if (answer.status < 200 || answer.status > 299) {
        throw ProviderException(providerErrorMessage(QString::fromUtf8(answer.body)), answer.status);
    }
}

// The first of id, name and model that is present and not null decides: a non-empty string is the
// name, and anything else means no name, without trying the later keys. So {"id": null, "name":
// "x"} gives "x", but {"id": 5, "name": "x"} gives none. A bare string element is taken as it is.
std::optional<QString> modelName(const Json& element) {
    if (element.is_string()) {
        return jsonText(element);
    }
    if (!element.is_object()) {
        return std::nullopt;
    }
    for (const char* key : {"id", "name", "model"}) {
        const auto it = element.find(key);
        if (it == element.end() || it->is_null()) {
            continue;
        }
        if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
            return jsonText(*it);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QHttpPart formField(const QString& name, const QByteArray& value) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name.toUtf8() + '"');
    part.setBody(value);
    return part;
}

// A file name as it may stand inside the quoted filename parameter: line breaks and quotes are percent-encoded,
// so that a name can never end the parameter or start a header of its own.
QByteArray quotedFileName(const QString& filename) {
    QByteArray name = filename.toUtf8();
    name.replace("\r\n", "%0D%0A");
    name.replace('\r', "%0D");
    name.replace('\n', "%0A");
    name.replace('"', "%22");
    return name;
}

// The part's content type: the given one when it is "type/subtype" (and holds no control characters, which would
// start headers of their own), else application/octet-stream.
QByteArray fileContentType(const QString& mimeType) {
    const bool control = std::any_of(mimeType.begin(), mimeType.end(),
                                     [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    // Exactly one slash is needed: "audio/mpeg" passes, while "audio" and "a/b/c" fall back.
    if (mimeType.split(QLatin1Char('/')).size() == 2 && !control) {
        return mimeType.toUtf8();
    }
    return kFallbackMimeType.toUtf8();
}

} // namespace

QCoro::Task<QStringList> listModels(ProviderConfig config, std::chrono::milliseconds timeLimit) {
    // A client for this one call, gone when the call is over.
    auto client = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request = makeRequest(endpointUrl(config.baseUrl, kModelsPath), config.hasApiKey());
    // Anthropic endpoints always get x-api-key, empty when there is no key, plus the API version.
    // Other endpoints get a bearer token only when a key is set.
    if (config.type == ProviderType::anthropic) {
        request.setRawHeader("x-api-key", anthropicKeyHeader(config));
        request.setRawHeader("anthropic-version", kAnthropicVersion.toUtf8());
    } else if (config.hasApiKey()) {
        request.setRawHeader("Authorization", kBearerPrefix + config.apiKey->toUtf8());
    }
    // No separate body limit is set, and the reported seconds are truncated, so 1500 ms is named
    // as 1 s.
    const HttpLimits limits{timeLimit, std::nullopt,
                            std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count()};
    const HttpAnswer answer = co_await exchange(*client, request, QByteArrayLiteral("GET"), {}, nullptr, limits);
    throwOnStatus(answer);

    const QString text = QString::fromUtf8(answer.body);
    Json json;
    try {
        json = decodeJsonBody(answer.body);
    } catch (const FormatError&) {
        throw ProviderException(kMsgNonJsonPrefix + shortened(text));
    }
    const Json* list = nullptr;
    if (json.is_object()) {
        const auto data = json.find("data");
        // A non-null "data" wins. Otherwise "models" is used even when it is null, and it then
        // fails the array check below.
        if (data != json.end() && !data->is_null()) {
            list = &*data;
        } else if (const auto models = json.find("models"); models != json.end()) {
            list = &*models;
        }
    } else if (json.is_array()) {
        list = &json;
    }
    if (list == nullptr || !list->is_array()) {
        throw ProviderException(kMsgNoModelList);
    }
    QStringList names;
    QSet<QString> seen;
    // Entries without a name are skipped, and a repeated name keeps only its first occurrence
    // before sorting.
    for (const Json& element : *list) {
        if (auto name = modelName(element); name && !seen.contains(*name)) {
            seen.insert(*name);
            names.append(*name);
        }
    }
    // QString's ordering compares UTF-16 code units.
    std::sort(names.begin(), names.end());
    co_return names;
}

QCoro::Task<QString> transcribeAudio(ProviderConfig config, QByteArray audio, QString filename, QString mimeType,
                                     QString model, std::chrono::milliseconds timeLimit) {
    // Fails before any client or form is made.
    if (config.type == ProviderType::anthropic) {
        throw ProviderException(kMsgAnthropicNoTranscription);
    }
    auto client = std::make_unique<QNetworkAccessManager>();
    // Not deleted here: exchange takes over the form and hands it to the reply.
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    form->append(formField(QStringLiteral("model"), model.toUtf8()));
    form->append(formField(QStringLiteral("language"), kTranscriptionLanguage.toUtf8()));
    form->append(formField(QStringLiteral("response_format"), kTranscriptionResponseFormat.toUtf8()));
    QHttpPart file;
    file.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" + quotedFileName(filename) + '"');
    file.setRawHeader("Content-Type", fileContentType(mimeType));
    file.setBody(audio);
    form->append(file);

    QNetworkRequest request = makeRequest(endpointUrl(config.baseUrl, kTranscriptionsPath), config.hasApiKey());
    if (config.hasApiKey()) {
        request.setRawHeader("Authorization", kBearerPrefix + config.apiKey->toUtf8());
    }
    // One limit for sending the request and receiving the headers, another for reading the body.
    const HttpLimits limits{timeLimit, timeLimit, std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count()};
    const HttpAnswer answer = co_await exchange(*client, request, QByteArrayLiteral("POST"), {}, form, limits);
    throwOnStatus(answer);

    const QString text = QString::fromUtf8(answer.body);
    Json json;
    try {
        json = decodeJsonBody(answer.body);
    } catch (const FormatError&) {
        // An endpoint that answers in plain text.
        co_return trimmed(text);
    }
    if (json.is_object()) {
        const auto value = json.find("text");
        if (value != json.end() && value->is_string()) {
            co_return trimmed(jsonText(*value));
        }
    }
    // JSON that is not an object with a string "text", such as a bare JSON string, ends here with
    // the first 200 characters of the body.
    throw ProviderException(kMsgTranscriptionNoText + text.left(kTranscriptionBodyShown));
}

} // namespace tavrin
