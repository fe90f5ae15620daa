/*
 * Drives the chat page of the app through a UI fixture and checks what appears on screen, what is
 * persisted in the preferences file and what reaches the ledger database. Each test builds its own
 * UiFixture. Model-backed tests start a ModelEndpoint and save settings pointing at it before the
 * chat page is opened. The static helpers open the chat tab and wait for its stored history,
 * submit text through the input field, wait for the busy state to end, and fetch the live widget
 * of a message row. Voice tests instead push a separate ChatPage whose VoiceInput uses a
 * FakeRecorder the test controls. Data-driven tests take their rows from the matching `_data`
 * slot.
 */
#include "fake_recorder.h"
#include "model_endpoint.h"
#include "ui_fixture.h"

#include "tavrin/chat/chat_history.h"
#include "tavrin/chat/chat_texts.h"
#include "tavrin/pages/chat_page.h"
#include "tavrin/pages/chat_reply.h"
#include "tavrin/pages/chat_views.h"
#include "tavrin/voice/speech_recognizer.h"
#include "tavrin/widgets/draft_group_card.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/lazy_list_view.h"
#include "tavrin/widgets/spaced_text.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

// The texts of the labels of that object name under the widget, in layout order.
QStringList labelTexts(const QWidget* widget, const QString& name) {
    QStringList texts;
    // A null widget gives an empty list rather than a crash, so callers can pass `rowWidget(...)`
    // straight into a retrying compare and let it poll until the row exists.
    if (!widget) {
        return texts;
    }
    // findChildren searches recursively, so labels nested inside cards are found as well.
    for (const QLabel* label : widget->findChildren<QLabel*>(name)) {
        texts.append(label->text());
    }
    // findChildren never returns the object it is called on, so a widget that is itself a matching
    // QLabel is checked separately and appended last.
    if (const auto* self = qobject_cast<const QLabel*>(widget); self && self->objectName() == name) {
        texts.append(self->text());
    }
    return texts;
}

// Default settings plus an API key, the endpoint's local base URL and the model name "m", so
// sentences go to the test endpoint instead of staying on the no-model path.
Settings modelSettings(const ModelEndpoint& endpoint) {
    return defaultSettings().copyWith({.apiKey = u"sk-test"_s, .baseUrl = endpoint.baseUrl(), .model = u"m"_s});
}

// Encodes a filled, half-transparent image of the given size as in-memory PNG bytes. For example,
// 2000×300 is the picture that pickedPictureBecomesDraftCard expects to arrive scaled to 1600×240.
[[maybe_unused]] QByteArray pngOfWidth(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 120, 40, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a query row whose key and label are both the given label. valueMinor is in minor units:
// 12850 is shown as ¥128.50, and 5000 is shown as ¥50.00.
[[maybe_unused]] QueryRow row(const QString& label, qint64 valueMinor, qint64 count) {
    QueryRow r;
    r.key = label;
    r.label = label;
    r.currency = u"CNY"_s;
    r.valueMinor = valueMinor;
    r.count = count;
    return r;
}

} // namespace

// Qt Test runs every private slot as a test function, with init() called before each one and every
// `_data` slot feeding the slot of the same name.
class TestUiChat : public QObject {
    Q_OBJECT

    // The conversation tab of the fixture's shell, its stored history read.
    static ChatPage* chatTab(UiFixture& f) {
        // The tab is selected first so its page exists and is shown before it is fetched.
        f.shell().selectTab(int(Tab::chat));
        auto* page = qobject_cast<ChatPage*>(f.shell().tabPage(int(Tab::chat)));
        if (page) {
            // QTRY_VERIFY returns from the enclosing function on failure, and it can only do so
            // from a void function; wrapping it in a lambda lets this pointer-returning helper use
            // it, and the page is still returned after a timeout.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(page->historyLoaded(), 2000); }();
            settle();
        }
        return page;
    }

    static void type(ChatPage* page, const QString& text) {
        // Clearing before inserting replaces whatever is already in the field instead of appending
        // to it.
        page->input()->clear();
        page->input()->insert(text);
        // Return submits the field exactly as a user would, so the page's own blank and busy
        // checks apply.
        QTest::keyClick(page->input(), Qt::Key_Return);
    }

    // Sends a sentence and waits for its answer.
    static void say(ChatPage* page, const QString& text) {
        // The count before sending is the baseline. A successful send adds at least the user
        // bubble and one answer, hence the `before + 1` in the wait below.
        const qsizetype before = page->messages().size();
        type(page, text);
        // Waiting on both conditions matters: the count can pass before busy ends, and busy can
        // end with fewer rows, as it does with a single built-in answer.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && page->messages().size() > before + 1, 5000);
        settle();
    }

    // The live widget of the message (scrolled into view at the end).
    static QWidget* rowOf(ChatPage* page, int row) {
        QWidget* widget = nullptr;
        // The assignment inside the condition keeps the last polled widget, so a timeout yields
        // nullptr instead of a stale pointer.
        [&] { QTRY_VERIFY_WITH_TIMEOUT((widget = page->messageList()->rowWidget(row)) != nullptr, 2000); }();
        return widget;
    }

    static QString storedHistory(UiFixture& f) {
        // Reads the INI file directly instead of the page's in-memory list, so tests see exactly
        // what was persisted.
        const QSettings prefs(f.preferencesPath(), QSettings::IniFormat);
        return prefs.value(PrefKey::chatHistory).toString();
    }

    // A conversation page of its own over a voice input with the desktop's recogniser (which never works) and a
    // recorder the test controls, pushed over the shell.
    static std::pair<ChatPage*, FakeRecorder*> voicePage(UiFixture& f) {
        // The raw pointer is taken before the move, because the unique_ptr is empty once ownership
        // passes into VoiceInput.
        auto recorder = std::make_unique<FakeRecorder>();
        FakeRecorder* raw = recorder.get();
        auto voice = std::make_unique<VoiceInput>(std::make_shared<DesktopSpeechRecognizer>(), std::move(recorder));
        auto* page = f.push(new ChatPage(*f.state, std::move(voice)));
        [&] { QTRY_VERIFY(page->historyLoaded()); }();
        settle();
        return {page, raw};
    }

private slots:
    // Runs before every test and clears whatever QSettings holds under the organisation name
    // "unused".
    void init() { QSettings(u"unused"_s).clear(); }

    // ---- Sending ----

