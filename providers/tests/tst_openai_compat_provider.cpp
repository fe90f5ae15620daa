/*
 * Tests OpenAICompatProvider::complete and completeWithImages against local servers. They pin the
 * exact request path, headers and body, and how replies and failures turn into ChatResult values
 * or exceptions. JSON mode adds response_format and retries once without it after a 400; other
 * statuses, and calls outside JSON mode, are not retried. Reply parsing is fixed row by row: what
 * succeeds, which shapes raise a ProviderException quoting the body, and which raise a TypeError.
 * Transport cases cover the time limit over the whole answer, refused and dropped connections,
 * unusable base URLs, redirects across and within an origin, concurrent calls on one client, and
 * destroying the provider while a call waits.
 */
#include "provider_test_support.h"

#include "providers/http_exchange.h"
#include "providers/openai_compat_provider.h"
#include "providers/provider_messages.h"
#include "providers/provider_tools.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

using test::configFor;
using test::Failure;
using test::failureOf;
using test::HttpRequest;
using test::HttpResponse;
using test::TestHttpServer;

namespace {

// A complete reply naming a served model, for tests that only need a successful call.
const QByteArray kOkReply =
    R"({"id":"c1","model":"m-served","choices":[{"message":{"role":"assistant","content":"好的"}}]})";

HttpResponse ok(const HttpRequest&) {
    return HttpResponse::json(kOkReply);
}

} // namespace

class TestOpenAICompatProvider : public QObject {
    Q_OBJECT

private slots:
    void sendsRequest();
    void jsonModeAddsResponseFormat();
    void endpointPath_data();
    void endpointPath();
    void noKeyNoAuthorization_data();
    void noKeyNoAuthorization();
    void extraBodyMergedLast();
    void imagesAsDataUrls();
    void jsonModeRetriesOnceWithoutFormat();
    void jsonModeSecond400IsThrown();
    void no400RetryWithoutJsonMode();
    void otherStatusNotRetried();
    void replies_data();
    void replies();
    void wrongKindsAreTypeErrors_data();
    void wrongKindsAreTypeErrors();
    void statusErrors_data();
    void statusErrors();
    void timeLimit_data();
    void timeLimit();
    void timeLimitCoversWholeAnswer();
    void refusedConnection();
    void droppedConnection();
    void unusableBaseUrl_data();
    void unusableBaseUrl();
    void keyStaysOnItsOrigin();
    void sameOriginRedirectFollowed();
    void latencyMeasured();
    void concurrentCalls();
    void providerGoneWhileWaiting_data();
    void providerGoneWhileWaiting();
};

void TestOpenAICompatProvider::sendsRequest() {
    TestHttpServer server(ok);
    OpenAICompatProvider provider(configFor(server.baseUrl() + u"/v1"_s));
    const ChatResult result = test::awaitTask(provider.complete(u"系统"_s, u"午饭 28"_s, 5s));
    // result.model is the model named in the reply, while the request below sends the configured
    // text model.
    QCOMPARE(result.content, u"好的"_s);
    QCOMPARE(result.model, u"m-served"_s);

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest& r = server.requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, u"/v1"_s + kChatCompletionsPath);
    QCOMPARE(r.header("content-type"), kJsonContentType);
    QCOMPARE(r.header("authorization"), QByteArray(kBearerPrefix + "sk-test"));
    // Body field order is fixed: model, messages (system then user), temperature 0.2, stream
    // false.
    QCOMPARE(
        QString::fromUtf8(r.body),
        uR"({"model":"m-text","messages":[{"role":"system","content":"系统"},{"role":"user","content":"午饭 28"}],"temperature":0.2,"stream":false})"_s);
}

void TestOpenAICompatProvider::jsonModeAddsResponseFormat() {
    TestHttpServer server(ok);
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s, true));
    // In JSON mode response_format sits between temperature and stream.
    QCOMPARE(
        QString::fromUtf8(server.requests().first().body),
        uR"({"model":"m-text","messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"temperature":0.2,"response_format":{"type":"json_object"},"stream":false})"_s);
}

