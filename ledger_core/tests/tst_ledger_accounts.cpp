/*
 * Tests the ledger's audit writer, its account and category edits, its listings and its seeding of
 * default categories. Each test builds its own LedgerFixture, drives Ledger methods, then reads
 * the raw rows back through the fixture's database and helpers to check the stored columns and the
 * audit and change rows an edit writes. Refusals are compared as text through failureOf. A
 * snapshot taken before and after a refused or failing call shows the edit left every touched
 * table unchanged. Each data-driven test takes its rows from the Qt Test slot of the same name
 * ending in _data.
 */
#include "ledger_core/ledger.h"

#include "ledger_fixture.h"

#include "common/errors.h"
#include "ledger_core/db/database_exception.h"
#include "ledger_core/default_categories.h"

#include <QHash>
#include <QTest>

#include <functional>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// The text form of what f throws, or "no failure".
QString failureOf(const std::function<void()>& f) {
    // Only exceptions of type Error are caught and turned into text. Anything else thrown
    // propagates out of failureOf to the test, so tests that expect a DatabaseException use
    // QVERIFY_THROWS_EXCEPTION instead.
    try {
        f();
    } catch (const Error& e) {
        return e.toString();
    }
    // A fixed sentinel on success lets one QCOMPARE check both outcomes, as
    // recurringUseMatchesTheIdExactly does when a deletion is expected to succeed.
    return u"no failure"_s;
}

// Every row of the tables a ledger edit touches, as text, to see that a refused or failed edit left nothing.
QString snapshot(LedgerFixture& f) {
    QStringList lines;
    // These are the four tables the edits under test write to: the entity tables plus the audit
    // and change logs.
    for (const QString& table : {u"accounts"_s, u"categories"_s, u"audit_log"_s, u"changes"_s}) {
        // Ordering by rowid keeps the row order stable between two snapshots of the same data.
        for (const DbRow& row : f.db().select(u"SELECT * FROM "_s + table + u" ORDER BY rowid"_s)) {
            QStringList cells;
            // Each cell is rendered as name=value.
            for (auto it = row.cbegin(); it != row.cend(); ++it) {
                cells.append(it.key() + u'=' + it.value().toString());
            }
            // Sorting makes each line independent of the order in which the row yields its
            // columns, so two snapshots compare equal exactly when names and values match.
            cells.sort();
            lines.append(table + u": "_s + cells.join(u", "_s));
        }
    }
    // One line per row; the whole text changes if any row is added, removed or altered.
    return lines.join(u'\n');
}

// Builds the expected text of a validation failure. For example, validation(LedgerText::fieldName,
// LedgerText::required) gives "ValidationException: " followed by the field, ": " and the message.
QString validation(const QString& field, const QString& message) {
    return u"ValidationException: "_s + field + u": "_s + message;
}
// Builds the expected text of an invalid-state failure: the exception name, ": " and the message.
QString invalidState(const QString& message) {
    return u"InvalidStateException: "_s + message;
}
// Builds the expected not-found text. For example, notFound(LedgerText::account, "nope") gives
// "NotFoundException: ", then the entity text, " not found: nope".
QString notFound(const QString& entity, const QString& id) {
    return u"NotFoundException: "_s + entity + u" not found: "_s + id;
}

} // namespace

// Each private slot is run by Qt Test as one test function, and each slot ending in _data supplies
// the rows for the slot of the same name without that suffix.
class TestLedgerAccounts : public QObject {
    Q_OBJECT

private slots:
    // ---- audit writer ----

    void auditWritesEveryColumn() {
        LedgerFixture f;
        // The fixture's clock is set explicitly so the stored "at" can be checked to the
        // millisecond: kStartMs + 5.
        f.setNowMs(kStartMs + 5);
        // The first entry fills every optional field. The second gives only the confirmation, to
        // show that omitted fields are stored as NULL.
        f.ledger().audit(Actor::interpreter, AuditAction::draftPropose, AuditTarget::draft, u"d1"_s,
                         {.after = Json{{"k", 1}},
                          .before = Json{{"k", 0}},
                          .confirmed = false,
                          .draftId = u"d1"_s,
                          .interpreter = u"rule"_s,
                          .modelUsed = u"qwen-max"_s});
        f.ledger().audit(Actor::user, AuditAction::accountCreate, AuditTarget::account, u"a1"_s, {.confirmed = true});

        const QList<DbRow> rows = f.auditRows();
        QCOMPARE(rows.size(), 2);
        // Only the length of the generated id is checked, since its value differs on each run.
        QCOMPARE(rowText(rows[0], u"id"_s).size(), 26);
        QCOMPARE(rowInt(rows[0], u"at"_s), kStartMs + 5);
        QCOMPARE(rowText(rows[0], u"actor"_s), u"interpreter"_s);
        QCOMPARE(rowText(rows[0], u"action"_s), u"draft.propose"_s);
        QCOMPARE(rowText(rows[0], u"target_type"_s), u"draft"_s);
        QCOMPARE(rowText(rows[0], u"target_id"_s), u"d1"_s);
        // Before and after JSON are stored compact, with no spaces.
        QCOMPARE(rowText(rows[0], u"before_json"_s), uR"({"k":0})"_s);
        QCOMPARE(rowText(rows[0], u"after_json"_s), uR"({"k":1})"_s);
        QCOMPARE(rowText(rows[0], u"draft_id"_s), u"d1"_s);
        QCOMPARE(rowText(rows[0], u"interpreter"_s), u"rule"_s);
        QCOMPARE(rowText(rows[0], u"model_used"_s), u"qwen-max"_s);
        // The confirmation flag is stored as an integer, 0 here and 1 for the second entry.
        QCOMPARE(rowInt(rows[0], u"confirmed_by_user"_s), 0);

        // Every optional column left out of the second call must be NULL, not an empty string.
        for (const QString& column :
             {u"before_json"_s, u"after_json"_s, u"draft_id"_s, u"interpreter"_s, u"model_used"_s}) {
            QVERIFY2(rows[1].value(column).isNull(), qPrintable(column));
        }
        QCOMPARE(rowInt(rows[1], u"confirmed_by_user"_s), 1);
    }

