/*
 * Tests the path from phone notifications and shared items into the ledger: a matcher reads each
 * event into a draft, the automation mode decides whether the draft is committed, and repeated
 * events are either dropped by their key or flagged as possible duplicates. Each ledger test
 * builds a fresh LedgerSetup with a fixed clock and three accounts, and hands events to
 * ingestNotifications through it. Fake notification, share and widget classes record the calls
 * made on them. These let the tests check the order the feed and inbox follow: drain before
 * subscribing, subscribe once, and swallow failures where the code requires it. The last tests
 * check the home summary figures and when they are pushed to the widget bridge.
 */
#include "tavrin/notifications/home_summary.h"
#include "tavrin/notifications/notification_ingest.h"

#include "ledger_core/db/database_exception.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/occurred_at.h"
#include "test_support/await_task.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

using test::awaitTask;

namespace {

// 2025-03-12T04:00:00Z: noon of 12 March in Shanghai.
constexpr qint64 kNowMs = 1741752000000;
// The package the built-in templates read; it appears in keyed fingerprints as
// "notif:com.tencent.mm:<key>".
const QString kWechatPackage = u"com.tencent.mm"_s;
const QString kPayPackage = u"com.example.pay"_s; // a package no template or hint table names

// A ledger over a fresh file with the default categories and the three CNY accounts of a first start.
class LedgerSetup {
public:
    // The order matters: the database must be open before the Ledger that holds a reference to it,
    // and categories are seeded before any account is created. The accounts are created as wechat,
    // alipay and cash, and the tests expect wechat to be the default account.
    LedgerSetup() {
        // A failed temporary folder leaves nothing to test against, so qFatal aborts the run
        // instead of letting each test fail on its own.
        if (!m_dir.isValid()) {
            qFatal("no temporary folder");
        }
        m_db = LedgerDatabase::open(m_dir.filePath(u"ledger.db"_s));
        // The clock lambda pins the ledger's "now" to kNowMs, so any timestamp the ledger writes
        // is the same on every run.
        m_ledger = std::make_unique<Ledger>(*m_db, [] { return QDateTime::fromMSecsSinceEpoch(kNowMs); });
        m_ledger->seedDefaultCategories();
        m_ledger->createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        m_ledger->createAccount(u"CNY"_s, u"支付宝"_s, AccountType::eWallet, u"alipay"_s);
        m_ledger->createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
    }

    Ledger& ledger() { return *m_ledger; }
    LedgerDatabase& db() { return *m_db; }

    // What the application state hands the interpreters: the accounts (first one the default) and categories.
    InterpretContext context() {
        // Counts each call so emptyListBuildsNothing can check that the builder runs lazily: never
        // for an empty batch, and once for a batch of two.
        ++contextBuilds;
        InterpretContext context;
        context.now = QDateTime::fromMSecsSinceEpoch(kNowMs).toLocalTime();
        // 480 minutes is UTC+8, which matches the +08:00 offsets in expected payloads; for
        // example, 02:03:04.005Z becomes 10:03:04.005+08:00.
        context.tzOffsetMinutes = 480;
        for (const Account& account : m_ledger->listAccounts()) {
            context.accounts.append({account.id, account.name, account.currency, {}});
        }
        if (!context.accounts.isEmpty()) {
            // The first listed account becomes the fallback, so a hint that names no account, such
            // as "招行", still lands on wechat.
            context.defaultAccountId = context.accounts.first().id;
        }
        for (const Category& category : m_ledger->listCategories()) {
            // The category kind is passed in its database spelling through dbName.
            context.categories.append({category.id, category.name, dbName(category.kind), category.parentId, {}});
        }
        return context;
    }
    std::function<InterpretContext()> contextBuilder() {
        // The lambda captures this, so the builder must not outlive the setup it came from.
        return [this] { return context(); };
    }

    // Returns the number of events that became drafts. Ignored marketing and keyed duplicates are
    // not counted, but keyless possible duplicates are.
    qint64 ingest(const TemplateMatcher& matcher, AutomationMode mode, const QList<NotificationEvent>& events) {
        return ingestNotifications(*m_ledger, matcher, mode, contextBuilder(), events);
    }

    // The query must name its column n. A COUNT(*) query always yields exactly one row, so first()
    // has a row to read.
    qint64 count(const QString& sql) { return rowInt(m_db->select(sql).first(), u"n"_s); }

    // Used as the home summary's category resolver: no id gives "未分类", and an id with no matching
    // category gives the id itself.
    QString categoryName(const std::optional<QString>& id) {
        if (!id) {
            return u"未分类"_s;
        }
        const auto category = m_ledger->category(*id);
        return category ? category->name : *id;
    }

