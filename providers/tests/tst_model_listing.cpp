/*
 * Tests listModels and transcribeAudio against local TestHttpServer instances. For listModels,
 * rows of answer bodies fix how names are gathered, deduplicated and sorted, and further cases fix
 * which headers each provider type sends and which failures become ProviderExceptions with or
 * without a status. Those failures are an error status, a non-JSON page, the time limit, a refused
 * connection and a redirect to another origin. For transcribeAudio, the tests pin the exact
 * multipart form, how the part content type and file name are sanitised, and how JSON or
 * plain-text answers are read. They also check that Anthropic configs fail without a request, and
 * that the time limit applies both per phase and to a slow body.
 */
#include "provider_test_support.h"

#include "providers/anthropic_provider.h"
#include "providers/http_exchange.h"
#include "providers/model_listing.h"
#include "providers/provider_messages.h"
#include "providers/provider_tools.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

using test::awaitTask;
using test::configFor;
using test::Failure;
using test::failureOf;
using test::FormPart;
using test::HttpRequest;
using test::HttpResponse;
using test::TestHttpServer;

namespace {

// Reads the audio fixture from the directory fixed at build time; on failure the empty result
// makes the size check in transcribeSendsMultipart fail.
QByteArray voiceFixture() {
    QFile file(QStringLiteral(TAVRIN_FIXTURES_DIR "/voice.m4a"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The content-disposition header carries the field name and, for the file part, also the file
// name, so comparing it checks both.
QByteArray partName(const FormPart& part) {
    return part.headers.value("content-disposition");
}

} // namespace

class TestModelListing : public QObject {
    Q_OBJECT

private slots:
    void listAnswers_data();
    void listAnswers();
    void listRequestHeaders_data();
    void listRequestHeaders();
    void listStatusError();
    void listNonJson();
    void listTimeLimit();
    void listRefused();
    void listKeyStaysOnItsOrigin();

    void transcribeSendsMultipart();
    void transcribeContentType_data();
    void transcribeContentType();
    void transcribeFileNameCannotBreakOut();
    void transcribeWithoutKey();
    void transcribeAnswers_data();
    void transcribeAnswers();
    void transcribeStatusError();
    void transcribeAnthropicFailsBeforeRequest();
    void transcribeTimeLimit();
    void transcribeLimitsAreSeparate();
};

void TestModelListing::listAnswers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("error");

    // Names are taken from id in data entries and come back sorted, whatever order the server
    // used.
    QTest::newRow("data ids sorted") << QByteArray(R"({"object":"list","data":[{"id":"gpt-b"},{"id":"gpt-a"}]})")
                                     << QStringList{u"gpt-a"_s, u"gpt-b"_s} << QString();
    QTest::newRow("data names") << QByteArray(R"({"data":[{"name":"qwen"},{"name":"deepseek"}]})")
                                << QStringList{u"deepseek"_s, u"qwen"_s} << QString();
    // A top-level array of strings is also accepted, and repeated names appear once.
    QTest::newRow("plain list with repeat")
        << QByteArray(R"(["b","a","b"])") << QStringList{u"a"_s, u"b"_s} << QString();
    // A string id is taken even when empty, which hides the entry's name, and empty names are then
    // dropped. A null id falls through to name, and an entry with only model also counts.
    QTest::newRow("empty id hides name")
        << QByteArray(R"({"data":[{"id":"","name":"hidden"},{"id":null,"name":"shown"},{"model":"m"}]})")
        << QStringList{u"m"_s, u"shown"_s} << QString();
    // data set to null is treated as absent, so models is read instead.
    QTest::newRow("data null uses models")
        << QByteArray(R"({"data":null,"models":[{"model":"llama3"}]})") << QStringList{u"llama3"_s} << QString();
    // Elements that are not objects, and ids that are not strings, are skipped rather than failing
    // the call.
    QTest::newRow("other elements passed over")
        << QByteArray(R"({"data":[1,true,null,["x"],{"id":5},{"id":"ok"}]})") << QStringList{u"ok"_s} << QString();
    // Sorting is by UTF-16 code unit, not by locale: B (0x42) comes before a (0x61), and the CJK
    // name (code units above 0x4E00) sorts last.
    QTest::newRow("code unit order") << QByteArray(R"(["b","B","通义","a"])")
                                     << QStringList{u"B"_s, u"a"_s, u"b"_s, u"通义"_s} << QString();
    QTest::newRow("empty list") << QByteArray("[]") << QStringList{} << QString();
    // Without a list in data or models, the call fails with kMsgNoModelList and no status. The
    // same happens for a top-level number or a data object.
    QTest::newRow("neither data nor models") << QByteArray(R"({"object":"list"})") << QStringList{} << kMsgNoModelList;
    QTest::newRow("a number") << QByteArray("42") << QStringList{} << kMsgNoModelList;
    QTest::newRow("data an object") << QByteArray(R"({"data":{"id":"x"}})") << QStringList{} << kMsgNoModelList;
}

void TestModelListing::listAnswers() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    QFETCH(QString, error);
    TestHttpServer server([body](const HttpRequest&) { return HttpResponse::json(body); });
    // The trailing slash of the base URL is dropped, so every row, failing ones included, must
    // request /v1 followed by kModelsPath.
    const ProviderConfig config = configFor(server.baseUrl() + u"/v1/"_s);
    if (error.isEmpty()) {
        QCOMPARE(awaitTask(listModels(config)), names);
    } else {
        const Failure f = failureOf(listModels(config));
        QCOMPARE(f.kind, u"ProviderException"_s);
        QCOMPARE(f.message, error);
        QCOMPARE(f.status, std::nullopt);
    }
    QCOMPARE(server.requests().first().path, u"/v1"_s + kModelsPath);
}

void TestModelListing::listRequestHeaders_data() {
    QTest::addColumn<ProviderType>("type");
    QTest::addColumn<std::optional<QString>>("key");
    QTest::addColumn<QByteArray>("authorization"); // empty: absent
    QTest::addColumn<bool>("anthropicHeaders");
    QTest::addColumn<QByteArray>("apiKeyHeader");

    // Only OpenAI-style configs with a key send a bearer authorization header.
    QTest::newRow("openai with key") << ProviderType::openaiCompat << std::optional<QString>(u"sk-1"_s)
                                     << QByteArray(kBearerPrefix + "sk-1") << false << QByteArray();
    QTest::newRow("openai without key") << ProviderType::openaiCompat << std::optional<QString>() << QByteArray()
                                        << false << QByteArray();
    // Anthropic configs send x-api-key and anthropic-version instead. Without a key, x-api-key is
    // still present but empty.
    QTest::newRow("anthropic with key") << ProviderType::anthropic << std::optional<QString>(u"sk-ant"_s)
                                        << QByteArray() << true << QByteArray("sk-ant");
    QTest::newRow("anthropic without key")
        << ProviderType::anthropic << std::optional<QString>() << QByteArray() << true << QByteArray();
}

void TestModelListing::listRequestHeaders() {
    QFETCH(ProviderType, type);
    QFETCH(std::optional<QString>, key);
    QFETCH(QByteArray, authorization);
    QFETCH(bool, anthropicHeaders);
    QFETCH(QByteArray, apiKeyHeader);
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"data":[{"id":"m"}]})"); });
    awaitTask(listModels(configFor(server.baseUrl(), type, key)));
    const HttpRequest& r = server.requests().first();
    // The listing is a GET with no body and no content type, whatever the provider type.
    QCOMPARE(r.method, QByteArray("GET"));
    QVERIFY(r.body.isEmpty());
    QVERIFY(!r.headers.contains("content-type"));
    QCOMPARE(r.headers.contains("authorization"), !authorization.isEmpty());
    QCOMPARE(r.header("authorization"), authorization);
    QCOMPARE(r.headers.contains("x-api-key"), anthropicHeaders);
    QCOMPARE(r.header("x-api-key"), apiKeyHeader);
    QCOMPARE(r.header("anthropic-version"), anthropicHeaders ? kAnthropicVersion.toUtf8() : QByteArray());
}