    void auditLogKeepsTheNewest200() {
        LedgerFixture f;
        f.db().transaction([&] {
            // All 250 writes share one transaction. The action is a free string here, "a0" to
            // "a249", not an AuditAction constant.
            for (int i = 0; i < 250; ++i) {
                f.ledger().audit(Actor::user, u"a"_s + QString::number(i), AuditTarget::account, u"x"_s,
                                 {.confirmed = true, .modelUsed = u"m"_s});
            }
        });
        const QList<AuditEntry> log = f.ledger().auditLog();
        // Of 250 entries only the newest 200 are returned, newest first: a249 first and a50 last,
        // since 249 - 199 = 50.
        QCOMPARE(log.size(), 200);
        QCOMPARE(log.first().action, u"a249"_s);
        QCOMPARE(log.last().action, u"a50"_s);
        // The clock was never moved, so every entry has the same "at". The newest-first order seen
        // above therefore does not come from the timestamp alone.
        QCOMPARE(log.first().at, kStartMs);
        QCOMPARE(log.first().modelUsed, std::optional<QString>(u"m"_s));
        QVERIFY(log.first().confirmedByUser);
    }

    // ---- accounts ----

    void createAccountStoresTrimmedNameAuditsAndRecords() {
        LedgerFixture f;
        f.setNowMs(kStartMs + 42);
        // The name has leading ASCII spaces and a trailing ideographic space (U+3000). A credit
        // card may start negative: -150000 minor units.
        const Account a =
            f.ledger().createAccount(u"CNY"_s, u"  招商银行\u3000"_s, AccountType::creditCard, std::nullopt, -150000);
        QCOMPARE(a.id.size(), 26);
        // Trimming removes the Unicode ideographic space as well as ASCII blanks.
        QCOMPARE(a.name, u"招商银行"_s);
        QCOMPARE(a.type, AccountType::creditCard);
        QCOMPARE(a.currency, u"CNY"_s);
        QCOMPARE(a.initialBalanceMinor, -150000);
        // createAccount takes no institution or icon, so both start empty and sortOrder starts at
        // 0.
        QCOMPARE(a.institution, std::nullopt);
        QCOMPARE(a.icon, std::nullopt);
        QVERIFY(!a.isArchived);
        QCOMPARE(a.sortOrder, 0);
        // Reading the account back gives a value equal to what createAccount returned.
        QCOMPARE(f.ledger().getAccount(a.id), a);

        const DbRow stored = f.db().select(u"SELECT * FROM accounts"_s).first();
        // Both timestamps take the fixture's clock at creation.
        QCOMPARE(rowInt(stored, u"created_at"_s), kStartMs + 42);
        QCOMPARE(rowInt(stored, u"updated_at"_s), kStartMs + 42);

        const QList<DbRow> audit = f.auditRows();
        QCOMPARE(audit.size(), 1);
        QCOMPARE(rowText(audit[0], u"action"_s), AuditAction::accountCreate);
        QCOMPARE(rowText(audit[0], u"actor"_s), u"user"_s);
        QCOMPARE(rowText(audit[0], u"target_type"_s), u"account"_s);
        QCOMPARE(rowText(audit[0], u"target_id"_s), a.id);
        QVERIFY(audit[0].value(u"before_json"_s).isNull());
        // The audit entry and the change payload (checked below) both hold the same serialisation
        // of the new account.
        QCOMPARE(rowText(audit[0], u"after_json"_s), dumpJson(a.toJson()));
        QCOMPARE(rowInt(audit[0], u"confirmed_by_user"_s), 1);

        const QList<DbRow> changes = f.changeRows();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(rowText(changes[0], u"entity"_s), ChangeEntity::account);
        QCOMPARE(rowText(changes[0], u"entity_id"_s), a.id);
        QCOMPARE(rowText(changes[0], u"payload"_s), dumpJson(a.toJson()));
        QCOMPARE(rowInt(changes[0], u"at"_s), kStartMs + 42);
        // No transaction is left open after a successful write.
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    void createAccountRefusesBadInput_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        // The unknown-currency message is this prefix followed by the code given, so an empty code
        // yields the prefix alone.
        const QString unknown = LedgerText::unknownCurrencyPrefix;
        // Lower-case codes are refused, so the currency check is case-sensitive.
        QTest::newRow("lower-case code") << u"usd"_s << u"现金"_s
                                         << validation(LedgerText::fieldCurrency, unknown + u"usd"_s);
        QTest::newRow("code outside the table")
            << u"XXX"_s << u"现金"_s << validation(LedgerText::fieldCurrency, unknown + u"XXX"_s);
        QTest::newRow("empty code") << QString() << u"现金"_s << validation(LedgerText::fieldCurrency, unknown);
        QTest::newRow("three blanks") << u"CNY"_s << u"   "_s
                                      << validation(LedgerText::fieldName, LedgerText::required);
        // U+3000, U+00A0 and U+FEFF all count as blank, so a name made only of them is treated as
        // missing.
        QTest::newRow("ideographic and no-break spaces")
            << u"CNY"_s << u"\u3000\u00a0\ufeff"_s << validation(LedgerText::fieldName, LedgerText::required);
        // Both inputs are bad here; the currency error is the one reported, so currency is checked
        // before the name.
        QTest::newRow("currency checked before name")
            << u"usd"_s << u" "_s << validation(LedgerText::fieldCurrency, unknown + u"usd"_s);
    }