    int contextBuilds = 0;

private:
    // The members are destroyed in reverse order: the ledger goes first, then the database it
    // refers to, then the folder holding the database file.
    QTemporaryDir m_dir;
    std::unique_ptr<LedgerDatabase> m_db;
    std::unique_ptr<Ledger> m_ledger;
};

// Defaults to no key and a post time of kNowMs, so keyless events from one test fall into the same
// minute.
NotificationEvent notification(const QString& package, const std::optional<QString>& title, const QString& text,
                               const std::optional<QString>& key = std::nullopt, qint64 postedAtMs = kNowMs) {
    NotificationEvent e;
    e.package = package;
    e.title = title;
    e.text = text;
    e.postedAtMs = postedAtMs;
    e.key = key;
    return e;
}

// Uses the title and package the built-in wechat_pay template reads.
NotificationEvent wechatPay(const QString& text, const std::optional<QString>& key = std::nullopt) {
    return notification(kWechatPackage, u"微信支付"_s, text, key);
}

// A user template for kPayPackage reading "付款28元给瑞幸咖啡".
Json payTemplate(double confidence, const QString& hint, const QString& direction = u"expense"_s) {
    Json t = Json::object();
    t["id"] = "pay_test";
    t["packages"] = Json::array({toStd(kPayPackage)});
    // The amount group takes whole digits only. The merchant group is optional, so "付款28元" alone
    // still matches without a merchant.
    t["text_re"] = "付款(?<amount>\\d+)元(?:给(?<merchant>\\S+))?";
    t["direction"] = toStd(direction);
    // An empty hint leaves out account_hint entirely; the "smart without hint waits" row relies on
    // the key being absent.
    if (!hint.isEmpty()) {
        t["account_hint"] = toStd(hint);
    }
    t["confidence"] = confidence;
    return t;
}

TemplateMatcher matcherWith(const QList<Json>& userTemplates) {
    // The templates are passed as parsed JSON objects, not as text.
    return TemplateMatcher(readUserTemplates(userTemplates));
}

class FakeNotificationSource : public AndroidNotificationSource {
public:
    // Counts drains so notificationsNotWanted can prove that start(false) never drains.
    QCoro::Task<QList<NotificationEvent>> drain() override {
        ++drainCalls;
        QList<NotificationEvent> events = pending; // co_return would move from a member
        co_return events;
    }
    // pending is not cleared by drain, so a second start delivers the same events again;
    // drainedThenLive relies on this for deduplication by key.
    QList<NotificationEvent> pending;
    int drainCalls = 0;
};

class FakeShareSource : public ShareSource {
public:
    // Returns the same launch item on every call, which is why a second ShareInbox::start
    // announces it again.
    QCoro::Task<std::optional<SharedItem>> initial() override {
        std::optional<SharedItem> item = launchItem; // co_return would move from a member
        co_return item;
    }
    std::optional<SharedItem> launchItem;
};

class RecordingBridge : public HomeWidgetBridge {
public:
    QCoro::Task<void> update(QString balance, QString monthExpense, QString monthIncome, QString monthLabel,
                             QString latest) override {
        ++calls;
        // Throws before recording, so last keeps the previous figures while calls still counts the
        // attempt.
        if (fail) {
            throw StateError(u"widget host gone"_s);
        }
        last = HomeSummary{balance, monthExpense, monthIncome, monthLabel, latest};
        co_return;
    }
    int calls = 0;
    bool fail = false;
    HomeSummary last;
};

// The two trailing fields stay empty for a text share.
SharedItem textItem(const QString& text) {
    return SharedItem{u"text"_s, text, std::nullopt, std::nullopt};
}

// Proposes and commits one create payload; the transaction.
Transaction book(Ledger& ledger, Json payload) {
    DraftInput input;
    input.payload = std::move(payload);
    // One input yields one draft, whose id is committed right away. This is how the home summary
    // test books records without going through the inbox.
    const QList<Draft> drafts = ledger.propose({input}, Source::manual, Actor::user);
    return ledger.commit(drafts.first().id);
}

// category and description are written only when given, and currency defaults to CNY. The USD row
// in homeSummaryFigures passes "USD" as both description and currency.
Json payload(const char* type, qint64 amount, const char* account, const QString& occurredAt,
             std::optional<const char*> category, std::optional<const char*> description = std::nullopt,
             const char* currency = "CNY") {
    Json p = Json::object();
    p["type"] = type;
    p["amount_minor"] = amount;
    p["currency"] = currency;
    p["account_id"] = account;
    if (category) {
        p["category_id"] = *category;
    }
    if (description) {
        p["description"] = *description;
    }
    p["occurred_at"] = toStd(occurredAt);
    return p;
}

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT

private slots:
    void wechatPaymentBecomesADraft();
    void automationModes_data();
    void automationModes();
    void transferIsNeverCommitted_data();
    void transferIsNeverCommitted();
    void incomeDraft();
    void ignoredNotificationsAreNotCounted();
    void emptyListBuildsNothing();
    void keyedDuplicateIsDropped();
    void keylessDuplicateIsMarked();
    void unmatchedNotificationWaitsIncomplete();
    void ledgerFailureWhileCommittingIsSwallowed();
    void otherFailureWhileCommittingPropagates();