void TestModelListing::listStatusError() {
    TestHttpServer server(
        [](const HttpRequest&) { return HttpResponse::json(R"({"error":{"message":"Invalid API key"}})", 401); });
    // An error status takes its message from error.message and keeps the status.
    const Failure f = failureOf(listModels(configFor(server.baseUrl())));
    QCOMPARE(f.kind, u"ProviderException"_s);
    QCOMPARE(f.message, u"Invalid API key"_s);
    QCOMPARE(f.status, std::optional<int>(401));
}

void TestModelListing::listNonJson() {
    const QByteArray page = "<html>" + QByteArray(400, 'x') + "</html>";
    TestHttpServer server([page](const HttpRequest&) { return HttpResponse::text(page); });
    const Failure f = failureOf(listModels(configFor(server.baseUrl())));
    // A non-JSON answer is quoted after kMsgNonJsonPrefix. The 413-byte page here is cut to 300
    // characters and followed by kEllipsis.
    QCOMPARE(f.message, kMsgNonJsonPrefix + QString::fromLatin1(page.left(300)) + kEllipsis);
    QCOMPARE(f.status, std::nullopt);
}

void TestModelListing::listTimeLimit() {
    TestHttpServer server([](const HttpRequest&) {
        HttpResponse r;
        r.hang = true;
        return r;
    });
    // A server that never answers hits the 1000 ms limit passed in; the message reports whole
    // seconds, and the default listing limit reads as 15 s.
    const Failure f = failureOf(listModels(configFor(server.baseUrl()), 1000ms));
    QCOMPARE(f.message, u"timeout after 1s"_s);
    QCOMPARE(f.status, std::nullopt);
    QCOMPARE(timeoutMessage(kListModelsLimit.count()), u"timeout after 15s"_s);
}

