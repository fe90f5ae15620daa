/*
 * Checks CapabilityProbe::run against local fake endpoints, each answering the three probe calls
 * with a chosen text or a 400, and then reads the Capabilities that come back. The handler tells
 * the calls apart by their system prompt. The tests expect the order plain chat, picture, JSON,
 * and check the chat, vision and jsonOutput flags, the latency and the error for each mix of
 * answers. A failing first call is expected to stop the probe after one request, while a refused
 * picture call still lets the JSON call run. Two further cases use a provider whose first call
 * throws a non-provider error, and the Anthropic request shape.
 */
#include "provider_test_support.h"

#include "providers/anthropic_provider.h"
#include "providers/capability_probe.h"
#include "providers/openai_compat_provider.h"

#include <QColor>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

using test::awaitTask;
using test::configFor;
using test::HttpRequest;
using test::HttpResponse;
using test::TestHttpServer;

namespace {

// Which of the three probe requests a body belongs to: picture is the call carrying the image,
// json the one asking for structured output.
enum class Call { plain, picture, json };

// Classifies a captured request body by its system prompt, so one handler can serve all three
// probe calls and both request shapes.
Call callOf(const Json& body) {
    // OpenAI-style bodies carry the system prompt as a first message with role system; otherwise
    // the top-level system field of the Anthropic shape is read.
    const Json& system = body.contains("messages") && body["messages"][0]["role"] == "system"
                             ? body["messages"][0]["content"]
                             : body["system"];
    const QString text = QString::fromStdString(system.get<std::string>());
    // The JSON prompt is matched by prefix and the vision prompt exactly; any other prompt counts
    // as the plain chat call.
    if (text.startsWith(kProbeJsonSystem)) {
        return Call::json;
    }
    return text == kProbeVisionSystem ? Call::picture : Call::plain;
}

// Builds a minimal chat-completions reply with the served model m-served.
HttpResponse openAiReply(const QString& content) {
    Json reply = Json::parse(R"({"model":"m-served","choices":[{"message":{"content":""}}]})");
    // Content is set after parsing, so quotes and newlines in the answer are escaped by the JSON
    // library rather than spliced into the literal.
    reply["choices"][0]["message"]["content"] = content.toStdString();
    return HttpResponse::json(QByteArray::fromStdString(reply.dump()));
}

// An endpoint whose three answers are given; an empty answer text means HTTP 400.
TestHttpServer::Handler endpoint(QString plain, QString picture, QString json) {
    // The three answers are captured by value, so the handler stays valid after endpoint returns
    // and the server holds on to it.
    return [=](const HttpRequest& request) {
        const Call call = callOf(test::bodyOf(request));
        const QString answer = call == Call::plain ? plain : call == Call::picture ? picture : json;
        // An empty answer stands for an endpoint that rejects that kind of request, such as a
        // model without image input.
        if (answer.isEmpty()) {
            return HttpResponse::json(R"({"error":{"message":"not supported"}})", 400);
        }
        return openAiReply(answer);
    };
}

// A provider that fails its first call with an error that is not a ProviderException.
class BrokenProvider : public ChatProvider {
public:
    // The co_return makes this a coroutine, so the TypeError ends the returned task and reaches
    // whoever awaits it.
    QCoro::Task<ChatResult> complete(QString, QString, std::chrono::milliseconds, bool) override {
        throw TypeError(u"broken"_s);
        co_return ChatResult{};
    }
    // Returns an empty result; the test using this provider expects run to throw on the first
    // call.
    QCoro::Task<ChatResult> completeWithImages(QList<ImageInput>, QString, QString, std::chrono::milliseconds,
                                               bool) override {
        co_return ChatResult{};
    }
};

} // namespace

class TestCapabilityProbe : public QObject {
    Q_OBJECT

private slots:
    void allThreeWork();
    void sendsThreeProbeCalls();
    void probePictureIsRed();
    void firstCallFailureStopsProbe();
    void pictureRefusedStillTestsJson();
    void blankReplyIsNoChat();
    void visionReplies_data();
    void visionReplies();
    void jsonReplies_data();
    void jsonReplies();
    void otherErrorOfFirstCallPropagates();
    void anthropicEndpoint();
};

void TestCapabilityProbe::allThreeWork() {
    // The picture answer is the Chinese word for red, and the JSON answer wraps the object in
    // prose and a fenced block, so both are expected to be found inside free text.
    TestHttpServer server(endpoint(u"OK"_s, u"红色"_s, u"好的：```json\n{\"amount\": 28}\n```"_s));
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    const Capabilities caps = awaitTask(CapabilityProbe::run(provider));
    QVERIFY(caps.chat);
    QCOMPARE(caps.vision, std::optional<bool>(true));
    QVERIFY(caps.jsonOutput);
    QVERIFY(caps.latency.has_value());
    QCOMPARE(caps.error, std::nullopt);
    const Json json = caps.toJson();
    // Key order in the dump is fixed: chat, json_output, vision, latency_ms, error. latency_ms is
    // the measured latency in whole milliseconds, so the expected string is built from that same
    // value.
    QCOMPARE(QString::fromStdString(json.dump()),
             u"{\"chat\":true,\"json_output\":true,\"vision\":true,\"latency_ms\":%1,\"error\":null}"_s.arg(
                 std::chrono::duration_cast<std::chrono::milliseconds>(*caps.latency).count()));
}