    void tryTemplatePosesAWechatNotification();

    void notificationsNotWanted();
    void drainedThenLive();
    void desktopNotificationSource();
    void liveFailureStaysInTheSlot();

    void shareInbox();
    void desktopShareSource();

    void homeSummaryFigures();
    void homeSummaryOfAnEmptyLedger();
    void pushHomeWidget();
};

// A default-constructed TemplateMatcher holds only the built-in templates. In confirm mode the
// draft is proposed by the automation actor and left pending, so no transaction exists.
void TestNotifications::wechatPaymentBecomesADraft() {
    LedgerSetup setup;
    const TemplateMatcher matcher;
    NotificationEvent e = wechatPay(u"已支付¥28.00，商户：瑞幸咖啡"_s, u"k-1"_s);
    e.postedAtMs = 1741744984005; // 2025-03-12T02:03:04.005Z
    QCOMPARE(setup.ingest(matcher, AutomationMode::confirm, {e}), 1);

    const QList<Draft> drafts = setup.ledger().listDrafts(DraftStatus::pending);
    QCOMPARE(drafts.size(), 1);
    const Draft& draft = drafts.first();
    QCOMPARE(draft.source, Source::notification);
    QCOMPARE(draft.interpreter, std::optional<QString>(u"notification:wechat_pay"_s));
    QCOMPARE(draft.modelUsed, std::nullopt);
    QCOMPARE(draft.confidence, std::optional<double>(0.9));
    // The event has a key, so the fingerprint is package plus key, with no time part.
    QCOMPARE(draft.eventFingerprint, std::optional<QString>(u"notif:com.tencent.mm:k-1"_s));
    QVERIFY(draft.missingFields.isEmpty());
    // 28.00 becomes 2800 minor units. The merchant doubles as the description, food is picked as
    // the category, and the raw notification plus the template id are kept under metadata.
    const QString expected =
        u"{\"type\":\"expense\",\"amount_minor\":2800,\"currency\":\"CNY\",\"account_id\":\"wechat\","
        "\"category_id\":\"food\",\"merchant\":\"瑞幸咖啡\",\"description\":\"瑞幸咖啡\","
        "\"occurred_at\":\"2025-03-12T10:03:04.005+08:00\",\"metadata\":{\"notification\":{"
        "\"package\":\"com.tencent.mm\",\"title\":\"微信支付\",\"text\":\"已支付¥28.00，商户：瑞幸咖啡\","
        "\"template\":\"wechat_pay\"}}}"_s;
    QCOMPARE(dumpJson(draft.payload), expected);
    QCOMPARE(setup.count(u"SELECT COUNT(*) AS n FROM audit_log WHERE action = 'draft.propose' AND actor = "
                         "'automation'"_s),
             1);
    QCOMPARE(setup.count(u"SELECT COUNT(*) AS n FROM transactions"_s), 0);
}

// The rows pin down the commit rule. confirm never commits. smart commits only with confidence at
// least 0.85, a hint and a category. silent ignores confidence and hint but still waits when the
// category is missing.
void TestNotifications::automationModes_data() {
    QTest::addColumn<AutomationMode>("mode");
    QTest::addColumn<double>("confidence");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QString>("accountId");

    const QString coffee = u"付款28元给瑞幸咖啡"_s;
    const QString nothing = u"付款28元给某某"_s; // names no category
    // Even 0.95 with a matching hint does not commit in confirm mode.
    QTest::newRow("confirm waits") << AutomationMode::confirm << 0.95 << u"微信"_s << coffee << false << u"wechat"_s;
    QTest::newRow("smart 0.9 with category and hint")
        << AutomationMode::smart << 0.9 << u"支付宝"_s << coffee << true << u"alipay"_s;
    QTest::newRow("smart 0.85 is enough")
        << AutomationMode::smart << 0.85 << u"微信"_s << coffee << true << u"wechat"_s;
    QTest::newRow("smart 0.84 waits") << AutomationMode::smart << 0.84 << u"微信"_s << coffee << false << u"wechat"_s;
    QTest::newRow("smart without hint waits")
        << AutomationMode::smart << 0.9 << QString() << coffee << false << u"wechat"_s;
    // A hint that matches no account still counts as a hint: the draft commits on the default
    // wechat account.
    QTest::newRow("smart hint naming no account")
        << AutomationMode::smart << 0.9 << u"招行"_s << coffee << true << u"wechat"_s;
    QTest::newRow("smart without category waits")
        << AutomationMode::smart << 0.9 << u"微信"_s << nothing << false << u"wechat"_s;
    // silent commits even with confidence 0.3 and no hint, as long as the draft is complete.
    QTest::newRow("silent low confidence, no hint")
        << AutomationMode::silent << 0.3 << QString() << coffee << true << u"wechat"_s;
    QTest::newRow("silent incomplete waits")
        << AutomationMode::silent << 0.9 << u"微信"_s << nothing << false << u"wechat"_s;
}

