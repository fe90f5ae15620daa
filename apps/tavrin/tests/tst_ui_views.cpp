// The texts of the records, home, budget and recurring pages, worked out from real ledger rows.

#include "app_fixture.h"

#include "ledger_core/recurring_store.h"
#include "tavrin/pages/home_data.h"
#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/pages/planning_view.h"
#include "tavrin/pages/transaction_view.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// A transaction as it comes from the ledger, built by hand for the pure texts.
Transaction txOf(TransactionType type, qint64 amount, const QString& currency = u"CNY"_s,
                 const QString& account = u"wechat"_s) {
    Transaction tx;
    tx.type = type;
    tx.currency = currency;
    tx.occurredAt = OccurredAt::parse(u"2024-05-14T12:00:00+08:00"_s);
    // A transfer moves the amount out of the given account and into cash, so the pair of postings
    // nets to zero.
    if (type == TransactionType::transfer) {
        tx.postings = {Posting{u"p1"_s, account, -amount}, Posting{u"p2"_s, u"cash"_s, amount}};
    } else {
        // An expense is stored as a negative posting. Income, refunds and adjustments are stored
        // as positive ones.
        tx.postings = {Posting{u"p1"_s, account, type == TransactionType::expense ? -amount : amount}};
    }
    return tx;
}

} // namespace

class TestLedgerViews : public QObject {
    Q_OBJECT

private slots:
    // daySum nets expenses against refunds and ignores every other type. It returns an empty
    // string when that net is zero, so a day with only income shows no total. For example, 3000
    // minus 1000 is 2000 minor units, which prints as ¥20.00.
    void daySum_data() {
        QTest::addColumn<QList<Transaction>>("day");
        QTest::addColumn<QString>("expected");
        using T = TransactionType;
        QTest::newRow("expense less refund")
            << QList{txOf(T::expense, 3000), txOf(T::refund, 1000)} << u"支出 ¥20.00"_s;
        QTest::newRow("income only") << QList{txOf(T::income, 5000)} << QString();
        QTest::newRow("equal expense and refund") << QList{txOf(T::expense, 1000), txOf(T::refund, 1000)} << QString();
        // 1000 minus 1500 leaves -500. A negative net is still printed, with the minus after the
        // symbol: ¥-5.00.
        QTest::newRow("refunds outweigh") << QList{txOf(T::refund, 1500), txOf(T::expense, 1000)} << u"支出 ¥-5.00"_s;
        // The transfer's 9900 and the adjustment's 100 are skipped, so only the 250 expense
        // counts, giving ¥2.50.
        QTest::newRow("transfers and adjustments do not count")
            << QList{txOf(T::transfer, 9900), txOf(T::adjustment, 100), txOf(T::expense, 250)} << u"支出 ¥2.50"_s;
        // Minor units of every currency add up, shown in the first transaction's currency.
        QTest::newRow("two currencies") << QList{txOf(T::expense, 100, u"USD"_s), txOf(T::expense, 200)}
                                        << u"支出 3.00 USD"_s;
        // A currency that daySum cannot format prints its raw minor units and its code. There is
        // no decimal point, so 1234 stays 1234.
        QTest::newRow("currency outside the table") << QList{txOf(T::expense, 1234, u"XYZ"_s)} << u"支出 1234 XYZ"_s;
    }

    void daySum() {
        QFETCH(QList<Transaction>, day);
        QFETCH(QString, expected);
        QCOMPARE(tavrin::daySum(day), expected);
    }

