/*
 * Exercises AppState over a real ledger file from AppFixture: bootstrapping the default accounts,
 * building the interpreter context, loading and applying settings, routing every write through
 * drafts, and announcing changes through the changed signal. Most tests attach a QSignalSpy to
 * changed and count emissions, so that a successful write announces once and a refused one
 * announces nothing, or only the drafts it left behind. Asynchronous operations return QCoro tasks
 * that awaitTask drives to their end. Some tests destroy the state mid-task or inject failures
 * through the secret store or an SQL trigger to check partial outcomes. A recording bridge stands
 * in for the home widget so its debounce timing can be measured.
 */
#include "app_fixture.h"

#include "ledger_core/db/database_file.h"
#include "ledger_core/ledger_export.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/recurring_store.h"
#include "persona/persona_pack.h"

#include <QElapsedTimer>
#include <QPointer>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// A bridge that keeps every push and when it came.
class RecordingBridge : public HomeWidgetBridge {
public:
    // Keeps the five strings in argument order together with the clock reading at arrival. The
    // test starts clock itself just before the announcements it times, so each reading is measured
    // from that point.
    QCoro::Task<void> update(QString balance, QString monthExpense, QString monthIncome, QString monthLabel,
                             QString latest) override {
        pushes.append({balance, monthExpense, monthIncome, monthLabel, latest});
        times.append(clock.elapsed());
        co_return;
    }

    // Both lists grow together on each push, so times[i] is when pushes[i] arrived.
    QList<QStringList> pushes;
    QList<qint64> times;
    QElapsedTimer clock;
};

