/*
 * Exercises AnthropicProvider against a local TestHttpServer. It checks the exact request sent
 * (path, headers and the body byte for byte), how replies are read, and how each kind of failure
 * surfaces through failureOf. Each test builds its own server and provider. Bodies are compared as
 * whole strings, so the key order in the request is part of what is checked. Failures are asserted
 * by kind name, message and, for HTTP errors, the status code.
 */
#include "provider_test_support.h"

#include "providers/anthropic_provider.h"
#include "providers/http_exchange.h"
#include "providers/provider_messages.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

using test::awaitTask;
using test::configFor;
using test::Failure;
using test::failureOf;
using test::HttpRequest;
using test::HttpResponse;
using test::TestHttpServer;

namespace {

// The reply names a model that differs from the configured one, so tests can see that the reply's
// model is the one reported.
const QByteArray kOkReply =
    R"({"id":"msg_1","type":"message","model":"claude-served","content":[{"type":"text","text":"好的"}],"usage":{"input_tokens":3}})";

HttpResponse ok(const HttpRequest&) {
    return HttpResponse::json(kOkReply);
}

// Overrides configFor's model so Anthropic request bodies name claude-text.
ProviderConfig anthropicConfig(const QString& baseUrl, std::optional<QString> key = u"sk-ant"_s) {
    ProviderConfig c = configFor(baseUrl, ProviderType::anthropic, std::move(key));
    c.model = u"claude-text"_s;
    return c;
}

} // namespace

class TestAnthropicProvider : public QObject {
    Q_OBJECT

private slots:
    void sendsRequest();
    void jsonModeIsAnInstruction();
    void emptyKeyHeaderStillSent_data();
    void emptyKeyHeaderStillSent();
    void extraBodyMergedLast();
    void imagesAsSourceBlocks();
    void replies_data();
    void replies();
    void wrongShapes_data();
    void wrongShapes();
    void statusErrors_data();
    void statusErrors();
    void no400Retry();
    void timeLimit();
    void refusedConnection();
    void unusableBaseUrlPassesUnchanged();
    void keyStaysOnItsOrigin();
};

void TestAnthropicProvider::sendsRequest() {
    TestHttpServer server(ok);
    AnthropicProvider provider(anthropicConfig(server.baseUrl() + u"/v1/"_s));
    const ChatResult result = awaitTask(provider.complete(u"系统"_s, u"午饭 28"_s, 5s));
    QCOMPARE(result.content, u"好的"_s);
    QCOMPARE(result.model, u"claude-served"_s);

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest& r = server.requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    // A trailing slash on the base URL is not doubled: "/v1/" joined with the messages path gives
    // "/v1" followed by it.
    QCOMPARE(r.path, u"/v1"_s + kMessagesPath);
    QCOMPARE(r.header("content-type"), kJsonContentType);
    QCOMPARE(r.header("x-api-key"), QByteArray("sk-ant"));
    QCOMPARE(r.header("anthropic-version"), kAnthropicVersion.toUtf8());
    QVERIFY(!r.headers.contains("authorization"));
    // The whole-body comparison fixes the key order: model, max_tokens, system, messages,
    // temperature. With nothing overriding them, 2048 and 0.2 are what the provider sends.
    QCOMPARE(
        QString::fromUtf8(r.body),
        uR"({"model":"claude-text","max_tokens":2048,"system":"系统","messages":[{"role":"user","content":"午饭 28"}],"temperature":0.2})"_s);
}

void TestAnthropicProvider::jsonModeIsAnInstruction() {
    TestHttpServer server(ok);
    AnthropicProvider provider(anthropicConfig(server.baseUrl()));
    awaitTask(provider.complete(u"抽取"_s, u"u"_s, 5s, true));
    const Json body = test::bodyOf(server.requests().first());
    // JSON mode is appended to the system prompt after a blank line, instead of being sent as a
    // response_format field.
    QCOMPARE(QString::fromStdString(body["system"].get<std::string>()), u"抽取\n\n"_s + kAnthropicJsonInstruction);
    QVERIFY(!body.contains("response_format"));
}

void TestAnthropicProvider::emptyKeyHeaderStillSent_data() {
    QTest::addColumn<std::optional<QString>>("key");
    QTest::newRow("none") << std::optional<QString>();
    QTest::newRow("empty") << std::optional<QString>(QString());
}

// An absent key and an empty key both still send x-api-key, with an empty value.
void TestAnthropicProvider::emptyKeyHeaderStillSent() {
    QFETCH(std::optional<QString>, key);
    TestHttpServer server(ok);
    AnthropicProvider provider(anthropicConfig(server.baseUrl(), key));
    awaitTask(provider.complete(u"s"_s, u"u"_s, 5s));
    const HttpRequest& r = server.requests().first();
    QVERIFY(r.headers.contains("x-api-key"));
    QCOMPARE(r.header("x-api-key"), QByteArray());
}