void TestModelListing::listRefused() {
    // A closed local port gives a network-prefixed failure without status.
    const Failure f = failureOf(listModels(configFor(u"http://127.0.0.1:%1"_s.arg(test::closedPort()))));
    QVERIFY2(f.message.startsWith(kMsgNetworkPrefix), qPrintable(f.message));
    QCOMPARE(f.status, std::nullopt);
}

void TestModelListing::listKeyStaysOnItsOrigin() {
    TestHttpServer other([](const HttpRequest&) { return HttpResponse::json(R"(["stolen"])"); });
    TestHttpServer server([&other](const HttpRequest&) {
        // The 302 points to a second server. The listing fails instead of following it, so the
        // other origin never receives the request or its key.
        HttpResponse r = HttpResponse::text("moved", 302);
        r.headers.append({"Location", other.baseUrl().toUtf8() + "/models"});
        return r;
    });
    const Failure f = failureOf(listModels(configFor(server.baseUrl())));
    QCOMPARE(f.kind, u"ProviderException"_s);
    QVERIFY(other.requests().isEmpty());
}

void TestModelListing::transcribeSendsMultipart() {
    const QByteArray audio = voiceFixture();
    QVERIFY(audio.size() > 100);
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"text":" 午饭花了二十八 "})"); });
    const QString text = awaitTask(
        transcribeAudio(configFor(server.baseUrl() + u"/v1"_s), audio, u"voice.m4a"_s, u"audio/mp4"_s, u"whisper-1"_s));
    // The transcription text is trimmed of its surrounding spaces.
    QCOMPARE(text, u"午饭花了二十八"_s);

    QCOMPARE(server.requests().size(), 1);
    const HttpRequest& r = server.requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, u"/v1"_s + kTranscriptionsPath);
    QCOMPARE(r.header("authorization"), QByteArray(kBearerPrefix + "sk-test"));
    QVERIFY(r.header("content-type").startsWith("multipart/form-data; boundary="));
    const QList<FormPart> parts = test::parseMultipart(r);
    // The form has exactly four parts in fixed order: model, language zh, response_format json,
    // and finally the file with its name, content type and unchanged bytes.
    QCOMPARE(parts.size(), 4);
    QCOMPARE(partName(parts[0]), QByteArray(R"(form-data; name="model")"));
    QCOMPARE(parts[0].body, QByteArray("whisper-1"));
    QCOMPARE(partName(parts[1]), QByteArray(R"(form-data; name="language")"));
    QCOMPARE(parts[1].body, QByteArray("zh"));
    QCOMPARE(partName(parts[2]), QByteArray(R"(form-data; name="response_format")"));
    QCOMPARE(parts[2].body, QByteArray("json"));
    QCOMPARE(partName(parts[3]), QByteArray(R"(form-data; name="file"; filename="voice.m4a")"));
    QCOMPARE(parts[3].headers.value("content-type"), QByteArray("audio/mp4"));
    QCOMPARE(parts[3].body, audio);
}

