#pragma once

// A model endpoint on 127.0.0.1 speaking the OpenAI-compatible chat-completions format: each request is answered
// with the next queued reply (or the last one again), and every request is kept for inspection. Requests to
// /audio/transcriptions get the transcription answer instead.

#include "common/json.h"
#include "test_support/http_server.h"

#include <QList>
#include <QString>

namespace tavrin::test {

class ModelEndpoint {
public:
    static inline const QString kModelName = QStringLiteral("test-model");

    ModelEndpoint()
        : m_server([this](const HttpRequest& request) {
              if (request.path.endsWith(QStringLiteral("/audio/transcriptions"))) {
                  HttpResponse transcription = m_transcription;
                  transcription.delayMs = m_delayMs;
                  return transcription;
              }
              HttpResponse response = m_replies.size() > 1 ? m_replies.takeFirst() : m_replies.value(0);
              response.delayMs = m_delayMs;
              return response;
          }) {}

    QString baseUrl() const { return m_server.baseUrl() + QStringLiteral("/v1"); }
    const QList<HttpRequest>& requests() const { return m_server.requests(); }

    // Answers with a reply whose message content is the JSON text of the object.
    void answerJson(const Json& object) { answerContent(dumpJson(object)); }
    void answerContent(const QString& content) {
        Json body{{"id", "chatcmpl-1"},
                  {"model", toStd(kModelName)},
                  {"choices", Json::array({Json{{"index", 0},
                                                {"message", Json{{"role", "assistant"}, {"content", toStd(content)}}},
                                                {"finish_reason", "stop"}}})}};
        m_replies = {HttpResponse::json(dumpJsonUtf8(body))};
    }
    void answerStatus(int status, const QByteArray& body) { m_replies = {HttpResponse::json(body, status)}; }
    // Replies come only after this many milliseconds.
    void setDelay(int milliseconds) { m_delayMs = milliseconds; }
    // What /audio/transcriptions answers: {"text": text}, or the status with an error body.
    void answerTranscription(const QString& text) {
        m_transcription = HttpResponse::json(dumpJsonUtf8(Json{{"text", toStd(text)}}));
    }
    void failTranscription(int status) {
        m_transcription = HttpResponse::json(R"({"error":{"message":"busy"}})", status);
    }

    // The user text of the n-th request.
    QString userText(qsizetype n = 0) const {
        const Json body = parseJson(m_server.requests().at(n).body);
        for (const Json& message : body["messages"]) {
            if (message["role"] == "user") {
                return message["content"].is_string() ? fromStd(message["content"].get<std::string>())
                                                      : dumpJson(message["content"]);
            }
        }
        return {};
    }

private:
    QList<HttpResponse> m_replies{HttpResponse::json("{}", 500)};
    HttpResponse m_transcription = HttpResponse::json("{}", 404);
    int m_delayMs = 0;
    TestHttpServer m_server;
};

} // namespace tavrin::test