void TestOpenAICompatProvider::endpointPath_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("path");
    QTest::newRow("no slash") << u"/v1"_s << u"/v1/chat/completions"_s;
    QTest::newRow("one slash dropped") << u"/v1/"_s << u"/v1/chat/completions"_s;
    // Only one trailing slash is dropped before kChatCompletionsPath is appended, so /v1// keeps a
    // double slash, and a bare host gets the path alone.
    QTest::newRow("only one of two dropped") << u"/v1//"_s << u"/v1//chat/completions"_s;
    QTest::newRow("bare host") << QString() << kChatCompletionsPath;
}

void TestOpenAICompatProvider::endpointPath() {
    QFETCH(QString, suffix);
    QFETCH(QString, path);
    TestHttpServer server(ok);
    OpenAICompatProvider provider(configFor(server.baseUrl() + suffix));
    test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(server.requests().first().path, path);
}

void TestOpenAICompatProvider::noKeyNoAuthorization_data() {
    QTest::addColumn<std::optional<QString>>("key");
    QTest::newRow("none") << std::optional<QString>();
    // An absent key and an empty key both send no authorization header.
    QTest::newRow("empty") << std::optional<QString>(QString());
}

void TestOpenAICompatProvider::noKeyNoAuthorization() {
    QFETCH(std::optional<QString>, key);
    TestHttpServer server(ok);
    OpenAICompatProvider provider(configFor(server.baseUrl(), ProviderType::openaiCompat, key));
    test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s));
    QVERIFY(!server.requests().first().headers.contains("authorization"));
}

void TestOpenAICompatProvider::extraBodyMergedLast() {
    TestHttpServer server(ok);
    ProviderConfig config = configFor(server.baseUrl());
    config.extraBody = Json::parse(R"({"reasoning":{"enabled":false},"temperature":0.7})");
    OpenAICompatProvider provider(config);
    test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s));
    // extraBody is merged after the built fields: temperature 0.7 replaces 0.2 in place, and new
    // keys such as reasoning go at the end, after stream.
    QCOMPARE(
        QString::fromUtf8(server.requests().first().body),
        uR"({"model":"m-text","messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"temperature":0.7,"stream":false,"reasoning":{"enabled":false}})"_s);
}

void TestOpenAICompatProvider::imagesAsDataUrls() {
    TestHttpServer server(
        [](const HttpRequest&) { return HttpResponse::json(R"({"choices":[{"message":{"content":"收据"}}]})"); });
    ProviderConfig config = configFor(server.baseUrl());
    config.visionModel = u"m-vision"_s;
    OpenAICompatProvider provider(config);
    // Only the leading signature bytes matter; each image is base64 encoded exactly as given.
    const QByteArray jpeg("\xff\xd8\xff\xe0jpeg", 8);
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const ChatResult result = test::awaitTask(provider.completeWithImages(
        {ImageInput{jpeg, u"image/jpeg"_s}, ImageInput{png, u"image/png"_s}}, u"读票据"_s, u"这是什么"_s, 5s));
    // Without a model in the reply the configured text model is reported, also for image calls.
    QCOMPARE(result.model, u"m-text"_s);
    QCOMPARE(result.content, u"收据"_s);

    const Json body = test::bodyOf(server.requests().first());
    // Image calls use the configured vision model in the request.
    QCOMPARE(dumpJson(body["model"]), u"\"m-vision\""_s);
    QCOMPARE(dumpJson(body["messages"][0]), uR"({"role":"system","content":"读票据"})"_s);
    // Each image becomes an image_url part whose data URL joins its MIME type and base64 bytes, in
    // input order, followed by one text part.
    const QByteArray expectedUser = QByteArray(R"({"role":"user","content":[)") +
                                    R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,)" +
                                    jpeg.toBase64() + R"("}},)" +
                                    R"({"type":"image_url","image_url":{"url":"data:image/png;base64,)" +
                                    png.toBase64() + R"("}},)" + R"({"type":"text","text":"这是什么"}]})";
    QCOMPARE(dumpJson(body["messages"][1]), dumpJson(parseJson(expectedUser)));
}

