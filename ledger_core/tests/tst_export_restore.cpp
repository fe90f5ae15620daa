/*
 * Tests for exporting a ledger as a JSON backup or a CSV sheet, restoring a ledger from such a
 * backup, and the integrity check run on restored transactions. Most tests call `populate` to fill
 * a fixture ledger with every kind of content, then take its export with `exportJson`. They either
 * restore that export, into a fresh ledger or the same one, or alter it first: by JSON pointer in
 * `refusedBeforeWriting`, or by JSON patch on `kSmallBackup` in
 * `hostileBackupsLeaveTheLedgerAlone`. In the altered cases they check the exact failure text and
 * compare snapshots taken before and after to show nothing changed. The data-driven slots share
 * two conventions: a trailing "*" in an expected failure makes it a prefix match, and "%1" stands
 * for the id of the document's first transaction.
 */
#include "ledger_core/ledger_export.h"

#include "ledger_fixture.h"

#include "common/errors.h"
#include "common/json.h"
#include "ledger_core/audit_actions.h"
#include "ledger_core/budget_store.h"
#include "ledger_core/change_log.h"
#include "ledger_core/db/database_file.h"
#include "ledger_core/ledger.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/recurring_store.h"

#include <QFileInfo>
#include <QTest>

#include <functional>
#include <optional>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The fixture clock's start is 2024-05-01T04:00:00Z (12:00 at +08:00).
constexpr qint64 kLaterMs = test::kStartMs + 86400000;

// Runs f and returns the text of any tavrin `Error` it throws. When f returns normally the result
// is "no failure", so a comparison against an expected message fails with readable output instead
// of passing. Exceptions not derived from `Error` are not caught here and reach the test runner.
QString failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.toString();
    }
    return u"no failure"_s;
}

// Builds a create-draft payload with the currency fixed to CNY. Callers overwrite or add keys
// afterwards, as the USD expense does with "currency". occurredAt is passed as text with its own
// UTC offset.
Json payload(const char* type, qint64 amount, const char* account, const char* occurredAt) {
    return Json{{"type", type},
                {"amount_minor", amount},
                {"currency", "CNY"},
                {"account_id", account},
                {"occurred_at", occurredAt}};
}

// Proposes one create draft and commits it at once.
Transaction commitCreate(Ledger& ledger, const Json& p) {
    DraftInput input;
    input.payload = p;
    input.confidence = 0.9;
    // `propose` takes a list of inputs and returns one draft per input, so `first()` is the single
    // draft made here.
    const QList<Draft> drafts = ledger.propose({input}, Source::chat, Actor::user);
    // The committed `Transaction` is returned so `populate` can keep its id for later lookups.
    return ledger.commit(drafts.first().id);
}

// Proposes a void draft aimed at an existing transaction and commits it. The target then stays in
// the ledger with void status, which is why `exportDocument` still finds it in the export, after
// every confirmed row.
void commitVoid(Ledger& ledger, const QString& id) {
    DraftInput input;
    input.kind = DraftKind::void_;
    input.targetTransactionId = id;
    input.payload = Json{{"reason", "记错了"}};
    ledger.commit(ledger.propose({input}, Source::manual, Actor::user).first().id);
}

// Ids of the rows that later assertions look up by name. The income, the USD expense, the
// recurring rules and the budgets are created anonymously, because tests reach them only through
// counts or positions.
struct Populated {
    QString expenseId;
    QString refundId;
    QString transferId;
    QString adjustmentId;
    QString voidedId;
    QString subcategoryId;
};