void TestModelListing::transcribeContentType_data() {
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("type and subtype") << u"audio/mp4"_s << QByteArray("audio/mp4");
    QTest::newRow("webm") << u"audio/webm"_s << QByteArray("audio/webm");
    // A MIME type is sent only with exactly one slash and no line break. Anything else, empty
    // included, is replaced by kFallbackMimeType, so a CR LF cannot add a header to the file part.
    QTest::newRow("no slash") << u"audiomp4"_s << kFallbackMimeType.toUtf8();
    QTest::newRow("two slashes") << u"audio/mp4/x"_s << kFallbackMimeType.toUtf8();
    QTest::newRow("empty") << QString() << kFallbackMimeType.toUtf8();
    QTest::newRow("line break") << u"audio/mp4\r\nX-Injected: 1"_s << kFallbackMimeType.toUtf8();
}

void TestModelListing::transcribeContentType() {
    QFETCH(QString, mimeType);
    QFETCH(QByteArray, sent);
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"text":"x"})"); });
    awaitTask(transcribeAudio(configFor(server.baseUrl()), QByteArray("abc"), u"voice.m4a"_s, mimeType, u"m"_s));
    const QList<FormPart> parts = test::parseMultipart(server.requests().first());
    QCOMPARE(parts.size(), 4);
    QCOMPARE(parts[3].headers.value("content-type"), sent);
    QVERIFY(!parts[3].headers.contains("x-injected"));
}

void TestModelListing::transcribeFileNameCannotBreakOut() {
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"text":"x"})"); });
    // The file name tries to close the quoted filename, add a second name parameter and start a
    // new header line.
    awaitTask(transcribeAudio(configFor(server.baseUrl()), QByteArray("abc"), u"a\"; name=\"model\r\nX: 1.m4a"_s,
                              u"audio/mp4"_s, u"m"_s));
    const QList<FormPart> parts = test::parseMultipart(server.requests().first());
    QCOMPARE(parts.size(), 4);
    // Quotes, CR and LF in the file name are percent-encoded as %22, %0D and %0A, so the part
    // still has one name, one filename and no extra header.
    QCOMPARE(partName(parts[3]), QByteArray(R"(form-data; name="file"; filename="a%22; name=%22model%0D%0AX: 1.m4a")"));
    QVERIFY(!parts[3].headers.contains("x"));
}

void TestModelListing::transcribeWithoutKey() {
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"text":"x"})"); });
    // An empty key, like an absent one, sends no authorization header.
    awaitTask(transcribeAudio(configFor(server.baseUrl(), ProviderType::openaiCompat, QString()), QByteArray("a"),
                              u"voice.m4a"_s, u"audio/mp4"_s, u"m"_s));
    QVERIFY(!server.requests().first().headers.contains("authorization"));
}

void TestModelListing::transcribeAnswers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QByteArray longJson = R"({"segments":")" + QByteArray(300, 's') + R"("})";
    // A JSON text is trimmed, including the trailing ideographic space.
    QTest::newRow("json text trimmed") << QByteArray(R"({"text":"\n 打车 36 \u3000"})") << u"打车 36"_s << QString();
    // A body that is not JSON is taken as plain text and trimmed.
    QTest::newRow("plain text") << QByteArray("  今天买菜花了 20\n") << u"今天买菜花了 20"_s << QString();
    // An empty text is a valid answer, not a failure.
    QTest::newRow("empty text") << QByteArray(R"({"text":""})") << QString() << QString();
    // JSON without a string text, an array included, fails with kMsgTranscriptionNoText followed
    // by the body.
    QTest::newRow("no text") << QByteArray(R"({"result":"x"})") << QString()
                             << kMsgTranscriptionNoText + uR"({"result":"x"})"_s;
    QTest::newRow("text not a text") << QByteArray(R"({"text":5})") << QString()
                                     << kMsgTranscriptionNoText + uR"({"text":5})"_s;
    QTest::newRow("json array") << QByteArray(R"(["x"])") << QString() << kMsgTranscriptionNoText + uR"(["x"])"_s;
    // Unlike the 300-character quote of non-JSON bodies, this quote is cut to 200 characters with
    // no ellipsis: the 315-byte body here keeps its first 200.
    QTest::newRow("long answer cut to 200")
        << longJson << QString() << kMsgTranscriptionNoText + QString::fromLatin1(longJson.left(200));
}

