#pragma once

// A chat provider that answers from a function and remembers every call, and helpers for model replies in the
// OpenAI-compatible wire format served by the test HTTP server.

#include "common/json.h"
#include "providers/chat_provider.h"
#include "test_support/http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace tavrin::test {

class FakeProvider : public ChatProvider {
public:
    struct Call {
        QString system;
        QString user;
        std::chrono::milliseconds timeLimit{};
        bool jsonMode = false;
        bool withImages = false;
        QList<ImageInput> images;
    };
    // Makes the reply of a call, or throws what the call should fail with.
    using Answer = std::function<ChatResult(const Call&)>;

    explicit FakeProvider(Answer answer) : m_answer(std::move(answer)) {}

    // A provider whose every reply is this content, from the model "m-fake".
    static std::shared_ptr<FakeProvider> replying(const QString& content) {
        return std::make_shared<FakeProvider>([content](const Call&) {
            return ChatResult{content, QStringLiteral("m-fake"), {}};
        });
    }

    const QList<Call>& calls() const { return m_calls; }

    QCoro::Task<ChatResult> complete(QString system, QString user, std::chrono::milliseconds timeLimit,
                                     bool jsonMode = false) override {
        m_calls.append({std::move(system), std::move(user), timeLimit, jsonMode, false, {}});
        co_return m_answer(m_calls.last());
    }

    QCoro::Task<ChatResult> completeWithImages(QList<ImageInput> images, QString system, QString user,
                                               std::chrono::milliseconds timeLimit, bool jsonMode = false) override {
        m_calls.append({std::move(system), std::move(user), timeLimit, jsonMode, true, std::move(images)});
        co_return m_answer(m_calls.last());
    }

private:
    Answer m_answer;
    QList<Call> m_calls;
};

// An OpenAI-compatible chat-completions answer whose reply text is content.
inline HttpResponse chatReply(const QString& content, const QString& model = QStringLiteral("m-served")) {
    Json message = Json::object();
    message["role"] = "assistant";
    message["content"] = toStd(content);
    Json choice = Json::object();
    choice["message"] = std::move(message);
    Json body = Json::object();
    body["model"] = toStd(model);
    body["choices"] = Json::array({std::move(choice)});
    return HttpResponse::json(dumpJsonUtf8(body));
}

// The system and user texts of a chat-completions request.
inline std::pair<QString, QString> messagesOf(const HttpRequest& request) {
    const Json body = parseJson(request.body);
    return {fromStd(body["messages"][0]["content"].get<std::string>()),
            fromStd(body["messages"][1]["content"].get<std::string>())};
}

} // namespace tavrin::test