void TestNotifications::automationModes() {
    QFETCH(AutomationMode, mode);
    QFETCH(double, confidence);
    QFETCH(QString, hint);
    QFETCH(QString, text);
    QFETCH(bool, committed);
    QFETCH(QString, accountId);
    LedgerSetup setup;
    const TemplateMatcher matcher = matcherWith({payTemplate(confidence, hint)});
    QCOMPARE(setup.ingest(matcher, mode, {notification(kPayPackage, std::nullopt, text)}), 1);

    const QList<Draft> drafts = setup.ledger().listDrafts();
    QCOMPARE(drafts.size(), 1);
    QCOMPARE(drafts.first().status, committed ? DraftStatus::committed : DraftStatus::pending);
    // Both sides are compared as dumped JSON, so a string id is checked against a JSON string
    // rather than a QString.
    QCOMPARE(dumpJson(drafts.first().payload["account_id"]), dumpJson(Json(toStd(accountId))));
    const QList<Transaction> transactions = setup.ledger().listTransactions(kAllRows);
    QCOMPARE(transactions.size(), committed ? 1 : 0);
    if (committed) {
        const Transaction& tx = transactions.first();
        QCOMPARE(tx.source, Source::notification);
        // The committed transaction carries the template's confidence, not a fixed value.
        QCOMPARE(tx.confidence, std::optional<double>(confidence));
        QCOMPARE(tx.eventFingerprint, drafts.first().eventFingerprint);
        QCOMPARE(tx.accountId(), accountId);
        // The committed draft records the id of the transaction it produced.
        QCOMPARE(drafts.first().committedTransactionId, std::optional<QString>(tx.id));
    }
}

void TestNotifications::transferIsNeverCommitted_data() {
    QTest::addColumn<AutomationMode>("mode");
    QTest::newRow("smart") << AutomationMode::smart;
    QTest::newRow("silent") << AutomationMode::silent;
}

// Transfers stay pending in both smart and silent mode, even at 0.95 confidence with a hint that
// matches alipay.
void TestNotifications::transferIsNeverCommitted() {
    QFETCH(AutomationMode, mode);
    LedgerSetup setup;
    const TemplateMatcher matcher = matcherWith({payTemplate(0.95, u"支付宝"_s, u"transfer"_s)});
    QCOMPARE(setup.ingest(matcher, mode, {notification(kPayPackage, u"转账"_s, u"付款500元给瑞幸咖啡"_s)}), 1);
    const Draft draft = setup.ledger().listDrafts().first();
    QCOMPARE(draft.status, DraftStatus::pending);
    QCOMPARE(draft.payload["type"].get<std::string>(), std::string("transfer"));
    QVERIFY(!draft.payload.contains("category_id")); // left out for transfers
    QCOMPARE(draft.payload["account_id"].get<std::string>(), std::string("alipay"));
}

// "1,200.00" is read with its thousands separator as 120000 minor units. silent mode commits it
// because salary was found as the category.
void TestNotifications::incomeDraft() {
    LedgerSetup setup;
    const TemplateMatcher matcher;
    const NotificationEvent e = notification(kWechatPackage, u"微信收款"_s, u"收款¥1,200.00，工资"_s, u"k-9"_s);
    QCOMPARE(setup.ingest(matcher, AutomationMode::silent, {e}), 1);
    const Draft draft = setup.ledger().listDrafts().first();
    QCOMPARE(draft.payload["type"].get<std::string>(), std::string("income"));
    QCOMPARE(draft.payload["amount_minor"].get<qint64>(), 120000);
    QCOMPARE(draft.payload["category_id"].get<std::string>(), std::string("salary"));
    // No merchant: the title describes it.
    QCOMPARE(draft.payload["description"].get<std::string>(), std::string("微信收款"));
    QVERIFY(draft.payload["merchant"].is_null());
    QCOMPARE(draft.status, DraftStatus::committed);
}