void TestOpenAICompatProvider::jsonModeRetriesOnceWithoutFormat() {
    TestHttpServer server;
    // The first request gets a 400 and every later one succeeds, so a success shows the retry
    // happened.
    server.setHandler([&server](const HttpRequest&) {
        if (server.requests().size() == 1) {
            return HttpResponse::json(R"({"error":{"message":"response_format not supported"}})", 400);
        }
        return HttpResponse::json(kOkReply);
    });
    ProviderConfig config = configFor(server.baseUrl());
    // Also a response_format that came from the extra entries goes.
    config.extraBody = Json::parse(R"({"response_format":{"type":"json_schema"},"top_p":1})");
    OpenAICompatProvider provider(config);
    const ChatResult result = test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s, true));
    QCOMPARE(result.content, u"好的"_s);
    QCOMPARE(server.requests().size(), 2);
    Json first = test::bodyOf(server.requests()[0]);
    const Json second = test::bodyOf(server.requests()[1]);
    // A response_format from extraBody replaces json_object on the first try.
    QCOMPARE(dumpJson(first["response_format"]), uR"({"type":"json_schema"})"_s);
    QVERIFY(!second.contains("response_format"));
    first.erase("response_format");
    // Apart from response_format, the retry sends the same body, top_p included.
    QCOMPARE(dumpJson(second), dumpJson(first));
}

void TestOpenAICompatProvider::jsonModeSecond400IsThrown() {
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"error":"bad request"})", 400); });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    // When the retry also gets 400, that error is thrown with its status after exactly two
    // requests; a plain string error becomes the message.
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s, true));
    QCOMPARE(f.kind, u"ProviderException"_s);
    QCOMPARE(f.message, u"bad request"_s);
    QCOMPARE(f.status, std::optional<int>(400));
    QCOMPARE(server.requests().size(), 2);
}

void TestOpenAICompatProvider::no400RetryWithoutJsonMode() {
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"error":"bad request"})", 400); });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    // Outside JSON mode a 400 is final, after one request.
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(f.status, std::optional<int>(400));
    QCOMPARE(server.requests().size(), 1);
}

void TestOpenAICompatProvider::otherStatusNotRetried() {
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"error":"busy"})", 503); });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    // Even in JSON mode only a 400 triggers the retry; a 503 fails after one request.
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s, true));
    QCOMPARE(f.status, std::optional<int>(503));
    QCOMPARE(server.requests().size(), 1);
}

void TestOpenAICompatProvider::replies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("content"); // the reply, when it succeeds
    QTest::addColumn<QString>("error");   // the ProviderException message, when it fails

    // Success needs choices[0].message.content to be a string, and an empty string is accepted.
    QTest::newRow("empty text accepted") << QByteArray(R"({"choices":[{"message":{"content":""}}]})") << QString()
                                         << QString();
    QTest::newRow("prose kept") << QByteArray(R"({"choices":[{"message":{"content":"好的 {\"a\":1}"}}]})")
                                << u"好的 {\"a\":1}"_s << QString();
    // Each invalid UTF-8 byte becomes one U+FFFD.
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("{\"choices\":[{\"message\":{\"content\":\"a\xff\xfe b\"}}]}")
                                            << u"a\ufffd\ufffd b"_s << QString();
    // Missing or empty choices give kMsgNoChoicesPrefix followed by the whole body.
    QTest::newRow("no choices") << QByteArray(R"({"choices":[]})") << QString()
                                << kMsgNoChoicesPrefix + uR"({"choices":[]})"_s;
    QTest::newRow("choices absent") << QByteArray(R"({"id":"x"})") << QString()
                                    << kMsgNoChoicesPrefix + uR"({"id":"x"})"_s;
    // Content that is null, a number or missing gives kMsgEmptyContentPrefix followed by the body.
    QTest::newRow("content null") << QByteArray(R"({"choices":[{"message":{"content":null}}]})") << QString()
                                  << kMsgEmptyContentPrefix + uR"({"choices":[{"message":{"content":null}}]})"_s;
    QTest::newRow("content a number") << QByteArray(R"({"choices":[{"message":{"content":5}}]})") << QString()
                                      << kMsgEmptyContentPrefix + uR"({"choices":[{"message":{"content":5}}]})"_s;
    QTest::newRow("message absent") << QByteArray(R"({"choices":[{"finish_reason":"stop"}]})") << QString()
                                    << kMsgEmptyContentPrefix + uR"({"choices":[{"finish_reason":"stop"}]})"_s;
    // A body that does not parse, or parses to something other than an object, gets
    // kMsgNonJsonPrefix. Up to 300 characters of the body follow, plus kEllipsis when it is
    // longer.
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << QString()
                              << kMsgNonJsonPrefix + u"<html>oops</html>"_s;
    QTest::newRow("JSON but not an object") << QByteArray("[1,2]") << QString() << kMsgNonJsonPrefix + u"[1,2]"_s;
    QTest::newRow("empty body") << QByteArray() << QString() << kMsgNonJsonPrefix;
    QTest::newRow("long non-JSON body shortened")
        << QByteArray(400, 'x') << QString() << kMsgNonJsonPrefix + QString(300, u'x') + kEllipsis;
    // A number too large for a double makes the body count as non-JSON.
    QTest::newRow("number out of range") << QByteArray(R"({"choices":1e999})") << QString()
                                         << kMsgNonJsonPrefix + uR"({"choices":1e999})"_s;
}