    void createAccountRefusesBadInput() {
        QFETCH(QString, currency);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        LedgerFixture f;
        // Only three arguments are passed, so the id and the initial balance take their defaults.
        QCOMPARE(failureOf([&] { f.ledger().createAccount(currency, name, AccountType::cash); }), failure);
        // The fixture starts with no rows, so zero counts show the refusal wrote nothing to any of
        // the three tables.
        QCOMPARE(f.count(u"accounts"_s), 0);
        QCOMPARE(f.count(u"audit_log"_s), 0);
        QCOMPARE(f.count(u"changes"_s), 0);
    }

    void createAccountWithItsOwnIdOnlyOnce() {
        LedgerFixture f;
        // A caller-chosen id is stored as given, with an initial balance of 10000 minor units.
        const Account cash = f.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s, 10000);
        QCOMPARE(cash.id, u"cash"_s);
        QCOMPARE(cash.initialBalanceMinor, 10000);
        const QString before = snapshot(f);
        // Reusing the id fails in the storage layer with a DatabaseException rather than a
        // validation error.
        QVERIFY_THROWS_EXCEPTION(DatabaseException,
                                 f.ledger().createAccount(u"CNY"_s, u"现金2"_s, AccountType::cash, u"cash"_s));
        // An unchanged snapshot shows the failed insert took no audit or change row with it.
        QCOMPARE(snapshot(f), before);
    }

    void updateAccountKeepsWhatItCannotChange() {
        LedgerFixture f;
        const Account old = f.ledger().createAccount(u"USD"_s, u"Chase"_s, AccountType::bank, u"chase"_s, 500);
        // Raw SQL sets fields that updateAccount does not take, so the test can check that they
        // survive the update.
        f.db().execute(u"UPDATE accounts SET institution = '大通', icon = 'bank', sort_order = 7"_s);
        // The account is re-read after the raw update so that "before" holds those fields, as the
        // audit's before_json will.
        const Account before = f.ledger().getAccount(old.id);
        f.setNowMs(kStartMs + 1000);

        // Argument order is id, initial balance, name, type; the name is trimmed.
        const Account updated = f.ledger().updateAccount(old.id, -2500, u" 信用卡 "_s, AccountType::creditCard);
        QCOMPARE(updated.name, u"信用卡"_s);
        QCOMPARE(updated.type, AccountType::creditCard);
        QCOMPARE(updated.initialBalanceMinor, -2500);
        // Currency is not a parameter of updateAccount and stays USD.
        QCOMPARE(updated.currency, u"USD"_s);
        QCOMPARE(updated.institution, std::optional<QString>(u"大通"_s));
        QCOMPARE(updated.icon, std::optional<QString>(u"bank"_s));
        QCOMPARE(updated.sortOrder, 7);
        QCOMPARE(f.ledger().getAccount(old.id), updated);

        const DbRow row = f.db().select(u"SELECT * FROM accounts"_s).first();
        // created_at keeps the creation time while updated_at takes the new clock, kStartMs +
        // 1000.
        QCOMPARE(rowInt(row, u"created_at"_s), kStartMs);
        QCOMPARE(rowInt(row, u"updated_at"_s), kStartMs + 1000);

        const DbRow audit = f.auditRows().last();
        QCOMPARE(rowText(audit, u"action"_s), AuditAction::accountUpdate);
        QCOMPARE(rowText(audit, u"before_json"_s), dumpJson(before.toJson()));
        QCOMPARE(rowText(audit, u"after_json"_s), dumpJson(updated.toJson()));
        QCOMPARE(rowText(f.changeRows().last(), u"payload"_s), dumpJson(updated.toJson()));
        // Two change rows, one from the create and one from the update; the raw SQL update added
        // none.
        QCOMPARE(f.count(u"changes"_s), 2);
    }

    void updateAccountRefusesBadInput_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        // An unknown id is reported as not found before the name is looked at.
        QTest::newRow("missing account") << u"nope"_s << u"x"_s << notFound(LedgerText::account, u"nope"_s);
        QTest::newRow("blank name") << u"cash"_s << u" \t"_s << validation(LedgerText::fieldName, LedgerText::required);
        // The missing id and the empty name are both bad here; not-found wins, so the account
        // lookup comes before name validation.
        QTest::newRow("account checked before name") << u"nope"_s << u""_s << notFound(LedgerText::account, u"nope"_s);
    }

    void updateAccountRefusesBadInput() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        LedgerFixture f;
        f.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        const QString before = snapshot(f);
        // A fresh "cash" account exists, so the blank-name row reaches name validation while
        // "nope" does not.
        QCOMPARE(failureOf([&] { f.ledger().updateAccount(id, 0, name, AccountType::bank); }), failure);
        QCOMPARE(snapshot(f), before);
    }

    void archiveAndUnarchive() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        // The archived account starts at 300 minor units, so its balance can still be checked
        // after archiving.
        ledger.createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s, 300);
        ledger.createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        const Account before = ledger.getAccount(u"wechat"_s);

        f.setNowMs(kStartMs + 10);
        // Archiving writes updated_at, an audit entry and a change row, like the other edits.
        ledger.archiveAccount(u"wechat"_s);
        const Account archived = ledger.getAccount(u"wechat"_s);
        QVERIFY(archived.isArchived);
        QCOMPARE(
            rowInt(f.db().select(u"SELECT updated_at FROM accounts WHERE id = 'wechat'"_s).first(), u"updated_at"_s),
            kStartMs + 10);
        DbRow audit = f.auditRows().last();
        QCOMPARE(rowText(audit, u"action"_s), AuditAction::accountArchive);
        QCOMPARE(rowText(audit, u"before_json"_s), dumpJson(before.toJson()));
        QCOMPARE(rowText(audit, u"after_json"_s), dumpJson(archived.toJson()));
        QCOMPARE(rowText(f.changeRows().last(), u"payload"_s), dumpJson(archived.toJson()));

        // listAccounts() without an argument hides archived accounts; passing true includes them.
        QCOMPARE(ledger.listAccounts().size(), 1);
        QCOMPARE(ledger.listAccounts().first().id, u"cash"_s);
        QCOMPARE(ledger.listAccounts(true).size(), 2);
        // balances() covers only unarchived accounts, yet balance(id) still answers for an
        // archived one: its initial 300 CNY.
        QCOMPARE(ledger.balances().size(), 1);
        QCOMPARE(ledger.balance(u"wechat"_s), Money(300, u"CNY"_s));

        QString snap = snapshot(f);
        // Archiving twice is refused as an invalid state and writes nothing, as the unchanged
        // snapshot shows.
        QCOMPARE(failureOf([&] { ledger.archiveAccount(u"wechat"_s); }),
                 invalidState(LedgerText::accountAlreadyArchived));
        QCOMPARE(snapshot(f), snap);

        // Unarchiving audits with the archived state as before_json and brings the account back
        // into listAccounts().
        ledger.unarchiveAccount(u"wechat"_s);
        QVERIFY(!ledger.getAccount(u"wechat"_s).isArchived);
        audit = f.auditRows().last();
        QCOMPARE(rowText(audit, u"action"_s), AuditAction::accountUnarchive);
        QCOMPARE(rowText(audit, u"before_json"_s), dumpJson(archived.toJson()));
        QCOMPARE(ledger.listAccounts().size(), 2);

        snap = snapshot(f);
        // The mirror refusals: unarchiving an active account, and either action on a missing id.
        // None of them writes.
        QCOMPARE(failureOf([&] { ledger.unarchiveAccount(u"wechat"_s); }),
                 invalidState(LedgerText::accountNotArchived));
        QCOMPARE(failureOf([&] { ledger.archiveAccount(u"nope"_s); }), notFound(LedgerText::account, u"nope"_s));
        QCOMPARE(failureOf([&] { ledger.unarchiveAccount(u"nope"_s); }), notFound(LedgerText::account, u"nope"_s));
        QCOMPARE(snapshot(f), snap);
    }

    void listAccountsBySortOrderThenCreationThenInsertion() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        // "later" is created first but timestamped 100 ms after the others, so creation time, not
        // call order, puts it last.
        f.setNowMs(kStartMs + 100);
        ledger.createAccount(u"CNY"_s, u"后来的"_s, AccountType::bank, u"later"_s);
        f.setNowMs(kStartMs);
        // Same millisecond: insertion order, not id order.
        ledger.createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        ledger.createAccount(u"CNY"_s, u"支付宝"_s, AccountType::eWallet, u"alipay"_s);
        ledger.createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        ledger.createAccount(u"CNY"_s, u"置顶"_s, AccountType::cash, u"pinned"_s);
        // A sort order below the default 0 moves "pinned" ahead of every account.
        f.db().execute(u"UPDATE accounts SET sort_order = -1 WHERE id = 'pinned'"_s);

        QStringList ids;
        for (const Account& a : ledger.listAccounts()) {
            ids.append(a.id);
        }
        // pinned has sort -1. The next three share sort 0 and the same millisecond, so they stay
        // in insertion order: by id it would be alipay, cash, wechat. "later" comes last by
        // creation time.
        QCOMPARE(ids, (QStringList{u"pinned"_s, u"wechat"_s, u"alipay"_s, u"cash"_s, u"later"_s}));

        QStringList balanceIds;
        // balances() yields (id, money) pairs in the same order as listAccounts().
        for (const auto& [id, money] : ledger.balances()) {
            balanceIds.append(id);
        }
        QCOMPARE(balanceIds, ids);
    }

    // ---- categories ----

    void createCategoryNestsAndAudits() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        // Seeding provides the default "food" category used as the parent below.
        ledger.seedDefaultCategories();
        const Category coffee = ledger.createCategory(CategoryKind::expense, u" 咖啡 "_s, u"food"_s);
        // A new category can itself be a parent, giving three levels: food, then coffee, then
        // pour-over.
        const Category pourOver = ledger.createCategory(CategoryKind::expense, u"手冲"_s, coffee.id);
        QCOMPARE(coffee.name, u"咖啡"_s);
        QCOMPARE(coffee.parentId, std::optional<QString>(u"food"_s));
        QCOMPARE(coffee.kind, CategoryKind::expense);
        QVERIFY(!coffee.isDefault);
        QCOMPARE(coffee.sortOrder, 0);
        QCOMPARE(coffee.icon, std::nullopt);
        QCOMPARE(pourOver.parentId, std::optional<QString>(coffee.id));
        QCOMPARE(ledger.category(pourOver.id), std::optional<Category>(pourOver));

        const QList<DbRow> audit = f.auditRows();
        // Only two audit rows exist, so seeding the defaults wrote none.
        QCOMPARE(audit.size(), 2);
        QCOMPARE(rowText(audit[0], u"action"_s), AuditAction::categoryCreate);
        QCOMPARE(rowText(audit[0], u"target_type"_s), u"category"_s);
        QCOMPARE(rowText(audit[0], u"after_json"_s), dumpJson(coffee.toJson()));
        const QList<DbRow> changes = f.changeRows();
        // Likewise, the change rows come only from the two creations.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(rowText(changes[1], u"entity"_s), ChangeEntity::category);
        QCOMPARE(rowText(changes[1], u"payload"_s), dumpJson(pourOver.toJson()));
    }

    void createCategoryRefusesBadInput_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("failure");
        // The kind travels through the data table as an int and is cast back with
        // CategoryKind(kind) in the test.
        const int expense = int(CategoryKind::expense);
        QTest::newRow("blank name") << expense << u"  "_s << QString()
                                    << validation(LedgerText::fieldName, LedgerText::required);
        QTest::newRow("missing parent") << expense << u"咖啡"_s << u"nope"_s
                                        << notFound(LedgerText::category, u"nope"_s);
        // "salary" is a seeded income category, so an expense child under it is refused.
        QTest::newRow("parent of the other kind")
            << expense << u"咖啡"_s << u"salary"_s
            << validation(LedgerText::fieldParentId, LedgerText::parentKindMismatch);
        QTest::newRow("income under expense") << int(CategoryKind::income) << u"红包"_s << u"food"_s
                                              << validation(LedgerText::fieldParentId, LedgerText::parentKindMismatch);
        // Both the name and the parent are bad; the name error wins, so the name is checked first.
        QTest::newRow("name checked before parent")
            << expense << u""_s << u"nope"_s << validation(LedgerText::fieldName, LedgerText::required);
    }

    void createCategoryRefusesBadInput() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, failure);
        LedgerFixture f;
        f.ledger().seedDefaultCategories();
        const QString before = snapshot(f);
        // A null QString in the data stands for no parent and becomes nullopt.
        const std::optional<QString> parentId = parent.isNull() ? std::nullopt : std::optional<QString>(parent);
        QCOMPARE(failureOf([&] { f.ledger().createCategory(CategoryKind(kind), name, parentId); }), failure);
        QCOMPARE(snapshot(f), before);
    }

    void updateCategoryRefusesBadMoves_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        // The tree: A > B > C (expense); I (income).
        QTest::newRow("own parent") << u"A"_s << u"A"_s << u"甲"_s
                                    << validation(LedgerText::fieldParentId, LedgerText::cannotBeItself);
        // Moving A under C, its grandchild, would close a loop, so it is refused.
        QTest::newRow("under its grandchild")
            << u"A"_s << u"C"_s << u"甲"_s
            << validation(LedgerText::fieldParentId, LedgerText::cannotMoveUnderDescendant);
        QTest::newRow("under its child") << u"A"_s << u"B"_s << u"甲"_s
                                         << validation(LedgerText::fieldParentId,
                                                       LedgerText::cannotMoveUnderDescendant);
        QTest::newRow("expense under income")
            << u"B"_s << u"I"_s << u"乙"_s << validation(LedgerText::fieldParentId, LedgerText::parentKindMismatch);
        QTest::newRow("missing parent") << u"B"_s << u"nope"_s << u"乙"_s << notFound(LedgerText::category, u"nope"_s);
        // The target itself does not exist; "nope" is passed through as a literal id.
        QTest::newRow("missing category")
            << u"nope"_s << u"A"_s << u"乙"_s << notFound(LedgerText::category, u"nope"_s);
        // No parent is given here, so only the blank name can cause the refusal.
        QTest::newRow("blank name") << u"B"_s << QString() << u" "_s
                                    << validation(LedgerText::fieldName, LedgerText::required);
        // A as its own parent with an empty name: the name error is reported first.
        QTest::newRow("name checked before parent")
            << u"A"_s << u"A"_s << u""_s << validation(LedgerText::fieldName, LedgerText::required);
    }

    void updateCategoryRefusesBadMoves() {
        QFETCH(QString, target);
        QFETCH(QString, parent);
        QFETCH(QString, name);
        QFETCH(QString, failure);
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        ledger.seedDefaultCategories();
        // Maps each letter used in the data rows to the id createCategory generated for it.
        QHash<QString, QString> ids;
        ids[u"A"_s] = ledger.createCategory(CategoryKind::expense, u"甲"_s, std::nullopt).id;
        ids[u"B"_s] = ledger.createCategory(CategoryKind::expense, u"乙"_s, ids[u"A"_s]).id;
        ids[u"C"_s] = ledger.createCategory(CategoryKind::expense, u"丙"_s, ids[u"B"_s]).id;
        ids[u"I"_s] = ledger.createCategory(CategoryKind::income, u"丁"_s, std::nullopt).id;
        // A key that is not in the map, such as "nope", falls back to itself and is used as a
        // literal id.
        const QString targetId = ids.value(target, target);
        const std::optional<QString> parentId =
            parent.isNull() ? std::nullopt : std::optional<QString>(ids.value(parent, parent));

        const QString before = snapshot(f);
        // The bool argument is false, so the parent argument decides the move.
        QCOMPARE(failureOf([&] { ledger.updateCategory(targetId, false, name, parentId); }), failure);
        QCOMPARE(snapshot(f), before);
    }

    void updateCategoryChoosesTheParent() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        ledger.seedDefaultCategories();
        const Category coffee = ledger.createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s);
        // Raw SQL sets an icon and a sort order, fields updateCategory does not take, so the test
        // can check that they are kept.
        f.db().execute(u"UPDATE categories SET icon = 'cup', sort_order = 3 WHERE id = ?"_s, {coffee.id});

        // Neither a parent nor the flag: the parent stays.
        Category kept = ledger.updateCategory(coffee.id, false, u" 咖啡馆 "_s, std::nullopt);
        // The name is trimmed, and with nullopt and a false flag the "food" parent is kept.
        QCOMPARE(kept.name, u"咖啡馆"_s);
        QCOMPARE(kept.parentId, std::optional<QString>(u"food"_s));
        QCOMPARE(kept.icon, std::optional<QString>(u"cup"_s));
        QCOMPARE(kept.sortOrder, 3);

        // Giving a parent while the flag is false moves the category, here under "daily".
        const Category moved = ledger.updateCategory(coffee.id, false, u"咖啡馆"_s, u"daily"_s);
        QCOMPARE(moved.parentId, std::optional<QString>(u"daily"_s));

        // The flag wins over a given parent.
        const Category top = ledger.updateCategory(coffee.id, true, u"咖啡馆"_s, u"food"_s);
        // The flag was true, so the category becomes top-level even though "food" was passed.
        QCOMPARE(top.parentId, std::nullopt);
        QCOMPARE(ledger.category(coffee.id), std::optional<Category>(top));

        const DbRow audit = f.auditRows().last();
        QCOMPARE(rowText(audit, u"action"_s), AuditAction::categoryUpdate);
        // before_json is the state left by the previous move, so each audit entry records the
        // state directly before its own edit.
        QCOMPARE(rowText(audit, u"before_json"_s), dumpJson(moved.toJson()));
        QCOMPARE(rowText(audit, u"after_json"_s), dumpJson(top.toJson()));
        QCOMPARE(rowText(f.changeRows().last(), u"payload"_s), dumpJson(top.toJson()));
    }

    void defaultCategoriesCanBeRenamedAndMoved() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        ledger.seedDefaultCategories();
        // Renaming and moving a seeded category is allowed.
        const Category food = ledger.updateCategory(u"food"_s, false, u"吃饭"_s, u"daily"_s);
        QCOMPARE(food.name, u"吃饭"_s);
        QCOMPARE(food.parentId, std::optional<QString>(u"daily"_s));
        // The default flag and the seeded sort order of 1 survive the edit.
        QVERIFY(food.isDefault);
        QCOMPARE(food.sortOrder, 1);
    }

    void ancestorWalkEndsOnALoop() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        // A loop the ledger never writes, as a foreign file could hold it: x > y > x.
        f.db().execute(u"INSERT INTO categories(id,parent_id,kind,name,is_default,sort_order) VALUES "
                       "('x',NULL,'expense','x',0,0),('y','x','expense','y',0,0),('z',NULL,'expense','z',0,0)"_s);
        f.db().execute(u"UPDATE categories SET parent_id = 'y' WHERE id = 'x'"_s);

        // Moving z under x walks x's ancestors y, x, y and so on. The call returning shows the
        // walk stops on the loop instead of running forever.
        QCOMPARE(ledger.updateCategory(u"z"_s, false, u"z"_s, u"x"_s).parentId, std::optional<QString>(u"x"_s));
        // Moving y under x is refused because the walk from x reaches y, which makes x look like
        // y's descendant.
        QCOMPARE(failureOf([&] { ledger.updateCategory(u"y"_s, false, u"y"_s, u"x"_s); }),
                 validation(LedgerText::fieldParentId, LedgerText::cannotMoveUnderDescendant));
    }

    void deleteCategoryRefusedWhileInUse_data() {
        QTest::addColumn<QStringList>("uses");
        QTest::addColumn<QString>("failure");
        // The message is the in-use prefix followed by the names of the uses found.
        const auto inUse = [](const QString& names) { return invalidState(LedgerText::categoryInUseBy + names); };
        // A voided transaction still counts as a use.
        QTest::newRow("void transaction") << QStringList{u"transactions"_s} << inUse(u"transactions"_s);
        QTest::newRow("subcategory") << QStringList{u"subcategories"_s} << inUse(u"subcategories"_s);
        // A budget with is_active 0 still counts as a use.
        QTest::newRow("inactive budget") << QStringList{u"budgets"_s} << inUse(u"budgets"_s);
        QTest::newRow("memory entry") << QStringList{u"memory"_s} << inUse(u"memory"_s);
        QTest::newRow("recurring rule") << QStringList{u"recurring"_s} << inUse(u"recurring"_s);
        // The rows are set up budgets first, but the message lists transactions first. The names
        // follow a fixed order, joined with ", ".
        QTest::newRow("transaction and budget")
            << QStringList{u"budgets"_s, u"transactions"_s} << inUse(u"transactions, budgets"_s);
        // Set up in reverse, all five uses appear as transactions, subcategories, budgets, memory,
        // recurring.
        QTest::newRow("every use") << QStringList{u"recurring"_s, u"memory"_s, u"budgets"_s, u"subcategories"_s,
                                                  u"transactions"_s}
                                   << inUse(u"transactions, subcategories, budgets, memory, recurring"_s);
    }

    void deleteCategoryRefusedWhileInUse() {
        QFETCH(QStringList, uses);
        QFETCH(QString, failure);
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        // No seeding here; the category is the only one, created without a parent.
        const QString id = ledger.createCategory(CategoryKind::expense, u"宵夜"_s, std::nullopt).id;
        for (const QString& use : uses) {
            if (use == u"transactions"_s) {
                // The transaction exists only to reference the category, and its status is void.
                f.insertTransaction({.id = u"t1"_s, .status = u"void"_s, .categoryId = id});
            } else if (use == u"subcategories"_s) {
                ledger.createCategory(CategoryKind::expense, u"烧烤"_s, id);
            } else if (use == u"budgets"_s) {
                f.db().execute(u"INSERT INTO budgets(id,name,category_id,amount_minor,currency,period,start_date,"
                               "is_active,created_at,updated_at) VALUES ('b1','宵夜预算',?,50000,'CNY','monthly',"
                               "'2024-05-01',0,0,0)"_s,
                               {id});
            } else if (use == u"memory"_s) {
                f.db().execute(u"INSERT INTO memory_map(key,kind,category_id,source,updated_at) "
                               "VALUES ('merchant:烧烤店','merchant',?,'learned',0)"_s,
                               {id});
            } else if (use == u"recurring"_s) {
                f.db().execute(u"INSERT INTO recurring(id,name,template,frequency,next_due,created_at,updated_at) "
                               "VALUES ('r1','夜宵会员',?,'monthly','2024-06-01',0,0)"_s,
                               {dumpJson(Json{{"type", "expense"}, {"category_id", toStd(id)}})});
            }
        }
        const QString before = snapshot(f);
        QCOMPARE(failureOf([&] { ledger.deleteCategory(id); }), failure);
        QCOMPARE(snapshot(f), before);
    }

    void recurringUseMatchesTheIdExactly_data() {
        QTest::addColumn<QString>("categoryId");
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<bool>("inUse");
        // Only a category_id field equal to the id counts as a use of the category.
        QTest::newRow("same id") << u"a_c"_s << uR"({"category_id":"a_c"})"_s << true;
        // "_" and "%" are SQL LIKE wildcards; these rows show the id is not matched as a LIKE
        // pattern.
        QTest::newRow("underscore is no wildcard") << u"a_c"_s << uR"({"category_id":"abc"})"_s << false;
        QTest::newRow("percent is no wildcard") << u"1%"_s << uR"({"category_id":"100"})"_s << false;
        // An id that only appears inside a longer id does not match.
        QTest::newRow("id inside a longer id") << u"a_c"_s << uR"({"category_id":"xa_cx"})"_s << false;
        QTest::newRow("id in another field") << u"a_c"_s << uR"({"description":"a_c"})"_s << false;
        // A template that is not JSON counts as no use, and deletion succeeds.
        QTest::newRow("template not JSON") << u"a_c"_s << u"a_c"_s << false;
    }

    void recurringUseMatchesTheIdExactly() {
        QFETCH(QString, categoryId);
        QFETCH(QString, templateText);
        QFETCH(bool, inUse);
        LedgerFixture f;
        // Only id, kind and name are given; the other columns take their defaults.
        f.db().execute(u"INSERT INTO categories(id,kind,name) VALUES (?,'expense','会员')"_s, {categoryId});
        f.db().execute(u"INSERT INTO recurring(id,name,template,frequency,next_due,created_at,updated_at) "
                       "VALUES ('r1','会员',?,'monthly','2024-06-01',0,0)"_s,
                       {templateText});
        const QString failure = failureOf([&] { f.ledger().deleteCategory(categoryId); });
        QCOMPARE(failure,
                 inUse ? invalidState(LedgerText::categoryInUseBy + LedgerText::useRecurring) : u"no failure"_s);
        // The category still exists exactly when the deletion was refused.
        QCOMPARE(f.ledger().category(categoryId).has_value(), inUse);
    }

    void deleteCategoryRefusesDefaultsAndMissing() {
        LedgerFixture f;
        f.ledger().seedDefaultCategories();
        const QString before = snapshot(f);
        // "food" is seeded as a default category, so deleting it is refused as an invalid state.
        QCOMPARE(failureOf([&] { f.ledger().deleteCategory(u"food"_s); }),
                 invalidState(LedgerText::defaultCategoryUndeletable));
        QCOMPARE(failureOf([&] { f.ledger().deleteCategory(u"nope"_s); }), notFound(LedgerText::category, u"nope"_s));
        // Neither refusal wrote anything.
        QCOMPARE(snapshot(f), before);
    }

    void deleteCategoryAuditsAndRecordsTheDeletion() {
        LedgerFixture f;
        const Category late = f.ledger().createCategory(CategoryKind::expense, u"宵夜"_s, std::nullopt);
        f.ledger().deleteCategory(late.id);
        QCOMPARE(f.ledger().category(late.id), std::nullopt);

        const DbRow audit = f.auditRows().last();
        QCOMPARE(rowText(audit, u"action"_s), AuditAction::categoryDelete);
        QCOMPARE(rowText(audit, u"target_id"_s), late.id);
        QCOMPARE(rowText(audit, u"before_json"_s), dumpJson(late.toJson()));
        // A deletion has before_json but no after_json.
        QVERIFY(audit.value(u"after_json"_s).isNull());
        QCOMPARE(rowInt(audit, u"confirmed_by_user"_s), 1);

        // The change row marks the deletion with the deleted flag and carries no payload.
        const ChangeRecord change = ChangeRecord::fromRow(f.changeRows().last());
        QCOMPARE(change.entity, ChangeEntity::category);
        QCOMPARE(change.entityId, late.id);
        QVERIFY(change.deleted);
        QVERIFY(!change.payload);
    }

    // A failing audit or change insert rolls back the edit's own row with it.
    void failureInsideAWriteLeavesNothing_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("failingTable");
        // 2 tables × 6 operations give 12 rows, each named "operation / table".
        for (const QString& table : {u"audit_log"_s, u"changes"_s}) {
            for (const QString& op : {u"createAccount"_s, u"updateAccount"_s, u"archiveAccount"_s, u"createCategory"_s,
                                      u"updateCategory"_s, u"deleteCategory"_s}) {
                QTest::newRow(qPrintable(op + u" / "_s + table)) << op << table;
            }
        }
    }

    void failureInsideAWriteLeavesNothing() {
        QFETCH(QString, operation);
        QFETCH(QString, failingTable);
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        // The account and category the operations work on are created before the trigger exists,
        // so their own inserts succeed.
        ledger.createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        const QString categoryId = ledger.createCategory(CategoryKind::expense, u"宵夜"_s, std::nullopt).id;
        // From here on, every insert into the chosen table raises, so any edit that logs to it
        // fails partway.
        f.db().execute(u"CREATE TRIGGER refuse BEFORE INSERT ON "_s + failingTable +
                       u" BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
        // The snapshot is taken after creating the trigger; the trigger is not stored in any of
        // the snapshot's tables.
        const QString before = snapshot(f);

        // Each operation is valid input. It fails only because its audit or change insert is
        // refused.
        const QHash<QString, std::function<void()>> operations{
            {u"createAccount"_s, [&] { ledger.createAccount(u"CNY"_s, u"银行卡"_s, AccountType::bank); }},
            {u"updateAccount"_s, [&] { ledger.updateAccount(u"cash"_s, 1, u"零钱"_s, AccountType::cash); }},
            {u"archiveAccount"_s, [&] { ledger.archiveAccount(u"cash"_s); }},
            {u"createCategory"_s, [&] { ledger.createCategory(CategoryKind::expense, u"烧烤"_s, categoryId); }},
            {u"updateCategory"_s, [&] { ledger.updateCategory(categoryId, false, u"夜宵"_s, std::nullopt); }},
            {u"deleteCategory"_s, [&] { ledger.deleteCategory(categoryId); }},
        };
        // The DatabaseException escapes to the caller unchanged.
        QVERIFY_THROWS_EXCEPTION(DatabaseException, operations.value(operation)());
        // An unchanged snapshot shows the account or category change was rolled back along with
        // the failed log insert.
        QCOMPARE(snapshot(f), before);
        // The failed write also closed its transaction.
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    // ---- listing and seeding ----

    void listCategoriesBySortOrderThenNameThenInsertion() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        ledger.seedDefaultCategories();
        // Two user categories share a name and sort order 0. They come before every seeded one,
        // and their relative order is insertion order.
        const QString first = ledger.createCategory(CategoryKind::expense, u"同名"_s, std::nullopt).id;
        const QString second = ledger.createCategory(CategoryKind::expense, u"同名"_s, std::nullopt).id;

        QStringList expense;
        for (const Category& c : ledger.listCategories(CategoryKind::expense)) {
            expense.append(c.id);
        }
        QCOMPARE(expense, (QStringList{first, second, u"food"_s, u"transport"_s, u"housing"_s, u"daily"_s,
                                       u"shopping"_s, u"entertainment"_s, u"medical"_s, u"education"_s, u"telecom"_s,
                                       u"travel"_s, u"social"_s, u"pet"_s, u"other_expense"_s}));

        QStringList income;
        for (const Category& c : ledger.listCategories(CategoryKind::income)) {
            income.append(c.id);
        }
        QCOMPARE(income, (QStringList{u"salary"_s, u"bonus"_s, u"parttime"_s, u"investment_income"_s, u"gift"_s,
                                      u"other_income"_s}));

        // Both kinds: equal sort orders fall back to the name, "工资" before "餐饮" in code-point order.
        const QList<Category> all = ledger.listCategories();
        // 21 = 19 seeded categories + the 2 created here.
        QCOMPARE(all.size(), 21);
        // Indices 0 and 1 hold the two sort-order-0 categories, so the merged list of both kinds
        // starts at index 2.
        QCOMPARE(all[2].id, u"salary"_s);
        QCOMPARE(all[3].id, u"food"_s);
        QCOMPARE(all.last().id, u"other_income"_s);
    }

    void seedingWritesTheTableOnce() {
        LedgerFixture f;
        f.ledger().seedDefaultCategories();
        const QList<DefaultCategory>& table = defaultCategories();
        // The default table and the seeded rows both hold 19 entries.
        QCOMPARE(table.size(), 19);
        QCOMPARE(f.count(u"categories"_s), 19);
        // Every default is stored by its own id, with its table name, kind and sort order, as a
        // top-level category with no icon and the default flag set.
        for (const DefaultCategory& d : table) {
            const auto c = f.ledger().category(d.id);
            QVERIFY2(c, qPrintable(d.id));
            QCOMPARE(c->name, d.name);
            QCOMPARE(c->kind, d.kind);
            QCOMPARE(c->sortOrder, d.sortOrder);
            QCOMPARE(c->parentId, std::nullopt);
            QCOMPARE(c->icon, std::nullopt);
            QVERIFY(c->isDefault);
        }
        QCOMPARE(f.ledger().category(u"investment_income"_s)->name, u"投资收益"_s);
        // other_expense has sort order 99.
        QCOMPARE(f.ledger().category(u"other_expense"_s)->sortOrder, 99);

        const QString before = snapshot(f);
        // A second seeding changes nothing, and seeding never writes audit or change rows.
        f.ledger().seedDefaultCategories();
        QCOMPARE(snapshot(f), before);
        QCOMPARE(f.count(u"audit_log"_s), 0);
        QCOMPARE(f.count(u"changes"_s), 0);
    }

    void seedingRestoresOnlyWhatIsMissing() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        ledger.seedDefaultCategories();
        // The user renames and moves a default; seeding must not undo that.
        ledger.updateCategory(u"food"_s, false, u"吃饭"_s, u"daily"_s);
        // A default is removed by raw SQL, outside the ledger.
        f.db().execute(u"DELETE FROM categories WHERE id = 'pet'"_s);
        // The counts are taken after the user's edit so that only seeding's writes are measured.
        const qint64 auditRows = f.count(u"audit_log"_s);
        const qint64 changeRows = f.count(u"changes"_s);

        ledger.seedDefaultCategories();
        QCOMPARE(f.count(u"categories"_s), 19);
        // The deleted default comes back under its seeded name, while the edited one keeps its
        // user name and parent.
        QCOMPARE(ledger.category(u"pet"_s)->name, u"宠物"_s);
        QCOMPARE(ledger.category(u"food"_s)->name, u"吃饭"_s);
        QCOMPARE(ledger.category(u"food"_s)->parentId, std::optional<QString>(u"daily"_s));
        QCOMPARE(f.count(u"audit_log"_s), auditRows);
        QCOMPARE(f.count(u"changes"_s), changeRows);
    }
};

// Generates main, running the slots without a GUI application object. The moc include that follows
// is required because a Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestLedgerAccounts)
#include "tst_ledger_accounts.moc"