// Marketing texts are filtered before any proposal: the count is zero and no draft.* audit rows
// are written.
void TestNotifications::ignoredNotificationsAreNotCounted() {
    LedgerSetup setup;
    const TemplateMatcher matcher;
    QCOMPARE(setup.ingest(matcher, AutomationMode::silent,
                          {wechatPay(u"您有一张优惠券待领取"_s), wechatPay(u"限时立减活动，点击领取"_s)}),
             0);
    QCOMPARE(setup.ledger().listDrafts().size(), 0);
    QCOMPARE(setup.count(u"SELECT COUNT(*) AS n FROM audit_log WHERE action LIKE 'draft.%'"_s), 0);
}

// An empty batch must return before the context builder is called; a batch of two builds it only
// once.
void TestNotifications::emptyListBuildsNothing() {
    LedgerSetup setup;
    QCOMPARE(setup.ingest(TemplateMatcher(), AutomationMode::silent, {}), 0);
    QCOMPARE(setup.contextBuilds, 0);
    QCOMPARE(setup.ingest(TemplateMatcher(), AutomationMode::silent,
                          {wechatPay(u"已支付¥1.00"_s), wechatPay(u"已支付¥2.00"_s)}),
             2);
    QCOMPARE(setup.contextBuilds, 1);
}

// The second ingest sees each event twice and drops both copies. It writes one draft.dedupe audit
// row per copy, so two rows, and adds no draft or transaction.
void TestNotifications::keyedDuplicateIsDropped() {
    LedgerSetup setup;
    const TemplateMatcher matcher;
    const NotificationEvent e = wechatPay(u"已支付¥28.00，商户：瑞幸咖啡"_s, u"k-1"_s);
    QCOMPARE(setup.ingest(matcher, AutomationMode::silent, {e}), 1);
    QCOMPARE(setup.ledger().listTransactions(kAllRows).size(), 1);
    // Posted again (the source re-delivers it): known by its key, dropped and not counted.
    QCOMPARE(setup.ingest(matcher, AutomationMode::silent, {e, e}), 0);
    QCOMPARE(setup.ledger().listDrafts().size(), 1);
    QCOMPARE(setup.ledger().listTransactions(kAllRows).size(), 1);
    QCOMPARE(setup.count(u"SELECT COUNT(*) AS n FROM audit_log WHERE action = 'draft.dedupe'"_s), 2);
}

// Without a key the fingerprint falls back to package and minute (see
// tryTemplatePosesAWechatNotification). A second identical event is proposed but held pending,
// even in silent mode.
void TestNotifications::keylessDuplicateIsMarked() {
    LedgerSetup setup;
    const TemplateMatcher matcher;
    const NotificationEvent e = wechatPay(u"已支付¥28.00，商户：瑞幸咖啡"_s);
    QCOMPARE(setup.ingest(matcher, AutomationMode::silent, {e}), 1);
    // The same text in the same minute, without a key: a possible duplicate that waits in the inbox.
    QCOMPARE(setup.ingest(matcher, AutomationMode::silent, {e}), 1);
    const QList<Draft> pending = setup.ledger().listDrafts(DraftStatus::pending);
    QCOMPARE(pending.size(), 1);
    const Transaction first = setup.ledger().listTransactions(kAllRows).first();
    // The pending draft points at the transaction committed from the first event.
    QCOMPARE(pending.first().possibleDuplicateOf, std::optional<QString>(first.id));
    QCOMPARE(setup.ledger().listTransactions(kAllRows).size(), 1);
}

void TestNotifications::unmatchedNotificationWaitsIncomplete() {
    LedgerSetup setup;
    const TemplateMatcher matcher;
    // "付款 28" without a money sign: no template reads it, yet it is not marketing.
    QCOMPARE(setup.ingest(matcher, AutomationMode::silent, {notification(kPayPackage, std::nullopt, u"付款 28"_s)}), 1);
    const Draft draft = setup.ledger().listDrafts().first();
    QCOMPARE(draft.status, DraftStatus::pending);
    // When no template matches, the interpreter is "none", fields are listed as missing, and the
    // package name becomes the description.
    QCOMPARE(draft.interpreter, std::optional<QString>(u"notification:none"_s));
    QVERIFY(!draft.missingFields.isEmpty());
    QCOMPARE(draft.payload["description"].get<std::string>(), toStd(kPayPackage));
}

