#include "ui_fixture.h"

#include "persona/persona_pack.h"
#include "tavrin/pages/settings_page.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/switch_button.h"
#include "test_support/http_server.h"

#include <QLineEdit>
#include <QListWidget>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

// An OpenAI-compatible endpoint on 127.0.0.1 whose answers the test sets per kind of call: the model list, the
// plain chat call, the picture call and the JSON-mode call. Any answer can be replaced by a status and body.
struct ModelServer {
    // Body of the /models reply, with ids in the order the endpoint sends them.
    // pickingAModelFillsTheField swaps in four ids to exercise the picker's sorting and filtering.
    QByteArray models = R"({"data":[{"id":"gpt-4o-mini"},{"id":"deepseek-chat"},{"id":"qwen3-vl"}]})";
    QString chatReply = u"OK"_s;
    // probeReportsWhatWorks replaces this value: its rows show that a reply containing 红色 counts
    // as a passed picture check and 蓝 as a failed one.
    QString visionReply = u"红色"_s;
    // A parseable object passes the probe's JSON check. The row that sets 不知道, which is not JSON,
    // expects ✗ and a note that parsing falls back to rules.
    QString jsonReply = u"{\"amount\": 28}"_s;
    // When set, this response answers every request regardless of path or body. That fails even
    // the first call, so probeFailures expects exactly one request.
    std::optional<HttpResponse> failure;
    // Applied only to the listing reply, so a test has time to observe the page while it is still
    // listing.
    int listDelayMs = 0;
    // The handler captures this and reads the fields at request time. A test may therefore change
    // them after construction, as long as it does so before the page calls.
    TestHttpServer http{[this](const HttpRequest& request) { return answer(request); }};

    // Tests type this into the Base URL field. answer() recognises the listing call by a request
    // path ending in /models.
    QString baseUrl() const { return http.baseUrl() + u"/v1"_s; }

    // Wraps the content in a minimal chat-completion body: one choice with the assistant role, a
    // fixed id and model, and finish_reason stop.
    static HttpResponse reply(const QString& content) {
        const Json body{
            {"id", "c1"},
            {"model", "test-model"},
            {"choices", Json::array({Json{{"index", 0},
                                          {"message", Json{{"role", "assistant"}, {"content", toStd(content)}}},
                                          {"finish_reason", "stop"}}})}};
        return HttpResponse::json(dumpJsonUtf8(body));
    }

    // Dispatch order matters. failure wins over everything, then the listing path, then the body.
    // A request carrying both image_url and response_format gets visionReply, because the picture
    // check comes first.
    HttpResponse answer(const HttpRequest& request) {
        if (failure) {
            return *failure;
        }
        if (request.path.endsWith(u"/models"_s)) {
            HttpResponse r = HttpResponse::json(models);
            r.delayMs = listDelayMs;
            return r;
        }
        if (request.body.contains("image_url")) {
            return reply(visionReply);
        }
        if (request.body.contains("response_format")) {
            return reply(jsonReply);
        }
        return reply(chatReply);
    }
};

// Sends every request of this program through a proxy that records them, so that a test can prove that no request
// left for a public address.
struct RecordingProxy {
    // Every request that reaches the recorder gets a 502, so a call that slipped past a local-only
    // check would also fail. The tests only inspect requests().
    TestHttpServer http{[](const HttpRequest&) { return HttpResponse::json("{}", 502); }};
    RecordingProxy() {
        // Sets the proxy for the whole application, so requests from every part of the page go
        // through the recorder while the fixture lives.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, http.port()));
    }
    ~RecordingProxy() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
};

SettingsPage* openSettings(UiFixture& f) {
    // The static_cast relies on Route::settings producing a SettingsPage.
    auto* page = static_cast<SettingsPage*>(f.open(Route::settings));
    settle(); // rows of a refresh that followed the first one are retired
    return page;
}

QLineEdit* field(const QString& name) {
    return findWidget<QLineEdit>(name);
}

// QVERIFY inside a void helper returns only from the helper. A missing field marks the test
// failed, but the caller keeps running after the call.
void setField(const QString& name, const QString& text) {
    QLineEdit* edit = field(name);
    QVERIFY(edit);
    edit->setText(text);
}

