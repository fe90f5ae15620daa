/*
 * Checks the persona layer end to end: event names, the five built-in packs, template filling and
 * fallback, reading and writing packs as JSON, prompt assembly, and how PersonaReplier::reply
 * picks between a model answer and the template. FakeProvider stands in for a model: it records
 * each call, can wait on a timer that ignores the given limit, and can throw any of three
 * exception kinds. runReply blocks on a reply through QCoro::waitFor, so timers inside the
 * provider still fire. Each data-driven test is a `_data` slot that fills rows and a slot of the
 * same name that reads them with QFETCH. The last two tests use OpenAICompatProvider against a
 * local test HTTP server.
 */
#include "persona/persona_event.h"
#include "persona/persona_pack.h"
#include "persona/persona_replier.h"

#include "common/errors.h"
#include "common/json.h"
#include "common/text.h"
#include "providers/openai_compat_provider.h"
#include "test_support/http_server.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace tavrin;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A model endpoint of our own: answers with a fixed text, after an optional delay that ignores the time limit,
// or fails in the way it is told to.
class FakeProvider : public ChatProvider {
public:
    // Chooses what complete does once its delay is over: throw ProviderException, TypeError or
    // std::runtime_error, or return answer when none.
    enum class Failure { none, provider, type, other };

    // The arguments of one complete call, kept so tests can compare the system prompt, the user
    // text, the limit and jsonMode that reply passed on.
    struct Call {
        QString system;
        QString user;
        std::chrono::milliseconds limit;
        bool jsonMode;
    };

    QString answer;
    int delayMs = 0;
    Failure failure = Failure::none;
    QList<Call> calls;
    // Counts calls that got past the delay, whether they then returned or threw; it stays 0 while
    // a delayed call is still waiting.
    int finished = 0;

    // The call is recorded before the delay, so calls shows it even when reply has already given
    // up. The delay is an awaited single-shot QTimer and takes no account of limit.
    QCoro::Task<ChatResult> complete(QString system, QString user, std::chrono::milliseconds limit,
                                     bool jsonMode) override {
        calls.append({system, user, limit, jsonMode});
        if (delayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
        }
        // Raised before the switch, so failing calls count as finished too.
        ++finished;
        switch (failure) {
        case Failure::provider:
            throw ProviderException(u"network: connection refused"_s);
        case Failure::type:
            throw TypeError(u"unexpected reply"_s);
        case Failure::other:
            throw std::runtime_error("boom");
        case Failure::none:
            break;
        }
        // The model name is fixed and the third field is left default-constructed.
        co_return ChatResult{answer, u"fake-model"_s, {}};
    }

    // The co_return makes this a coroutine, so the ProviderException is stored in the task and
    // comes out when the task is awaited.
    QCoro::Task<ChatResult> completeWithImages(QList<ImageInput>, QString, QString, std::chrono::milliseconds,
                                               bool) override {
        throw ProviderException(u"no images here"_s);
        co_return ChatResult{};
    }
};

// A pack with id "my", name "我的" and an empty tagline; templates are pairs of event name and text.
PersonaPack customPack(PersonaTemplates templates, QString style = {}) {
    return PersonaPack(u"my"_s, u"我的"_s, {}, std::move(style), std::move(templates));
}

// Runs the event loop until the reply task finishes, so provider timers and network replies are
// delivered while the test waits.
QString runReply(const PersonaReplier& replier, PersonaEvent event, int n = 0, const QString& label = {}) {
    return QCoro::waitFor(replier.reply(event, n, label));
}

} // namespace