    // 「午饭花了 28」: the bubble, a card with one pending draft and the meta line, then the persona's reply.
    void lunchShowsBubbleCardAndReply() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        QVERIFY(page);
        // The empty-state widget must be present before the first message is sent.
        QVERIFY(findWidget<QWidget>(u"chatEmpty"_s));
        say(page, u"午饭花了 28"_s);

        QCOMPARE(page->messages().size(), 3);
        QCOMPARE(page->messages().at(0), ChatMessage::user(u"午饭花了 28"_s));
        QCOMPARE(page->messages().at(1).kind(), ChatMessageKind::draft);
        QCOMPARE(page->messages().at(1).meta(), ChatText::metaNoModel);
        // The reply must equal the persona's draftsProposed template rendered for one draft.
        QCOMPARE(page->messages().at(2).body(), f.state->replier().template_(PersonaEvent::draftsProposed, 1));
        QCOMPARE(page->input()->text(), QString());

        auto* bubble = qobject_cast<ChatBubble*>(rowOf(page, 0));
        QVERIFY(bubble);
        QCOMPARE(bubble->text(), u"午饭花了 28"_s);
        QCOMPARE(labelTexts(rowOf(page, 1), u"msgMeta"_s), QStringList{ChatText::metaNoModel});
        // The draft message carries the group id that links it to the ledger's drafts, so the
        // ledger is queried for that group alone.
        const QList<Draft> drafts = f.ledger->listDrafts(std::nullopt, page->messages().at(1).groupId());
        QCOMPARE(drafts.size(), 1);
        QVERIFY(drafts.first().status == DraftStatus::pending);
        QCOMPARE(labelTexts(rowOf(page, 2), u"msgText"_s), QStringList{page->messages().at(2).body()});
        // The history persisted after sending must contain a message of the draft kind.
        QVERIFY(storedHistory(f).contains(u"\"draft\""_s));