// Scrolls the page's column so the widget is in view (tests click it like a user would).
void reveal(QWidget* widget) {
    // Walks up from the widget to the first enclosing scroll area, skipping the horizontal theme
    // strip so the page's vertical column is the one scrolled. The 60 px vertical margin leaves
    // space around the target. settle(2) lets the scroll finish before the caller clicks. A widget
    // outside any scroll area is left where it is.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->objectName() != u"themeStrip"_s) {
            area->ensureWidgetVisible(widget, 0, 60);
            settle(2);
            return;
        }
    }
}

// Pastes the text into the import dialog and presses "导入".
void importPack(const QString& json) {
    // The dialog exists only after this click, so QTRY_VERIFY waits for its text box before
    // filling it. answerDialog then confirms with the button named dialogOk, and a false result
    // fails the test.
    click(findWidget<QPushButton>(u"importPersonaButton"_s));
    QTRY_VERIFY(findWidget<QPlainTextEdit>(u"personaJsonInput"_s));
    findWidget<QPlainTextEdit>(u"personaJsonInput"_s)->setPlainText(json);
    QVERIFY(answerDialog(u"dialogOk"_s));
}

// Builds persona pack JSON containing every required template except those named in lacking. For
// example, lacking {missingFields, dismissed} yields six templates, and the expected error lists
// dismissed before missingFields.
QString packJson(const QString& id, const QStringList& lacking = {}) {
    Json templates = Json::object();
    for (const char* name : {"greeting", "draftsProposed", "recorded", "dismissed", "queryAnswered", "notUnderstood",
                             "modelUnavailable", "missingFields"}) {
        if (!lacking.contains(QString::fromLatin1(name))) {
            templates[name] = "好 {n}";
        }
    }
    return dumpJson(Json{{"id", toStd(id)},
                         {"name", "小管家"},
                         {"tagline", "稳稳的"},
                         {"templates", templates},
                         {"emoji", "🦉"},
                         {"accent", "#7A5C2E"}});
}

} // namespace