void TestOpenAICompatProvider::replies() {
    QFETCH(QByteArray, body);
    QFETCH(QString, content);
    QFETCH(QString, error);
    TestHttpServer server([body](const HttpRequest&) { return HttpResponse::json(body); });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    if (error.isEmpty()) {
        const ChatResult result = test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s));
        QCOMPARE(result.content, content);
        // Without a model in the reply, result.model falls back to the configured text model.
        QCOMPARE(result.model, u"m-text"_s);
    } else {
        const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
        QCOMPARE(f.kind, u"ProviderException"_s);
        QCOMPARE(f.message, error);
        // Parsing failures carry no status, since the reply itself came with 200.
        QCOMPARE(f.status, std::nullopt);
    }
}

void TestOpenAICompatProvider::wrongKindsAreTypeErrors_data() {
    QTest::addColumn<QByteArray>("body");
    // Where an object or array is expected but another JSON kind arrives, the call fails with a
    // TypeError rather than a ProviderException.
    QTest::newRow("choices an object") << QByteArray(R"({"choices":{"message":{}}})");
    QTest::newRow("choice a text") << QByteArray(R"({"choices":["hi"]})");
    QTest::newRow("message a text") << QByteArray(R"({"choices":[{"message":"hi"}]})");
    QTest::newRow("model a number") << QByteArray(R"({"model":4,"choices":[{"message":{"content":"x"}}]})");
}

void TestOpenAICompatProvider::wrongKindsAreTypeErrors() {
    QFETCH(QByteArray, body);
    TestHttpServer server([body](const HttpRequest&) { return HttpResponse::json(body); });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    QCOMPARE(failureOf(provider.complete(u"s"_s, u"u"_s, 5s)).kind, u"TypeError"_s);
    // The provider is still usable afterwards.
    server.setHandler(ok);
    QCOMPARE(test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s)).content, u"好的"_s);
}

void TestOpenAICompatProvider::statusErrors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    // The message comes from error.message, or a string error, or detail.
    QTest::newRow("401") << 401 << QByteArray(R"({"error":{"message":"Incorrect API key provided"}})")
                         << u"Incorrect API key provided"_s;
    QTest::newRow("429") << 429 << QByteArray(R"({"error":"Too many requests, slow down"})")
                         << u"Too many requests, slow down"_s;
    // Without those fields, the raw body is the message, cut to 300 characters plus kEllipsis when
    // longer. An empty 502 body gives an empty message. Every row keeps its status.
    QTest::newRow("500 with body") << 500 << QByteArray("upstream exploded") << u"upstream exploded"_s;
    QTest::newRow("404 detail") << 404 << QByteArray(R"({"detail":"Not Found"})") << u"Not Found"_s;
    QTest::newRow("500 long body") << 500 << QByteArray(320, 'e') << QString(300, u'e') + kEllipsis;
    QTest::newRow("502 empty") << 502 << QByteArray() << QString();
}

void TestOpenAICompatProvider::statusErrors() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    TestHttpServer server([=](const HttpRequest&) { return HttpResponse::json(body, status); });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(f.kind, u"ProviderException"_s);
    QCOMPARE(f.message, message);
    QCOMPARE(f.status, std::optional<int>(status));
}

void TestOpenAICompatProvider::timeLimit_data() {
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("message");
    // The limit is reported in whole seconds, rounded down: 1500 ms gives 1 and 300 ms gives 0.
    QTest::newRow("one and a half seconds report 1") << 1500 << u"timeout after 1s"_s;
    QTest::newRow("under a second reports 0") << 300 << u"timeout after 0s"_s;
}