void TestCapabilityProbe::sendsThreeProbeCalls() {
    TestHttpServer server(endpoint(u"OK"_s, u"red"_s, u"{\"amount\":28}"_s));
    ProviderConfig config = configFor(server.baseUrl());
    // A separate vision model is set, so the picture request can be seen to use it instead of the
    // text model.
    config.visionModel = u"m-vision"_s;
    OpenAICompatProvider provider(config);
    awaitTask(CapabilityProbe::run(provider));
    // Exactly three requests, in the order plain, picture, json; the indexes below rely on that
    // order.
    QCOMPARE(server.requests().size(), 3);

    const Json plain = test::bodyOf(server.requests()[0]);
    QCOMPARE(dumpJson(plain["messages"][0]["content"]), dumpJson(Json(kProbeChatSystem.toStdString())));
    QCOMPARE(dumpJson(plain["messages"][1]["content"]), dumpJson(Json(kProbeChatUser.toStdString())));
    // Only the JSON probe asks for json_object output; the plain call must not.
    QVERIFY(!plain.contains("response_format"));

    const Json picture = test::bodyOf(server.requests()[1]);
    QCOMPARE(dumpJson(picture["model"]), dumpJson(Json("m-vision")));
    QCOMPARE(dumpJson(picture["messages"][0]["content"]), dumpJson(Json(kProbeVisionSystem.toStdString())));
    // The user message of the picture call is a two-part array: the image first, then the question
    // text.
    QCOMPARE(dumpJson(picture["messages"][1]["content"].size()), dumpJson(Json(2u)));
    QCOMPARE(dumpJson(picture["messages"][1]["content"][0]["image_url"]["url"]),
             dumpJson(Json("data:image/png;base64," + CapabilityProbe::redPng().toBase64().toStdString())));
    QCOMPARE(dumpJson(picture["messages"][1]["content"][1]["text"]), dumpJson(Json(kProbeVisionUser.toStdString())));

    const Json json = test::bodyOf(server.requests()[2]);
    QCOMPARE(dumpJson(json["messages"][0]["content"]), dumpJson(Json(kProbeJsonSystem.toStdString())));
    // The JSON probe asks for the amount in a sentence about a 28 yuan lunch, to be given as
    // {"amount": <number>}; the reply checks elsewhere expect 28.
    QCOMPARE(dumpJson(json["messages"][1]["content"]),
             dumpJson(Json("从\"午饭花了28元\"里抽取金额，输出 {\"amount\": <数字>}")));
    QCOMPARE(dumpJson(json["response_format"]["type"]), dumpJson(Json("json_object")));
}

void TestCapabilityProbe::probePictureIsRed() {
    QImage image;
    // The probe image must decode as an 8 by 8 PNG whose every pixel is pure red (255, 0, 0), the
    // colour the vision call asks the model to name.
    QVERIFY(image.loadFromData(CapabilityProbe::redPng(), "PNG"));
    QCOMPARE(image.size(), QSize(8, 8));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            QCOMPARE(image.pixelColor(x, y), QColor(255, 0, 0));
        }
    }
}

void TestCapabilityProbe::firstCallFailureStopsProbe() {
    TestHttpServer server(
        [](const HttpRequest&) { return HttpResponse::json(R"({"error":{"message":"Incorrect API key"}})", 401); });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    const Capabilities caps = awaitTask(CapabilityProbe::run(provider));
    // A 401 on the plain call ends the probe after one request.
    QCOMPARE(server.requests().size(), 1);
    // error joins the exception kind, the status and the server message into one string. In the
    // JSON, vision and latency_ms stay null while chat and json_output are false.
    QCOMPARE(caps.error, std::optional<QString>(u"ProviderException(401): Incorrect API key"_s));
    QCOMPARE(
        QString::fromStdString(caps.toJson().dump()),
        uR"({"chat":false,"json_output":false,"vision":null,"latency_ms":null,"error":"ProviderException(401): Incorrect API key"})"_s);
}

void TestCapabilityProbe::pictureRefusedStillTestsJson() {
    // With the picture call answered by 400, vision becomes false rather than null, and the JSON
    // call is still made, so three requests arrive.
    TestHttpServer server(endpoint(u"OK"_s, QString(), u"{\"amount\": 28.0}"_s));
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    const Capabilities caps = awaitTask(CapabilityProbe::run(provider));
    QCOMPARE(server.requests().size(), 3);
    QVERIFY(caps.chat);
    QCOMPARE(caps.vision, std::optional<bool>(false));
    QVERIFY(caps.jsonOutput);
}