void TestAnthropicProvider::extraBodyMergedLast() {
    TestHttpServer server(ok);
    ProviderConfig config = anthropicConfig(server.baseUrl());
    config.extraBody = Json::parse(R"({"max_tokens":512,"thinking":{"type":"disabled"}})");
    AnthropicProvider provider(config);
    awaitTask(provider.complete(u"s"_s, u"u"_s, 5s));
    // extraBody keys overwrite existing ones in place, so max_tokens stays second but becomes 512.
    // New keys such as thinking go at the end.
    QCOMPARE(
        QString::fromUtf8(server.requests().first().body),
        uR"({"model":"claude-text","max_tokens":512,"system":"s","messages":[{"role":"user","content":"u"}],"temperature":0.2,"thinking":{"type":"disabled"}})"_s);
}

void TestAnthropicProvider::imagesAsSourceBlocks() {
    TestHttpServer server(
        [](const HttpRequest&) { return HttpResponse::json(R"({"content":[{"type":"text","text":"收据"}]})"); });
    ProviderConfig config = anthropicConfig(server.baseUrl());
    config.visionModel = u"claude-vision"_s;
    AnthropicProvider provider(config);
    // These are only the leading bytes of a JPEG and a PNG, and they are sent as given.
    const QByteArray jpeg("\xff\xd8\xff\xe0jpeg", 8);
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Images come before the text in the user content, each as a base64 source block with its
    // media type. The vision model replaces the text model in the body.
    const ChatResult result = awaitTask(provider.completeWithImages(
        {ImageInput{jpeg, u"image/jpeg"_s}, ImageInput{png, u"image/png"_s}}, u"读票据"_s, u"这是什么"_s, 5s));
    // Without a model in the reply the model asked for is reported.
    QCOMPARE(result.model, u"claude-vision"_s);

    const QByteArray expected =
        QByteArray(R"({"model":"claude-vision","max_tokens":2048,"system":"读票据",)") +
        R"("messages":[{"role":"user","content":[)" +
        R"({"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":")" + jpeg.toBase64() +
        R"("}},)" + R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":")" + png.toBase64() +
        R"("}},)" + R"({"type":"text","text":"这是什么"}]}],"temperature":0.2})";
    QCOMPARE(QString::fromUtf8(server.requests().first().body), QString::fromUtf8(expected));
}

void TestAnthropicProvider::replies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content"); // empty: fails with "empty content"
    QTest::addColumn<QString>("model");

    // Only text blocks count, and they are joined with nothing between them: "a" and "b" give
    // "ab". The model falls back to the configured one.
    QTest::newRow("text blocks joined, others passed over")
        << QByteArray(
               R"({"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"a"},{"type":"tool_use"},{"type":"text","text":"b"}]})")
        << u"ab"_s << u"claude-text"_s;
    QTest::newRow("model from reply") << QByteArray(R"({"model":"claude-x","content":[{"type":"text","text":"x"}]})")
                                      << u"x"_s << u"claude-x"_s;
    // The stray 0xff byte is not valid UTF-8 and comes back as U+FFFD after the valid character.
    QTest::newRow("invalid UTF-8 replaced")
        << QByteArray("{\"content\":[{\"type\":\"text\",\"text\":\"\xe5\x8d\x88\xff\"}]}") << u"午\ufffd"_s
        << u"claude-text"_s;
    // No text block, no content array, or only empty text all count as empty content, not as a
    // format or type error.
    QTest::newRow("no text block") << QByteArray(R"({"content":[{"type":"tool_use","id":"t"}]})") << QString()
                                   << QString();
    QTest::newRow("content absent") << QByteArray(R"({"id":"m"})") << QString() << QString();
    QTest::newRow("only empty text") << QByteArray(R"({"content":[{"type":"text","text":""}]})") << QString()
                                     << QString();
}

void TestAnthropicProvider::replies() {
    QFETCH(QByteArray, body);
    QFETCH(QString, content);
    QFETCH(QString, model);
    TestHttpServer server([body](const HttpRequest&) { return HttpResponse::json(body); });
    AnthropicProvider provider(anthropicConfig(server.baseUrl()));
    // An empty expected content selects the failure path. These failures carry no HTTP status,
    // because the answer itself was 200.
    if (content.isEmpty()) {
        const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
        QCOMPARE(f.kind, u"ProviderException"_s);
        QCOMPARE(f.message, kMsgEmptyContent);
        QCOMPARE(f.status, std::nullopt);
    } else {
        const ChatResult result = awaitTask(provider.complete(u"s"_s, u"u"_s, 5s));
        QCOMPARE(result.content, content);
        QCOMPARE(result.model, model);
    }
}

void TestAnthropicProvider::wrongShapes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("kind");
    // Bodies that do not parse are FormatException, and JSON of the wrong shape is TypeError.
    // 1e999 overflows a double, so it fails as a parse error even though the text is well-formed.
    QTest::newRow("not JSON") << QByteArray("<html>gateway</html>") << u"FormatException"_s;
    QTest::newRow("empty body") << QByteArray() << u"FormatException"_s;
    QTest::newRow("number out of range") << QByteArray(R"({"content":1e999})") << u"FormatException"_s;
    QTest::newRow("array") << QByteArray(R"([{"type":"text","text":"a"}])") << u"TypeError"_s;
    QTest::newRow("content a text") << QByteArray(R"({"content":"hello"})") << u"TypeError"_s;
    QTest::newRow("block a text") << QByteArray(R"({"content":["hello"]})") << u"TypeError"_s;
    QTest::newRow("text a number") << QByteArray(R"({"content":[{"type":"text","text":5}]})") << u"TypeError"_s;
}