class TestPersona : public QObject {
    Q_OBJECT
private slots:
    // There are 8 events, from greeting to missingFields; names round trip and lookup is
    // case-sensitive, so "Greeting" is rejected. toString adds the "PersonaEvent." prefix.
    void eventNames() {
        QCOMPARE(personaEvents().size(), 8);
        QVERIFY(personaEvents().first() == PersonaEvent::greeting);
        QVERIFY(personaEvents().last() == PersonaEvent::missingFields);
        QCOMPARE(personaEventName(PersonaEvent::draftsProposed), u"draftsProposed"_s);
        QCOMPARE(toString(PersonaEvent::queryAnswered), u"PersonaEvent.queryAnswered"_s);
        for (PersonaEvent e : personaEvents()) {
            QVERIFY(personaEventFromName(personaEventName(e)) == std::optional<PersonaEvent>(e));
        }
        QVERIFY(!personaEventFromName(u"Greeting"_s));
    }

    // The built-in packs come in a fixed order of five; each has all 8 templates and a style
    // ending in a line break, and the first one uses the default accent and emoji.
    void builtinPacks() {
        const QList<PersonaPack>& packs = builtinPersonas();
        QStringList ids;
        for (const PersonaPack& p : packs) {
            ids << p.id();
            QVERIFY(!p.name().isEmpty());
            QVERIFY(!p.tagline().isEmpty());
            QVERIFY(p.style().endsWith(u'\n'));
            QCOMPARE(p.templates().size(), 8);
            for (PersonaEvent e : personaEvents()) {
                QVERIFY2(p.templateFor(e), qPrintable(p.id() + u" lacks "_s + personaEventName(e)));
            }
        }
        QCOMPARE(ids,
                 (QStringList{kMinimalistPersonaId.toString(), kCatgirlPersonaId.toString(), kCoachPersonaId.toString(),
                              kAuditorPersonaId.toString(), kCompanionPersonaId.toString()}));
        QCOMPARE(packs.first().accent(), kDefaultPersonaAccent);
        QCOMPARE(packs.first().emoji(), kDefaultPersonaEmoji.toString());
        QCOMPARE(personaById(u"companion"_s).accent(), 0x6E8B3D);
    }

    // For every built-in pack and every event, no placeholder survives filling. With n = 3, "3 "
    // shows up exactly when the raw template holds "{n}", so built-in templates follow "{n}" with
    // a space. Likewise the label shows up exactly when "{label}" is present.
    void everyBuiltinWordsEveryEvent() {
        const QString label = u"餐饮 ¥86.00"_s;
        for (const PersonaPack& p : builtinPersonas()) {
            const PersonaReplier replier(p);
            for (PersonaEvent e : personaEvents()) {
                const QString raw = *p.templateFor(e);
                const QString text = replier.template_(e, 3, label);
                QVERIFY(!text.isEmpty());
                QVERIFY2(!text.contains(u"{n}"_s) && !text.contains(u"{label}"_s), qPrintable(text));
                QCOMPARE(text.contains(u"3 "_s), raw.contains(u"{n}"_s));
                QCOMPARE(text.contains(label), raw.contains(u"{label}"_s));
                // Without a model the reply is the template itself.
                QCOMPARE(runReply(replier, e, 3, label), text);
            }
        }
    }