// A ledger with every kind of content a backup carries: archived and foreign-currency accounts, a user
// subcategory (sort order 0) of a default category, every transaction type including a refund of an earlier
// expense and a voided one, learned memory, active and inactive recurring rules and budgets.
Populated populate(test::LedgerFixture& f) {
    Ledger& l = f.ledger();
    // Seeding comes first because later rows name default categories ("food", "salary", "travel",
    // "shopping", "housing"). `exportDocument` expects 20 exported categories, the user
    // subcategory included.
    l.seedDefaultCategories();
    l.createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
    // The cash account starts at 10000 minor units and the USD card at -500, so
    // `roundTripIntoFreshLedger`'s balance comparison covers initial balances of both signs.
    l.createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s, 10000);
    l.createAccount(u"USD"_s, u"美元卡"_s, AccountType::creditCard, u"usd"_s, -500);
    l.createAccount(u"CNY"_s, u"旧卡"_s, AccountType::bank, u"old"_s);
    // Archived but still exported: `exportDocument` counts 4 accounts, and the restore audit row
    // records 4.
    l.archiveAccount(u"old"_s);

    Populated p;
    // A user category under "food". It is the only category the restore writes a change record
    // for, and with sort order 0 it is the first exported category.
    p.subcategoryId = l.createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s).id;

    // The merchant teaches the ledger a memory entry (merchant to this category and account
    // "wechat", one hit), which `exportDocument` checks. The comma in the description makes the
    // CSV test expect a quoted cell.
    Json expense = payload("expense", 2800, "wechat", "2024-04-28T09:15:00.000+08:00");
    expense["category_id"] = toStd(p.subcategoryId);
    expense["merchant"] = "星巴克";
    expense["description"] = "拿铁, 大杯";
    expense["tags"] = Json::array({"早餐"});
    p.expenseId = commitCreate(l, expense).id;
    // Each commit is followed by a one-second clock step, so consecutive writes get distinct
    // timestamps.
    f.advanceMs(1000);

    // 500000 minor units appears in the CSV as 5000.00. At 2024-04-25 it is the oldest
    // transaction, so it is the first CSV data row.
    Json income = payload("income", 500000, "wechat", "2024-04-25T10:00:00.000+08:00");
    income["category_id"] = "salary";
    commitCreate(l, income);
    f.advanceMs(1000);

    Json transfer = payload("transfer", 1234, "wechat", "2024-04-29T20:00:00.000+08:00");
    // The destination account. In the CSV the transfer row has an empty category and the cash
    // account's name in the column after the source account.
    transfer["to_account_id"] = "cash";
    p.transferId = commitCreate(l, transfer).id;
    f.advanceMs(1000);

    Json refund = payload("refund", 1000, "wechat", "2024-04-30T08:00:00.000+08:00");
    // Links the refund to the expense above; a restore must insert the expense before this row.
    refund["refund_of_id"] = toStd(p.expenseId);
    p.refundId = commitCreate(l, refund).id;
    f.advanceMs(1000);

    // 09:00 at -05:30 is 14:30 UTC on 2024-04-30. That is later than the refund's 08:00+08:00
    // (00:00 UTC the same day), so the adjustment is the newest confirmed transaction, although
    // its local clock time reads earlier.
    Json adjustment = payload("adjustment", 300, "cash", "2024-04-30T09:00:00.000-05:30");
    adjustment["description"] = "盘点";
    adjustment["metadata"] = Json{{"direction", "decrease"}};
    p.adjustmentId = commitCreate(l, adjustment).id;
    f.advanceMs(1000);

    // A USD expense on the USD account: 999 minor units is written as 9.99 in the CSV, and the
    // posting matches its account's currency.
    Json dollars = payload("expense", 999, "usd", "2024-04-27T12:00:00.000+00:00");
    dollars["currency"] = "USD";
    dollars["category_id"] = "travel";
    dollars["merchant"] = "Cafe";
    commitCreate(l, dollars);
    f.advanceMs(1000);

    Json voided = payload("expense", 4200, "cash", "2024-04-26T12:00:00.000+08:00");
    voided["category_id"] = "shopping";
    p.voidedId = commitCreate(l, voided).id;
    f.advanceMs(1000);
    // After voiding, the export holds 7 transactions but the CSV lists only the 6 that are not
    // void.
    commitVoid(l, p.voidedId);

    Json rent = payload("expense", 300000, "wechat", "2024-05-01T00:00:00.000+08:00");
    // The recurring template carries no occurrence time; the rule's own start date and frequency
    // supply the dates.
    rent.erase("occurred_at");
    rent["category_id"] = "housing";
    l.recurring().create(NewRecurring{u"2024-05-10"_s, Frequency::monthly, u"房租"_s, rent});
    const Recurring gym = l.recurring().create(NewRecurring{u"2024-05-03"_s, Frequency::weekly, u"健身"_s, rent});
    // Made inactive, yet `exportDocument` still counts both rules.
    l.recurring().setActive(gym.id, false);

    l.budgets().create(NewBudget{200000, u"food"_s, u"吃饭"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
    // Written through `upsertRaw` with every field explicit, including a null category and an
    // inactive flag, so the backup carries a budget that `create` here does not make.
    l.budgets().upsertRaw(Json{{"id", "budget-old"},
                               {"name", "旧预算"},
                               {"category_id", nullptr},
                               {"amount_minor", 100},
                               {"currency", "CNY"},
                               {"period", "yearly"},
                               {"start_date", "2024-01-01"},
                               {"end_date", "2024-12-31"},
                               {"alert_threshold", 0.5},
                               {"is_active", false}});
    return p;
}

// What a restore must give back: the export less its time.
QString content(Ledger& ledger) {
    // Drops exported_at, the one field that depends on when the export ran. Two ledgers holding
    // the same content then give equal strings even when their clocks differ. The text is indented
    // by two spaces.
    Json doc = exportJson(ledger);
    doc.erase(toStd(BackupKey::exportedAt));
    return dumpJson(doc, 2);
}

// The ledger's content and its side tables, to show that a failed restore changed nothing.
QString everything(test::LedgerFixture& f) {
    // Extends `content` with the row counts of drafts, audit_log and changes, written as
    // drafts/audit/changes. These tables are outside the export, so a failed restore that touched
    // them would still change this string.
    return content(f.ledger()) + QString::number(f.count(u"drafts"_s)) + u'/' +
           QString::number(f.count(u"audit_log"_s)) + u'/' + QString::number(f.count(u"changes"_s));
}

QStringList csvLines(const QString& csv) {
    // Splits on line feeds only. A quoted cell holding a line feed would be split too; the tests
    // that call this never produce one.
    QStringList lines = csv.split(u'\n');
    // CSV output ends with a line feed, so split leaves one empty last element. For example
    // "h\nr\n" gives ["h", "r", ""] and then ["h", "r"]. Only that single trailing empty element
    // is removed.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// A small backup whose rows name one another: categories a (top), b (under a) and c; accounts cash and card
// (USD); an expense e1 and its refund r1. The hostile backups below are this document with a JSON patch.
const char kSmallBackup[] = R"({
  "format": "tavrin-backup", "version": 1,
  "accounts": [
    {"id": "cash", "name": "现金", "type": "cash", "currency": "CNY", "initial_balance_minor": 0},
    {"id": "card", "name": "美元卡", "type": "credit_card", "currency": "USD", "initial_balance_minor": 0}
  ],
  "categories": [
    {"id": "a", "parent_id": null, "kind": "expense", "name": "甲"},
    {"id": "b", "parent_id": "a", "kind": "expense", "name": "乙"},
    {"id": "c", "parent_id": null, "kind": "expense", "name": "丙"}
  ],
  "transactions": [
    {"id": "r1", "type": "refund", "occurred_at": "2024-04-30T08:00:00.000+08:00", "currency": "CNY",
     "refund_of_id": "e1", "postings": [{"account_id": "cash", "amount_minor": 500}]},
    {"id": "e1", "type": "expense", "occurred_at": "2024-04-29T08:00:00.000+08:00", "currency": "CNY",
     "category_id": "b", "postings": [{"account_id": "cash", "amount_minor": -2800}]}
  ]
})";

} // namespace