// Turns a JSON literal into Json, which keeps the payloads written inline in the tests short.
Json obj(const char* text) {
    return parseJson(QByteArray(text));
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

private slots:
    // The fixture is built with bootstrap off, so the call below is the first one and the one
    // under test. The loop compares by index, so the accounts must come back in the order wechat,
    // alipay, cash.
    void bootstrapCreatesTheThreeAccounts() {
        AppFixture f(nullptr, false);
        f.state->bootstrap();
        const QList<Account> accounts = f.state->accounts();
        QCOMPARE(accounts.size(), 3);
        const QList<std::tuple<QString, QString, AccountType>> expected{
            {u"wechat"_s, u"微信"_s, AccountType::eWallet},
            {u"alipay"_s, u"支付宝"_s, AccountType::eWallet},
            {u"cash"_s, u"现金"_s, AccountType::cash}};
        for (qsizetype i = 0; i < 3; ++i) {
            QCOMPARE(accounts[i].id, std::get<0>(expected[i]));
            QCOMPARE(accounts[i].name, std::get<1>(expected[i]));
            QVERIFY(accounts[i].type == std::get<2>(expected[i]));
            QCOMPARE(accounts[i].currency, u"CNY"_s);
            QCOMPARE(accounts[i].initialBalanceMinor, 0);
        }
        QVERIFY(f.ledger->category(u"food"_s).has_value());
        f.state->bootstrap(); // a second start adds nothing
        // listAccounts(true) also counts archived accounts, as the next test shows, so 3 means no
        // duplicates were added.
        QCOMPARE(f.ledger->listAccounts(true).size(), 3);
    }

    // A ledger that already holds an account, even an archived one, gets no defaults. The active
    // list stays empty, so the context has no default account to offer.
    void bootstrapLeavesALedgerWithAnArchivedAccount() {
        AppFixture f(nullptr, false);
        f.ledger->createAccount(u"CNY"_s, u"旧卡"_s, AccountType::bank, u"old"_s);
        f.ledger->archiveAccount(u"old"_s);
        f.state->bootstrap();
        QCOMPARE(f.ledger->listAccounts(true).size(), 1);
        QVERIFY(f.state->accounts().isEmpty());
        QVERIFY(!f.state->context().defaultAccountId);
    }

    // The account column picks accountName or categoryName. No id gives a placeholder, "—" for
    // accounts and "未分类" for categories. An id that names nothing is echoed back unchanged, rather
    // than failing.
    void names_data() {
        QTest::addColumn<bool>("account");
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no account") << true << std::optional<QString>() << u"—"_s;
        QTest::newRow("account") << true << std::optional<QString>(u"alipay"_s) << u"支付宝"_s;
        QTest::newRow("unknown account") << true << std::optional<QString>(u"gone"_s) << u"gone"_s;
        QTest::newRow("no category") << false << std::optional<QString>() << u"未分类"_s;
        QTest::newRow("category") << false << std::optional<QString>(u"food"_s) << u"餐饮"_s;
        QTest::newRow("unknown category") << false << std::optional<QString>(u"gone"_s) << u"gone"_s;
    }

    void names() {
        QFETCH(bool, account);
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, expected);
        AppFixture f;
        QCOMPARE(account ? f.state->accountName(id) : f.state->categoryName(id), expected);
    }

    // Records 22 expenses of 100 to 121 minor units, one per day on April 1 to 22. The arg call
    // zero-pads the day, so i = 0 gives "01". The learned lesson and the archived account are
    // added only to check that the context includes the first and leaves out the second.
    void contextDescribesTheLedger() {
        AppFixture f;
        for (int i = 0; i < 22; ++i) {
            f.record(100 + i, u"food"_s, u"2024-04-%1T12:00:00+08:00"_s.arg(i + 1, 2, 10, QChar(u'0')));
        }
        f.ledger->memory().learn(MemoryLesson{u"星巴克"_s, std::nullopt, u"food"_s, u"alipay"_s, true, false});
        f.ledger->createAccount(u"CNY"_s, u"旧卡"_s, AccountType::bank, u"old"_s);
        f.ledger->archiveAccount(u"old"_s);

        const InterpretContext ctx = f.state->context();
        // 480 minutes is the +08:00 offset of fixedNow.
        QCOMPARE(ctx.tzOffsetMinutes, 480);
        QCOMPARE(ctx.now, fixedNow());
        QCOMPARE(ctx.defaultCurrency, u"CNY"_s);
        QCOMPARE(ctx.defaultAccountId, std::optional<QString>(u"wechat"_s));
        QCOMPARE(ctx.accounts.size(), 3); // the archived one is left out
        QCOMPARE(ctx.categories.size(), f.ledger->listCategories().size());
        const auto food = std::find_if(ctx.categories.begin(), ctx.categories.end(),
                                       [](const CategoryRef& c) { return c.id == u"food"_s; });
        QCOMPARE(food->type, u"expense"_s);
        QCOMPARE(food->name, u"餐饮"_s);
        QCOMPARE(ctx.memory.size(), 1);
        QCOMPARE(ctx.memory.first().key, u"星巴克"_s);
        QCOMPARE(ctx.memory.first().accountId, std::optional<QString>(u"alipay"_s));
        // recent is capped at 20 of the 22 and runs newest first, so its head is i = 21: amount
        // 121 on 2024-04-22.
        QCOMPARE(ctx.recent.size(), 20);
        QCOMPARE(ctx.recent.first().amountMinor, 121); // newest first
        QCOMPARE(ctx.recent.first().localDate, u"2024-04-22"_s);
        QCOMPARE(ctx.recent.first().categoryId, std::optional<QString>(u"food"_s));
    }

    // Starts with default settings, which have no model, and shows the minimalist persona as the
    // default. The new settings are written through the store, not the state, so nothing changes
    // until loadSettings reads them back. That single load emits changed once and builds the
    // model-backed parts: the interpreter's llm, the vision interpreter, the persona and the
    // replier's provider.
    void settingsAreLoadedAndApplied() {
        AppFixture f;
        QVERIFY(!f.state->hasModel());
        QVERIFY(!f.state->interpreter().llm());
        QCOMPARE(f.state->persona().id(), u"minimalist"_s);
        awaitTask(f.store->save(defaultSettings().copyWith(
            {.baseUrl = u"http://127.0.0.1:9/v1"_s, .model = u"qwen"_s, .personaId = u"coach"_s})));

        QSignalSpy changed(f.state.get(), &AppState::changed);
        awaitTask(f.state->loadSettings());
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.state->hasModel());
        QVERIFY(f.state->interpreter().llm());
        QCOMPARE(f.state->interpreter().threshold(), 0.8);
        QVERIFY(f.state->visionInterpreter());
        QCOMPARE(f.state->persona().id(), u"coach"_s);
        QVERIFY(f.state->replier().provider());
    }

    // With localOnly set, a public host is refused, so none of the five model-backed parts exist
    // even though a model name is given.
    void localOnlyWithPublicHostHasNoModel() {
        AppFixture f;
        f.save(defaultSettings().copyWith(
            {.baseUrl = u"https://api.openai.com/v1"_s, .localOnly = true, .model = u"gpt-4o"_s}));
        QVERIFY(!f.state->hasModel());
        QVERIFY(!f.state->visionInterpreter());
        QVERIFY(!f.state->interpreter().llm());
        QVERIFY(!f.state->provider());
        QVERIFY(!f.state->replier().provider());
    }

    // The custom pack wins only when personaId equals its own id. Otherwise the built-in pack of
    // that id is used, and an id no pack has falls back to minimalist. The replier is checked too,
    // so it must follow the same choice.
    void personaChoice_data() {
        QTest::addColumn<QString>("personaId");
        QTest::addColumn<QString>("customId");
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("custom pack chosen") << u"mine"_s << u"mine"_s << u"mine"_s << u"我的助手"_s;
        QTest::newRow("custom pack of another id")
            << u"coach"_s << u"mine"_s << u"coach"_s << personaById(u"coach"_s).name();
        QTest::newRow("unknown id") << u"nobody"_s << u"mine"_s << u"minimalist"_s
                                    << personaById(u"minimalist"_s).name();
    }

    void personaChoice() {
        QFETCH(QString, personaId);
        QFETCH(QString, customId);
        QFETCH(QString, expectedId);
        QFETCH(QString, expectedName);
        AppFixture f;
        Json custom = obj("{\"name\":\"我的助手\",\"style\":\"简短\"}");
        custom["id"] = toStd(customId);
        f.save(defaultSettings().copyWith({.customPersona = custom, .personaId = personaId}));
        QCOMPARE(f.state->persona().id(), expectedId);
        QCOMPARE(f.state->persona().name(), expectedName);
        QCOMPARE(f.state->replier().pack().id(), expectedId);
    }

    // The custom pack's name is a number, so the pack does not read and the built-in minimalist is
    // used.
    void customPersonaThatDoesNotReadFallsBack() {
        AppFixture f;
        f.save(
            defaultSettings().copyWith({.customPersona = obj("{\"id\":\"mine\",\"name\":3}"), .personaId = u"mine"_s}));
        QCOMPARE(f.state->persona().id(), u"minimalist"_s);
    }

    // The second template's text_re is "(", an unbalanced group. Only the valid template is added,
    // so the count grows by exactly one, and it goes ahead of the built-ins, which is why first()
    // is "mine".
    void userTemplatesAreRebuilt() {
        AppFixture f;
        const qsizetype builtins = f.state->templateMatcher().templates().size();
        f.save(defaultSettings().copyWith({.userTemplates = QList<Json>{
                                               obj("{\"id\":\"mine\",\"packages\":[],\"title_re\":null,"
                                                   "\"text_re\":\"付款(?<amount>\\\\d+)元\",\"direction\":\"expense\","
                                                   "\"account_hint\":null,\"confidence\":0.9}"),
                                               obj("{\"id\":\"broken\",\"text_re\":\"(\"}"),
                                           }}));
        QCOMPARE(f.state->templateMatcher().templates().size(), builtins + 1);
        QCOMPARE(f.state->templateMatcher().templates().first().id(), u"mine"_s);
    }

    // A failing secure store fails the save: the value is in memory, nothing is applied or announced, and the
    // stored secrets stay.
    // The state goes while the settings are read or stored: the operation ends quietly, applying nothing.
    void stateGoneWhileSettingsWait_data() {
        QTest::addColumn<bool>("saving");
        QTest::newRow("loadSettings") << false;
        QTest::newRow("saveSettings") << true;
    }
    // The task is started before the state is destroyed, so it resumes after its owner is gone.
    // Awaiting it then must throw ObjectGone rather than apply the settings to a destroyed state.
    void stateGoneWhileSettingsWait() {
        QFETCH(bool, saving);
        AppFixture f;
        auto pending = saving ? f.state->saveSettings(defaultSettings().copyWith({.personaId = u"butler"_s}))
                              : f.state->loadSettings();
        f.state.reset();
        QVERIFY_THROWS_EXCEPTION(ObjectGone, awaitTask(std::move(pending)));
    }

    // The load first puts the stored key into the state. Both write and remove are made to fail,
    // so storing the new key fails whichever of the two operations the save needs.
    void failingSecretStoreFailsTheSave() {
        AppFixture f;
        f.secrets.setEntry(SecretKey::apiKey, u"sk-stored"_s);
        awaitTask(f.state->loadSettings());
        f.secrets.failOn(MemorySecretStore::Operation::write);
        f.secrets.failOn(MemorySecretStore::Operation::remove);

        QSignalSpy changed(f.state.get(), &AppState::changed);
        const Settings next = f.state->settings().copyWith(
            {.apiKey = u"sk-new"_s, .baseUrl = u"http://localhost:1/v1"_s, .model = u"m"_s});
        QVERIFY_THROWS_EXCEPTION(SecretStoreError, awaitTask(f.state->saveSettings(next)));
        // The new value is kept in memory even though nothing was applied.
        QVERIFY(f.state->settings() == next);
        QVERIFY(!f.state->interpreter().llm()); // not applied
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.secrets.entries().value(SecretKey::apiKey), u"sk-stored"_s);
    }

    // Three successful writes (account, category, touch) give exactly three announcements. The
    // initial balance of 12345 becomes the account's balance. An account in the unknown currency
    // XYZ throws and emits nothing, so the count stays at 3.
    void writesAnnounce() {
        AppFixture f;
        QSignalSpy changed(f.state.get(), &AppState::changed);
        const Account account = f.state->addAccount(u"招行"_s, AccountType::bank, u"CNY"_s, 12345);
        QCOMPARE(account.id.size(), 26);
        QCOMPARE(f.ledger->balance(account.id).amountMinor(), 12345);
        const Category category = f.state->addCategory(CategoryKind::expense, u"手办"_s);
        QVERIFY(!category.parentId);
        f.state->touch();
        QCOMPARE(changed.size(), 3);
        QVERIFY_THROWS_EXCEPTION(LedgerException, f.state->addAccount(u"x"_s, AccountType::bank, u"XYZ"_s, 0));
        QCOMPARE(changed.size(), 3);
    }

    // Update and void each propose a draft and commit it, so each announces once. listDrafts
    // returns newest first, which is why drafts[0] is the void and drafts[1] the update. The audit
    // count of 3 shows all three proposals were logged with the user as actor.
    void updateAndVoidGoThroughDrafts() {
        AppFixture f;
        const Transaction tx = f.record(2800);
        QSignalSpy changed(f.state.get(), &AppState::changed);

        const Transaction updated = f.state->updateTransaction(tx.id, obj("{\"amount_minor\":3000}"));
        QCOMPARE(updated.amountMinor(), 3000);
        f.state->voidTransaction(tx.id, u"记错了"_s);
        QVERIFY(f.ledger->getTransaction(tx.id).status == TransactionStatus::void_);
        QCOMPARE(changed.size(), 2);
        const auto drafts = f.ledger->listDrafts(DraftStatus::committed);
        QCOMPARE(drafts.size(), 3); // the record, the update and the void
        QVERIFY(drafts[0].kind == DraftKind::void_ && drafts[0].source == Source::manual);
        QVERIFY(drafts[1].kind == DraftKind::update);
        QCOMPARE(f.count(u"SELECT COUNT(*) AS n FROM audit_log WHERE actor = 'user' AND action = 'draft.propose'"_s),
                 3);

        // Voiding again: the commit fails and the proposed draft waits in the inbox; that is announced, so the
        // inbox and its badge show it at once.
        QVERIFY_THROWS_EXCEPTION(LedgerException, f.state->voidTransaction(tx.id, u"again"_s));
        // Voiding an already-void transaction fails at commit, yet the proposed draft remains and
        // is announced.
        QCOMPARE(changed.size(), 3);
        QList<Draft> inbox = f.state->inbox();
        QCOMPARE(inbox.size(), 1);
        QVERIFY(inbox.first().kind == DraftKind::void_);
        QCOMPARE(inbox.first().targetTransactionId, std::optional<QString>(tx.id));

        // A refused update alike.
        QVERIFY_THROWS_EXCEPTION(LedgerException, f.state->updateTransaction(tx.id, obj("{\"amount_minor\":1}")));
        QCOMPARE(changed.size(), 4);
        inbox = f.state->inbox();
        QCOMPARE(inbox.size(), 2);
        // The inbox is newest first, so the refused update now leads, ahead of the earlier void.
        QVERIFY(inbox.first().kind == DraftKind::update);
    }

    // Two pending chat drafts share a group, and one dismissal clears both. Dismissing a group
    // whose drafts are all committed, or a group that does not exist, changes no draft but still
    // announces each time, as the counts 2 and 3 show.
    void dismissGroup() {
        AppFixture f;
        DraftInput a;
        a.payload = obj("{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"CNY\"}");
        const QList<Draft> drafts = f.ledger->propose({a, a}, Source::chat);
        QSignalSpy changed(f.state.get(), &AppState::changed);
        f.state->dismissGroup(drafts.first().groupId);
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.state->inbox().isEmpty());
        QCOMPARE(f.ledger->listDrafts(DraftStatus::dismissed).size(), 2);

        f.record(2800);
        const QString committedGroup = f.ledger->listDrafts(DraftStatus::committed).first().groupId;
        f.state->dismissGroup(committedGroup);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(f.ledger->listDrafts(DraftStatus::committed).size(), 1);
        f.state->dismissGroup(u"no-such-group"_s);
        QCOMPARE(changed.size(), 3);
    }

    // A draft that cannot be dismissed stops the rest; those dismissed before it stay dismissed and are announced.
    void dismissGroupFailingHalfwayAnnouncesWhatItDid() {
        AppFixture f;
        DraftInput a;
        a.payload = obj("{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"CNY\"}");
        f.ledger->propose({a, a, a}, Source::chat);
        const QList<Draft> listed = f.ledger->listDrafts(DraftStatus::pending);
        QCOMPARE(listed.size(), 3);
        // The trigger aborts the status update of the middle draft only. The first draft is
        // dismissed before it, and the loop stops there, so the other two remain pending.
        f.db->execute(u"CREATE TRIGGER refuse_dismiss BEFORE UPDATE OF status ON drafts WHEN NEW.id = '"_s +
                      listed.at(1).id + u"' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QVERIFY_THROWS_EXCEPTION(Error, f.state->dismissGroup(listed.first().groupId));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.ledger->listDrafts(DraftStatus::dismissed).size(), 1);
        QCOMPARE(f.state->inbox().size(), 2);
    }

    // One large import: more drafts than one list read gives. Ignoring the group dismisses all of them.
    void dismissGroupOfMoreThan200() {
        // Counts straight from SQL, so the check is not itself limited by a list read.
        AppFixture f;
        DraftInput a;
        a.payload = obj("{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"CNY\"}");
        const QList<Draft> drafts = f.ledger->propose(QList<DraftInput>(250, a), Source::import_);
        QCOMPARE(drafts.size(), 250);
        f.state->dismissGroup(drafts.first().groupId);
        QCOMPARE(f.count(u"SELECT COUNT(*) AS n FROM drafts WHERE status = 'pending'"_s), 0);
        QCOMPARE(f.count(u"SELECT COUNT(*) AS n FROM drafts WHERE status = 'dismissed'"_s), 250);
    }

    // The edit is merged into the draft at commit, so 100 becomes 150. commitGroup returns one
    // transaction per draft. Each successful call announces once, and an unknown draft id throws
    // without announcing.
    void commitWithEditsAndCommitGroup() {
        AppFixture f;
        DraftInput a;
        a.payload = obj("{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"CNY\",\"account_id\":\"wechat\","
                        "\"category_id\":\"food\",\"occurred_at\":\"2024-05-15T09:00:00+08:00\"}");
        const QList<Draft> one = f.ledger->propose({a}, Source::chat);
        QSignalSpy changed(f.state.get(), &AppState::changed);
        const Transaction tx = f.state->commit(one.first().id, obj("{\"amount_minor\":150}"));
        QCOMPARE(tx.amountMinor(), 150);
        const QList<Draft> group = f.ledger->propose({a, a}, Source::chat);
        QCOMPARE(f.state->commitGroup(group.first().groupId).size(), 2);
        QCOMPARE(changed.size(), 2);
        QVERIFY_THROWS_EXCEPTION(LedgerException, f.state->commit(u"missing"_s));
        QCOMPARE(changed.size(), 2);
    }

    // With no rules, nothing is generated and nothing is announced. The rule below is first due on
    // 2024-05-01, before now on 2024-05-15, so one draft appears, dated 09:00 local on the due
    // day. A second call generates nothing and does not announce, so announcing depends on a
    // nonzero count.
    void generateRecurring() {
        AppFixture f;
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QCOMPARE(f.state->generateRecurring(), 0);
        QCOMPARE(changed.size(), 0);

        NewRecurring rule;
        rule.firstDue = u"2024-05-01"_s;
        rule.name = u"房租"_s;
        rule.template_ = obj("{\"type\":\"expense\",\"amount_minor\":300000,\"currency\":\"CNY\","
                             "\"account_id\":\"wechat\",\"category_id\":\"housing\"}");
        f.ledger->recurring().create(rule);
        QCOMPARE(f.state->generateRecurring(), 1);
        QCOMPARE(changed.size(), 1);
        const Draft draft = f.state->inbox().first();
        QCOMPARE(dumpJson(draft.payload["occurred_at"]), u"\"2024-05-01T09:00:00+08:00\""_s);
        QCOMPARE(f.state->generateRecurring(), 0);
        QCOMPARE(changed.size(), 1);
    }

    // Spending 800 against food's limit of 1000 alerts, while 800 against the overall 100000 does
    // not. The budget with the unreadable start must be skipped without throwing, so the one real
    // alert still comes back.
    void budgetAlerts() {
        AppFixture f;
        f.ledger->budgets().create(NewBudget{1000, u"food"_s, u"餐饮"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        f.ledger->budgets().create(NewBudget{100000, std::nullopt, u"全部"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        // A restored budget whose start does not read hides no other alert.
        f.ledger->budgets().create(NewBudget{100, std::nullopt, u"坏的"_s, BudgetPeriod::monthly, u"5月1日"_s});
        f.record(800);
        const QList<BudgetStatus> alerts = f.state->budgetAlerts();
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().budget.name, u"餐饮"_s);
        QCOMPARE(f.state->today(), u"2024-05-15"_s);
    }

    // Announcements within a second push the home summary once, a second after the last one.
    void homeSummaryIsDebounced() {
        // The second touch lands about 300 ms after the first. The single push must come at least
        // 900 ms after that second touch, which leaves some slack below a full second for timers.
        // No further push may follow within the next 1200 ms.
        RecordingBridge bridge;
        AppFixture f(&bridge);
        f.record(2800, u"food"_s, u"2024-05-14T12:00:00+08:00"_s, u"午饭"_s);
        bridge.clock.start();
        f.state->touch();
        QTest::qWait(300);
        f.state->touch();
        const qint64 second = bridge.clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(bridge.pushes.size(), 1, 3000);
        QVERIFY(bridge.times.first() - second >= 900);
        QTest::qWait(1200);
        QCOMPARE(bridge.pushes.size(), 1);
        // The only transaction is the 28.00 expense from an initial balance of 0, so the balance
        // is -28.00. It falls on 05/14, inside May, so the month's expense is 28.00 and its income
        // is 0.
        QCOMPARE(bridge.pushes.first(),
                 (QStringList{u"¥-28.00"_s, u"¥28.00"_s, u"¥0.00"_s, u"5 月"_s, u"最近：午饭 -¥28.00 · 05/14"_s}));
    }

    // Without a bridge, touch schedules nothing, and a direct push returns without error.
    void withoutBridgeNothingIsScheduled() {
        AppFixture f;
        f.state->touch();
        awaitTask(f.state->pushHomeWidget()); // does nothing, never fails
    }

    // Notifications are not subscribed until notificationsWanted is saved. Even subscribed,
    // draining returns 0 and the source reports itself disabled here. changed is expected once
    // only if the event was ingested, so the test holds whether or not a template matches it. An
    // empty batch ingests 0. The share seams report nothing pending, and dispose unsubscribes.
    void notificationAndShareSeams() {
        AppFixture f;
        QCOMPARE(awaitTask(f.state->startNotifications()), 0);
        QVERIFY(!f.state->notificationsSubscribed());
        f.save(defaultSettings().copyWith({.notificationsWanted = true}));
        QCOMPARE(awaitTask(f.state->startNotifications()), 0); // nothing to drain on this desktop
        QVERIFY(f.state->notificationsSubscribed());
        QVERIFY(!awaitTask(f.state->notificationSource().isEnabled()));

        QSignalSpy changed(f.state.get(), &AppState::changed);
        NotificationEvent event;
        event.package = u"com.tencent.mm"_s;
        event.title = u"微信支付"_s;
        event.text = u"微信支付收款到账 12.00元"_s;
        event.postedAtMs = fixedNow().toMSecsSinceEpoch();
        const qint64 ingested = f.state->ingestNotifications({event});
        QCOMPARE(changed.size(), ingested > 0 ? 1 : 0);
        QCOMPARE(f.state->ingestNotifications({}), 0);
        QVERIFY(!f.state->tryTemplate(u"微信支付 付款 28.00元"_s).template_.isEmpty());

        awaitTask(f.state->startShare());
        QVERIFY(!f.state->pendingShare());
        QVERIFY(!f.state->takeShare());
        QVERIFY(!f.state->release());
        f.state->dispose();
        QVERIFY(!f.state->notificationsSubscribed());
    }

    // The snapshot is taken after the first record only, so restoring it returns 1 transaction and
    // drops the two later ones, with one announcement.
    void restoreSqliteOfASnapshot() {
        AppFixture f;
        f.record(2800);
        const QByteArray snapshot = snapshotDatabaseBytes(*f.db);
        f.record(3600);
        f.record(4200);
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QCOMPARE(awaitTask(f.state->restoreSqlite(snapshot)), 1);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 1);

        // Bytes that are not a database throw FormatError without announcing and leave the
        // restored ledger as it was.
        QVERIFY_THROWS_EXCEPTION(FormatError, awaitTask(f.state->restoreSqlite(QByteArray("not a database"))));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 1);
        // The hold is released after a failure too.
        QCOMPARE(awaitTask(f.state->restoreSqlite(snapshot)), 1);
    }

    // Restoring replaces the target's own 999 record instead of adding to it, so the count is 2
    // rather than 3. A document of another format throws FormatError, announces nothing and leaves
    // the two transactions in place.
    void restoreBackupOfADocument() {
        AppFixture source;
        source.record(2800);
        source.record(1200, u"transport"_s);
        const Json document = exportJson(*source.ledger);

        AppFixture f;
        f.record(999);
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QCOMPARE(f.state->restoreBackup(document), 2);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 2);
        QVERIFY_THROWS_EXCEPTION(FormatError, f.state->restoreBackup(obj("{\"format\":\"other\"}")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 2);
    }
};

// GUI-less main still runs a QCoreApplication, whose event loop the timers and QTest::qWait above
// rely on.
QTEST_GUILESS_MAIN(TestAppState)
#include "tst_app_state.moc"