void TestAnthropicProvider::wrongShapes() {
    QFETCH(QByteArray, body);
    QFETCH(QString, kind);
    TestHttpServer server([body](const HttpRequest&) { return HttpResponse::json(body); });
    AnthropicProvider provider(anthropicConfig(server.baseUrl()));
    QCOMPARE(failureOf(provider.complete(u"s"_s, u"u"_s, 5s)).kind, kind);
    // After the failure, the same provider serves a good reply, so one bad answer leaves it
    // usable.
    server.setHandler(ok);
    QCOMPARE(awaitTask(provider.complete(u"s"_s, u"u"_s, 5s)).content, u"好的"_s);
}

void TestAnthropicProvider::statusErrors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("401")
        << 401
        << QByteArray(R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})")
        << u"invalid x-api-key"_s;
    // The message comes from error.message when the body has one, and otherwise from the plain
    // body. The 529 row shows that an uncommon status is reported as given.
    QTest::newRow("429") << 429
                         << QByteArray(R"({"type":"error","error":{"type":"rate_limit_error","message":"slow"}})")
                         << u"slow"_s;
    QTest::newRow("500 with body") << 500 << QByteArray("Internal Server Error") << u"Internal Server Error"_s;
    QTest::newRow("529 overloaded") << 529 << QByteArray(R"({"error":{"message":"Overloaded"}})") << u"Overloaded"_s;
}

void TestAnthropicProvider::statusErrors() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    TestHttpServer server([=](const HttpRequest&) { return HttpResponse::json(body, status); });
    AnthropicProvider provider(anthropicConfig(server.baseUrl()));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(f.kind, u"ProviderException"_s);
    QCOMPARE(f.message, message);
    QCOMPARE(f.status, std::optional<int>(status));
}

// A 400 in JSON mode is reported at once, and the server sees a single request.
void TestAnthropicProvider::no400Retry() {
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"error":"bad"})", 400); });
    AnthropicProvider provider(anthropicConfig(server.baseUrl()));
    QCOMPARE(failureOf(provider.complete(u"s"_s, u"u"_s, 5s, true)).status, std::optional<int>(400));
    QCOMPARE(server.requests().size(), 1);
}

void TestAnthropicProvider::timeLimit() {
    // The handler sets hang, so no answer arrives and only the time limit ends the call.
    TestHttpServer server([](const HttpRequest&) {
        HttpResponse r;
        r.hang = true;
        return r;
    });
    AnthropicProvider provider(anthropicConfig(server.baseUrl()));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 1200ms));
    QCOMPARE(f.kind, u"ProviderException"_s);
    // 1200ms is reported in whole seconds as "1s", with the fraction dropped.
    QCOMPARE(f.message, u"timeout after 1s"_s);
    QCOMPARE(f.status, std::nullopt);
}

void TestAnthropicProvider::refusedConnection() {
    AnthropicProvider provider(anthropicConfig(u"http://127.0.0.1:%1/v1"_s.arg(test::closedPort())));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(f.kind, u"ProviderException"_s);
    // The message is matched on "refused" case-insensitively, because the wording comes from the
    // system's network layer.
    QVERIFY2(f.message.startsWith(kMsgNetworkPrefix) && f.message.contains(u"refused"_s, Qt::CaseInsensitive),
             qPrintable(f.message));
}

void TestAnthropicProvider::unusableBaseUrlPassesUnchanged() {
    // The space in the host makes the URL unusable. It reaches the request unchanged and fails as
    // ArgumentError, not ProviderException.
    AnthropicProvider provider(anthropicConfig(u"http://exa mple.com/v1"_s));
    QCOMPARE(failureOf(provider.complete(u"s"_s, u"u"_s, 5s)).kind, u"ArgumentError"_s);
}

void TestAnthropicProvider::keyStaysOnItsOrigin() {
    TestHttpServer other(ok);
    // A 308 redirect to another origin ends in a ProviderException. The other server records no
    // request, so the key never reaches it.
    TestHttpServer server([&other](const HttpRequest&) {
        HttpResponse r = HttpResponse::text("moved", 308);
        r.headers.append({"Location", other.baseUrl().toUtf8() + "/v1/messages"});
        return r;
    });
    AnthropicProvider provider(anthropicConfig(server.baseUrl() + u"/v1"_s));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(f.kind, u"ProviderException"_s);
    QVERIFY(other.requests().isEmpty());
}

} // namespace tavrin

// No GUI is needed; the QCoreApplication event loop drives both the servers and the provider's
// coroutines.
QTEST_GUILESS_MAIN(tavrin::TestAnthropicProvider)
#include "tst_anthropic_provider.moc"