void TestModelListing::transcribeAnswers() {
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(QString, error);
    TestHttpServer server([body](const HttpRequest&) { return HttpResponse::json(body); });
    auto call = [&] {
        return transcribeAudio(configFor(server.baseUrl()), QByteArray("a"), u"voice.m4a"_s, u"audio/mp4"_s, u"m"_s);
    };
    if (error.isEmpty()) {
        QCOMPARE(awaitTask(call()), text);
    } else {
        const Failure f = failureOf(call());
        QCOMPARE(f.kind, u"ProviderException"_s);
        QCOMPARE(f.message, error);
        QCOMPARE(f.status, std::nullopt);
    }
}

void TestModelListing::transcribeStatusError() {
    TestHttpServer server(
        [](const HttpRequest&) { return HttpResponse::json(R"({"error":{"message":"model not found"}})", 404); });
    const Failure f = failureOf(
        transcribeAudio(configFor(server.baseUrl()), QByteArray("a"), u"voice.m4a"_s, u"audio/mp4"_s, u"m"_s));
    // A 404 keeps its status and the server message.
    QCOMPARE(f.message, u"model not found"_s);
    QCOMPARE(f.status, std::optional<int>(404));
}

void TestModelListing::transcribeAnthropicFailsBeforeRequest() {
    TestHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"text":"x"})"); });
    const Failure f = failureOf(transcribeAudio(configFor(server.baseUrl(), ProviderType::anthropic), QByteArray("a"),
                                                u"voice.m4a"_s, u"audio/mp4"_s, u"m"_s));
    QCOMPARE(f.kind, u"ProviderException"_s);
    // Anthropic configs have no transcription call, so the task fails at once with
    // kMsgAnthropicNoTranscription.
    QCOMPARE(f.message, kMsgAnthropicNoTranscription);
    QCOMPARE(f.status, std::nullopt);
    // The short wait gives any stray request time to reach the server before checking that none
    // did.
    QTest::qWait(50);
    QVERIFY(server.requests().isEmpty());
}

void TestModelListing::transcribeTimeLimit() {
    TestHttpServer server([](const HttpRequest&) {
        HttpResponse r;
        r.hang = true;
        return r;
    });
    const Failure f = failureOf(
        transcribeAudio(configFor(server.baseUrl()), QByteArray("a"), u"voice.m4a"_s, u"audio/mp4"_s, u"m"_s, 1000ms));
    QCOMPARE(f.message, u"timeout after 1s"_s);
    QCOMPARE(f.status, std::nullopt);
    // The default transcription limit reads as 60 s.
    QCOMPARE(timeoutMessage(kTranscriptionLimit.count()), u"timeout after 60s"_s);
}

void TestModelListing::transcribeLimitsAreSeparate() {
    // Headers after 700 ms, then the body over about 700 ms: each phase within a 1 s limit, the whole not.
    const QByteArray body = R"({"text":"慢慢来"})";
    // Both phases of this server stay under 1000 ms, so the call is expected to succeed and return
    // the decoded text.
    test::TrickleServer slow(700, body, 100, 3);
    QCOMPARE(awaitTask(transcribeAudio(configFor(slow.baseUrl()), QByteArray("a"), u"voice.m4a"_s, u"audio/mp4"_s,
                                       u"m"_s, 1000ms)),
             u"慢慢来"_s);
    // A body that takes longer than the limit on its own does not make it.
    test::TrickleServer slower(0, QByteArray(R"({"text":")") + QByteArray(30, 'x') + "\"}", 100, 2);
    const Failure f = failureOf(
        transcribeAudio(configFor(slower.baseUrl()), QByteArray("a"), u"voice.m4a"_s, u"audio/mp4"_s, u"m"_s, 1000ms));
    QCOMPARE(f.message, u"timeout after 1s"_s);
}

} // namespace tavrin

QTEST_GUILESS_MAIN(tavrin::TestModelListing)
#include "tst_model_listing.moc"