// Both commits fail with a ledger state error, yet ingest still returns 2. Each failure is
// swallowed per event, so both drafts stay and no transaction is written.
void TestNotifications::ledgerFailureWhileCommittingIsSwallowed() {
    LedgerSetup setup;
    // Every new draft is dismissed behind the ledger's back, so that committing it fails with the ledger's
    // "was dismissed" state failure.
    setup.db().execute(u"CREATE TRIGGER dismiss_new AFTER INSERT ON drafts BEGIN "
                       "UPDATE drafts SET status = 'dismissed' WHERE id = NEW.id; END"_s);
    QCOMPARE(setup.ingest(TemplateMatcher(), AutomationMode::silent,
                          {wechatPay(u"已支付¥28.00，商户：瑞幸咖啡"_s), wechatPay(u"已支付¥12.00，商户：瑞幸咖啡"_s)}),
             2);
    QCOMPARE(setup.ledger().listDrafts().size(), 2);
    QCOMPARE(setup.ledger().listTransactions(kAllRows).size(), 0);
}

// The trigger aborts every insert into transactions. That database failure is not a ledger state
// error, so it escapes ingest.
void TestNotifications::otherFailureWhileCommittingPropagates() {
    LedgerSetup setup;
    setup.db().execute(u"CREATE TRIGGER no_tx BEFORE INSERT ON transactions BEGIN "
                       "SELECT RAISE(ABORT, 'disk says no'); END"_s);
    QVERIFY_THROWS_EXCEPTION(DatabaseException, setup.ingest(TemplateMatcher(), AutomationMode::silent,
                                                             {wechatPay(u"已支付¥28.00，商户：瑞幸咖啡"_s)}));
    // The proposal stood on its own: the draft waits in the inbox.
    QCOMPARE(setup.ledger().listDrafts(DraftStatus::pending).size(), 1);
}

// tryTemplate matches the sample as if it came from the wechat package. For now = 1741752000000,
// the minute bucket in the keyless fingerprint is 1741752000000 / 60000 = 29029200.
void TestNotifications::tryTemplatePosesAWechatNotification() {
    const qint64 now = 1741752000000;
    const TemplateMatcher builtins;
    const Extraction coffee = tryTemplate(builtins, u"已支付¥28.00，商户：瑞幸咖啡"_s, now);
    QCOMPARE(coffee.template_, u"wechat_pay"_s);
    QCOMPARE(coffee.amountMinor, 2800);
    QVERIFY(!coffee.fingerprintFromKey);
    QVERIFY(coffee.fingerprint.startsWith(u"notif:com.tencent.mm:"_s + QString::number(now / 60000) + u":"_s));

    // A template for another package never applies to the tester's sample.
    Json alipayOnly = Json::object();
    alipayOnly["id"] = "huabei";
    // A template limited to another package gives "none" through tryTemplate, but matches through
    // extract when the event's package is that one.
    alipayOnly["packages"] = Json::array({"com.eg.android.AlipayGphone"});
    alipayOnly["text_re"] = "花呗还款(?<amount>\\d+)";
    const TemplateMatcher matcher = matcherWith({alipayOnly});
    QCOMPARE(tryTemplate(matcher, u"花呗还款88"_s, now).template_, u"none"_s);
    QCOMPARE(matcher.extract(notification(u"com.eg.android.AlipayGphone"_s, std::nullopt, u"花呗还款88"_s)).template_,
             u"huabei"_s);
}

// start(false) returns 0 without draining or subscribing, so a later live event never reaches the
// ingest callback.
void TestNotifications::notificationsNotWanted() {
    FakeNotificationSource source;
    source.pending = {wechatPay(u"已支付¥1.00"_s)};
    int ingested = 0;
    NotificationFeed feed(source, [&](const QList<NotificationEvent>& events) {
        ingested += int(events.size());
        return qint64(events.size());
    });
    QCOMPARE(awaitTask(feed.start(false)), 0);
    QCOMPARE(source.drainCalls, 0);
    QVERIFY(!feed.subscribed());
    emit source.live(wechatPay(u"已支付¥2.00"_s));
    QCOMPARE(ingested, 0);
}