    // The event is stored as an int and cast back in filledTemplates. The last row shows that a
    // negative count goes in as it stands, giving "已记 -1 笔。".
    void filledTemplates_data() {
        QTest::addColumn<QString>("persona");
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("minimalist drafts")
            << u"minimalist"_s << int(PersonaEvent::draftsProposed) << 2 << QString() << u"2 笔待确认。"_s;
        QTest::newRow("minimalist answer is the label alone")
            << u"minimalist"_s << int(PersonaEvent::queryAnswered) << 0 << u"餐饮 ¥86.00"_s << u"餐饮 ¥86.00"_s;
        QTest::newRow("catgirl recorded")
            << u"catgirl"_s << int(PersonaEvent::recorded) << 1 << QString() << u"记好了喵！1 笔进账本～"_s;
        QTest::newRow("auditor missing fields") << u"auditor"_s << int(PersonaEvent::missingFields) << 1
                                                << u"金额、分类"_s << u"字段不完整：金额、分类。补全后方可写入。"_s;
        QTest::newRow("coach query") << u"coach"_s << int(PersonaEvent::queryAnswered) << 0 << u"本月 ¥1,200.00"_s
                                     << u"本月 ¥1,200.00。看清楚数字，下一步就有方向。"_s;
        // The companion's recorded template has no "{n}", so the count 4 does not appear.
        QTest::newRow("companion recorded has no count")
            << u"companion"_s << int(PersonaEvent::recorded) << 4 << QString() << u"记好了。照顾好自己。"_s;
        QTest::newRow("negative count") << u"minimalist"_s << int(PersonaEvent::recorded) << -1 << QString()
                                        << u"已记 -1 笔。"_s;
    }
    void filledTemplates() {
        QFETCH(QString, persona);
        QFETCH(int, event);
        QFETCH(int, n);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(PersonaReplier(personaById(persona)).template_(static_cast<PersonaEvent>(event), n, label), expected);
    }