    // Types go into the columns as int, so QTest needs no registered metatype for the enum.
    // Expenses get "-", income and refunds get "+", and transfers get no sign. JPY prints whole
    // units with its code after, while CNY prints two decimals after ¥.
    void moneyAndSignedAmounts_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("expected");
        QTest::newRow("expense") << int(TransactionType::expense) << qint64(285) << u"CNY"_s << u"-¥2.85"_s;
        QTest::newRow("refund") << int(TransactionType::refund) << qint64(1200) << u"CNY"_s << u"+¥12.00"_s;
        QTest::newRow("income in JPY") << int(TransactionType::income) << qint64(150) << u"JPY"_s << u"+150 JPY"_s;
        QTest::newRow("transfer") << int(TransactionType::transfer) << qint64(50000) << u"CNY"_s << u"¥500.00"_s;
        QTest::newRow("unknown currency")
            << int(TransactionType::expense) << qint64(2850) << u"XYZ"_s << u"-2850 XYZ"_s;
    }

    void moneyAndSignedAmounts() {
        QFETCH(int, type);
        QFETCH(qint64, amount);
        QFETCH(QString, currency);
        QFETCH(QString, expected);
        QCOMPARE(signedAmountText(txOf(TransactionType(type), amount, currency)), expected);
    }

    // Over the seeded ledger: names come from one read, archived accounts and missing records included.
    void tileTexts() {
        AppFixture f;
        f.ledger->archiveAccount(u"cash"_s);
        const NameBook names = NameBook::read(*f.ledger);

        Transaction transfer = txOf(TransactionType::transfer, 500);
        QCOMPARE(tileTitle(transfer, names), u"转账"_s);
        QCOMPARE(tileSubtitle(transfer, names), u"微信 → 现金"_s);

        Transaction expense = txOf(TransactionType::expense, 500);
        expense.categoryId = u"food"_s;
        expense.description = u""_s;
        QCOMPARE(tileTitle(expense, names), u"餐饮"_s);
        QCOMPARE(tileSubtitle(expense, names), u"餐饮 · 微信"_s);
        expense.source = Source::chat;
        expense.description = u"午饭"_s;
        QCOMPARE(tileTitle(expense, names), u"午饭"_s);
        QCOMPARE(tileSubtitle(expense, names), u"餐饮 · 微信 · 对话"_s);
        expense.source = Source::share;
        // The share source has no label of its own, so its raw name shows.
        QCOMPARE(tileSubtitle(expense, names), u"餐饮 · 微信 · share"_s);

        // A category and an account that no longer exist show their ids; a row without postings shows "—".
        Transaction stray = txOf(TransactionType::income, 100, u"CNY"_s, u"gone-account"_s);
        stray.categoryId = u"gone-category"_s;
        QCOMPARE(tileSubtitle(stray, names), u"gone-category · gone-account"_s);
        stray.postings.clear();
        stray.categoryId.reset();
        // With no category set, the title is 未分类.
        QCOMPARE(tileTitle(stray, names), u"未分类"_s);
        QCOMPARE(tileSubtitle(stray, names), u"未分类 · —"_s);
        Transaction bareTransfer = txOf(TransactionType::transfer, 100);
        bareTransfer.postings = {Posting{u"p"_s, u"wechat"_s, -100}};
        // A transfer with only its outgoing posting shows "—" where the receiving account would
        // be.
        QCOMPARE(tileSubtitle(bareTransfer, names), u"微信 → —"_s);
        // A record with no postings counts as zero, and income still gets its "+" sign.
        QCOMPARE(signedAmountText(stray), u"+¥0.00"_s);
    }

    // Chat, notification, import, recurring and mcp have their own labels. Manual and screenshot
    // show their raw names.
    void sourceLabels_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("label");
        QTest::newRow("chat") << int(Source::chat) << u"对话"_s;
        QTest::newRow("notification") << int(Source::notification) << u"通知"_s;
        QTest::newRow("import") << int(Source::import_) << u"导入"_s;
        QTest::newRow("recurring") << int(Source::recurring) << u"周期"_s;
        QTest::newRow("mcp") << int(Source::mcp) << u"MCP"_s;
        QTest::newRow("manual") << int(Source::manual) << u"manual"_s;
        QTest::newRow("screenshot") << int(Source::screenshot) << u"screenshot"_s;
    }

    void sourceLabels() {
        QFETCH(int, source);
        QFETCH(QString, label);
        QCOMPARE(sourceLabel(Source(source)), label);
    }

    // Days are the local dates at each record's own offset, whatever zone the process runs in.
    void daysAtTheirOwnOffset() {
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        Transaction late = txOf(TransactionType::expense, 100);
        late.occurredAt = OccurredAt::parse(u"2024-05-14T23:30:00+08:00"_s);
        Transaction west = txOf(TransactionType::expense, 200);
        west.occurredAt = OccurredAt::parse(u"2024-05-14T10:00:00-05:00"_s); // later instant, same local day
        Transaction early = txOf(TransactionType::expense, 300);
        early.occurredAt = OccurredAt::parse(u"2024-05-13T08:00:00+08:00"_s);
        const auto days = groupByDay({west, late, early});
        qputenv("TZ", zone);
        // Groups come newest day first: the 14th holds west and late, and the 13th holds early.
        QCOMPARE(days.size(), 2);
        QCOMPARE(days[0].first, u"2024-05-14"_s);
        QCOMPARE(days[0].second.size(), 2);
        QCOMPARE(days[0].second[1].occurredAt, late.occurredAt);
        QCOMPARE(days[1].first, u"2024-05-13"_s);
        // The detail time keeps the record's own 23:30 rather than New York's 11:30.
        QCOMPARE(detailTime(late), u"2024-05-14 23:30"_s);
    }

    // Finite ratios print with one decimal, even when whole. From 1e21 up, the text switches to
    // exponent form, while 9.5e20 still prints in full.
    void ratioTexts_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decimal") << 3.24 << u"3.2"_s;
        QTest::newRow("whole") << 4.0 << u"4.0"_s;
        QTest::newRow("NaN") << std::nan("") << u"NaN"_s;
        QTest::newRow("1e21") << 1e21 << u"1e+21"_s;
        QTest::newRow("just below 1e21") << 9.5e20 << u"950000000000000000000.0"_s;
    }

    void ratioTexts() {
        QFETCH(double, ratio);
        QFETCH(QString, text);
        QCOMPARE(ratioText(ratio), text);
    }

    // The fraction is spent divided by limit, clamped to 0..1. At 0.8 the tone is already warning,
    // and it stays warning at exactly 1.0. Only spending past the limit is danger, and the line
    // then says 已超 with the overshoot: 105000 - 100000 = ¥50.00. Negative spending counts as more
    // left: 100000 + 2000 = ¥1020.00. A limit of zero gives fraction 0 and primary, with no
    // division.
    void budgetBar_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("spent");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("line");
        const auto primary = int(BudgetBarTone::primary);
        const auto warning = int(BudgetBarTone::warning);
        const auto danger = int(BudgetBarTone::danger);
        QTest::newRow("a quarter") << qint64(100000) << qint64(25000) << 0.25 << primary
                                   << u"2024-05-01 至 2024-05-31 · 还剩 ¥750.00"_s;
        QTest::newRow("at the alert line")
            << qint64(100000) << qint64(80000) << 0.8 << warning << u"2024-05-01 至 2024-05-31 · 还剩 ¥200.00"_s;
        QTest::newRow("exactly the limit")
            << qint64(100000) << qint64(100000) << 1.0 << warning << u"2024-05-01 至 2024-05-31 · 还剩 ¥0.00"_s;
        QTest::newRow("over the limit") << qint64(100000) << qint64(105000) << 1.0 << danger
                                        << u"2024-05-01 至 2024-05-31 · 已超 ¥50.00"_s;
        QTest::newRow("refunds outweigh")
            << qint64(100000) << qint64(-2000) << 0.0 << primary << u"2024-05-01 至 2024-05-31 · 还剩 ¥1020.00"_s;
        QTest::newRow("a limit of zero") << qint64(0) << qint64(0) << 0.0 << primary
                                         << u"2024-05-01 至 2024-05-31 · 还剩 ¥0.00"_s;
    }

    // The status is built by hand, without a ledger. The budget name is set but never appears in
    // the period line.
    void budgetBar() {
        QFETCH(qint64, limit);
        QFETCH(qint64, spent);
        QFETCH(double, fraction);
        QFETCH(int, tone);
        QFETCH(QString, line);
        BudgetStatus status;
        status.budget.name = u"吃饭"_s;
        status.budget.currency = u"CNY"_s;
        status.budget.amountMinor = limit;
        status.from = u"2024-05-01"_s;
        status.to = u"2024-05-31"_s;
        status.spentMinor = spent;
        QCOMPARE(budgetFraction(status), fraction);
        QCOMPARE(int(budgetTone(status)), tone);
        QCOMPARE(budgetPeriodLine(status), line);
    }

    void budgetStartDates() {
        // A weekly budget starts on the given date itself.
        QCOMPARE(budgetStartDate(BudgetPeriod::weekly, u"2024-12-14"_s), u"2024-12-14"_s);
        // A quarterly budget on 2024-12-14 starts on the first of that month.
        QCOMPARE(budgetStartDate(BudgetPeriod::quarterly, u"2024-12-14"_s), u"2024-12-01"_s);
    }

    // The subtitle is the frequency, then "×n" only when the interval is above 1, the next due
    // date, the category and the account. The category and account names come from the template's
    // category_id and account_id. An unknown category shows its id, a missing one shows 未分类, and a
    // null or missing account shows "—".
    void recurringSubtitles() {
        AppFixture f;
        const NameBook names = NameBook::read(*f.ledger);
        Recurring rule;
        rule.frequency = Frequency::monthly;
        rule.interval = 2;
        rule.nextDue = u"2024-06-01"_s;
        rule.template_ = Json{{"type", "expense"}, {"category_id", "housing"}, {"account_id", "wechat"}};
        QCOMPARE(recurringSubtitle(rule, names), u"每月 ×2 · 下次 2024-06-01 · 住房 · 微信"_s);
        rule.interval = 1;
        rule.frequency = Frequency::daily;
        rule.template_ = Json{{"category_id", "gone"}, {"account_id", nullptr}};
        QCOMPARE(recurringSubtitle(rule, names), u"每天 · 下次 2024-06-01 · gone · —"_s);
        rule.template_ = Json::object();
        QCOMPARE(recurringSubtitle(rule, names), u"每天 · 下次 2024-06-01 · 未分类 · —"_s);
    }

    // amount_minor must be a JSON number to be shown; text or a missing key gives "—". The
    // currency defaults to CNY, so -500 prints as ¥-5.00. An unknown currency prints raw minor
    // units with its code.
    void templateAmounts_data() {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("text");
        QTest::newRow("CNY") << u"{\"amount_minor\":300000,\"currency\":\"CNY\"}"_s << u"¥3000.00"_s;
        QTest::newRow("no currency") << u"{\"amount_minor\":-500}"_s << u"¥-5.00"_s;
        QTest::newRow("USD") << u"{\"amount_minor\":999,\"currency\":\"USD\"}"_s << u"9.99 USD"_s;
        QTest::newRow("unknown currency") << u"{\"amount_minor\":999,\"currency\":\"XYZ\"}"_s << u"999 XYZ"_s;
        QTest::newRow("amount as text") << u"{\"amount_minor\":\"12\"}"_s << u"—"_s;
        QTest::newRow("no amount") << u"{}"_s << u"—"_s;
    }

    void templateAmounts() {
        QFETCH(QString, templ);
        QFETCH(QString, text);
        QCOMPARE(templateAmountText(Json::parse(templ.toStdString())), text);
    }
};

// These texts need only a core application object, not a GUI one.
QTEST_GUILESS_MAIN(TestLedgerViews)
#include "tst_ui_views.moc"