class TestUiSettings : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so no later test inherits a proxy that a
    // failed test left behind.
    void cleanup() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

    // ---- The form ----

    void theFormStartsFromTheSettings() {
        UiFixture f;
        // Saved before the page opens, so the fields load from these stored values rather than the
        // defaults.
        f.save(defaultSettings().copyWith({.apiKey = u"sk-1"_s,
                                           .baseUrl = u"http://127.0.0.1:1/v1"_s,
                                           .model = u"m"_s,
                                           .providerType = u"anthropic"_s}));
        SettingsPage* page = openSettings(f);
        QCOMPARE(field(u"baseUrlField"_s)->text(), u"http://127.0.0.1:1/v1"_s);
        QCOMPARE(field(u"apiKeyField"_s)->text(), u"sk-1"_s);
        // The Base URL placeholder follows the saved provider type and shows that provider's
        // default endpoint.
        QCOMPARE(field(u"baseUrlField"_s)->placeholderText(), u"https://api.anthropic.com/v1"_s);
        // segment0 is the first provider segment. Clicking it sets the draft's providerType to
        // openai and changes both the Base URL and model placeholders.
        click(findWidget<QPushButton>(u"segment0"_s));
        QCOMPARE(field(u"baseUrlField"_s)->placeholderText(), u"https://api.deepseek.com/v1"_s);
        QCOMPARE(page->draft().providerType, u"openai"_s);
        QCOMPARE(field(u"modelField"_s)->placeholderText(), u"deepseek-chat"_s);
        QCOMPARE(findWidget<QToolButton>(u"modelListButton"_s)->toolTip(), u"从端点拉模型列表"_s);
    }

    void theEyeShowsAndHidesTheKey() {
        UiFixture f;
        openSettings(f);
        QLineEdit* key = field(u"apiKeyField"_s);
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        // Each click of the eye flips the echo mode between Password and Normal.
        click(findWidget<QToolButton>(u"apiKeyEye"_s));
        QCOMPARE(key->echoMode(), QLineEdit::Normal);
        click(findWidget<QToolButton>(u"apiKeyEye"_s));
        QCOMPARE(key->echoMode(), QLineEdit::Password);
    }

    void saveStoresTheTrimmedFormAndCloses() {
        UiFixture f;
        f.save(defaultSettings().copyWith({.baseUrl = u"http://127.0.0.1:1/v1"_s, .model = u"old"_s}));
        SettingsPage* page = openSettings(f);
        QPointer<SettingsPage> guard(page);
        // Ordinary spaces and a trailing U+3000 ideographic space must all be stripped, so
        // trimming covers Unicode whitespace.
        setField(u"baseUrlField"_s, u"  http://127.0.0.1:2/v1 \u3000"_s);
        // An empty model is stored as an empty string, and with no model hasModel() then reports
        // false.
        setField(u"modelField"_s, QString());
        setField(u"visionModelField"_s, u" qwen3-vl "_s);
        // Redaction is on in the default settings, so this one click turns it off.
        QWidget* redact = findWidget<Switch>(u"redactSwitch"_s);
        reveal(redact);
        click(redact);
        // Clicking the row, not its radio button, selects the persona, and the previously checked
        // minimalist radio is cleared.
        QWidget* coach = findWidget<QWidget>(u"personaRow_coach"_s);
        reveal(coach);
        click(coach);
        QVERIFY(findWidget<QRadioButton>(u"personaRadio_coach"_s)->isChecked());
        QVERIFY(!findWidget<QRadioButton>(u"personaRadio_minimalist"_s)->isChecked());
        QWidget* save = findWidget<QPushButton>(u"saveSettingsButton"_s);
        reveal(save);
        click(save);
        QTRY_COMPARE(f.snacks().lastText(), u"已保存"_s);
        // The page may be deleted when it closes, so the QPointer is checked before isClosed is
        // called on it.
        QTRY_VERIFY(!guard || guard->isClosed());
        const Settings& s = f.state->settings();
        QCOMPARE(s.baseUrl, u"http://127.0.0.1:2/v1"_s);
        QCOMPARE(s.model, QString());
        QCOMPARE(s.visionModel, u"qwen3-vl"_s);
        QCOMPARE(s.redact, false);
        QCOMPARE(s.personaId, u"coach"_s);
        QVERIFY(!f.state->hasModel());
        // And in the store, as the next start reads it.
        const Settings stored = awaitTask(f.store->load());
        QCOMPARE(stored.baseUrl, u"http://127.0.0.1:2/v1"_s);
        QCOMPARE(stored.model, QString());
    }

    void leavingWithoutSavingDropsTheForm() {
        UiFixture f;
        openSettings(f);
        setField(u"baseUrlField"_s, u"http://127.0.0.1:2/v1"_s);
        // Popping the route discards the draft. baseUrl stays unset because the default settings
        // have none.
        f.navigator().pop();
        settle();
        QCOMPARE(f.state->settings().baseUrl, std::nullopt);
    }

    void aSecretThatFailedToLoadSurvivesSaving() {
        UiFixture f;
        f.secrets.setEntry(u"llm_api_key"_s, u"sk-kept"_s);
        f.secrets.setEntry(u"backup_passphrase"_s, u"phrase-kept"_s);
        // Only the key read fails, and the failure is cleared right after loading. The state
        // therefore ends with no key while the secret store still holds one.
        f.secrets.failOn(MemorySecretStore::Operation::read, u"llm_api_key"_s);
        awaitTask(f.state->loadSettings());
        f.secrets.clearFailures();
        QCOMPARE(f.state->settings().apiKey, std::nullopt);
        SettingsPage* page = openSettings(f);
        // The page shows an empty key field, and neither save path below may write that empty
        // value over the stored key.
        QVERIFY(field(u"apiKeyField"_s)->text().isEmpty());
        // A theme tap saves, and so does "保存".
        QWidget* card = findWidget<QWidget>(u"themeCard_ink"_s);
        reveal(card);
        click(card);
        // A theme tap saves at once, which is the first chance for the empty field to overwrite
        // the stored key.
        QTRY_COMPARE(f.state->settings().themeId, u"ink"_s);
        QCOMPARE(f.secrets.entries().value(u"llm_api_key"_s), u"sk-kept"_s);
        QCOMPARE(f.secrets.entries().value(u"backup_passphrase"_s), u"phrase-kept"_s);
        QPointer<SettingsPage> guard(page);
        QWidget* save = findWidget<QPushButton>(u"saveSettingsButton"_s);
        reveal(save);
        click(save);
        QTRY_VERIFY(!guard || guard->isClosed());
        QCOMPARE(f.secrets.entries().value(u"llm_api_key"_s), u"sk-kept"_s);
        QCOMPARE(f.secrets.entries().value(u"backup_passphrase"_s), u"phrase-kept"_s);
    }

    // ---- Probe ----

    void probeWithoutEndpoint_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("localOnly");
        QTest::addColumn<QString>("line");
        QTest::newRow("no model") << u"http://127.0.0.1:1/v1"_s << QString() << false << u"先填 Base URL 和模型名"_s;
        QTest::newRow("no url") << QString() << u"m"_s << true << u"先填 Base URL 和模型名"_s;
        // Surrounding spaces are trimmed before the host is judged. A public host is refused while
        // localOnly is on, and the refusal happens before any request.
        QTest::newRow("public, local only") << u" https://api.example.com/v1 "_s << u"m"_s << true
                                            << u"开了\"仅本地模型\"，这个地址不在本机/内网，不会调用"_s;
    }
    void probeWithoutEndpoint() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, model);
        QFETCH(bool, localOnly);
        QFETCH(QString, line);
        UiFixture f;
        // Created before the page opens, so any request the page sends during the probe is
        // recorded.
        RecordingProxy proxy;
        f.save(defaultSettings().copyWith({.localOnly = localOnly}));
        SettingsPage* page = openSettings(f);
        setField(u"baseUrlField"_s, baseUrl);
        setField(u"modelField"_s, model);
        click(findWidget<QPushButton>(u"probeButton"_s));
        QTRY_COMPARE(page->probeLine(), line);
        QVERIFY(!page->probing());
        // Lets pending work run before asserting that the recorder saw nothing, so a late request
        // would still be caught.
        settle(10);
        QVERIFY(proxy.http.requests().isEmpty());
    }

    void probeReportsWhatWorks_data() {
        QTest::addColumn<QString>("vision");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        // The line reports the chat, JSON and picture results joined by " · ", then the latency
        // and " ms". start and end bracket the latency so it can be checked as a number.
        QTest::newRow("all") << u"是红色"_s << u"{\"amount\": 28}"_s << u"对话 ✓ · JSON ✓ · 看图 ✓ · "_s << u" ms"_s;
        QTest::newRow("chat only") << u"蓝"_s << u"不知道"_s << u"对话 ✓ · JSON ✗（解析会退回规则） · 看图 ✗ · "_s
                                   << u" ms"_s;
    }
    void probeReportsWhatWorks() {
        QFETCH(QString, vision);
        QFETCH(QString, json);
        QFETCH(QString, start);
        QFETCH(QString, end);
        UiFixture f;
        ModelServer server;
        server.visionReply = vision;
        server.jsonReply = json;
        SettingsPage* page = openSettings(f);
        setField(u"baseUrlField"_s, server.baseUrl());
        setField(u"modelField"_s, u"test-model"_s);
        QPushButton* button = findWidget<QPushButton>(u"probeButton"_s);
        click(button);
        // While the probe runs, the button shows 测试中… and is disabled, so a second probe cannot be
        // started.
        QTRY_VERIFY(page->probing());
        QCOMPARE(button->text(), u"测试中…"_s);
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!page->probing(), 10000);
        const QString line = page->probeLine();
        QVERIFY2(line.startsWith(start) && line.endsWith(end), qPrintable(line));
        // Cuts the latency out from between the known prefix and suffix. For example, if the line
        // is start + "42 ms", the cut skips start.size() characters and drops the 3 characters of
        // " ms", leaving "42".
        const QString latency = line.mid(start.size(), line.size() - start.size() - end.size());
        bool number = false;
        latency.toLongLong(&number);
        QVERIFY2(number, qPrintable(latency));
        QCOMPARE(button->text(), u"测试连接"_s);
        QVERIFY(button->isEnabled());
        // Three requests, matching the three checks reported in the line.
        QCOMPARE(server.http.requests().size(), 3);
    }

    void probeFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hint");
        // Only an error text that reads like an unknown model earns the hint to pick a name from
        // the list. An invalid key does not.
        QTest::newRow("unknown model") << 404 << QByteArray(R"({"error":{"message":"The model `x` does not exist"}})")
                                       << true;
        QTest::newRow("bad key") << 401 << QByteArray(R"({"error":{"message":"Invalid API key"}})") << false;
    }
    void probeFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hint);
        UiFixture f;
        ModelServer server;
        server.failure = HttpResponse::json(body, status);
        SettingsPage* page = openSettings(f);
        setField(u"baseUrlField"_s, server.baseUrl());
        setField(u"modelField"_s, u"x"_s);
        click(findWidget<QPushButton>(u"probeButton"_s));
        // The line begins with 连不上： and the exception name with the HTTP status in parentheses.
        // The provider's message follows.
        QTRY_VERIFY_WITH_TIMEOUT(page->probeLine().startsWith(u"连不上：ProviderException(%1): "_s.arg(status)), 10000);
        // Comparing endsWith against hint checks both directions: the hint is present for the 404
        // row and absent for the 401 row.
        QCOMPARE(page->probeLine().endsWith(u"\n→ 点模型名右侧的列表图标选一个端点认的名字"_s), hint);
        if (hint) {
            reveal(findWidget<QLabel>(u"probeLine"_s));
            f.screenshot(u"settings_probe_failure"_s);
        }
        QCOMPARE(server.http.requests().size(), 1);
        QVERIFY(findWidget<QPushButton>(u"probeButton"_s)->isEnabled());
    }

    void anUnreachableEndpointEndsTheTest() {
        UiFixture f;
        SettingsPage* page = openSettings(f);
        // Nothing is expected to listen on loopback port 1, so the probe has to end with a failure
        // line and leave the probing state.
        setField(u"baseUrlField"_s, u"http://127.0.0.1:1/v1"_s);
        setField(u"modelField"_s, u"x"_s);
        click(findWidget<QPushButton>(u"probeButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(page->probeLine().startsWith(u"连不上："_s), 10000);
        QVERIFY(!page->probing());
    }

    void wrongModelTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bad");
        QTest::newRow("does not exist") << u"ProviderException(404): The model `gpt-5` does not exist"_s << true;
        QTest::newRow("capitals") << u"MODEL NOT FOUND"_s << true;
        QTest::newRow("invalid") << u"invalid model id"_s << true;
        QTest::newRow("unsupported") << u"Model foo is not supported"_s << true;
        QTest::newRow("chinese") << u"模型不存在"_s << true;
        QTest::newRow("chinese unsupported") << u"该模型不支持"_s << true;
        // looksLikeBadModel ignores case and understands Chinese, but it needs both a model word
        // and a failure phrase. "model is busy" and a bare "not found" stay false.
        QTest::newRow("bad key") << u"ProviderException(401): Invalid API key"_s << false;
        QTest::newRow("model, nothing wrong") << u"model is busy"_s << false;
        QTest::newRow("no model word") << u"not found"_s << false;
    }
    void wrongModelTexts() {
        QFETCH(QString, text);
        QFETCH(bool, bad);
        QCOMPARE(looksLikeBadModel(text), bad);
    }

    // ---- Model listing ----

    void listingNeedsABaseUrl() {
        UiFixture f;
        ModelServer server;
        SettingsPage* page = openSettings(f);
        // Whitespace alone counts as no Base URL, so no request goes out and the page never enters
        // the listing state.
        setField(u"baseUrlField"_s, u"   "_s);
        click(findWidget<QToolButton>(u"visionListButton"_s));
        QTRY_COMPARE(f.snacks().lastText(), u"先填 Base URL"_s);
        QVERIFY(!page->listing());
        QVERIFY(server.http.requests().isEmpty());
    }

    void listingObeysLocalOnly() {
        UiFixture f;
        RecordingProxy proxy;
        // A key is set so that, had the listing gone out, its Authorization header would have been
        // among the recorded requests.
        f.save(defaultSettings().copyWith({.apiKey = u"sk-secret"_s, .localOnly = true}));
        SettingsPage* page = openSettings(f);
        setField(u"baseUrlField"_s, u"http://models.example.com/v1"_s);
        click(findWidget<QToolButton>(u"modelListButton"_s));
        // The refusal goes to the probe line with the same text the probe uses, not to a snack.
        QTRY_COMPARE(page->probeLine(), u"开了\"仅本地模型\"，这个地址不在本机/内网，不会调用"_s);
        settle(20);
        QVERIFY(!page->listing());
        QVERIFY(proxy.http.requests().isEmpty());
        // No picker or other modal window was opened.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void pickingAModelFillsTheField() {
        UiFixture f;
        ModelServer server;
        server.models = R"({"data":[{"id":"gpt-4o-mini"},{"id":"GPT-4.1"},{"id":"deepseek-chat"},{"id":"qwen3-vl"}]})";
        // The delay keeps the page in its listing state long enough to check the disabled buttons
        // and the progress indicator.
        server.listDelayMs = 150;
        SettingsPage* page = openSettings(f);
        // The spaces around the URL, key and model are trimmed before use. The request then
        // carries "Bearer sk-1", and deepseek-chat is recognised as the current model.
        setField(u"baseUrlField"_s, u" "_s + server.baseUrl() + u" "_s);
        setField(u"apiKeyField"_s, u" sk-1 "_s);
        setField(u"modelField"_s, u" deepseek-chat "_s);
        click(findWidget<QToolButton>(u"modelListButton"_s));
        QTRY_VERIFY(page->listing());
        for (const QString& name : {u"modelListButton"_s, u"visionListButton"_s, u"transcribeListButton"_s}) {
            QVERIFY(!findWidget<QToolButton>(name)->isEnabled());
        }
        QVERIFY(findWidget<QWidget>(u"listingProgress"_s));
        QTRY_VERIFY_WITH_TIMEOUT(findWidget<ModelPicker>(u"modelPicker"_s), 5000);
        QVERIFY(!page->listing());
        QVERIFY(findWidget<QToolButton>(u"visionListButton"_s)->isEnabled());
        QCOMPARE(server.http.requests().first().header("authorization"), QByteArray("Bearer sk-1"));

        auto* picker = findWidget<ModelPicker>(u"modelPicker"_s);
        // Names are sorted by code point, so upper-case GPT-4.1 precedes deepseek-chat whatever
        // order the endpoint sent.
        QCOMPARE(picker->shown(), QStringList({u"GPT-4.1"_s, u"deepseek-chat"_s, u"gpt-4o-mini"_s, u"qwen3-vl"_s}));
        QCOMPARE(findWidget<QLineEdit>(u"modelFilter"_s)->placeholderText(), u"过滤 4 个模型"_s);
        // The current name stands out.
        auto* list = findWidget<QListWidget>(u"modelList"_s);
        // Row 1 is deepseek-chat, the form's current model, and it carries a mark icon. Row 0 has
        // none.
        QVERIFY(!list->item(1)->icon().isNull());
        QVERIFY(list->item(0)->icon().isNull());
        f.screenshot(u"model_picker_glass"_s);

        // Filtering is a case-insensitive substring match that keeps the sorted order: GPT matches
        // both GPT-4.1 and gpt-4o-mini.
        findWidget<QLineEdit>(u"modelFilter"_s)->setText(u"GPT"_s);
        QCOMPARE(picker->shown(), QStringList({u"GPT-4.1"_s, u"gpt-4o-mini"_s}));
        findWidget<QLineEdit>(u"modelFilter"_s)->setText(u"claude"_s);
        QVERIFY(picker->shown().isEmpty());
        // When nothing matches, a label says so instead of leaving the list blank.
        QVERIFY(findWidget<QLabel>(u"modelNoMatch"_s));
        QCOMPARE(findWidget<QLabel>(u"modelNoMatch"_s)->text(), u"没有匹配的"_s);
        findWidget<QLineEdit>(u"modelFilter"_s)->setText(u"4o"_s);
        QCOMPARE(picker->shown(), QStringList({u"gpt-4o-mini"_s}));
        QListWidgetItem* item = list->item(0);
        // Clicking the row's centre picks it. The name goes into the model field and the picker
        // closes.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
        QTRY_COMPARE(field(u"modelField"_s)->text(), u"gpt-4o-mini"_s);
        settle();
        QVERIFY(!findWidget<ModelPicker>(u"modelPicker"_s));
        // Only put into the form.
        QCOMPARE(f.state->settings().model, std::nullopt);
    }

    void listingFailures_data() {
        QTest::addColumn<QByteArray>("models");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("snack");
        // A bare JSON array counts as an empty list. An object without a list gets a different
        // message, and an HTTP error shows the provider's message.
        QTest::newRow("empty") << QByteArray("[]") << 200 << u"端点返回了空列表，手填模型名"_s;
        QTest::newRow("no list") << QByteArray(R"({"object":"x"})") << 200
                                 << u"拿不到模型列表：这个端点不提供模型列表。手填模型名也行"_s;
        QTest::newRow("http error") << QByteArray(R"({"error":{"message":"boom"}})") << 500
                                    << u"拿不到模型列表：boom。手填模型名也行"_s;
    }
    void listingFailures() {
        QFETCH(QByteArray, models);
        QFETCH(int, status);
        QFETCH(QString, snack);
        UiFixture f;
        ModelServer server;
        // A 200 row replaces only the listing body. An error row makes every request fail with
        // that status and body.
        if (status == 200) {
            server.models = models;
        } else {
            server.failure = HttpResponse::json(models, status);
        }
        SettingsPage* page = openSettings(f);
        setField(u"baseUrlField"_s, server.baseUrl());
        // The transcription list button shares the listing path with the model and vision buttons.
        click(findWidget<QToolButton>(u"transcribeListButton"_s));
        QTRY_COMPARE_WITH_TIMEOUT(f.snacks().lastText(), snack, 5000);
        QVERIFY(!page->listing());
        // After a failure, the other list buttons are enabled again.
        QVERIFY(findWidget<QToolButton>(u"modelListButton"_s)->isEnabled());
        QVERIFY(!findWidget<ModelPicker>(u"modelPicker"_s));
    }

    void aBaseUrlThatDoesNotParseEndsTheListing() {
        UiFixture f;
        SettingsPage* page = openSettings(f);
        // Text that does not parse as a URL ends the listing with an error snack, rather than
        // leaving the page in the listing state.
        setField(u"baseUrlField"_s, u"::not a url::"_s);
        click(findWidget<QToolButton>(u"modelListButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(f.snacks().lastText().startsWith(u"拿不到模型列表："_s), 5000);
        QVERIFY(!page->listing());
    }

    // ---- Personas ----

    void theBuiltInPersonasAreListed() {
        UiFixture f;
        openSettings(f);
        for (const PersonaPack& pack : builtinPersonas()) {
            // Each built-in pack has a row named personaRow_ plus its id, titled with the pack's
            // name.
            auto* row = findWidget<ListRow>(u"personaRow_"_s + pack.id());
            QVERIFY(row);
            QCOMPARE(row->title(), pack.name());
        }
        QCOMPARE(findWidget<ListRow>(u"personaRow_minimalist"_s)->subtitle(), u"短句，低干扰 · \"已记 1 笔。\""_s);
        // minimalist is the persona chosen in default settings.
        QVERIFY(findWidget<QRadioButton>(u"personaRadio_minimalist"_s)->isChecked());
        QCOMPARE(findWidget<QPushButton>(u"importPersonaButton"_s)->text(), u"导入自定义人格包（JSON）"_s);
    }

    void badPacksAreRefused_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("snack");
        // An id that repeats a built-in one and an empty id get the same message.
        QTest::newRow("built-in id") << packJson(u"minimalist"_s) << u"人格包不合法：id 不能为空或与内置重名"_s;
        QTest::newRow("empty id") << packJson(QString()) << u"人格包不合法：id 不能为空或与内置重名"_s;
        QTest::newRow("lacking") << packJson(u"my"_s, {u"missingFields"_s, u"dismissed"_s})
                                 << u"人格包不合法：templates 缺 dismissed、missingFields"_s;
        QTest::newRow("array") << u"[1, 2]"_s << u"人格包不合法：人格包要是一个 JSON 对象"_s;
        // A pack without a name fails with a type error; only the beginning of that message is
        // compared.
        QTest::newRow("no name") << u"{\"id\": \"my\"}"_s << u"人格包不合法：TypeError: "_s;
    }
    void badPacksAreRefused() {
        QFETCH(QString, json);
        QFETCH(QString, snack);
        UiFixture f;
        openSettings(f);
        // Settings are compared whole, so a refused import must leave every field of the state
        // unchanged.
        const Settings before = f.state->settings();
        importPack(json);
        QTRY_VERIFY2(f.snacks().lastText().startsWith(snack), qPrintable(f.snacks().lastText()));
        QCOMPARE(f.state->settings(), before);
    }

    void notJsonIsRefused() {
        UiFixture f;
        openSettings(f);
        importPack(u"{oops"_s);
        QTRY_VERIFY(f.snacks().lastText().startsWith(u"人格包不合法："_s));
        // The snack carries the parser's message after the prefix, not the prefix alone.
        QVERIFY(f.snacks().lastText().size() > u"人格包不合法："_s.size());
        QCOMPARE(f.state->settings().customPersona, std::nullopt);
    }

    void anImportIsSavedAndChosen() {
        UiFixture f;
        SettingsPage* page = openSettings(f);
        setField(u"baseUrlField"_s, u"http://127.0.0.1:5/v1"_s); // unsaved; stays in the form
        // The import saves the settings and switches persona at once. The unsaved Base URL typed
        // before it stays only in the form, while the draft picks up the new personaId.
        importPack(packJson(u"owl"_s));
        QTRY_VERIFY(findWidget<QRadioButton>(u"personaRadio_owl"_s));
        QTRY_VERIFY(findWidget<QRadioButton>(u"personaRadio_owl"_s)->isChecked());
        QVERIFY(!findWidget<QRadioButton>(u"personaRadio_minimalist"_s)->isChecked());
        // Once a custom pack exists, the button offers to replace it.
        QCOMPARE(findWidget<QPushButton>(u"importPersonaButton"_s)->text(), u"替换自定义人格包"_s);
        QCOMPARE(f.state->settings().personaId, u"owl"_s);
        QCOMPARE(f.state->persona().id(), u"owl"_s);
        QCOMPARE(f.state->settings().baseUrl, std::nullopt);
        QCOMPARE(field(u"baseUrlField"_s)->text(), u"http://127.0.0.1:5/v1"_s);
        QCOMPARE(page->draft().personaId, u"owl"_s);

        // A second import replaces the stored pack.
        importPack(packJson(u"fox"_s));
        QTRY_VERIFY(findWidget<QRadioButton>(u"personaRadio_fox"_s));
        QTRY_VERIFY(!findWidget<QRadioButton>(u"personaRadio_owl"_s));
        QCOMPARE(f.state->settings().personaId, u"fox"_s);
        QCOMPARE(QString::fromStdString((*f.state->settings().customPersona)["id"].get<std::string>()), u"fox"_s);
    }

    // ---- Themes ----

    void aThemeTapSavesAtOnce() {
        UiFixture f;
        SettingsPage* page = openSettings(f);
        QPointer<SettingsPage> guard(page);
        auto* glass = findWidget<ThemeCard>(u"themeCard_glass"_s);
        // glass is the theme chosen in default settings.
        QVERIFY(glass && glass->selected());
        // One card per app theme.
        QCOMPARE(page->findChildren<ThemeCard*>().size(), appThemes().size());
        QWidget* sakura = findWidget<QWidget>(u"themeCard_sakura"_s);
        reveal(sakura);
        click(sakura);
        QTRY_COMPARE(f.state->settings().themeId, u"sakura"_s);
        // The tap changes the application's theme scope as well as the saved settings and the
        // store.
        QTRY_COMPARE(ThemeScope::application()->theme().id, u"sakura"_s);
        QTRY_VERIFY(findWidget<ThemeCard>(u"themeCard_sakura"_s) &&
                    findWidget<ThemeCard>(u"themeCard_sakura"_s)->selected());
        QVERIFY(!findWidget<ThemeCard>(u"themeCard_glass"_s)->selected());
        QCOMPARE(awaitTask(f.store->load()).themeId, u"sakura"_s);
        // Leaving without "保存" keeps it.
        f.navigator().pop();
        settle();
        QCOMPARE(f.state->settings().themeId, u"sakura"_s);
    }

    // ---- Screenshots ----

    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("glass") << u"glass"_s;
        QTest::newRow("cartoon") << u"cartoon"_s;
    }
    void screenshots() {
        QFETCH(QString, theme);
        UiFixture f;
        // Saved before opening, so the page is drawn in this theme from the start.
        f.save(defaultSettings().copyWith(
            {.baseUrl = u"https://api.deepseek.com/v1"_s, .model = u"deepseek-chat"_s, .themeId = theme}));
        SettingsPage* page = openSettings(f);
        settle(10);
        f.screenshot(u"settings_page_top_"_s + theme);
        QWidget* strip = findWidget<QWidget>(u"themeStrip"_s);
        reveal(strip);
        f.screenshot(u"settings_page_themes_"_s + theme);
        QWidget* save = findWidget<QPushButton>(u"saveSettingsButton"_s);
        reveal(save);
        f.screenshot(u"settings_page_bottom_"_s + theme);
        QVERIFY(page);

        // Created after the page screenshots. The picker screenshot shows the server's default
        // three models.
        ModelServer server;
        setField(u"baseUrlField"_s, server.baseUrl());
        click(findWidget<QToolButton>(u"modelListButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(findWidget<ModelPicker>(u"modelPicker"_s), 5000);
        settle(5);
        f.screenshot(u"model_picker_"_s + theme);
    }
};

} // namespace tavrin

QTEST_MAIN(tavrin::TestUiSettings)
#include "tst_ui_settings.moc"