void TestOpenAICompatProvider::timeLimit() {
    QFETCH(int, limitMs);
    QFETCH(QString, message);
    TestHttpServer server([](const HttpRequest&) {
        HttpResponse r;
        r.hang = true;
        return r;
    });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    QElapsedTimer clock;
    clock.start();
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, std::chrono::milliseconds(limitMs)));
    QCOMPARE(f.message, message);
    QCOMPARE(f.status, std::nullopt);
    // The call must wait for about the full limit, with 50 ms slack, but end within 3 s after it.
    QVERIFY(clock.elapsed() >= limitMs - 50);
    QVERIFY(clock.elapsed() < limitMs + 3000);
    // timeoutMessage takes whole seconds, so 8 reads as 8s.
    QCOMPARE(timeoutMessage(8), u"timeout after 8s"_s);
}

void TestOpenAICompatProvider::timeLimitCoversWholeAnswer() {
    // Headers at once, then a byte every 100 ms for about two seconds: never silent, but over the limit.
    test::TrickleServer server(0, QByteArray(R"({"choices":[{"message":{"content":")") + QByteArray(15, 'x') + "\"}}]}",
                               100, 3);
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    QElapsedTimer clock;
    clock.start();
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 1000ms));
    // A server that keeps sending still fails at the 1000 ms limit, since the limit covers the
    // whole answer and not the gaps between bytes.
    QCOMPARE(f.message, u"timeout after 1s"_s);
    // Ending before 1800 ms shows the call is cut off rather than waiting for the body to finish.
    QVERIFY(clock.elapsed() < 1800);
}

void TestOpenAICompatProvider::refusedConnection() {
    OpenAICompatProvider provider(configFor(u"http://127.0.0.1:%1/v1"_s.arg(test::closedPort())));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(f.kind, u"ProviderException"_s);
    // The message names a cause after the network prefix, here one that mentions refused.
    QVERIFY2(f.message.startsWith(kMsgNetworkPrefix) && f.message.size() > kMsgNetworkPrefix.size(),
             qPrintable(f.message));
    QVERIFY2(f.message.contains(u"refused"_s, Qt::CaseInsensitive), qPrintable(f.message));
    QCOMPARE(f.status, std::nullopt);
}

void TestOpenAICompatProvider::droppedConnection() {
    TestHttpServer server([](const HttpRequest&) {
        HttpResponse r;
        // A connection closed without any answer is a network failure without status.
        r.dropConnection = true;
        return r;
    });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QVERIFY2(f.message.startsWith(kMsgNetworkPrefix), qPrintable(f.message));
    QCOMPARE(f.status, std::nullopt);
}

void TestOpenAICompatProvider::unusableBaseUrl_data() {
    QTest::addColumn<QString>("baseUrl");
    // A URL that does not parse, one without a scheme and a file URL all fail with
    // kMsgTransportPrefix and no status.
    QTest::newRow("does not parse") << u"http://exa mple.com/v1"_s;
    QTest::newRow("no scheme") << u"localhost:8080/v1"_s;
    QTest::newRow("file scheme") << u"file:///etc"_s;
}

void TestOpenAICompatProvider::unusableBaseUrl() {
    QFETCH(QString, baseUrl);
    OpenAICompatProvider provider(configFor(baseUrl));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(f.kind, u"ProviderException"_s);
    QVERIFY2(f.message.startsWith(kMsgTransportPrefix), qPrintable(f.message));
    QCOMPARE(f.status, std::nullopt);
}

void TestOpenAICompatProvider::keyStaysOnItsOrigin() {
    TestHttpServer other(ok);
    TestHttpServer server([&other](const HttpRequest&) {
        // A 307 to another origin is not followed and fails as a network error.
        HttpResponse r = HttpResponse::text("moved", 307);
        r.headers.append({"Location", other.baseUrl().toUtf8() + "/v1/chat/completions"});
        return r;
    });
    OpenAICompatProvider provider(configFor(server.baseUrl() + u"/v1"_s));
    const Failure f = failureOf(provider.complete(u"s"_s, u"u"_s, 5s));
    QCOMPARE(f.kind, u"ProviderException"_s);
    QVERIFY2(f.message.startsWith(kMsgNetworkPrefix), qPrintable(f.message));
    QCOMPARE(server.requests().size(), 1);
    // The loop also guards that no request the other server did get carried the key.
    for (const HttpRequest& r : other.requests()) {
        QVERIFY(!r.header("authorization").contains("sk-test"));
    }
    QVERIFY(other.requests().isEmpty());
}

