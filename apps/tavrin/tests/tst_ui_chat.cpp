#include "fake_recorder.h"
#include "model_endpoint.h"
#include "ui_fixture.h"

#include "tavrin/chat/chat_history.h"
#include "tavrin/chat/chat_texts.h"
#include "tavrin/pages/chat_page.h"
#include "tavrin/pages/chat_reply.h"
#include "tavrin/pages/chat_views.h"
#include "tavrin/voice/speech_recognizer.h"
#include "tavrin/widgets/lazy_list_view.h"
#include "tavrin/widgets/spaced_text.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

// The texts of the labels of that object name under the widget, in layout order.
QStringList labelTexts(const QWidget* widget, const QString& name) {
    QStringList texts;
    if (!widget) {
        return texts;
    }
    for (const QLabel* label : widget->findChildren<QLabel*>(name)) {
        texts.append(label->text());
    }
    if (const auto* self = qobject_cast<const QLabel*>(widget); self && self->objectName() == name) {
        texts.append(self->text());
    }
    return texts;
}

Settings modelSettings(const ModelEndpoint& endpoint) {
    return defaultSettings().copyWith({.apiKey = u"sk-test"_s, .baseUrl = endpoint.baseUrl(), .model = u"m"_s});
}

[[maybe_unused]] QByteArray pngOfWidth(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(200, 120, 40, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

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

class TestUiChat : public QObject {
    Q_OBJECT

    // The conversation tab of the fixture's shell, its stored history read.
    static ChatPage* chatTab(UiFixture& f) {
        f.shell().selectTab(int(Tab::chat));
        auto* page = qobject_cast<ChatPage*>(f.shell().tabPage(int(Tab::chat)));
        if (page) {
            [&] { QTRY_VERIFY_WITH_TIMEOUT(page->historyLoaded(), 2000); }();
            settle();
        }
        return page;
    }

    static void type(ChatPage* page, const QString& text) {
        page->input()->clear();
        page->input()->insert(text);
        QTest::keyClick(page->input(), Qt::Key_Return);
    }

    // Sends a sentence and waits for its answer.
    static void say(ChatPage* page, const QString& text) {
        const qsizetype before = page->messages().size();
        type(page, text);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && page->messages().size() > before + 1, 5000);
        settle();
    }

    // The live widget of the message (scrolled into view at the end).
    static QWidget* rowOf(ChatPage* page, int row) {
        QWidget* widget = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((widget = page->messageList()->rowWidget(row)) != nullptr, 2000); }();
        return widget;
    }

    static QString storedHistory(UiFixture& f) {
        const QSettings prefs(f.preferencesPath(), QSettings::IniFormat);
        return prefs.value(PrefKey::chatHistory).toString();
    }

private slots:
    void init() { QSettings(u"unused"_s).clear(); }

    // ---- Sending ----

    // 「午饭花了 28」: the bubble, a card with one pending draft and the meta line, then the persona's reply.
    void lunchShowsBubbleCardAndReply() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        QVERIFY(page);
        QVERIFY(findWidget<QWidget>(u"chatEmpty"_s));
        say(page, u"午饭花了 28"_s);

        QCOMPARE(page->messages().size(), 3);
        QCOMPARE(page->messages().at(0), ChatMessage::user(u"午饭花了 28"_s));
        QCOMPARE(page->messages().at(1).kind(), ChatMessageKind::draft);
        QCOMPARE(page->messages().at(1).meta(), ChatText::metaNoModel);
        QCOMPARE(page->messages().at(2).body(), f.state->replier().template_(PersonaEvent::draftsProposed, 1));
        QCOMPARE(page->input()->text(), QString());

        auto* bubble = qobject_cast<ChatBubble*>(rowOf(page, 0));
        QVERIFY(bubble);
        QCOMPARE(bubble->text(), u"午饭花了 28"_s);
        QCOMPARE(labelTexts(rowOf(page, 1), u"msgMeta"_s), QStringList{ChatText::metaNoModel});
        const QList<Draft> drafts = f.ledger->listDrafts(std::nullopt, page->messages().at(1).groupId());
        QCOMPARE(drafts.size(), 1);
        QVERIFY(drafts.first().status == DraftStatus::pending);
        QCOMPARE(labelTexts(rowOf(page, 2), u"msgText"_s), QStringList{page->messages().at(2).body()});
        QVERIFY(storedHistory(f).contains(u"\"draft\""_s));
        f.screenshot(u"chat_lunch"_s);
    }

    // 「这个月餐饮花了多少」: the result card with its range, rows and evidence line.
    void questionShowsResultCard() {
        UiFixture f;
        f.record(2800);
        f.record(1500, u"food"_s, u"2024-05-10T08:00:00+08:00"_s);
        ChatPage* page = chatTab(f);
        say(page, u"这个月餐饮花了多少"_s);
        QCOMPARE(page->messages().size(), 3);
        const ChatMessage& answer = page->messages().at(1);
        QCOMPARE(answer.kind(), ChatMessageKind::query);
        const QueryResult& result = *answer.result();
        QWidget* card = rowOf(page, 1);
        QCOMPARE(labelTexts(card, u"queryRange"_s),
                 QStringList{result.query.timeRange->from + u" 至 "_s + result.query.timeRange->to});
        QCOMPARE(labelTexts(card, u"queryRowValue"_s), QStringList{u"¥43.00"_s});
        QCOMPARE(labelTexts(card, u"queryRowCount"_s), QStringList{u"  2 笔"_s});
        QCOMPARE(labelTexts(card, u"queryEvidence"_s), QStringList{u"依据 2 笔交易"_s});
        QCOMPARE(labelTexts(card, u"msgMeta"_s), QStringList{ChatText::metaNoModel});
        QCOMPARE(page->messages().at(2).body(),
                 f.state->replier().template_(PersonaEvent::queryAnswered, 1, queryReplyLabel(result)));
    }

    // Blanks send nothing and stay in the field; a built-in answer is the only reply.
    void blanksSendNothing() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        type(page, u"  \u3000 "_s);
        settle();
        QVERIFY(page->messages().isEmpty());
        QCOMPARE(page->input()->text(), u"  \u3000 "_s);
        QVERIFY(!page->isBusy());
    }

    void builtInAnswerIsTheOnlyReply() {
        UiFixture f;
        ChatPage* page = chatTab(f);
        say(page, u"这个月预算还剩多少"_s);
        QCOMPARE(page->messages().size(), 2);
        QCOMPARE(page->messages().at(1), ChatMessage::text(AppText::noBudgets));
    }

    // While an answer is on its way the controls are off and a second sentence waits in the field.
    void busyIgnoresFurtherSends() {
        ModelEndpoint endpoint;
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
        type(page, u"第二句"_s);
        QCOMPARE(page->input()->text(), u"第二句"_s);
        QCOMPARE(page->messages().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 5000);
        QVERIFY(send->isEnabled());
        QCOMPARE(page->messages().size(), 2);
        QCOMPARE(page->input()->text(), u"第二句"_s);
    }

    // A ledger failure while proposing: busy ends and one line says why; the sentence stays.
    void failedSendClearsBusy() {
        UiFixture f;
        f.db->execute(
            u"CREATE TRIGGER no_drafts BEFORE INSERT ON drafts BEGIN SELECT RAISE(ABORT, 'disk on fire'); END"_s);
        ChatPage* page = chatTab(f);
        say(page, u"午饭花了 28"_s);
        QCOMPARE(page->messages().size(), 2);
        QCOMPARE(page->messages().at(0), ChatMessage::user(u"午饭花了 28"_s));
        QVERIFY(page->messages().at(1).body().startsWith(ChatText::sayFailedPrefix));
        QVERIFY(page->messages().at(1).body().contains(u"disk on fire"_s));
        QVERIFY(findWidget<QPushButton>(u"sendButton"_s)->isEnabled());
    }

    // Outside text is shown as the characters it is, never as markup.
    void outsideTextIsPlain() {
        UiFixture f(false);
        ChatHistory(f.preferencesPath())
            .save({ChatMessage::user(u"<b>粗</b>"_s), ChatMessage::text(u"<img src=x>"_s),
                   ChatMessage::draft(u"gone"_s, u"<i>meta</i>"_s)});
        f.window->show();
        ChatPage* page = chatTab(f);
        QCOMPARE(page->messages().size(), 3);
        for (int i = 0; i < 3; ++i) {
            for (const QLabel* label : rowOf(page, i)->findChildren<QLabel*>()) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        }
        QCOMPARE(labelTexts(rowOf(page, 1), u"msgText"_s), QStringList{u"<img src=x>"_s});
        QCOMPARE(labelTexts(rowOf(page, 2), u"msgGroupGone"_s), QStringList{u"（这组草稿已处理）· <i>meta</i>"_s});
    }
};

} // namespace tavrin

QTEST_MAIN(tavrin::TestUiChat)
#include "tst_ui_chat.moc"