        // 确认 records it: a check mark, 已记账 1 笔, and the persona's recorded reply.
        auto* card = rowOf(page, 1)->findChild<DraftGroupCard*>();
        // The card is searched for inside the row widget, because it is a child of that widget.
        QVERIFY(card);
        QCOMPARE(card->rows().size(), 1);
        QCOMPARE(card->confirmButton()->text(), u"确认"_s);
        // Confirming adds a fourth message, the recorded reply, and turns the draft into a
        // confirmed transaction.
        click(card->confirmButton());
        QTRY_COMPARE(page->messages().size(), 4);
        QCOMPARE(page->messages().at(3).body(), f.state->replier().template_(PersonaEvent::recorded, 1));
        QCOMPARE(f.count(u"SELECT COUNT(*) AS n FROM transactions WHERE status = 'confirmed'"_s), 1);
        // The card is looked up again on every try, so the check still holds if the row's widget
        // is replaced after confirming.
        QTRY_VERIFY((card = rowOf(page, 1)->findChild<DraftGroupCard*>()) &&
                    card->rows().first()->mark() == DraftMark::check);
        QTRY_VERIFY(card->committedLabel()->isVisible());
        QCOMPARE(card->committedLabel()->text(), u"已记账 1 笔"_s);
        // Confirming leaves the card's meta line as it was.
        QCOMPARE(labelTexts(rowOf(page, 1), u"msgMeta"_s), QStringList{ChatText::metaNoModel});
    }

    // Dismissed drafts stay on the card with crosses; a group the ledger no longer holds becomes one line.
    void dismissedGroupStaysGoneGroupIsOneLine() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        say(page, u"午饭花了 28"_s);
        auto* card = rowOf(page, 1)->findChild<DraftGroupCard*>();
        // After dismissing, the row keeps the card but marks the draft with a cross. Neither the
        // confirm button nor the committed label stays visible.
        click(card->dismissButton());
        QTRY_VERIFY(card->rows().first()->mark() == DraftMark::cross);
        QVERIFY(!card->confirmButton()->isVisible());
        QVERIFY(!card->committedLabel()->isVisible());

        // Deleting the drafts behind the page's back, then calling touch(), makes the page redraw.
        // The group is expected to collapse into one line made of the gone prefix followed by the
        // original meta.
        f.db->execute(u"DELETE FROM drafts"_s);
        f.state->touch();
        QTRY_COMPARE(labelTexts(page->messageList()->rowWidget(1), u"msgGroupGone"_s),
                     QStringList{ChatText::groupGonePrefix + ChatText::metaNoModel});
    }

    // 「这个月餐饮花了多少」: the result card with its range, rows and evidence line.
    void questionShowsResultCard() {
        UiFixture f;
        // Two recordings: 2800 under the default arguments and 1500 in "food" at a fixed date. The
        // expected ¥43.00 is 28.00 + 15.00 across 2 transactions, so both recordings must match
        // the query.
        f.record(2800);
        f.record(1500, u"food"_s, u"2024-05-10T08:00:00+08:00"_s);
        ChatPage* page = chatTab(f);
        say(page, u"这个月餐饮花了多少"_s);
        QCOMPARE(page->messages().size(), 3);
        const ChatMessage& answer = page->messages().at(1);
        QCOMPARE(answer.kind(), ChatMessageKind::query);
        const QueryResult& result = *answer.result();
        QWidget* card = rowOf(page, 1);
        // The range line is built from the parsed query's own time range, joined by " 至 ".
        QCOMPARE(labelTexts(card, u"queryRange"_s),
                 QStringList{result.query.timeRange->from + u" 至 "_s + result.query.timeRange->to});
        QCOMPARE(labelTexts(card, u"queryRowValue"_s), QStringList{u"¥43.00"_s});
        QCOMPARE(labelTexts(card, u"queryRowCount"_s), QStringList{u"  2 笔"_s});
        QCOMPARE(labelTexts(card, u"queryEvidence"_s), QStringList{u"依据 2 笔交易"_s});
        QCOMPARE(labelTexts(card, u"msgMeta"_s), QStringList{ChatText::metaNoModel});
        // The reply template receives the row count and the label produced by queryReplyLabel for
        // the same result.
        QCOMPARE(page->messages().at(2).body(),
                 f.state->replier().template_(PersonaEvent::queryAnswered, 1, queryReplyLabel(result)));
    }

    // Blanks send nothing and stay in the field; a built-in answer is the only reply.
    void blanksSendNothing() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        // The ideographic space U+3000 must count as blank, just like ordinary spaces.
        type(page, u"  \u3000 "_s);
        settle();
        QVERIFY(page->messages().isEmpty());
        // A blank entry is neither sent nor cleared; the field keeps its exact text.
        QCOMPARE(page->input()->text(), u"  \u3000 "_s);
        QVERIFY(!page->isBusy());
    }

    void builtInAnswerIsTheOnlyReply() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        say(page, u"这个月预算还剩多少"_s);
        QCOMPARE(page->messages().size(), 2);
        // This question gets a fixed AppText answer and no persona reply, so exactly two messages
        // appear.
        QCOMPARE(page->messages().at(1), ChatMessage::text(AppText::noBudgets));
    }

    // While an answer is on its way the controls are off and a second sentence waits in the field.
    void busyIgnoresFurtherSends() {
        ModelEndpoint endpoint;
        // A chat intent answered after a 600 ms delay keeps the page busy long enough to inspect
        // its controls.
        endpoint.answerJson(Json{{"intent", "chat"}});
        endpoint.setDelay(600);
        UiFixture f;
        f.save(modelSettings(endpoint));
        ChatPage* page = chatTab(f);
        type(page, u"随便聊聊"_s);
        QTRY_VERIFY(page->isBusy());
        auto* send = findWidget<QPushButton>(u"sendButton"_s);
        QVERIFY(!send->isEnabled());
        QVERIFY(!findWidget<QToolButton>(u"voiceButton"_s)->isEnabled());
        QVERIFY(!findWidget<QToolButton>(u"imageButton"_s)->isEnabled());
        // Submitting while busy must not send: the text stays in the field and the message count
        // stays at one.
        type(page, u"第二句"_s);
        QCOMPARE(page->input()->text(), u"第二句"_s);
        QCOMPARE(page->messages().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 5000);
        QVERIFY(send->isEnabled());
        QCOMPARE(page->messages().size(), 2);
        // After busy ends, the waiting sentence is still in the field; it is not sent
        // automatically.
        QCOMPARE(page->input()->text(), u"第二句"_s);
    }

    // A ledger failure while proposing: busy ends and one line says why; the sentence stays.
    void failedSendClearsBusy() {
        UiFixture f;
        // The trigger makes every insert into drafts abort with a known message, so proposing
        // drafts fails inside the ledger.
        f.db->execute(
            u"CREATE TRIGGER no_drafts BEFORE INSERT ON drafts BEGIN SELECT RAISE(ABORT, 'disk on fire'); END"_s);
        ChatPage* page = chatTab(f);
        say(page, u"午饭花了 28"_s);
        QCOMPARE(page->messages().size(), 2);
        QCOMPARE(page->messages().at(0), ChatMessage::user(u"午饭花了 28"_s));
        // The failure line starts with the fixed prefix and carries the database error text.
        QVERIFY(page->messages().at(1).body().startsWith(ChatText::sayFailedPrefix));
        QVERIFY(page->messages().at(1).body().contains(u"disk on fire"_s));
        // A re-enabled send button shows that busy ended even though the send failed.
        QVERIFY(findWidget<QPushButton>(u"sendButton"_s)->isEnabled());
    }

    // Outside text is shown as the characters it is, never as markup.
    void outsideTextIsPlain() {
        UiFixture f(false);
        // The history is written straight to the preferences file before the window is shown, so
        // the page starts from these three messages.
        ChatHistory(f.preferencesPath())
            .save({ChatMessage::user(u"<b>粗</b>"_s), ChatMessage::text(u"<img src=x>"_s),
                   ChatMessage::draft(u"gone"_s, u"<i>meta</i>"_s)});
        f.window->show();
        ChatPage* page = chatTab(f);
        QCOMPARE(page->messages().size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Every label in every row must use plain text format, so tags are displayed as
            // characters.
            for (const QLabel* label : rowOf(page, i)->findChildren<QLabel*>()) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        }
        QCOMPARE(labelTexts(rowOf(page, 1), u"msgText"_s), QStringList{u"<img src=x>"_s});
        // The meta stored with the gone draft group is appended to the fixed prefix exactly as it
        // was stored, tags included.
        QCOMPARE(labelTexts(rowOf(page, 2), u"msgGroupGone"_s), QStringList{u"（这组草稿已处理）· <i>meta</i>"_s});
    }

    // ---- The reply and the meta line ----

    void queryLabels_data() {
        // The metric is passed as an int and cast back to Metric in the test.
        QTest::addColumn<int>("metric");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("label");
        QTest::newRow("one row") << int(Metric::sum) << 1 << u"餐饮 ¥128.50"_s;
        QTest::newRow("count of five") << int(Metric::count) << 1 << u"餐饮 5 笔"_s;
        QTest::newRow("three rows") << int(Metric::sum) << 3 << u"餐饮 ¥128.50 等 3 项"_s;
        QTest::newRow("no rows") << int(Metric::sum) << 0 << u"这段时间没有匹配的记录"_s;
    }
    void queryLabels() {
        QFETCH(int, metric);
        QFETCH(int, rows);
        QFETCH(QString, label);
        QueryResult result;
        result.query.metric = Metric(metric);
        // A count metric gets the value 5, and any other metric gets 12850 minor units, which is
        // ¥128.50.
        const qint64 value = Metric(metric) == Metric::count ? 5 : 12850;
        for (int i = 0; i < rows; ++i) {
            // Only the first row is labelled 餐饮; the others are numbered, so the three-row label
            // names the first row and then the total count.
            result.rows.append(row(i == 0 ? u"餐饮"_s : u"其他 %1"_s.arg(i), value, 5));
        }
        QCOMPARE(queryReplyLabel(result), label);
        SayResult answer;
        answer.query = result;
        // The same result wrapped in a SayResult must plan a queryAnswered reply whose n is the
        // row count and whose label is the one checked above.
        const ReplyPlan plan = planSendReply(answer);
        QVERIFY(plan.event == PersonaEvent::queryAnswered);
        QCOMPARE(plan.n, rows);
        QCOMPARE(plan.label, label);
    }

    // count shows "N 笔" and no second count, balance money and no count, sum money and the count.
    void resultCardRows_data() {
        QTest::addColumn<int>("metric");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("counts");
        QTest::newRow("count") << int(Metric::count) << QStringList{u"5 笔"_s} << QStringList{};
        QTest::newRow("balance") << int(Metric::balance) << QStringList{u"¥50.00"_s} << QStringList{};
        QTest::newRow("sum") << int(Metric::sum) << QStringList{u"¥50.00"_s} << QStringList{u"  5 笔"_s};
    }
    void resultCardRows() {
        QFETCH(int, metric);
        QFETCH(QStringList, values);
        QFETCH(QStringList, counts);
        QueryResult result;
        result.query.metric = Metric(metric);
        // Count rows carry the value 5, and money rows carry 5000 minor units, which is ¥50.00.
        result.rows = {row(u"微信"_s, Metric(metric) == Metric::count ? 5 : 5000, 5)};
        result.matchedCount = 5;
        // The card is built on its own, outside any page; the second argument is the meta text.
        QueryCard card(result, u"规则解析"_s);
        QCOMPARE(labelTexts(&card, u"queryRowValue"_s), values);
        QCOMPARE(labelTexts(&card, u"queryRowCount"_s), counts);
        // No time range is set, so no range line may appear.
        QVERIFY(labelTexts(&card, u"queryRange"_s).isEmpty());
    }

    // No rows: "没有匹配的交易"; a comparison list (an empty one too) brings its range line.
    void resultCardWithoutRowsAndWithComparison() {
        QueryResult result;
        result.query.timeRange = DateRange{u"2024-05-01"_s, u"2024-05-31"_s};
        result.query.compareTo = DateRange{u"2024-04-01"_s, u"2024-04-30"_s};
        // An empty list rather than no list still counts as a comparison, so the comparison line
        // must appear.
        result.compareRows = QList<QueryRow>{};
        QueryCard card(result, u"m"_s);
        QCOMPARE(labelTexts(&card, u"queryNoRows"_s), QStringList{u"没有匹配的交易"_s});
        QCOMPARE(labelTexts(&card, u"queryRange"_s), QStringList{u"2024-05-01 至 2024-05-31"_s});
        QCOMPARE(labelTexts(&card, u"queryCompare"_s), QStringList{u"对比期 2024-04-01 至 2024-04-30"_s});
        QCOMPARE(labelTexts(&card, u"queryEvidence"_s), QStringList{u"依据 0 笔交易"_s});
    }

    // Missing fields are gathered once each, in order of first appearance; unknown keys stay as they are.
    void missingFieldLabels() {
        SayResult answer;
        Draft first;
        first.groupId = u"g"_s;
        first.missingFields = {u"amount_minor"_s};
        // The second draft starts as a copy of the first, so both share group "g" before its
        // missing fields are replaced.
        Draft second = first;
        second.missingFields = {u"amount_minor"_s, u"category_id"_s, u"vibe"_s};
        answer.drafts = {first, second};
        const ReplyPlan plan = planSendReply(answer);
        QVERIFY(plan.event == PersonaEvent::missingFields);
        QCOMPARE(plan.n, 2);
        // amount_minor appears in both drafts but is named once. Known keys map to their labels
        // and the unknown "vibe" is kept as it is, all joined by 、. n counts drafts, not fields.
        QCOMPARE(plan.label, u"金额、分类、vibe"_s);
        QVERIFY(!plan.modelUnavailablePrefix);
    }

    void metaLines_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("degraded");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("prefixed");
        QTest::newRow("model") << u"gpt-x"_s << false << QString() << u"规则 + gpt-x"_s << false;
        // With degraded set, the note decides the case: "no model configured" gives metaNoModel
        // with no prefix, while a "model unavailable" note gives metaModelDown with the prefix.
        QTest::newRow("no model") << QString() << true << u"no model configured"_s << ChatText::metaNoModel << false;
        QTest::newRow("model down") << QString() << true << u"model unavailable: 503"_s << ChatText::metaModelDown
                                    << true;
        QTest::newRow("rules") << QString() << false << QString() << ChatText::metaRules << false;
    }
    void metaLines() {
        QFETCH(QString, model);
        QFETCH(bool, degraded);
        QFETCH(QString, note);
        QFETCH(QString, meta);
        QFETCH(bool, prefixed);
        SayResult answer;
        // An empty model column leaves modelUsed at its default instead of setting it to an empty
        // string.
        if (!model.isEmpty()) {
            answer.result.modelUsed = model;
        }
        answer.result.degraded = degraded;
        if (!note.isEmpty()) {
            answer.result.notes = {note};
        }
        Draft draft;
        draft.groupId = u"g"_s;
        // One draft makes the plan a draftsProposed reply, so only the prefix flag varies between
        // rows.
        answer.drafts = {draft};
        QCOMPARE(chatMetaLine(answer.result), meta);
        const ReplyPlan plan = planSendReply(answer);
        QVERIFY(plan.event == PersonaEvent::draftsProposed);
        QCOMPARE(plan.modelUnavailablePrefix, prefixed);
    }

    // The degraded reply begins with the persona's modelUnavailable template and a blank.
    void degradedReplyIsPrefixed() {
        ModelEndpoint endpoint;
        // The endpoint answers 503 with an error body, so the model call fails. The sentence still
        // yields a draft card, so three messages are expected.
        endpoint.answerStatus(503, R"({"error":{"message":"down"}})");
        UiFixture f;
        f.save(modelSettings(endpoint));
        ChatPage* page = chatTab(f);
        say(page, u"买了点东西 花了 30"_s);
        QCOMPARE(page->messages().size(), 3);
        QCOMPARE(page->messages().at(1).meta(), ChatText::metaModelDown);
        // The reply is the modelUnavailable template, then one space, then the rest of the reply.
        QVERIFY(page->messages().at(2).body().startsWith(f.state->replier().template_(PersonaEvent::modelUnavailable) +
                                                         u" "_s));
    }

    // ---- Notices, clearing, renaming ----

    void repeatedNoticeShownOnce() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        page->notice(u"没听清，再说一遍"_s);
        // An identical notice straight after the same notice is not added again.
        page->notice(u"没听清，再说一遍"_s);
        QCOMPARE(page->messages().size(), 1);
        page->notice(u"别的"_s);
        // The same text after a different notice is added again, so only consecutive repeats are
        // collapsed. That gives three messages.
        page->notice(u"没听清，再说一遍"_s);
        QCOMPARE(page->messages().size(), 3);
        QVERIFY(storedHistory(f).contains(u"别的"_s));
    }

    void clearingShowsGreetingAndStoresEmptyList() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        say(page, u"午饭花了 28"_s);
        // The draft count is taken before clearing, to show that clearing the conversation leaves
        // the ledger alone.
        const qint64 drafts = f.count(u"SELECT COUNT(*) AS n FROM drafts"_s);
        auto* clear = findWidget<QToolButton>(u"clearButton"_s);
        QVERIFY(clear && clear->isVisible());

        click(clear);
        // Cancelling the confirmation dialog keeps all three messages.
        QVERIFY(answerDialog(u"dialogCancel"_s));
        QCOMPARE(page->messages().size(), 3);

        click(clear);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_VERIFY(page->messages().isEmpty());
        // After clearing, the stored history is an empty JSON array rather than a removed key.
        QCOMPARE(storedHistory(f), u"[]"_s);
        QVERIFY(findWidget<QWidget>(u"chatEmpty"_s));
        QVERIFY(!clear->isVisible());
        QCOMPARE(f.count(u"SELECT COUNT(*) AS n FROM drafts"_s), drafts); // the ledger is untouched
        const auto* greeting = findWidget<SpacedText>(u"chatGreeting"_s);
        // The greeting is the persona's greeting template followed by the fixed examples text.
        QCOMPARE(greeting->text(), f.state->replier().template_(PersonaEvent::greeting) + ChatText::greetingExamples);
    }

    void renaming_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("ownName");
        QTest::newRow("trimmed") << u"  小栖 "_s << u"小栖"_s << true;
        // Blanks store no name at all, so the title falls back to the persona's own name.
        QTest::newRow("blanks") << u"   "_s << QString() << false;
    }
    void renaming() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, ownName);
        UiFixture f;
        ChatPage* page = chatTab(f);
        // Clicking the title opens a modal dialog whose field shows the current persona name as
        // its placeholder.
        click(findWidget<QWidget>(u"assistantTitle"_s));
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* field = QApplication::activeModalWidget()->findChild<QLineEdit*>(u"dialogInput"_s);
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), f.state->persona().name());
        field->setText(typed);
        QVERIFY(answerDialog(u"dialogOk"_s));
        // The typed name is stored trimmed: "  小栖 " becomes "小栖".
        QTRY_COMPARE(f.state->settings().assistantName.value_or(QString()), stored);
        const QString shown = ownName ? stored : f.state->persona().name();
        QTRY_COMPARE(findWidget<QLabel>(u"assistantName"_s)->text(), shown);
        QCOMPARE(page->assistantName(), shown);
    }

    // ---- History ----

    // 250 messages: the newest 200 are stored, and a new page shows those.
    void restartShowsTheNewest200() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        // Every notice differs from the one before it, so none are collapsed and all 250 are kept
        // in memory.
        for (int i = 1; i <= 249; ++i) {
            page->notice(QString::number(i));
        }
        page->notice(u"250"_s);
        QCOMPARE(page->messages().size(), 250);
        // A second page over the same state reads the stored history instead of the first page's
        // list.
        ChatPage again(*f.state);
        QTRY_VERIFY(again.historyLoaded());
        QCOMPARE(again.messages().size(), 200);
        // Only the newest 200 are stored: 250 − 200 = 50 are dropped, so the first kept body is
        // "51" and the last is "250".
        QCOMPARE(again.messages().at(0).body(), u"51"_s);
        QCOMPARE(again.messages().at(199).body(), u"250"_s);
    }

    // One stored message that does not read is dropped; the rest show and are kept at the next save.
    void malformedStoredMessageDroppedAlone() {
        UiFixture f(false);
        {
            QSettings prefs(f.preferencesPath(), QSettings::IniFormat);
            // Five entries: a valid user message, a user message with no text, a query with an
            // unknown metric, a draft for a group that does not exist, and a valid text message.
            prefs.setValue(PrefKey::chatHistory, uR"([{"t":"user","text":"早"},{"t":"user"},)"
                                                 uR"({"t":"query","result":{"query":{"metric":"median"}}},)"
                                                 uR"({"t":"draft","group":"nope"},{"t":"text","text":"好"}])"_s);
        }
        f.window->show();
        ChatPage* page = chatTab(f);
        // The text-less user message and the unknown-metric query are dropped. The other three
        // load, including the draft, which shows as a gone group with empty meta.
        QCOMPARE(page->messages().size(), 3);
        QCOMPARE(page->messages().at(2), ChatMessage::text(u"好"_s));
        QCOMPARE(labelTexts(rowOf(page, 1), u"msgGroupGone"_s), QStringList{u"（这组草稿已处理）· "_s});
        page->notice(u"新"_s);
        // The next save rewrites the list without the dropped entries and adds an explicit empty
        // "meta" to the draft.
        QCOMPARE(storedHistory(f), uR"([{"t":"user","text":"早"},{"t":"draft","group":"nope","meta":""},)"
                                   uR"({"t":"text","text":"好"},{"t":"text","text":"新"}])"_s);
    }

    // A history that does not read at all: the greeting, and the next save replaces it.
    void unreadableHistoryShowsGreeting() {
        UiFixture f(false);
        {
            QSettings prefs(f.preferencesPath(), QSettings::IniFormat);
            // The stored value is not valid JSON at all.
            prefs.setValue(PrefKey::chatHistory, u"{not json"_s);
        }
        f.window->show();
        ChatPage* page = chatTab(f);
        // Nothing loads, so the empty state with its greeting is shown.
        QVERIFY(page->messages().isEmpty());
        QVERIFY(findWidget<QWidget>(u"chatEmpty"_s));
    }

    // ---- Pictures ----

    // A picture picked through the dialog is scaled to 1600 pixels, sent as JPEG and comes back as a card with
    // the 截图识别 meta line and the persona's reply.
    void pickedPictureBecomesDraftCard() {
        ModelEndpoint endpoint;
        // The endpoint proposes one expense, so the picture turns into a draft card.
        endpoint.answerJson(Json::parse(R"({"intent":"propose_transactions","transactions":[)"
                                        R"({"type":"expense","amount":"18.50","merchant":"兰州拉面",)"
                                        R"("category_id":"food","account_id":"wechat","confidence":0.9}]})"));
        UiFixture f;
        f.save(modelSettings(endpoint));
        ChatPage* page = chatTab(f);
        auto* image = findWidget<QToolButton>(u"imageButton"_s);
        QTRY_VERIFY(image && image->isVisible());
        // The file dialog is answered with a 2000×300 PNG, which is wider than the 1600-pixel
        // limit.
        f.files->answerOpen(OpenedFile{u"/home/me/Pictures/小票.png"_s, pngOfWidth(2000, 300)});
        click(image);
        QTRY_VERIFY_WITH_TIMEOUT(page->messages().size() == 3 && !page->isBusy(), 5000);
        // The bubble names the picked file by its file name only.
        QCOMPARE(page->messages().at(0), ChatMessage::user(u"［图片 小票.png］"_s));
        QCOMPARE(page->messages().at(1).kind(), ChatMessageKind::draft);
        QCOMPARE(page->messages().at(1).meta(), u"截图识别 · "_s + ModelEndpoint::kModelName);
        QCOMPARE(page->messages().at(2).body(), f.state->replier().template_(PersonaEvent::draftsProposed, 1));

        const QString sent = endpoint.userText(0);
        const QString prefix = u"data:image/jpeg;base64,"_s;
        // The picture is sent inline as a JPEG data URL inside the request text. Its base64 runs
        // from the prefix to the next quote, or to the end if there is none.
        const qsizetype at = sent.indexOf(prefix);
        QVERIFY(at >= 0);
        const qsizetype end = sent.indexOf(u'"', at);
        const QByteArray jpeg =
            QByteArray::fromBase64(sent.mid(at + prefix.size(), end < 0 ? -1 : end - at - prefix.size()).toLatin1());
        const QImage received = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(received.width(), 1600);
        // The aspect ratio is kept: 300 × 1600 / 2000 = 240.
        QCOMPARE(received.height(), 240);
    }

    // A picture the model cannot read: the bubble and the error text, no persona reply.
    void unreadablePictureGivesErrorOnly() {
        ModelEndpoint endpoint;
        // The model returns no transactions, so the page answers with the fixed nothing-found text
        // and no persona reply.
        endpoint.answerJson(Json::parse(R"({"intent":"propose_transactions","transactions":[]})"));
        UiFixture f;
        f.save(modelSettings(endpoint));
        ChatPage* page = chatTab(f);
        f.files->answerOpen(OpenedFile{u"/tmp/a.png"_s, pngOfWidth(40, 40)});
        click(findWidget<QToolButton>(u"imageButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(page->messages().size() == 2 && !page->isBusy(), 5000);
        QCOMPARE(page->messages().at(1), ChatMessage::text(AppText::imageNothingFound));
    }

    // Cancelling the picker, or a file that is no picture, adds nothing.
    void cancelledOrBrokenPictureAddsNothing() {
        ModelEndpoint endpoint;
        UiFixture f;
        f.save(modelSettings(endpoint));
        ChatPage* page = chatTab(f);
        // Answering the file dialog with nullopt stands for the user cancelling.
        f.files->answerOpen(std::nullopt);
        click(findWidget<QToolButton>(u"imageButton"_s));
        settle();
        f.files->answerOpen(OpenedFile{u"/tmp/a.png"_s, QByteArray("not a picture")});
        click(findWidget<QToolButton>(u"imageButton"_s));
        // Bytes that do not decode as an image give only the imageUnreadable snack. No message is
        // added and no request is made.
        QTRY_COMPARE(f.snacks().lastText(), ChatText::imageUnreadable);
        QVERIFY(page->messages().isEmpty());
        QVERIFY(!page->isBusy());
        QVERIFY(endpoint.requests().isEmpty());
    }

    // Without a model there is no image button.
    void noImageButtonWithoutModel() {
        UiFixture f;
        chatTab(f);
        // With default settings no model is configured, so the image button does not exist at all.
        QVERIFY(!findWidget<QToolButton>(u"imageButton"_s));
    }

    // ---- Voice ----

    // With a transcription model, a recording ends as a sent sentence.
    void voiceThroughCloudTranscriptionIsSent() {
        ModelEndpoint endpoint;
        endpoint.answerTranscription(u"午饭花了 28"_s);
        UiFixture f;
        // A configured transcription model sends recorded clips to the endpoint for transcription.
        f.save(modelSettings(endpoint).copyWith({.transcribeModel = u"whisper-1"_s}));
        auto [page, recorder] = voicePage(f);
        // 4000 bytes is large enough to be sent for transcription, unlike the 1500-byte clip in
        // emptyTranscriptionAsksAgainOnce.
        recorder->clip = QByteArray(4000, 'a');
        auto* mic = page->findChild<QToolButton*>(u"voiceButton"_s);
        QCOMPARE(mic->toolTip(), ChatText::voiceTooltipIdle);
        // The first click starts recording; the tooltip and placeholder switch to their recording
        // texts.
        click(mic);
        QTRY_VERIFY(page->voicePhase() == VoicePhase::recording);
        QCOMPARE(page->input()->placeholderText(), ChatText::hintRecording);
        QCOMPARE(mic->toolTip(), ChatText::voiceTooltipStop);
        // The second click stops recording, and the transcript is sent as an ordinary user
        // sentence.
        click(mic);
        QTRY_VERIFY_WITH_TIMEOUT(page->messages().size() == 3 && !page->isBusy(), 5000);
        QCOMPARE(page->messages().at(0), ChatMessage::user(u"午饭花了 28"_s));
        QCOMPARE(page->messages().at(1).kind(), ChatMessageKind::draft);
        QVERIFY(page->voicePhase() == VoicePhase::idle);
        QCOMPARE(page->input()->placeholderText(), ChatText::hintIdle);
    }

    // Pressing the microphone while the clip is transcribed does nothing.
    void micWhileTranscribingDoesNothing() {
        ModelEndpoint endpoint;
        endpoint.answerTranscription(u"午饭花了 28"_s);
        // The 500 ms delay keeps the page in the transcribing phase long enough to act during it.
        endpoint.setDelay(500);
        UiFixture f;
        f.save(modelSettings(endpoint).copyWith({.transcribeModel = u"whisper-1"_s}));
        auto [page, recorder] = voicePage(f);
        recorder->clip = QByteArray(4000, 'a');
        auto* mic = page->findChild<QToolButton*>(u"voiceButton"_s);
        click(mic);
        QTRY_VERIFY(page->voicePhase() == VoicePhase::recording);
        click(mic);
        QTRY_VERIFY(page->voicePhase() == VoicePhase::transcribing);
        QVERIFY(!mic->isEnabled());
        QCOMPARE(page->input()->placeholderText(), ChatText::hintTranscribing);
        // The button is disabled, so the toggle is launched directly to show that the page itself
        // ignores it.
        launchGuarded(page, page->toggleVoice());
        QCOMPARE(recorder->stopCalls, 1);
        QTRY_VERIFY_WITH_TIMEOUT(page->voicePhase() == VoicePhase::idle, 5000);
        // startCalls and stopCalls both stay at 1, so the extra toggle neither stopped nor started
        // another recording.
        QCOMPARE(recorder->startCalls, 1);
        QTRY_VERIFY_WITH_TIMEOUT(page->messages().size() == 3 && !page->isBusy(), 10000);
    }

    // An empty transcription: "没听清，再说一遍", once even when it happens twice.
    void emptyTranscriptionAsksAgainOnce() {
        ModelEndpoint endpoint;
        UiFixture f;
        f.save(modelSettings(endpoint).copyWith({.transcribeModel = u"whisper-1"_s}));
        auto [page, recorder] = voicePage(f);
        recorder->clip = QByteArray(1500, 'a'); // under the size worth sending
        auto* mic = page->findChild<QToolButton*>(u"voiceButton"_s);
        // Two full record-and-stop rounds each produce the not-heard notice, but the repeat is
        // collapsed into one message.
        for (int i = 0; i < 2; ++i) {
            click(mic);
            QTRY_VERIFY(page->voicePhase() == VoicePhase::recording);
            click(mic);
            QTRY_VERIFY(page->voicePhase() == VoicePhase::idle);
            settle();
        }
        QCOMPARE(page->messages().size(), 1);
        QCOMPARE(page->messages().at(0), ChatMessage::text(ChatText::notHeard));
        // No request is made, because the short clip is never sent for transcription.
        QVERIFY(endpoint.requests().isEmpty());
    }

    // A model but no transcription model: no fallback, the notice names both ways out and the snack leads to
    // the settings.
    void voiceWithoutTranscriberPointsToSettings() {
        ModelEndpoint endpoint;
        UiFixture f;
        // Settings have a model but no transcription model, so only the desktop recogniser is
        // tried, and it fails.
        f.save(modelSettings(endpoint));
        auto [page, recorder] = voicePage(f);
        click(page->findChild<QToolButton*>(u"voiceButton"_s));
        QTRY_COMPARE(page->messages().size(), 1);
        const QString reason = u"系统语音识别：系统没有语音识别服务"_s;
        // The notice wraps the recogniser's failure reason between the fixed prefix and suffix.
        QCOMPARE(page->messages().at(0).body(), ChatText::noSystemVoicePrefix + reason + ChatText::noSystemVoiceSuffix);
        QCOMPARE(f.snacks().currentText(), ChatText::noSystemVoiceSnack);
        // A twentieth of the snack's duration later it is still showing.
        QTest::qWait(SnackHost::kDurationMs / 20);
        QVERIFY(f.snacks().isShowing());
        // The recorder is never started on this path.
        QCOMPARE(recorder->startCalls, 0);
    }

    // With a transcription model whose recording cannot start: the other notice, a snack without an action.
    void voiceFailingEverywhere() {
        ModelEndpoint endpoint;
        UiFixture f;
        f.save(modelSettings(endpoint).copyWith({.transcribeModel = u"whisper-1"_s}));
        auto [page, recorder] = voicePage(f);
        // Recording cannot start even though cloud transcription is configured, so neither path
        // works.
        recorder->failStart = true;
        click(page->findChild<QToolButton*>(u"voiceButton"_s));
        QTRY_COMPARE(page->messages().size(), 1);
        QVERIFY(page->messages().at(0).body().startsWith(ChatText::voiceFailedPrefix + u"系统语音识别："_s));
        QVERIFY(page->messages().at(0).body().endsWith(ChatText::voiceFailedSuffix));
        QCOMPARE(f.snacks().currentText(), ChatText::voiceFailedSnack);
        // triggerAction returns false because this snack has no action.
        QVERIFY(!f.snacks().triggerAction());
        QVERIFY(page->voicePhase() == VoicePhase::idle);
    }

    // No microphone permission: the notice and the lasting snack bar, shown again even when the notice repeats.
    void noMicrophonePermission() {
        UiFixture f;
        auto [page, recorder] = voicePage(f);
        // Denied permission stops the attempt before recording starts.
        recorder->permission = false;
        auto* mic = page->findChild<QToolButton*>(u"voiceButton"_s);
        click(mic);
        QTRY_COMPARE(f.snacks().currentText(), ChatText::micPermissionSnack);
        QCOMPARE(page->messages().at(0).body(), ChatText::micPermissionNotice);
        f.snacks().dismiss();
        click(mic);
        // The snack is shown again after being dismissed, while the repeated notice stays a single
        // message.
        QTRY_COMPARE(f.snacks().currentText(), ChatText::micPermissionSnack);
        QCOMPARE(page->messages().size(), 1);
        // Unlike the snack in voiceFailingEverywhere, this snack has an action.
        QVERIFY(f.snacks().triggerAction()); // opening the system settings does nothing here
    }

    // Before any attempt the diagnostics say nothing was checked or tried.
    void diagnosticsBeforeAnyAttempt_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("cloud");
        QTest::newRow("no model") << QString() << u"③ 云端转写：没配「语音转写模型」"_s;
        QTest::newRow("model") << u"whisper-1"_s << u"③ 云端转写：已配 whisper-1，还没用到"_s;
    }
    void diagnosticsBeforeAnyAttempt() {
        QFETCH(QString, model);
        QFETCH(QString, cloud);
        UiFixture f;
        // An empty model column saves nothing, so the transcription model stays unset.
        if (!model.isEmpty()) {
            f.save(defaultSettings().copyWith({.transcribeModel = model}));
        }
        auto [page, recorder] = voicePage(f);
        // A long press opens the diagnostics dialog instead of starting a recording.
        longPress(page->findChild<QToolButton*>(u"voiceButton"_s));
        QTRY_VERIFY(QApplication::activeModalWidget());
        QWidget* dialog = QApplication::activeModalWidget();
        QCOMPARE(labelTexts(dialog, u"diagMic"_s), QStringList{u"麦克风权限：未检查"_s});
        QCOMPARE(labelTexts(dialog, u"diagSystem"_s), QStringList{u"① 系统语音识别：还没试过"_s});
        QCOMPARE(labelTexts(dialog, u"diagIntent"_s), QStringList{u"② 系统语音弹窗：还没试过"_s});
        QCOMPARE(labelTexts(dialog, u"diagCloud"_s), QStringList{cloud});
        f.screenshot(u"chat_voice_diagnostics"_s);
        QVERIFY(answerDialog(u"dialogCancel"_s));
        // Cancelling the dialog adds no message.
        QVERIFY(page->messages().isEmpty());
    }

    // The long press works on the button while it is disabled too, and after a failure it reports what happened.
    void diagnosticsAfterFailureWhileBusy() {
        ModelEndpoint endpoint;
        endpoint.answerJson(Json{{"intent", "chat"}});
        endpoint.setDelay(800);
        UiFixture f;
        f.save(modelSettings(endpoint));
        auto [page, recorder] = voicePage(f);
        auto* mic = page->findChild<QToolButton*>(u"voiceButton"_s);
        // This first click fails because there is no transcription model, which leaves one notice
        // and a recorded failure.
        click(mic);
        QTRY_COMPARE(page->messages().size(), 1);
        type(page, u"随便聊聊"_s);
        QTRY_VERIFY(page->isBusy());
        // Sending a sentence makes the page busy and disables the microphone button.
        QVERIFY(!mic->isEnabled());
        // The long press still opens the diagnostics on the disabled button.
        longPress(mic);
        QTRY_VERIFY(QApplication::activeModalWidget());
        QWidget* dialog = QApplication::activeModalWidget();
        QCOMPARE(labelTexts(dialog, u"diagMic"_s), QStringList{u"麦克风权限：已检查"_s});
        QCOMPARE(labelTexts(dialog, u"diagSystem"_s),
                 QStringList{u"① 系统语音识别：系统没有语音识别服务（initialize=false）"_s});
        QVERIFY(answerDialog(u"dialogCancel"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 5000);
    }

    // ---- Shared items ----

    void sharedTextIsSent() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        // Sharing is started and awaited before any item is emitted.
        awaitTask(f.state->startShare());
        emit f.state->shareSource().shared(SharedItem{SharedKind::text, u"  午饭花了 28 "_s, {}, {}});
        QTRY_VERIFY_WITH_TIMEOUT(page->messages().size() == 3 && !page->isBusy(), 5000);
        // The shared text is trimmed before being sent, and the pending share is cleared
        // afterwards.
        QCOMPARE(page->messages().at(0), ChatMessage::user(u"午饭花了 28"_s));
        QVERIFY(!f.state->pendingShare());
    }

    // A blank shared text is dropped, and the history is saved as it was.
    void blankSharedTextIsDropped() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        page->notice(u"早"_s);
        const QString before = storedHistory(f);
        // The spy counts history saves from this point on, after the notice's own save.
        QSignalSpy saved(page, &ChatPage::historySaved);
        awaitTask(f.state->startShare());
        emit f.state->shareSource().shared(SharedItem{SharedKind::text, u"   "_s, {}, {}});
        // Dropping the blank share still saves the history once, and the stored value matches what
        // was stored before.
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(!f.state->pendingShare());
        QCOMPARE(page->messages().size(), 1);
        QCOMPARE(storedHistory(f), before);
    }

    // A shared text waits while an answer is on its way, then is sent.
    void sharedTextWaitsWhileBusy() {
        ModelEndpoint endpoint;
        endpoint.answerJson(Json{{"intent", "chat"}});
        endpoint.setDelay(400);
        UiFixture f;
        f.save(modelSettings(endpoint));
        ChatPage* page = chatTab(f);
        awaitTask(f.state->startShare());
        type(page, u"随便聊聊"_s);
        QTRY_VERIFY(page->isBusy());
        // The share arrives while the page is busy, so it stays pending and nothing is added yet.
        emit f.state->shareSource().shared(SharedItem{SharedKind::text, u"再聊聊"_s, {}, {}});
        settle();
        QVERIFY(f.state->pendingShare());
        QCOMPARE(page->messages().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(page->messages().size() >= 3, 5000);
        // Once the first answer is in, the shared text is sent as the third message, after the
        // first sentence and its reply.
        QCOMPARE(page->messages().at(2), ChatMessage::user(u"再聊聊"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 5000);
    }

    // A shared picture: its own bubble and the card, no persona reply.
    void sharedPictureBecomesCard() {
        ModelEndpoint endpoint;
        endpoint.answerJson(
            Json::parse(R"({"intent":"propose_transactions","transactions":[)"
                        R"({"type":"expense","amount":"9.90","merchant":"便利店","confidence":0.9}]})"));
        UiFixture f;
        f.save(modelSettings(endpoint));
        ChatPage* page = chatTab(f);
        awaitTask(f.state->startShare());
        // An image share carries raw PNG bytes and a MIME type and no text.
        emit f.state->shareSource().shared(SharedItem{SharedKind::image, {}, pngOfWidth(20, 20), u"image/png"_s});
        QTRY_VERIFY_WITH_TIMEOUT(page->messages().size() == 2 && !page->isBusy(), 5000);
        // The bubble is a fixed text instead of a file name, followed by the card with no persona
        // reply.
        QCOMPARE(page->messages().at(0), ChatMessage::user(ChatText::sharedImageBubble));
        QCOMPARE(page->messages().at(1).meta(), u"截图识别 · "_s + ModelEndpoint::kModelName);
        // The picture is sent as a PNG data URL, whereas the picture from the file dialog is sent
        // as a JPEG.
        QVERIFY(endpoint.userText(0).contains(u"data:image/png;base64,"_s));
    }

    // ---- Screenshots ----

    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("glass") << u"glass"_s;
        QTest::newRow("cartoon") << u"cartoon"_s;
    }
    // The greeting, then a conversation with a draft card and a result card.
    void screenshots() {
        QFETCH(QString, theme);
        UiFixture f;
        // The theme from the data row is saved before the page is opened, so both screenshots use
        // that theme.
        f.save(defaultSettings().copyWith({.themeId = theme}));
        f.record(2800);
        // One recording of 2800 and one of 3600 in "transport" give the final question rows to
        // show.
        f.record(3600, u"transport"_s, u"2024-05-12T09:00:00+08:00"_s);
        ChatPage* page = chatTab(f);
        settle();
        // The empty-state screenshot is taken before anything is sent.
        f.screenshot(u"chat_empty_"_s + theme);
        say(page, u"午饭花了 28"_s);
        say(page, u"昨天打车 36，微信付的"_s);
        say(page, u"这个月每个分类花了多少"_s);
        // The list must be scrolled to the end before the final screenshot.
        QTRY_VERIFY(page->messageList()->isAtEnd());
        settle(20);
        f.screenshot(u"chat_cards_"_s + theme);
    }
};

} // namespace tavrin

// QTEST_MAIN provides main() for this test class. The .moc include is needed because the Q_OBJECT
// class is declared inside this .cpp file.
QTEST_MAIN(tavrin::TestUiChat)
#include "tst_ui_chat.moc"