void TestOpenAICompatProvider::sameOriginRedirectFollowed() {
    TestHttpServer server;
    server.setHandler([&server](const HttpRequest& request) {
        if (request.path == u"/old/chat/completions"_s) {
            HttpResponse r = HttpResponse::text("moved", 307);
            // A redirect within the same origin is followed, and the authorization header goes
            // with it to the new path.
            r.headers.append({"Location", server.baseUrl().toUtf8() + "/new/chat/completions"});
            return r;
        }
        return HttpResponse::json(kOkReply);
    });
    OpenAICompatProvider provider(configFor(server.baseUrl() + u"/old"_s));
    QCOMPARE(test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s)).content, u"好的"_s);
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests()[1].path, u"/new/chat/completions"_s);
    QCOMPARE(server.requests()[1].header("authorization"), QByteArray(kBearerPrefix + "sk-test"));
}

void TestOpenAICompatProvider::latencyMeasured() {
    TestHttpServer server([](const HttpRequest&) {
        HttpResponse r = HttpResponse::json(kOkReply);
        r.delayMs = 200;
        return r;
    });
    OpenAICompatProvider provider(configFor(server.baseUrl()));
    const ChatResult result = test::awaitTask(provider.complete(u"s"_s, u"u"_s, 5s));
    // Latency spans the server's 200 ms delay, with 10 ms slack below and a loose upper bound.
    QVERIFY(result.latency >= 190ms);
    QVERIFY(result.latency < 3s);
}

void TestOpenAICompatProvider::concurrentCalls() {
    TestHttpServer server([](const HttpRequest& request) {
        const Json body = Json::parse(request.body.toStdString());
        Json reply = Json::parse(R"({"choices":[{"message":{"content":""}}]})");
        reply["choices"][0]["message"]["content"] = body["messages"][1]["content"];
        HttpResponse r = HttpResponse::json(QByteArray::fromStdString(reply.dump()));
        // The call for a is held 150 ms, so b finishes first; each reply echoes its own user
        // message.
        r.delayMs = body["messages"][1]["content"] == "a" ? 150 : 0;
        return r;
    });
    QNetworkAccessManager client;
    OpenAICompatProvider provider(configFor(server.baseUrl()), &client);
    // A client passed in is used as given rather than replaced.
    QCOMPARE(provider.client(), &client);
    auto first = provider.complete(u"s"_s, u"a"_s, 5s);
    auto second = provider.complete(u"s"_s, u"b"_s, 5s);
    // Awaiting in reverse order shows that concurrent calls on one client keep their replies
    // apart.
    QCOMPARE(test::awaitTask(std::move(second)).content, u"b"_s);
    QCOMPARE(test::awaitTask(std::move(first)).content, u"a"_s);
}

void TestOpenAICompatProvider::providerGoneWhileWaiting_data() {
    QTest::addColumn<bool>("ownClient");
    QTest::newRow("its own client goes with it") << true;
    QTest::newRow("a shared client answers later") << false;
}

void TestOpenAICompatProvider::providerGoneWhileWaiting() {
    QFETCH(bool, ownClient);
    TestHttpServer server([](const HttpRequest&) {
        HttpResponse r = HttpResponse::json(kOkReply);
        r.delayMs = 100;
        return r;
    });
    QNetworkAccessManager shared;
    // A null client makes the provider use its own; otherwise the shared manager outlives it.
    auto provider = std::make_unique<OpenAICompatProvider>(configFor(server.baseUrl()), ownClient ? nullptr : &shared);
    auto pending = provider->complete(u"s"_s, u"u"_s, 300ms);
    QTest::qWait(30);
    // The provider is destroyed 30 ms into a call whose reply comes at 100 ms, well before the 300
    // ms limit.
    provider.reset();
    // The call ends without touching what went with the provider, and its frames are freed (the sanitizer build
    // reports them otherwise).
    QVERIFY_THROWS_EXCEPTION(ObjectGone, test::awaitTask(std::move(pending)));
}

} // namespace tavrin

QTEST_GUILESS_MAIN(tavrin::TestOpenAICompatProvider)
#include "tst_openai_compat_provider.moc"