// Each slot builds its own `LedgerFixture`, so no ledger state carries from one test to the next.
// `_data` slots feed rows to the slot of the same name without the suffix.
class TestExportRestore : public QObject {
    Q_OBJECT

private slots:
    void exportDocument() {
        test::LedgerFixture f;
        const Populated p = populate(f);
        const Json doc = exportJson(f.ledger());

        QStringList keys;
        // The expected list is in a fixed order, so this comparison depends on `Json` iterating
        // object keys in the order the export inserted them.
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            keys.append(fromStd(it.key()));
        }
        QCOMPARE(keys, (QStringList{u"format"_s, u"version"_s, u"exported_at"_s, u"accounts"_s, u"categories"_s,
                                    u"transactions"_s, u"recurring"_s, u"budgets"_s, u"memory"_s}));
        QCOMPARE(fromStd(doc["format"].get<std::string>()), BackupText::formatName);
        QCOMPARE(dumpJson(doc["version"]), u"1"_s);
        // The timestamp is the fixture clock's current time, as UTC ISO text with milliseconds.
        QCOMPARE(fromStd(doc["exported_at"].get<std::string>()), isoUtcMillis(f.nowMs()));
        QCOMPARE(doc["accounts"].size(), std::size_t(4)); // the archived one too
        QCOMPARE(doc["categories"].size(), std::size_t(20));
        // Categories are ordered by sort order. The user subcategory has sort order 0, so it comes
        // first among the 20.
        QCOMPARE(fromStd(doc["categories"][0]["id"].get<std::string>()), p.subcategoryId); // sort order 0 first
        // Confirmed newest first, then the void one.
        QCOMPARE(doc["transactions"].size(), std::size_t(7));
        // Ordering is by the instant, not the local text: the adjustment's 14:30 UTC beats the
        // refund's 00:00 UTC on the same date.
        QCOMPARE(fromStd(doc["transactions"][0]["id"].get<std::string>()), p.adjustmentId); // 14:30 UTC
        QCOMPARE(fromStd(doc["transactions"][1]["id"].get<std::string>()), p.refundId);
        // The voided expense (2024-04-26) sits at index 6, after the income of 2024-04-25, which
        // is older. Void rows therefore come after all confirmed rows rather than by date.
        QCOMPARE(fromStd(doc["transactions"][6]["id"].get<std::string>()), p.voidedId);
        QCOMPARE(doc["recurring"].size(), std::size_t(2)); // the inactive one too
        QCOMPARE(doc["budgets"].size(), std::size_t(2));
        // The memory row is dumped compactly, with keys in a fixed order. Its category is the
        // subcategory id, which is only known at run time and so is filled in with `arg`.
        QCOMPARE(dumpJson(doc["memory"][0]),
                 u"{\"key\":\"星巴克\",\"kind\":\"merchant\",\"category_id\":\"%1\",\"account_id\":\"wechat\","
                 "\"hits\":1,\"corrections\":0,\"source\":\"confirmed\"}"_s.arg(p.subcategoryId));
        // The text form is the same document, indented by two spaces.
        const QString text = exportJsonString(f.ledger());
        QVERIFY(text.startsWith(u"{\n  \"format\": \"tavrin-backup\",\n  \"version\": 1,"_s));
        // Parsing the text form and dumping it again must give the same compact dump as the
        // object, so the string and object exports carry identical content.
        QCOMPARE(dumpJson(parseJson(text)), dumpJson(doc));
    }

    void roundTripIntoFreshLedger() {
        test::LedgerFixture source;
        populate(source);
        const QString text = exportJsonString(source.ledger());

        test::LedgerFixture target;
        target.setNowMs(kLaterMs);
        // `restoreFromJson` returns how many transactions it restored, the voided one included, so
        // the result is 7.
        QCOMPARE(restoreFromJson(target.ledger(), parseJson(text)), qint64(7));
        QCOMPARE(content(target.ledger()), content(source.ledger()));
        QCOMPARE(target.ledger().balances(), source.ledger().balances());
        // The restored rows are in the database file itself, not left in the WAL for the next edit to copy.
        QCOMPARE(QFileInfo(target.path()).size() / target.pageSize(), target.pageCount());

        // Only the times the document does not carry are the restore's.
        const DbRow account = target.db().select(u"SELECT created_at, updated_at FROM accounts LIMIT 1"_s).first();
        QCOMPARE(rowInt(account, u"created_at"_s), kLaterMs);
        QCOMPARE(rowInt(account, u"updated_at"_s), kLaterMs);
        // Memory rows get their updated_at from the restore's clock in the same way.
        const DbRow memory = target.db().select(u"SELECT updated_at FROM memory_map LIMIT 1"_s).first();
        QCOMPARE(rowInt(memory, u"updated_at"_s), kLaterMs);
    }

    void restoreReplacesAndRecords() {
        test::LedgerFixture f;
        const Populated p = populate(f);
        const QString before = content(f.ledger());
        const Json doc = exportJson(f.ledger());
        f.db().execute(u"INSERT INTO sync_state(key,value) VALUES ('last_pull_seq','12')"_s);
        // A pending draft that the restore drops.
        DraftInput pending;
        pending.payload = payload("expense", 100, "wechat", "2024-05-01T08:00:00.000+08:00");
        // Proposed but not committed, so the draft sits in the drafts table, which is not part of
        // the export.
        f.ledger().propose({pending}, Source::chat);
        QVERIFY(f.count(u"drafts"_s) > 0);
        const qint64 audits = f.count(u"audit_log"_s);

        // The clock is moved forward before the restore, so every change record it writes can be
        // told apart by its time, kLaterMs.
        f.setNowMs(kLaterMs);
        // Restoring the ledger's own export over itself must give back the same content.
        QCOMPARE(restoreFromJson(f.ledger(), doc), qint64(7));
        QCOMPARE(content(f.ledger()), before);
        QCOMPARE(f.count(u"drafts"_s), qint64(0));
        QCOMPARE(f.ledger().changes().getState(kLastPullSeqKey), std::optional<QString>(u"12"_s));

        // The audit history stays, with one restore row added.
        QCOMPARE(f.count(u"audit_log"_s), audits + 1);
        const DbRow audit = f.db().select(u"SELECT * FROM audit_log ORDER BY seq DESC LIMIT 1"_s).first();
        QCOMPARE(rowText(audit, u"action"_s), AuditAction::ledgerRestore);
        QCOMPARE(rowText(audit, u"actor"_s), u"user"_s);
        QCOMPARE(rowText(audit, u"target_type"_s), u"ledger"_s);
        QCOMPARE(rowText(audit, u"target_id"_s), u"all"_s);
        // The audit row's after_json records only two counts, the restored transactions (7) and
        // accounts (4).
        QCOMPARE(rowText(audit, u"after_json"_s), u"{\"transactions\":7,\"accounts\":4}"_s);
        QCOMPARE(rowInt(audit, u"confirmed_by_user"_s), qint64(1));

        // One unpushed local record per restored entity, none for a default category.
        QHash<QString, int> perEntity;
        QStringList order;
        // Every row `changeRows` returns has local origin, is unpushed, carries a payload and is
        // stamped kLaterMs. No record from before the restore appears among them.
        for (const DbRow& row : f.changeRows()) {
            const ChangeRecord record = ChangeRecord::fromRow(row);
            QCOMPARE(record.origin, kLocalOrigin);
            QCOMPARE(rowInt(row, u"pushed"_s), qint64(0));
            QCOMPARE(record.at, kLaterMs);
            QVERIFY(record.payload.has_value());
            ++perEntity[record.entity];
            // Consecutive rows of the same entity are collapsed into one entry. Comparing the
            // result with a six-item list then shows each entity's records form one unbroken block
            // in this order.
            if (order.isEmpty() || order.last() != record.entity) {
                order.append(record.entity);
            }
            // Default categories get no change record; the subcategory is the only one.
            if (record.entity == ChangeEntity::category) {
                QCOMPARE(record.entityId, p.subcategoryId);
            }
        }
        QCOMPARE(order, (QStringList{ChangeEntity::account, ChangeEntity::category, ChangeEntity::transaction,
                                     ChangeEntity::memory, ChangeEntity::recurring, ChangeEntity::budget}));
        QCOMPARE(perEntity.value(ChangeEntity::account), 4);
        QCOMPARE(perEntity.value(ChangeEntity::category), 1);
        QCOMPARE(perEntity.value(ChangeEntity::transaction), 7);
        // The memory count comes from the document rather than a literal, because the number of
        // learned entries depends on how the ledger learns.
        QCOMPARE(perEntity.value(ChangeEntity::memory), int(doc["memory"].size()));
        QCOMPARE(perEntity.value(ChangeEntity::recurring), 2);
        QCOMPARE(perEntity.value(ChangeEntity::budget), 2);
        // Every change row is unpushed, so the pending count equals the number of rows.
        QCOMPARE(f.ledger().changes().pendingCount(), qint64(f.changeRows().size()));
    }

    void restoreDefaults() {
        // Elements with only what the tables need: the rest takes its default, and a refund listed before the
        // expense it refunds, a subcategory before its parent, are inserted after them.
        const Json doc = parseJson(
            u"{\"format\":\"tavrin-backup\","
            "\"accounts\":[{\"id\":\"a\",\"name\":\"A\",\"type\":\"cash\",\"currency\":\"CNY\"}],"
            "\"categories\":[{\"id\":\"sub\",\"parent_id\":\"top\",\"kind\":\"expense\",\"name\":\"子\"},"
            "{\"id\":\"top\",\"kind\":\"expense\",\"name\":\"父\",\"is_default\":1}],"
            "\"transactions\":[{\"id\":\"r\",\"type\":\"refund\",\"occurred_at\":\"2024-04-02T00:00:00Z\","
            "\"currency\":\"CNY\",\"refund_of_id\":\"e\",\"category_id\":\"sub\","
            "\"postings\":[{\"account_id\":\"a\",\"amount_minor\":5}]},"
            "{\"id\":\"e\",\"type\":\"expense\",\"occurred_at\":\"2024-04-01T00:00:00+08:00\",\"currency\":\"CNY\","
            "\"created_at\":\"not a time\",\"updated_at\":\"2024-04-01T00:00:00.000Z\","
            "\"postings\":[{\"id\":\"p\",\"account_id\":\"a\",\"amount_minor\":-5}]}]}"_s);
        test::LedgerFixture f;
        // Two transactions restored, in dependency order, although the listing puts the refund
        // first.
        QCOMPARE(restoreFromJson(f.ledger(), doc), qint64(2));

        const Category top = *f.ledger().category(u"top"_s);
        // is_default holds the integer 1 here; only a JSON boolean true marks a category default.
        QVERIFY(!top.isDefault); // only the JSON true is a default category
        QCOMPARE(top.sortOrder, qint64(0));
        const Account a = f.ledger().getAccount(u"a"_s);
        QCOMPARE(a.initialBalanceMinor, qint64(0));
        QVERIFY(!a.isArchived);

        const Transaction refund = f.ledger().getTransaction(u"r"_s);
        // A transaction without source or status is restored as an import with confirmed status.
        QCOMPARE(refund.source, Source::import_);
        QCOMPARE(refund.status, TransactionStatus::confirmed);
        QVERIFY(refund.tags.isEmpty());
        QCOMPARE(dumpJson(refund.metadata), u"{}"_s);
        // No created_at in the element, so the restore's clock time is used; this fixture's clock
        // was never advanced, so that is kStartMs.
        QCOMPARE(refund.createdAt, test::kStartMs);
        QCOMPARE(refund.postings.size(), 1);
        // The refund's posting has no id, so one of 26 characters is made. The expense's posting
        // keeps its given id "p".
        QCOMPARE(refund.postings[0].id.size(), 26); // a new identifier
        const Transaction expense = f.ledger().getTransaction(u"e"_s);
        // "not a time" cannot be read, so it falls back to the restore time just as an absent
        // value would.
        QCOMPARE(expense.createdAt, test::kStartMs); // unreadable text
        // The updated_at text 2024-04-01T00:00:00.000Z is read as epoch milliseconds: 1711929600
        // seconds times 1000.
        QCOMPARE(expense.updatedAt, qint64(1711929600000));
        QCOMPARE(expense.postings[0].id, u"p"_s);
        // The occurrence keeps its +08:00 offset, 8 × 60 = 480 minutes, rather than being
        // converted to UTC.
        QCOMPARE(expense.occurredAt.offsetMinutes(), 480);
        // No memory key: the memory is emptied, and nothing else is there.
        QCOMPARE(f.count(u"memory_map"_s), qint64(0));
        // Both budgets and recurring are absent from the document, so neither table gains rows.
        QCOMPARE(f.count(u"budgets"_s) + f.count(u"recurring"_s), qint64(0));
    }

    void refusedBeforeWriting_data() {
        // A pointer like /accounts/0/currency names one member inside the exported document.
        QTest::addColumn<QString>("pointer"); // the JSON pointer of the entry changed in the exported document
        QTest::addColumn<QString>("value");   // its new JSON value, or "<remove>"
        QTest::addColumn<QString>("failure"); // "%1": the id of the first transaction; "*" at the end: a prefix

        // Prefix for enum-like fields whose value is not among the known ones; the rows append the
        // field path and the bad value.
        const QString unknown = u"FormatException: "_s + BackupText::invalidContent;
        QTest::newRow("other format") << u"/format"_s << u"\"other-backup\""_s
                                      << u"FormatException: 不是木栖备份文件"_s;
        QTest::newRow("no format") << u"/format"_s << u"<remove>"_s << u"FormatException: 不是木栖备份文件"_s;
        QTest::newRow("newer version") << u"/version"_s << u"2"_s
                                       << u"FormatException: 备份版本 2 比当前应用新，先升级应用"_s;
        // 2.5 is reported as version 2, so the message shows the version as an integer.
        QTest::newRow("newer real version")
            << u"/version"_s << u"2.5"_s << u"FormatException: 备份版本 2 比当前应用新，先升级应用"_s;
        // A version given as text is a type error, unlike an absent or null version, which
        // `versionAccepted` shows to be accepted.
        QTest::newRow("version as text") << u"/version"_s << u"\"1\""_s
                                         << u"TypeError: version must be a number, got text"_s;
        QTest::newRow("accounts not a list")
            << u"/accounts"_s << u"{}"_s << u"TypeError: accounts must be a list of objects"_s;
        // Replaces one budget element with a number; the message names the whole list, not the
        // index.
        QTest::newRow("budget not a map")
            << u"/budgets/0"_s << u"1"_s << u"TypeError: budgets must be a list of objects"_s;
        QTest::newRow("account currency")
            << u"/accounts/0/currency"_s << u"\"XYZ\""_s << unknown + u"accounts[0].currency 不是已知的取值：XYZ"_s;
        QTest::newRow("lower-case currency") << u"/transactions/0/currency"_s << u"\"cny\""_s
                                             << unknown + u"transactions[0].currency 不是已知的取值：cny"_s;
        QTest::newRow("account type") << u"/accounts/1/type"_s << u"\"wallet\""_s
                                      << unknown + u"accounts[1].type 不是已知的取值：wallet"_s;
        // A removed member is reported the same way as an unknown one, with null as the value.
        QTest::newRow("missing account type")
            << u"/accounts/0/type"_s << u"<remove>"_s << unknown + u"accounts[0].type 不是已知的取值：null"_s;
        QTest::newRow("category kind") << u"/categories/3/kind"_s << u"\"spending\""_s
                                       << unknown + u"categories[3].kind 不是已知的取值：spending"_s;
        QTest::newRow("transaction type")
            << u"/transactions/2/type"_s << u"\"gift\""_s << unknown + u"transactions[2].type 不是已知的取值：gift"_s;
        QTest::newRow("transaction status") << u"/transactions/0/status"_s << u"\"deleted\""_s
                                            << unknown + u"transactions[0].status 不是已知的取值：deleted"_s;
        QTest::newRow("transaction source")
            << u"/transactions/0/source"_s << u"3"_s << unknown + u"transactions[0].source 不是已知的取值：3"_s;
        QTest::newRow("budget period") << u"/budgets/1/period"_s << u"\"daily\""_s
                                       << unknown + u"budgets[1].period 不是已知的取值：daily"_s;
        QTest::newRow("budget currency") << u"/budgets/0/currency"_s << u"\"XYZ\""_s
                                         << unknown + u"budgets[0].currency 不是已知的取值：XYZ"_s;
        QTest::newRow("recurring frequency") << u"/recurring/0/frequency"_s << u"\"hourly\""_s
                                             << unknown + u"recurring[0].frequency 不是已知的取值：hourly"_s;
        QTest::newRow("name of the wrong kind")
            << u"/accounts/0/name"_s << u"5"_s << u"TypeError: accounts[0].name must be a text, got integer"_s;
        QTest::newRow("tags not a list") << u"/transactions/0/tags"_s << u"\"早餐\""_s
                                         << u"TypeError: transactions[0].tags must be a list of texts, got text"_s;
        // 9223372036854775808 is 2^63, one above the largest qint64, so it fails at type reading,
        // before any amount rule.
        QTest::newRow("amount beyond 64 bits")
            << u"/transactions/0/postings/0/amount_minor"_s << u"9223372036854775808"_s
            << u"TypeError: transactions[0].postings[0].amount_minor must be an integer, got integer beyond 64 bits"_s;
        QTest::newRow("budget amount not an integer")
            << u"/budgets/0/amount_minor"_s << u"1.5"_s << u"TypeError: budgets[0]: *"_s;
        QTest::newRow("no postings") << u"/transactions/0/postings"_s << u"[]"_s
                                     << u"ValidationException: postings: transaction %1 has no postings"_s;
        // A missing postings member gets the same message as an empty list.
        QTest::newRow("postings absent") << u"/transactions/0/postings"_s << u"<remove>"_s
                                         << u"ValidationException: postings: transaction %1 has no postings"_s;
        // An occurrence time without a UTC offset is refused, because the offset is stored with
        // it.
        QTest::newRow("occurred_at without offset")
            << u"/transactions/0/occurred_at"_s << u"\"2024-04-30T08:00:00\""_s
            << u"FormatException: occurred_at lacks timezone offset: 2024-04-30T08:00:00"_s;
        // Failures inside the write roll everything back.
        QTest::newRow("posting names no account") << u"/transactions/0/postings/0/account_id"_s << u"\"nowhere\""_s
                                                  << u"ValidationException: integrity: %1: posting account missing"_s;
        // The category id breaks a foreign key, so the database rejects the row during the write.
        QTest::newRow("transaction names no category")
            << u"/transactions/1/category_id"_s << u"\"nowhere\""_s << u"DatabaseException: *"_s;
        // Gives a second account the id "wechat", so two accounts share one id and the insert
        // fails on the database side.
        QTest::newRow("duplicate account") << u"/accounts/1/id"_s << u"\"wechat\""_s << u"DatabaseException: *"_s;
    }
    void refusedBeforeWriting() {
        QFETCH(QString, pointer);
        QFETCH(QString, value);
        QFETCH(QString, failure);

        test::LedgerFixture f;
        populate(f);
        Json doc = exportJson(f.ledger());
        const Json::json_pointer ptr(toStd(pointer));
        if (value == u"<remove>"_s) {
            // Removing uses the parent container and the last pointer token, because a JSON
            // pointer cannot erase itself.
            doc.at(ptr.parent_pointer()).erase(ptr.back());
        } else {
            // Assigning through a pointer replaces the member, or adds it when it is absent, like
            // /transactions/0/status.
            doc[ptr] = parseJson(value);
        }
        const QString before = everything(f);
        // The clock moves before the attempt, so any row written by it would carry a new time and
        // change the snapshot.
        f.setNowMs(kLaterMs);

        QString expected = failure;
        // The id is read from the altered document, whose first transaction is the newest
        // confirmed one.
        expected.replace(u"%1"_s, fromStd(doc["transactions"][0]["id"].get<std::string>()));
        const QString got = failureOf([&] { restoreFromJson(f.ledger(), doc); });
        // A trailing "*" means only the text before it must match the start of the failure; the
        // full message is printed if the check fails.
        if (expected.endsWith(u'*')) {
            QVERIFY2(got.startsWith(expected.chopped(1)), qPrintable(got));
        } else {
            QCOMPARE(got, expected);
        }
        QCOMPARE(everything(f), before);
        // No database transaction may stay open after the exception, or later writes would join
        // it.
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    // Backups a hostile or broken source could hand over: each is refused, and the live file's content is the
    // same, byte for byte, as before.
    void hostileBackupsLeaveTheLedgerAlone_data() {
        QTest::addColumn<QString>("patch");   // a JSON patch applied to kSmallBackup
        QTest::addColumn<QString>("failure"); // "*" at the end: a prefix
        const QString invalid = u"FormatException: "_s + BackupText::invalidContent;
        // The text after categoryLoop traces the parent chain from the first id to its repeat,
        // here c → c.
        QTest::newRow("category that is its own parent")
            << uR"([{"op": "replace", "path": "/categories/2/parent_id", "value": "c"}])"_s
            << invalid + BackupText::categoryLoop + u"c → c"_s;
        // a now has parent b while b keeps parent a, so the trace is a → b → a.
        QTest::newRow("category parent loop")
            << uR"([{"op": "replace", "path": "/categories/0/parent_id", "value": "b"}])"_s
            << invalid + BackupText::categoryLoop + u"a → b → a"_s;
        // e1 becomes a refund of r1 while r1 still refunds e1. Its posting is made positive so the
        // row matches a refund's sign, leaving the loop as the fault reported.
        QTest::newRow("refund loop") << uR"([{"op": "replace", "path": "/transactions/1/type", "value": "refund"},
                    {"op": "replace", "path": "/transactions/1/postings/0/amount_minor", "value": 2800},
                    {"op": "add", "path": "/transactions/1/refund_of_id", "value": "r1"}])"_s
                                     << invalid + BackupText::refundLoop + u"r1 → e1 → r1"_s;
        // 10000000000001 fits easily in 64 bits, yet it is refused as too large an amount.
        QTest::newRow("initial balance beyond the largest amount")
            << uR"([{"op": "replace", "path": "/accounts/0/initial_balance_minor", "value": 10000000000001}])"_s
            << invalid + u"accounts[0].initial_balance_minor"_s + BackupText::amountTooLarge + u"10000000000001"_s;
        // -9223372036854775000 is still inside the qint64 range. It passes type reading and is
        // stopped by the amount limit instead, unlike the TypeError row above.
        QTest::newRow("posting beyond the largest amount")
            << uR"([{"op": "replace", "path": "/transactions/1/postings/0/amount_minor", "value": -9223372036854775000}])"_s
            << invalid + u"transactions[1].postings[0].amount_minor"_s + BackupText::amountTooLarge +
                   u"-9223372036854775000"_s;
        QTest::newRow("expense with a positive posting")
            << uR"([{"op": "replace", "path": "/transactions/1/postings/0/amount_minor", "value": 2800}])"_s
            << u"ValidationException: integrity: e1: expense posting invalid"_s;
        // Account "card" holds USD while e1 is in CNY.
        QTest::newRow("posting on an account of another currency")
            << uR"([{"op": "replace", "path": "/transactions/1/postings/0/account_id", "value": "card"}])"_s
            << u"ValidationException: integrity: e1: posting currency mismatch"_s;
        QTest::newRow("parent that the backup does not hold")
            << uR"([{"op": "replace", "path": "/categories/2/parent_id", "value": "nowhere"}])"_s
            << u"DatabaseException: *"_s;
        QTest::newRow("refund of a transaction the backup does not hold")
            << uR"([{"op": "replace", "path": "/transactions/0/refund_of_id", "value": "nowhere"}])"_s
            << u"DatabaseException: *"_s;
        QTest::newRow("two accounts with one id")
            << uR"([{"op": "replace", "path": "/accounts/1/id", "value": "cash"}])"_s << u"DatabaseException: *"_s;
    }
    void hostileBackupsLeaveTheLedgerAlone() {
        QFETCH(QString, patch);
        QFETCH(QString, failure);
        // The patch is applied to a fresh parse of `kSmallBackup`, so each row starts from the
        // same document.
        const Json doc = parseJson(QString::fromUtf8(kSmallBackup)).patch(parseJson(patch));
        test::LedgerFixture f;
        populate(f);
        // A byte-level snapshot of the database file, stricter than `everything`, so even pages
        // the restore rewrote and rolled back must come out identical.
        const QByteArray before = snapshotDatabaseBytes(f.db());
        f.setNowMs(kLaterMs);

        const QString got = failureOf([&] { restoreFromJson(f.ledger(), doc); });

        if (failure.endsWith(u'*')) {
            QVERIFY2(got.startsWith(failure.chopped(1)), qPrintable(got));
        } else {
            QCOMPARE(got, failure);
        }
        QVERIFY(snapshotDatabaseBytes(f.db()) == before);
        QCOMPARE(f.db().transactionDepth(), 0);
        // The unpatched backup restores: the refusals are the patch's doing.
        QCOMPARE(restoreFromJson(f.ledger(), parseJson(QString::fromUtf8(kSmallBackup))), 2);
    }

    // Absent, null, older and real-valued versions are all accepted. Compare "newer version" and
    // "version as text" in `refusedBeforeWriting_data`.
    void versionAccepted_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("absent") << u"<remove>"_s;
        QTest::newRow("null") << u"null"_s;
        QTest::newRow("older") << u"0"_s;
        QTest::newRow("real one") << u"1.0"_s;
    }
    void versionAccepted() {
        QFETCH(QString, value);
        test::LedgerFixture f;
        populate(f);
        Json doc = exportJson(f.ledger());
        if (value == u"<remove>"_s) {
            doc.erase("version");
        } else {
            doc["version"] = parseJson(value);
        }
        QCOMPARE(restoreFromJson(f.ledger(), doc), qint64(7));
    }

    void unbalancedTransferFailsIntegrity() {
        test::LedgerFixture f;
        const Populated p = populate(f);
        Json doc = exportJson(f.ledger());
        for (Json& t : doc["transactions"]) {
            if (fromStd(t["id"].get<std::string>()) == p.transferId) {
                // The second posting is set to 1000, so it is no longer the negation of the first
                // (the transfer moved 1234) and the pair does not sum to zero.
                t["postings"][1]["amount_minor"] = 1000;
            }
        }
        const QString before = everything(f);
        try {
            restoreFromJson(f.ledger(), doc);
            QFAIL("the restore went through");
        } catch (const ValidationException& e) {
            // The exception's field and message are checked separately; the message is the
            // transaction id between a fixed prefix and the integrity text.
            QCOMPARE(e.field(), BackupText::fieldIntegrity);
            QCOMPARE(e.message(), u"integrity: "_s + p.transferId + IntegrityText::transferPostingsInvalid);
        }
        QCOMPARE(everything(f), before);
    }

    void restoreRawTakesTheLists() {
        test::LedgerFixture source;
        populate(source);
        const Json doc = exportJson(source.ledger());
        // `restoreRaw` takes the lists without the format and version envelope, so no version or
        // format check applies.
        RestoreLists lists;
        lists.accounts = doc["accounts"];
        lists.categories = doc["categories"];
        lists.transactions = doc["transactions"];
        lists.recurring = doc["recurring"];
        lists.budgets = doc["budgets"];
        // A null list is treated like an absent one: memory is emptied, not refused.
        lists.memory = nullptr; // absent
        test::LedgerFixture target;
        QCOMPARE(restoreRaw(target.ledger(), lists), qint64(7));
        QCOMPARE(target.count(u"memory_map"_s), qint64(0));
        QCOMPARE(target.count(u"transactions"_s), qint64(7));
    }

    void integrityCheck_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<qint64>>("amounts");
        QTest::addColumn<QStringList>("accounts");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("issues"); // after the transaction's id

        // Account ids for the rows: "a" and "b" are CNY, "usd" is USD, and "gone" is never
        // created.
        const QStringList a{u"a"_s};
        const QStringList ab{u"a"_s, u"b"_s};
        const QStringList none;
        QTest::newRow("expense") << u"expense"_s << QList<qint64>{-5} << a << u"confirmed"_s << none;
        QTest::newRow("positive expense")
            << u"expense"_s << QList<qint64>{5} << a << u"confirmed"_s << QStringList{u": expense posting invalid"_s};
        QTest::newRow("expense with two legs") << u"expense"_s << QList<qint64>{-5, -1} << ab << u"confirmed"_s
                                               << QStringList{u": expense posting invalid"_s};
        QTest::newRow("expense without posting")
            << u"expense"_s << QList<qint64>{} << none << u"confirmed"_s << QStringList{u": expense posting invalid"_s};
        // A void transaction is skipped, even with a posting that would be invalid for a confirmed
        // expense.
        QTest::newRow("void is not checked") << u"expense"_s << QList<qint64>{5} << a << u"void"_s << none;
        QTest::newRow("negative income") << u"income"_s << QList<qint64>{-5} << a << u"confirmed"_s
                                         << QStringList{u": income posting invalid"_s};
        QTest::newRow("zero refund") << u"refund"_s << QList<qint64>{0} << a << u"confirmed"_s
                                     << QStringList{u": refund posting invalid"_s};
        // An adjustment may be negative but not zero; its sign carries the direction.
        QTest::newRow("negative adjustment") << u"adjustment"_s << QList<qint64>{-3} << a << u"confirmed"_s << none;
        QTest::newRow("zero adjustment") << u"adjustment"_s << QList<qint64>{0} << a << u"confirmed"_s
                                         << QStringList{u": adjustment posting invalid"_s};
        QTest::newRow("transfer") << u"transfer"_s << QList<qint64>{-5, 5} << ab << u"confirmed"_s << none;
        QTest::newRow("unbalanced transfer") << u"transfer"_s << QList<qint64>{-5, 4} << ab << u"confirmed"_s
                                             << QStringList{u": transfer postings invalid"_s};
        // Balanced amounts are not enough: both legs on one account is still invalid.
        QTest::newRow("transfer within one account")
            << u"transfer"_s << QList<qint64>{-5, 5} << QStringList{u"a"_s, u"a"_s} << u"confirmed"_s
            << QStringList{u": transfer postings invalid"_s};
        // Adding -1 to the smallest qint64 does not fit in 64 bits; the check still reports the
        // transfer as invalid.
        QTest::newRow("transfer that overflows")
            << u"transfer"_s << QList<qint64>{std::numeric_limits<qint64>::min(), -1} << ab << u"confirmed"_s
            << QStringList{u": transfer postings invalid"_s};
        QTest::newRow("other currency") << u"expense"_s << QList<qint64>{-5} << QStringList{u"usd"_s} << u"confirmed"_s
                                        << QStringList{u": posting currency mismatch"_s};
        QTest::newRow("no such account") << u"income"_s << QList<qint64>{5} << QStringList{u"gone"_s} << u"confirmed"_s
                                         << QStringList{u": posting account missing"_s};
    }
    void integrityCheck() {
        QFETCH(QString, type);
        QFETCH(QList<qint64>, amounts);
        QFETCH(QStringList, accounts);
        QFETCH(QString, status);
        QFETCH(QStringList, issues);

        test::LedgerFixture f;
        Ledger& l = f.ledger();
        l.createAccount(u"CNY"_s, u"A"_s, AccountType::cash, u"a"_s);
        l.createAccount(u"CNY"_s, u"B"_s, AccountType::cash, u"b"_s);
        l.createAccount(u"USD"_s, u"U"_s, AccountType::cash, u"usd"_s);
        test::LedgerFixture::RawTransaction t;
        t.id = u"t1"_s;
        t.type = type;
        t.status = status;
        // Amount i is posted to account i; the two lists in each row have equal length.
        for (qsizetype i = 0; i < amounts.size(); ++i) {
            t.postings.append({accounts[i], amounts[i]});
        }
        f.db().execute(u"PRAGMA foreign_keys = OFF"_s); // a posting of an account that is gone
        // `insertTransaction` writes rows directly, bypassing the validation `commit` would apply,
        // so invalid shapes can exist for the check to find.
        f.insertTransaction(t);
        f.db().execute(u"PRAGMA foreign_keys = ON"_s);
        // A sound transaction beside it reports nothing.
        f.insertTransaction({u"t0"_s,
                             u"expense"_s,
                             test::kStartMs - 1,
                             test::kStartMs - 1,
                             u"confirmed"_s,
                             std::nullopt,
                             {{u"a"_s, -1}}});

        QStringList expected;
        for (const QString& issue : issues) {
            expected.append(u"t1"_s + issue);
        }
        // Each expected issue is t1's id followed by the row's text; an empty issues column means
        // the check returns an empty list.
        QCOMPARE(tavrin::integrityCheck(l), expected);
    }

    void integrityIssuesNewestFirst() {
        test::LedgerFixture f;
        f.ledger().createAccount(u"CNY"_s, u"A"_s, AccountType::cash, u"a"_s);
        // An invalid positive expense, 10 ms older than the income below.
        f.insertTransaction(
            {u"old"_s, u"expense"_s, test::kStartMs - 10, test::kStartMs, u"confirmed"_s, std::nullopt, {{u"a"_s, 5}}});
        // An invalid negative income. The two rows differ in their third field (kStartMs - 10
        // against kStartMs), so that field decides the output order.
        f.insertTransaction(
            {u"new"_s, u"income"_s, test::kStartMs, test::kStartMs, u"confirmed"_s, std::nullopt, {{u"a"_s, -5}}});
        QCOMPARE(tavrin::integrityCheck(f.ledger()),
                 (QStringList{u"new: income posting invalid"_s, u"old: expense posting invalid"_s}));
    }

    void csvExport() {
        test::LedgerFixture f;
        const Populated p = populate(f);
        const QString csv = exportCsv(f.ledger());
        // The file starts with a byte order mark (U+FEFF) before the header line.
        QVERIFY(csv.startsWith(QChar(0xFEFF) + kCsvExportHeader + u'\n'));
        QVERIFY(csv.endsWith(u'\n'));

        // `mid(1)` drops the byte order mark so the first line compares equal to the bare header.
        const QStringList lines = csvLines(csv.mid(1));
        QCOMPARE(lines.first(), kCsvExportHeader);
        QCOMPARE(lines.size(), 1 + 6); // the voided expense is left out
        QVERIFY(!csv.contains(p.voidedId));
        // Oldest first, every type.
        QStringList types;
        for (const QString& line : lines.mid(1)) {
            // Column 0 is the id, so section 3 is the fourth column, the type.
            types.append(line.section(u',', 3, 3));
        }
        // Oldest first by instant: income 04-25, USD expense 04-27, coffee 04-28, transfer 04-29,
        // refund 00:00 UTC 04-30, adjustment 14:30 UTC 04-30.
        QCOMPARE(types,
                 (QStringList{u"income"_s, u"expense"_s, u"expense"_s, u"transfer"_s, u"refund"_s, u"adjustment"_s}));

        // Sections from index 1 skip the id, whose value is only known at run time. Amounts are
        // minor units divided by 100 with two decimals, and category and account appear by name.
        QCOMPARE(lines[1].section(u',', 1), u"2024-04-25,10:00,income,5000.00,CNY,工资,微信,,,,chat,confirmed"_s);
        QCOMPARE(lines[2].section(u',', 1), u"2024-04-27,12:00,expense,9.99,USD,旅行,美元卡,,Cafe,,chat,confirmed"_s);
        // The description holds a comma, so it is written in double quotes.
        QCOMPARE(lines[3],
                 p.expenseId +
                     u",2024-04-28,09:15,expense,28.00,CNY,咖啡,微信,,星巴克,\"拿铁, 大杯\",chat,confirmed"_s);
        // A transfer has an empty category cell, and the destination account's name fills the
        // column after the source account.
        QCOMPARE(lines[4], p.transferId + u",2024-04-29,20:00,transfer,12.34,CNY,,微信,现金,,,chat,confirmed"_s);
        // The local date and time at the event's own offset.
        QCOMPARE(lines[6].section(u',', 1), u"2024-04-30,09:00,adjustment,3.00,CNY,,现金,,,盘点,chat,confirmed"_s);
    }

    void csvCells_data() {
        QTest::addColumn<QString>("merchant");
        QTest::addColumn<QString>("cell");
        QTest::newRow("plain") << u"星巴克"_s << u"星巴克"_s;
        // Cells holding a comma, quote, line feed or carriage return are wrapped in double quotes,
        // with inner quotes doubled.
        QTest::newRow("comma") << u"甲,乙"_s << u"\"甲,乙\""_s;
        QTest::newRow("quote") << u"说\"好\""_s << u"\"说\"\"好\"\"\""_s;
        QTest::newRow("line feed") << u"a\nb"_s << u"\"a\nb\""_s;
        QTest::newRow("lone carriage return") << u"a\rb"_s << u"\"a\rb\""_s;
        // A leading "=" gets an apostrophe prefix. The inner quotes then also force quoting, so
        // the apostrophe ends up inside the quotes.
        QTest::newRow("formula") << u"=HYPERLINK(\"x\")"_s << u"\"'=HYPERLINK(\"\"x\"\")\""_s;
        QTest::newRow("plus") << u"+86 138"_s << u"'+86 138"_s;
        QTest::newRow("minus") << u"-2+3"_s << u"'-2+3"_s;
        QTest::newRow("at") << u"@SUM(A1)"_s << u"'@SUM(A1)"_s;
        QTest::newRow("tab") << u"\t=1"_s << u"'\t=1"_s;
        // A leading carriage return gets both the apostrophe and the quoting.
        QTest::newRow("carriage return first") << u"\r=1"_s << u"\"'\r=1\""_s;
        // Only the first character triggers the apostrophe; "=" later in the text is left alone.
        QTest::newRow("sign inside is fine") << u"a=b"_s << u"a=b"_s;
    }
    void csvCells() {
        QFETCH(QString, merchant);
        QFETCH(QString, cell);
        test::LedgerFixture f;
        f.ledger().seedDefaultCategories();
        // The account name starts with "-" and the category name with "=", so their cells carry an
        // apostrophe as well, as the expected line shows.
        f.ledger().createAccount(u"CNY"_s, u"-账户"_s, AccountType::cash, u"a"_s);
        f.ledger().createCategory(CategoryKind::expense, u"=分类"_s, std::nullopt);
        Json p = payload("expense", 1, "a", "2024-05-01T08:00:00.000+08:00");
        // The first listed category is the "=" one created above, as the expected cell shows.
        p["category_id"] = toStd(f.ledger().listCategories().first().id);
        p["merchant"] = toStd(merchant);
        p["description"] = "x";
        commitCreate(f.ledger(), p);
        // Merchants are trimmed by validation; write the cell as it came from outside.
        f.db().execute(u"UPDATE transactions SET merchant = ?"_s, {merchant});

        const QString csv = exportCsv(f.ledger());
        // Skips the header line. The line's leading id is left out of the match by comparing only
        // its end.
        const QString line = csv.mid(csv.indexOf(u'\n') + 1);
        // Amount 1 minor unit is written as 0.01; the merchant cell sits between the empty
        // to-account cell and the description "x".
        const QString expected =
            u",2024-05-01,08:00,expense,0.01,CNY,'=分类,'-账户,,"_s + cell + u",x,chat,confirmed\n"_s;
        QVERIFY2(line.endsWith(expected), qPrintable(line));
    }
};

// Runs every slot without creating a GUI application object.
QTEST_GUILESS_MAIN(TestExportRestore)
#include "tst_export_restore.moc"