// The first drain passes three events, and the coupon text is ignored, so 2 drafts are made. The
// second drain passes the same three and all are known by key, so 0 more. The live event arrives
// as a batch of one, giving batches {3, 3, 1} and three drafts.
void TestNotifications::drainedThenLive() {
    LedgerSetup setup;
    FakeNotificationSource source;
    source.pending = {wechatPay(u"已支付¥1.00"_s, u"a"_s), wechatPay(u"已支付¥2.00"_s, u"b"_s),
                      wechatPay(u"您有一张优惠券待领取"_s, u"c"_s)};
    const TemplateMatcher matcher;
    QList<qsizetype> batches;
    NotificationFeed feed(source, [&](const QList<NotificationEvent>& events) {
        batches.append(events.size());
        return setup.ingest(matcher, AutomationMode::confirm, events);
    });
    // start returns what the ingest callback returned for the drained batch.
    QCOMPARE(awaitTask(feed.start(true)), 2);
    QVERIFY(feed.subscribed());
    // Drained again, the same notifications are known by their keys; no second subscription.
    QCOMPARE(awaitTask(feed.start(true)), 0);

    emit source.live(wechatPay(u"已支付¥3.00"_s, u"d"_s));
    QCOMPARE(batches, (QList<qsizetype>{3, 3, 1}));
    QCOMPARE(setup.ledger().listDrafts().size(), 3);

    // After cancel, live events no longer reach the callback.
    feed.cancel();
    emit source.live(wechatPay(u"已支付¥4.00"_s, u"e"_s));
    QCOMPARE(batches.size(), 3);
}

// The base source reports notifications as disabled and drains nothing. start(true) still
// subscribes and passes the empty drain to the callback once.
void TestNotifications::desktopNotificationSource() {
    AndroidNotificationSource source;
    QVERIFY(!awaitTask(source.isEnabled()));
    QVERIFY(awaitTask(source.drain()).isEmpty());
    AndroidNotificationSource::openSettings();
    int batches = 0;
    NotificationFeed feed(source, [&](const QList<NotificationEvent>& events) {
        ++batches;
        return qint64(events.size());
    });
    QCOMPARE(awaitTask(feed.start(true)), 0);
    QVERIFY(feed.subscribed());
    QCOMPARE(batches, 1); // the empty drain
}

// The first callback, for the drain, succeeds; the two live ones throw. The exception stays inside
// the live slot, so the third call still happens and the feed stays subscribed.
void TestNotifications::liveFailureStaysInTheSlot() {
    FakeNotificationSource source;
    int calls = 0;
    NotificationFeed feed(source, [&](const QList<NotificationEvent>&) -> qint64 {
        if (++calls > 1) {
            throw StateError(u"database locked"_s);
        }
        return 0;
    });
    awaitTask(feed.start(true));
    emit source.live(wechatPay(u"已支付¥2.00"_s));
    emit source.live(wechatPay(u"已支付¥3.00"_s));
    QCOMPARE(calls, 3);
    QVERIFY(feed.subscribed());
}

// start announces the launch item and keeps it as pending. Each shared item is announced and
// replaces the pending one, so only the last item remains. take hands it over and clears it
// without announcing.
void TestNotifications::shareInbox() {
    FakeShareSource source;
    source.launchItem = SharedItem{u"route"_s, u"inbox"_s, std::nullopt, std::nullopt};
    int announced = 0;
    ShareInbox inbox(source, [&] { ++announced; });
    awaitTask(inbox.start());
    QCOMPARE(announced, 1);
    QCOMPARE(inbox.pending(), source.launchItem);

    // Two items before anyone takes them: the second one remains.
    emit source.shared(textItem(u"午饭 28"_s));
    const SharedItem image{u"image"_s, std::nullopt, QByteArray("\x89PNG"), u"image/png"_s};
    emit source.shared(image);
    QCOMPARE(announced, 3);
    QCOMPARE(inbox.take(), std::optional<SharedItem>(image));
    QCOMPARE(inbox.take(), std::nullopt);
    QCOMPARE(announced, 3);

    // A second start reads the launch item again and announces it, but does not subscribe again.
    // The next shared item therefore adds only one announcement, bringing the total from 3 to 5.
    awaitTask(inbox.start()); // subscribed once
    emit source.shared(textItem(u"打车 36"_s));
    QCOMPARE(announced, 5); // the launch item again, then one for the new item
    QCOMPARE(inbox.take(), std::optional<SharedItem>(textItem(u"打车 36"_s)));
}

// The base ShareSource offers no launch item, so start leaves nothing pending and announces
// nothing.
void TestNotifications::desktopShareSource() {
    ShareSource source;
    int announced = 0;
    ShareInbox inbox(source, [&] { ++announced; });
    awaitTask(inbox.start());
    QCOMPARE(inbox.pending(), std::nullopt);
    QCOMPARE(announced, 0);
}