void TestCapabilityProbe::blankReplyIsNoChat() {
    // A reply of a space, a newline and an ideographic space counts as blank. chat is false, yet
    // latency is recorded, no error is set and the other two calls still run.
    TestHttpServer server(endpoint(u" \n\u3000"_s, u"red"_s, u"{\"amount\":28}"_s));
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    const Capabilities caps = awaitTask(CapabilityProbe::run(provider));
    QVERIFY(!caps.chat);
    QVERIFY(caps.latency.has_value());
    QCOMPARE(caps.error, std::nullopt);
    QCOMPARE(server.requests().size(), 3);
}

// Vision is judged by whether the reply names red: the Chinese word, a sentence containing it, any
// case of the English word, or red inside a longer word all count. Another colour or a refused
// call does not.
void TestCapabilityProbe::visionReplies_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("vision");
    QTest::newRow("Chinese") << u"红"_s << true;
    QTest::newRow("in a sentence") << u"这张图是大红色的。"_s << true;
    QTest::newRow("capitals") << u"RED"_s << true;
    QTest::newRow("inside a word") << u"Reddish"_s << true;
    QTest::newRow("wrong colour") << u"蓝色"_s << false;
    QTest::newRow("refused") << QString() << false;
}

void TestCapabilityProbe::visionReplies() {
    QFETCH(QString, reply);
    QFETCH(bool, vision);
    TestHttpServer server(endpoint(u"OK"_s, reply, u"{\"amount\":28}"_s));
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    QCOMPARE(awaitTask(CapabilityProbe::run(provider)).vision, std::optional<bool>(vision));
}

// jsonOutput needs an object whose amount is the number 28, and 28.0 also counts. The string "28",
// 27.99, a different key, a bare number or a refused call all give false.
void TestCapabilityProbe::jsonReplies_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("jsonOutput");
    QTest::newRow("integer") << u"{\"amount\": 28}"_s << true;
    QTest::newRow("real") << u"{\"amount\": 28.0}"_s << true;
    QTest::newRow("text") << u"{\"amount\": \"28\"}"_s << false;
    QTest::newRow("other number") << u"{\"amount\": 27.99}"_s << false;
    QTest::newRow("missing") << u"{\"total\": 28}"_s << false;
    QTest::newRow("no object") << u"28"_s << false;
    QTest::newRow("refused") << QString() << false;
}

void TestCapabilityProbe::jsonReplies() {
    QFETCH(QString, reply);
    QFETCH(bool, jsonOutput);
    TestHttpServer server(endpoint(u"OK"_s, u"red"_s, reply));
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    QCOMPARE(awaitTask(CapabilityProbe::run(provider)).jsonOutput, jsonOutput);
}

void TestCapabilityProbe::otherErrorOfFirstCallPropagates() {
    BrokenProvider provider;
    try {
        // A TypeError from the first call is not folded into the error field: run is expected to
        // let it through unchanged.
        awaitTask(CapabilityProbe::run(provider));
        QFAIL("no exception");
    } catch (const TypeError& e) {
        QCOMPARE(e.message(), u"broken"_s);
    }
}

void TestCapabilityProbe::anthropicEndpoint() {
    TestHttpServer server([](const HttpRequest& request) {
        const Call call = callOf(test::bodyOf(request));
        // Anthropic replies carry the text in content[0].text instead of choices.
        const char* text = call == Call::plain ? "OK" : call == Call::picture ? "红色" : "{\"amount\": 28}";
        Json reply = Json::parse(R"({"content":[{"type":"text","text":""}]})");
        reply["content"][0]["text"] = text;
        return HttpResponse::json(QByteArray::fromStdString(reply.dump()));
    });
    AnthropicProvider provider(configFor(server.baseUrl(), ProviderType::anthropic));
    const Capabilities caps = awaitTask(CapabilityProbe::run(provider));
    QVERIFY(caps.chat);
    QCOMPARE(caps.vision, std::optional<bool>(true));
    QVERIFY(caps.jsonOutput);
    const Json picture = test::bodyOf(server.requests()[1]);
    // Anthropic bodies keep the system prompt outside messages, so the image is the first part of
    // the first message, as a base64 source with media_type image/png.
    QCOMPARE(dumpJson(picture["messages"][0]["content"][0]["source"]["media_type"]), dumpJson(Json("image/png")));
    QCOMPARE(dumpJson(picture["messages"][0]["content"][0]["source"]["data"]),
             dumpJson(Json(CapabilityProbe::redPng().toBase64().toStdString())));
}

} // namespace tavrin

QTEST_GUILESS_MAIN(tavrin::TestCapabilityProbe)
#include "tst_capability_probe.moc"