    // Any id that does not match exactly, whether unknown, empty or differing only in case, gives
    // the minimalist pack.
    void personaByIdFallsBackToMinimalist_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("coach") << u"coach"_s << u"coach"_s;
        QTest::newRow("unknown") << u"pirate"_s << u"minimalist"_s;
        QTest::newRow("empty") << QString() << u"minimalist"_s;
        QTest::newRow("case matters") << u"Coach"_s << u"minimalist"_s;
    }
    void personaByIdFallsBackToMinimalist() {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(personaById(id).id(), expected);
    }

    // Lookup order is the event's own template, then notUnderstood, then the empty text; reply
    // without a provider returns that same empty text.
    void templateFallbacks() {
        const PersonaReplier withNotUnderstood(customPack({{u"notUnderstood"_s, u"听不懂"_s}}));
        QCOMPARE(withNotUnderstood.template_(PersonaEvent::recorded, 2), u"听不懂"_s);
        const PersonaReplier bare(customPack({{u"greeting"_s, u"你好"_s}}));
        QCOMPARE(bare.template_(PersonaEvent::recorded, 2), QString());
        QCOMPARE(QCoro::waitFor(bare.reply(PersonaEvent::recorded, 2)), QString());
    }

    // Every occurrence of each placeholder is replaced, so "{n}/{n} {label}{label}" with 7 and "x"
    // gives "7/7 xx".
    void placeholders() {
        const PersonaReplier replier(
            customPack({{u"recorded"_s, u"{n}/{n} {label}{label}"_s}, {u"queryAnswered"_s, u"{label}"_s}}));
        QCOMPARE(replier.template_(PersonaEvent::recorded, 7, u"x"_s), u"7/7 xx"_s);
        // "{n}" is replaced before the label goes in, so a label that holds it keeps it.
        QCOMPARE(replier.template_(PersonaEvent::queryAnswered, 5, u"{n} 笔"_s), u"{n} 笔"_s);
    }

    // Absent optional fields take defaults: empty tagline and style, the default emoji. The accent
    // is read from hex text after "#", and templates keep their JSON order. An explicit null for
    // every optional field gives the same pack as leaving them out.
    void packJsonReading() {
        const PersonaPack p = PersonaPack::fromJson(parseJson(
            u"{\"id\":\"my\",\"name\":\"我的\",\"templates\":{\"recorded\":\"已记 {n} 笔\",\"greeting\":\"嗨\"},"
            u"\"accent\":\"#6E8B3D\"}"_s));
        QCOMPARE(p.id(), u"my"_s);
        QCOMPARE(p.name(), u"我的"_s);
        QCOMPARE(p.tagline(), QString());
        QCOMPARE(p.style(), QString());
        QCOMPARE(p.emoji(), kDefaultPersonaEmoji.toString());
        QCOMPARE(p.accent(), 0x6E8B3D);
        QCOMPARE(p.templates().size(), 2);
        QCOMPARE(p.templates().first().first, u"recorded"_s); // the given order is kept
        QVERIFY(!p.templateFor(PersonaEvent::dismissed));

        const PersonaPack nulls = PersonaPack::fromJson(parseJson(
            uR"j({"id":"n","name":"N","tagline":null,"style":null,"templates":null,"emoji":null,"accent":null})j"_s));
        QCOMPARE(nulls, PersonaPack(u"n"_s, u"N"_s));
    }

    // The accent is read as hex text with at most one leading "#", or as a JSON number with its
    // fraction dropped: 7244605 and 7244605.9 both give 0x6E8B3D. Text that is not hex, is empty,
    // is only "#", has too many digits, or a number too large, or null, gives
    // kDefaultPersonaAccent rather than an error.
    void accentReading_data() {
        QTest::addColumn<QString>("accentJson");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("text with #") << uR"j("#6E8B3D")j"_s << qint64(0x6E8B3D);
        QTest::newRow("lower-case text") << uR"j("6e8b3d")j"_s << qint64(0x6E8B3D);
        QTest::newRow("number") << u"7244605"_s << qint64(0x6E8B3D);
        QTest::newRow("fraction dropped") << u"7244605.9"_s << qint64(0x6E8B3D);
        QTest::newRow("not hexadecimal") << uR"j("zzzzzz")j"_s << kDefaultPersonaAccent;
        QTest::newRow("empty text") << uR"j("")j"_s << kDefaultPersonaAccent;
        QTest::newRow("only #") << uR"j("#")j"_s << kDefaultPersonaAccent;
        QTest::newRow("second # stays") << uR"j("##6E8B3D")j"_s << kDefaultPersonaAccent;
        QTest::newRow("too many digits") << uR"j("1234567890abcdef0")j"_s << kDefaultPersonaAccent;
        QTest::newRow("number too large") << u"1e300"_s << kDefaultPersonaAccent;
        QTest::newRow("null") << u"null"_s << kDefaultPersonaAccent;
    }
    void accentReading() {
        QFETCH(QString, accentJson);
        QFETCH(qint64, expected);
        const PersonaPack p =
            PersonaPack::fromJson(parseJson(uR"j({"id":"a","name":"A","accent":)j"_s + accentJson + u"}"_s));
        QCOMPARE(p.accent(), expected);
    }

    // Wrong JSON types throw TypeError, unlike bad accent text, which falls back. A null template
    // value throws, although a null templates object is accepted.
    void packJsonTypeErrors_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("not an object") << uR"j(["id","name"])j"_s;
        QTest::newRow("id missing") << uR"j({"name":"A"})j"_s;
        QTest::newRow("id a number") << uR"j({"id":1,"name":"A"})j"_s;
        QTest::newRow("name missing") << uR"j({"id":"a"})j"_s;
        QTest::newRow("name null") << uR"j({"id":"a","name":null})j"_s;
        QTest::newRow("tagline a number") << uR"j({"id":"a","name":"A","tagline":3})j"_s;
        QTest::newRow("style an object") << uR"j({"id":"a","name":"A","style":{}})j"_s;
        QTest::newRow("emoji a number") << uR"j({"id":"a","name":"A","emoji":1})j"_s;
        QTest::newRow("templates a list") << uR"j({"id":"a","name":"A","templates":["已记"]})j"_s;
        QTest::newRow("template value a number") << uR"j({"id":"a","name":"A","templates":{"recorded":1}})j"_s;
        QTest::newRow("template value null") << uR"j({"id":"a","name":"A","templates":{"greeting":null}})j"_s;
        QTest::newRow("accent true") << uR"j({"id":"a","name":"A","accent":true})j"_s;
        QTest::newRow("accent a list") << uR"j({"id":"a","name":"A","accent":[1]})j"_s;
    }
    void packJsonTypeErrors() {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(TypeError, PersonaPack::fromJson(parseJson(json)));
    }

    // toJson writes the accent as six lower-case hex digits, zero-padded (0xABCD gives "00abcd"),
    // with the keys in a fixed order. The round trip also covers a zero accent, a negative accent,
    // a style with outer blanks and a template key that is no event.
    void packJsonWriting() {
        const Json minimalist = personaById(u"minimalist"_s).toJson();
        QCOMPARE(fromStd(minimalist["accent"].get<std::string>()), u"2f6b4f"_s);
        QStringList keys;
        for (const auto& [key, value] : minimalist.items()) {
            keys << fromStd(key);
        }
        QCOMPARE(keys,
                 (QStringList{u"id"_s, u"name"_s, u"tagline"_s, u"style"_s, u"templates"_s, u"emoji"_s, u"accent"_s}));
        QCOMPARE(fromStd(PersonaPack(u"a"_s, u"A"_s, {}, {}, {}, u"x"_s, 0xABCD).toJson()["accent"].get<std::string>()),
                 u"00abcd"_s);

        // What is written reads back as the same pack.
        QList<PersonaPack> packs = builtinPersonas();
        packs << PersonaPack(u"odd"_s, u"怪"_s, u"t"_s, u" s \n"_s, {{u"extra"_s, u"{n}"_s}}, u"🌿"_s, 0)
              << PersonaPack(u"neg"_s, u"负"_s, {}, {}, {}, u"x"_s, -0x10);
        for (const PersonaPack& p : packs) {
            QCOMPARE(PersonaPack::fromJson(parseJson(dumpJson(p.toJson()))), p);
        }
    }

    // The prompt is the trimmed role, a blank line, the style heading, the trimmed style, a blank
    // line and the trimmed rules. With an empty style the heading is directly followed by "\n\n".
    void prompt() {
        const PersonaPack p = customPack({}, u"  活泼可爱\n  "_s);
        QCOMPARE(assemblePrompt(p),
                 trimmed(kPersonaPromptRole) + u"\n\n【风格】\n活泼可爱\n\n"_s + trimmed(kPersonaPromptRules));
        // The style itself is trimmed, so an empty one leaves the heading's line break in place.
        QCOMPARE(assemblePrompt(customPack({})),
                 trimmed(kPersonaPromptRole) + u"\n\n【风格】\n\n\n"_s + trimmed(kPersonaPromptRules));
        const QString minimalist = assemblePrompt(personaById(u"minimalist"_s));
        QVERIFY(minimalist.contains(trimmed(personaById(u"minimalist"_s).style()) + u"\n\n不可违反"_s));
        QVERIFY(minimalist.contains(u"不超过 60 个字"_s));
    }

    // The data is compact JSON with n before label, and the label is JSON-escaped.
    void eventPrompt() {
        QCOMPARE(personaEventPrompt(PersonaEvent::missingFields, 0, u"金额、分类"_s),
                 u"事件：missingFields\n事件数据：{\"n\":0,\"label\":\"金额、分类\"}\n请用你的风格回应。"_s);
        // A label with a quote stays valid JSON.
        QCOMPARE(personaEventPrompt(PersonaEvent::recorded, 2, u"a\"b"_s),
                 u"事件：recorded\n事件数据：{\"n\":2,\"label\":\"a\\\"b\"}\n请用你的风格回应。"_s);
    }

    // A null expected value means the template. Folding handles U+3000, NBSP and BOM as blanks.
    // Length is counted in UTF-16 units: 120 passes and 121 falls back, and 119 characters plus
    // one emoji also make 121 units. Blank or empty answers fall back as well.
    void modelReplies_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("expected"); // null: the template
        QTest::newRow("folded white space") << u"  好的，\n已记 2 笔。 "_s << 0 << u"好的， 已记 2 笔。"_s;
        QTest::newRow("after a wait") << u"记好啦"_s << 20 << u"记好啦"_s;
        QTest::newRow("ECMAScript blanks") << u"\u3000好\u00a0\ufeff的\ufeff"_s << 0 << u"好 的"_s;
        QTest::newRow("120 units") << QString(120, u'记') << 0 << QString(120, u'记');
        QTest::newRow("121 units") << QString(121, u'记') << 0 << QString();
        QTest::newRow("surrogate pair counts two") << QString(QString(119, u'记') + u"🐱"_s) << 0 << QString();
        QTest::newRow("only blanks") << u" \n\t "_s << 0 << QString();
        QTest::newRow("empty") << QString() << 5 << QString();
    }
    // Besides the result, checks that exactly one call was made: with the assembled system prompt,
    // the event prompt with a null label, the replier's 2 s timeout as the limit, and JSON mode
    // off.
    void modelReplies() {
        QFETCH(QString, answer);
        QFETCH(int, delayMs);
        QFETCH(QString, expected);
        auto fake = std::make_shared<FakeProvider>();
        fake->answer = answer;
        fake->delayMs = delayMs;
        const PersonaPack& pack = personaById(u"minimalist"_s);
        const PersonaReplier replier(pack, fake, 2s);
        const QString fallback = replier.template_(PersonaEvent::recorded, 2);
        QCOMPARE(runReply(replier, PersonaEvent::recorded, 2), expected.isNull() ? fallback : expected);

        QCOMPARE(fake->calls.size(), 1);
        const FakeProvider::Call& call = fake->calls.first();
        QCOMPARE(call.system, assemblePrompt(pack));
        QCOMPARE(call.user, personaEventPrompt(PersonaEvent::recorded, 2, QString()));
        QCOMPARE(call.limit, 2000ms);
        QVERIFY(!call.jsonMode);
    }

    // Every kind of exception from the provider, whether thrown at once or after a delay, makes
    // reply return the template.
    void failingModelFallsBack_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("provider error") << int(FakeProvider::Failure::provider) << 0;
        QTest::newRow("provider error after a wait") << int(FakeProvider::Failure::provider) << 20;
        QTest::newRow("type error") << int(FakeProvider::Failure::type) << 0;
        QTest::newRow("any other exception") << int(FakeProvider::Failure::other) << 20;
    }
    void failingModelFallsBack() {
        QFETCH(int, failure);
        QFETCH(int, delayMs);
        auto fake = std::make_shared<FakeProvider>();
        fake->answer = u"不该用到"_s;
        fake->failure = static_cast<FakeProvider::Failure>(failure);
        fake->delayMs = delayMs;
        const PersonaReplier replier(personaById(u"catgirl"_s), fake, 2s);
        // The catgirl missingFields template, filled with the label "金额".
        QCOMPARE(runReply(replier, PersonaEvent::missingFields, 1, u"金额"_s), u"还缺 金额，主人补一下喵？"_s);
    }

    // The provider waits 1500 ms under a 200 ms limit, so reply must come back with the template
    // after about the limit, well before the provider finishes.
    void slowModelFallsBackWithinTheLimit() {
        // The provider overruns the limit it was given; the reply does not wait for it.
        auto fake = std::make_shared<FakeProvider>();
        fake->answer = u"太迟了"_s;
        fake->delayMs = 1500;
        const PersonaReplier replier(personaById(u"coach"_s), fake, 200ms);
        QElapsedTimer clock;
        clock.start();
        const QString text = runReply(replier, PersonaEvent::dismissed);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(text, replier.template_(PersonaEvent::dismissed));
        // The lower bound of 190 rather than 200 leaves room for timer slack.
        QVERIFY2(elapsed >= 190 && elapsed < 1000, qPrintable(QString::number(elapsed)));
        QCOMPARE(fake->finished, 0);
        // The late answer arrives into a settled race and changes nothing.
        QTRY_COMPARE_WITH_TIMEOUT(fake->finished, 1, 5000);
    }

    // The pending task is awaited only after the replier is destroyed, and it still finishes with
    // the model's answer.
    void replyOutlivesItsReplier() {
        auto fake = std::make_shared<FakeProvider>();
        fake->answer = u"好"_s;
        fake->delayMs = 30;
        auto replier = std::make_unique<PersonaReplier>(personaById(u"auditor"_s), fake, 2s);
        QCoro::Task<QString> pending = replier->reply(PersonaEvent::greeting);
        replier.reset();
        QCOMPARE(QCoro::waitFor(std::move(pending)), u"好"_s);
    }

    // Two repliers with different delays run at the same time. Each result goes into its own
    // shared string, which shows that the quick one finishes on its own and the slow one's answer
    // does not end up in the other's reply.
    void overlappingReplies() {
        auto slow = std::make_shared<FakeProvider>();
        slow->answer = u"慢"_s;
        slow->delayMs = 80;
        auto quick = std::make_shared<FakeProvider>();
        quick->answer = u"快"_s;
        quick->delayMs = 10;
        const PersonaReplier a(personaById(u"minimalist"_s), slow, 2s);
        const PersonaReplier b(personaById(u"minimalist"_s), quick, 2s);
        auto first = std::make_shared<QString>();
        auto second = std::make_shared<QString>();
        a.reply(PersonaEvent::recorded, 1).then([first](QString s) { *first = s; });
        b.reply(PersonaEvent::recorded, 2).then([second](QString s) { *second = s; });
        QTRY_COMPARE_WITH_TIMEOUT(*first, u"慢"_s, 3000);
        QCOMPARE(*second, u"快"_s);
    }

    // A real OpenAICompatProvider talks to the local server: exactly one request is made, messages
    // 0 and 1 carry the system prompt and the event prompt, and no response_format is sent because
    // JSON mode is off. The reply is folded like any model answer.
    void modelOverHttp() {
        test::TestHttpServer server([](const test::HttpRequest& request) {
            if (request.path == u"/v1/chat/completions"_s) {
                return test::HttpResponse::json(
                    uR"j({"model":"m","choices":[{"message":{"content":" 好的，\n记下了 "}}]})j"_s.toUtf8());
            }
            return test::HttpResponse::json("{}", 404);
        });
        QNetworkAccessManager client;
        ProviderConfig config;
        config.baseUrl = server.baseUrl() + u"/v1"_s;
        config.model = u"m"_s;
        const PersonaReplier replier(personaById(u"companion"_s),
                                     std::make_shared<OpenAICompatProvider>(config, &client), 3s);
        QCOMPARE(runReply(replier, PersonaEvent::recorded, 1), u"好的， 记下了"_s);
        QCOMPARE(server.requests().size(), 1);
        const Json body = parseJson(server.requests().first().body);
        QCOMPARE(fromStd(body["messages"][0]["content"].get<std::string>()), assemblePrompt(replier.pack()));
        QCOMPARE(fromStd(body["messages"][1]["content"].get<std::string>()),
                 personaEventPrompt(PersonaEvent::recorded, 1, QString()));
        QVERIFY(!body.contains("response_format"));
    }

    // The server never answers; with a 300 ms limit the template must come back in under 2 s.
    void hangingEndpointFallsBack() {
        test::TestHttpServer server([](const test::HttpRequest&) {
            test::HttpResponse r;
            r.hang = true;
            return r;
        });
        QNetworkAccessManager client;
        ProviderConfig config;
        config.baseUrl = server.baseUrl();
        config.model = u"m"_s;
        const PersonaReplier replier(personaById(u"minimalist"_s),
                                     std::make_shared<OpenAICompatProvider>(config, &client), 300ms);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runReply(replier, PersonaEvent::notUnderstood), replier.template_(PersonaEvent::notUnderstood));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }
};

// Runs the tests without a GUI application object; the moc include is needed because TestPersona,
// which has Q_OBJECT, is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPersona)
#include "tst_persona.moc"