// Each account's opening balance is given in minor units, so 1000000 is 10000.00. The archived
// account's 7777.00 and the USD card's balance stay out of the CNY total.
void TestNotifications::homeSummaryFigures() {
    LedgerSetup setup;
    Ledger& ledger = setup.ledger();
    ledger.createAccount(u"CNY"_s, u"储蓄卡"_s, AccountType::bank, u"bank"_s, 1000000);
    ledger.createAccount(u"USD"_s, u"Visa"_s, AccountType::creditCard, u"visa"_s, 50000);
    ledger.createAccount(u"CNY"_s, u"旧卡"_s, AccountType::bank, u"old"_s, 777700);
    ledger.archiveAccount(u"old"_s);

    book(ledger, payload("income", 800000, "bank", u"2025-03-01T00:30:00+08:00"_s, "salary", "工资"));
    const Transaction lunch =
        book(ledger, payload("expense", 5000, "wechat", u"2025-03-05T12:00:00+08:00"_s, "food", "午饭"));
    Json refund = payload("refund", 1000, "wechat", u"2025-03-06T12:00:00+08:00"_s, std::nullopt, "退款");
    refund["refund_of_id"] = toStd(lunch.id);
    book(ledger, refund);
    // 23:30 on 28 February at +08:00 falls in February, so this expense is outside March.
    book(ledger, payload("expense", 2000, "cash", u"2025-02-28T23:30:00+08:00"_s, "food", "上月"));
    book(ledger, payload("expense", 999, "visa", u"2025-03-07T12:00:00+08:00"_s, "shopping", "USD", "USD"));
    book(ledger, payload("expense", 1250, "cash", u"2025-03-11T08:00:00+08:00"_s, "food"));

    const QueryEngine engine(ledger);
    // The date passed in selects the month, and the resolver names categories for the latest
    // record.
    const HomeSummary summary = homeSummary(ledger, engine, QDate(2025, 3, 12),
                                            [&](const std::optional<QString>& id) { return setup.categoryName(id); });
    // Balances in CNY of the accounts not archived: bank 10000.00 + 8000.00; wechat -50.00 + 10.00;
    // cash -20.00 - 12.50. The USD card and the archived card do not count.
    QCOMPARE(summary.balance, u"¥17927.50"_s);
    // March: 50.00 - 10.00 (the refund) + 12.50; February's and the USD expense are not in it.
    QCOMPARE(summary.monthExpense, u"¥52.50"_s);
    // Only the salary counts as income; the refund lowers expense instead.
    QCOMPARE(summary.monthIncome, u"¥8000.00"_s);
    QCOMPARE(summary.monthLabel, u"3 月"_s);
    // The newest record has no description: its category's name stands in.
    QCOMPARE(summary.latest, u"最近：餐饮 -¥12.50 · 03/11"_s);
}

// With no records, every figure is ¥0.00 and latest shows a prompt to add the first record.
void TestNotifications::homeSummaryOfAnEmptyLedger() {
    LedgerSetup setup;
    const QueryEngine engine(setup.ledger());
    const HomeSummary summary = homeSummary(setup.ledger(), engine, QDate(2025, 11, 30),
                                            [](const std::optional<QString>&) { return QString(); });
    QCOMPARE(summary, (HomeSummary{u"¥0.00"_s, u"¥0.00"_s, u"¥0.00"_s, u"11 月"_s, u"还没有记录，点「记一笔」开始"_s}));
}

// Without a bridge, the summary callback is never run. A bridge that throws, or a summary callback
// that throws, is swallowed by pushHomeWidget. A throwing summary also means update is not called.
void TestNotifications::pushHomeWidget() {
    const HomeSummary figures{u"¥1.00"_s, u"¥2.00"_s, u"¥3.00"_s, u"3 月"_s, u"最近：午饭 -¥2.00 · 03/12"_s};
    int computed = 0;
    const auto summary = [&] {
        ++computed;
        return figures;
    };
    awaitTask(tavrin::pushHomeWidget(nullptr, summary));
    QCOMPARE(computed, 0); // without a bridge nothing is computed

    RecordingBridge bridge;
    awaitTask(tavrin::pushHomeWidget(&bridge, summary));
    QCOMPARE(bridge.calls, 1);
    QCOMPARE(bridge.last, figures);

    bridge.fail = true;
    awaitTask(tavrin::pushHomeWidget(&bridge, summary)); // swallowed
    QCOMPARE(bridge.calls, 2);

    bridge.fail = false;
    awaitTask(tavrin::pushHomeWidget(&bridge, []() -> HomeSummary { throw StateError(u"database locked"_s); }));
    QCOMPARE(bridge.calls, 2); // not pushed
}

} // namespace tavrin

// QTEST_MAIN provides the application object and main() that runs every private slot in order.
QTEST_MAIN(tavrin::TestNotifications)
#include "tst_notifications.moc"
