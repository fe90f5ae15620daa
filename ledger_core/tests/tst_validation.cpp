/*
 * Tests analyzeCreatePayload, which checks a JSON transaction payload against a Ledger and returns
 * an Analysis of missing field names, field errors and, when sound, a validated transaction with
 * its posting legs. A Fixture builds a fresh migrated ledger with a fixed clock and known
 * accounts, and inserts stored transactions directly through SQL. Data-driven tests lay a JSON
 * patch over a base payload of each transaction type and compare the missing fields and error
 * texts in check order. Other tests cover refund limits through refundedMinorRaw, text trimming,
 * the TypeError thrown for fields of the wrong kind, and throwIfInvalid.
 */
#include "ledger_core/create_payload.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_texts.h"

#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The ledger's fixed now: 2024-05-01 12:00 at +08:00.
const QDateTime kNow = QDateTime::fromString(u"2024-05-01T12:00:00.000+08:00"_s, Qt::ISODateWithMs);
// The same instant as kNow in the text form a payload carries.
const QString kWhen = u"2024-05-01T12:00:00.000+08:00"_s;

// A patch value that removes the key from the base payload.
const Json kRemove = "<remove>";

// A migrated ledger file in a temporary folder with the default categories and four accounts: cny and cny2 in
// CNY, usd in USD, and old in CNY, archived.
struct Fixture {
    // Members are destroyed in reverse order, so the ledger goes before the database it uses and
    // the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<LedgerDatabase> db;
    std::unique_ptr<Ledger> ledger;

    Fixture() {
        db = LedgerDatabase::open(dir.filePath(u"tavrin.db"_s));
        // The clock always returns kNow, so checks on how far ahead a time lies give the same
        // result on every run.
        ledger = std::make_unique<Ledger>(*db, [] { return kNow; });
        // Payloads below depend on the category ids food and salary being present.
        ledger->seedDefaultCategories();
        ledger->createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"cny"_s);
        ledger->createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cny2"_s);
        ledger->createAccount(u"USD"_s, u"Card"_s, AccountType::bank, u"usd"_s);
        ledger->createAccount(u"CNY"_s, u"旧卡"_s, AccountType::bank, u"old"_s);
        ledger->archiveAccount(u"old"_s);
    }

    // A stored transaction with one posting: negative for an expense, positive otherwise.
    void insertTransaction(const QString& id, TransactionType type, qint64 amount, const QString& account,
                           const QString& currency = u"CNY"_s, const std::optional<QString>& category = u"food"_s,
                           const std::optional<QString>& refundOf = std::nullopt,
                           TransactionStatus status = TransactionStatus::confirmed) {
        // One hour before the fixed now.
        const qint64 at = kNow.toMSecsSinceEpoch() - 3600000;
        // Inserting through SQL skips the ledger's own checks, so fixtures can hold states such as
        // void refunds or expenses without a category.
        db->execute(
            u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
            "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,"
            "created_at,updated_at) VALUES (?,?,?,480,?,NULL,NULL,?,'[]','manual',?,NULL,?,NULL,NULL,'{}',?,?)"_s,
            {id, dbName(type), at, currency, dbOpt(category), dbName(status), dbOpt(refundOf), at, at});
        // The posting id is the transaction id plus "-p"; e.g. an expense of 5000 is stored as
        // -5000 and a refund of 1500 as +1500.
        db->execute(u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)"_s,
                    {QString(id + u"-p"_s), id, account, type == TransactionType::expense ? -amount : amount});
    }
};

Json expensePayload() {
    // The merchant has spaces around it so that trimming can be checked; 2800 is the amount every
    // base payload shares except the refund.
    return Json{{"type", "expense"},     {"amount_minor", 2800},   {"currency", "CNY"},          {"account_id", "cny"},
                {"category_id", "food"}, {"merchant", " 星巴克 "}, {"occurred_at", toStd(kWhen)}};
}

// Any other name, such as "expense", leaves the expense payload unchanged.
Json basePayload(const QString& name) {
    Json p = expensePayload();
    if (name == u"income") {
        p["type"] = "income";
        p["category_id"] = "salary";
    } else if (name == u"transfer") {
        p["type"] = "transfer";
        p.erase("category_id");
        p["to_account_id"] = "cny2";
    } else if (name == u"adjustment") {
        p["type"] = "adjustment";
        p.erase("category_id");
        p["description"] = "对账";
        p["metadata"] = Json{{"direction", "increase"}};
    } else if (name == u"refund") {
        p["type"] = "refund";
        p.erase("category_id");
        // A refund payload refers to e1 for 1000, so every test that uses it must insert e1 first.
        p["refund_of_id"] = "e1";
        p["amount_minor"] = 1000;
    }
    return p;
}

// The base payload with the patch's entries laid over it; kRemove deletes a key.
Json patched(Json payload, const QString& patchText) {
    const Json patch = parseJson(patchText);
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        // The comparison is on the whole JSON value, so only the exact text "<remove>" deletes a
        // key.
        if (it.value() == kRemove) {
            payload.erase(it.key());
        } else {
            payload[it.key()] = it.value();
        }
    }
    return payload;
}

// Keeps the order of the errors, which the tests compare.
QStringList errorTexts(const Analysis& a) {
    QStringList texts;
    for (const ValidationException& e : a.errors) {
        texts.append(e.message());
    }
    return texts;
}

QString fieldError(const QString& field, const QString& message) {
    return field + u": "_s + message;
}

// The instant is written at +08:00; e.g. 23 hours ahead gives 2024-05-02T11:00:00.000+08:00.
QString instantAhead(qint64 ms) {
    return kNow.addMSecs(ms).toOffsetFromUtc(8 * 3600).toString(Qt::ISODateWithMs);
}

} // namespace

// Needed so that QList<PostingLeg> can be a QTest data column.
Q_DECLARE_METATYPE(tavrin::PostingLeg)

class TestValidation : public QObject {
    Q_OBJECT

private slots:
    void emptyPayloadListsTheAlwaysNeededFields();
    void soundExpenseIsValidated();
    void fieldProblems_data();
    void fieldProblems();
    void refunds_data();
    void refunds();
    void refundOfTheReplacedTransactionItself();
    void refundTakesTheExpensesCategory();
    void refundedMinorRawCountsConfirmedRefundsOnly();
    void postings_data();
    void postings();
    void textsAreTrimmedEmptyAsNone();
    void textOfAnotherKindIsATypeError_data();
    void textOfAnotherKindIsATypeError();
    void merchantOfAnotherKindFailsOnlyASoundPayload();
    void payloadThatIsNotAMapIsATypeError();
    void problemFieldsNameEachFieldOnce();
    void throwIfInvalidPrefersMissingFields();
    void checkWritesNothing();
};

void TestValidation::emptyPayloadListsTheAlwaysNeededFields() {
    Fixture f;
    const Analysis a = analyzeCreatePayload(Json::object(), *f.ledger);
    QVERIFY(!a.isValid());
    // Only the fields needed by every type are listed, in this order; without a type there is no
    // category or to-account to ask for.
    const QStringList expected{PayloadKey::type, PayloadKey::currency, PayloadKey::amountMinor, PayloadKey::occurredAt,
                               PayloadKey::accountId};
    QCOMPARE(a.missingFields, expected);
    QVERIFY(a.errors.isEmpty());
    QCOMPARE(a.problemFields(), expected);
}

void TestValidation::soundExpenseIsValidated() {
    Fixture f;
    Json payload = expensePayload();
    payload["tags"] = Json::array({"午餐", "同事"});
    payload["metadata"] = Json{{"note", 1}};
    // Unknown keys do not make a payload invalid.
    payload["reason"] = 42; // not read by the check
    const Analysis a = analyzeCreatePayload(payload, *f.ledger);
    QVERIFY2(a.isValid(), qPrintable(a.problemFields().join(u", ")));
    QVERIFY(a.missingFields.isEmpty());
    QVERIFY(a.errors.isEmpty());
    const ValidatedTransaction& v = *a.validated;
    QCOMPARE(v.type, TransactionType::expense);
    QCOMPARE(v.amountMinor, qint64(2800));
    QCOMPARE(v.currency, u"CNY"_s);
    QCOMPARE(v.accountId, u"cny"_s);
    QVERIFY(!v.toAccountId);
    QCOMPARE(v.categoryId, std::optional<QString>(u"food"_s));
    // The merchant comes back trimmed, without the spaces of the base payload.
    QCOMPARE(v.merchant, std::optional<QString>(u"星巴克"_s));
    QVERIFY(!v.description);
    QCOMPARE(v.occurredAt, OccurredAt::parse(kWhen));
    QCOMPARE(v.occurredAt.offsetMinutes(), 480);
    QCOMPARE(v.tags, (QStringList{u"午餐"_s, u"同事"_s}));
    QVERIFY(!v.refundOfId);
    QVERIFY(v.metadata == (Json{{"note", 1}}));
    // An expense gives a single leg that takes the amount off the paying account.
    QCOMPARE(v.postings(), (QList<PostingLeg>{{u"cny"_s, -2800}}));
    // Would throw and fail the test if the analysis were not sound.
    a.throwIfInvalid(); // does not throw
}

void TestValidation::fieldProblems_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("errors");

    // Errors are expected as "field: message"; missing fields are expected as bare field names.
    const QString amount = PayloadKey::amountMinor;
    const QString occurred = PayloadKey::occurredAt;
    const QStringList none;

    // type
    QTest::newRow("type empty") << u"expense"_s << uR"({"type": ""})"_s << QStringList{PayloadKey::type} << none;
    QTest::newRow("type not a text") << u"expense"_s << uR"({"type": 1})"_s << QStringList{PayloadKey::type} << none;
    // A type that is not set has no category to check.
    QTest::newRow("type unknown") << u"expense"_s << uR"({"type": "Expense"})"_s << none
                                  << QStringList{
                                         fieldError(PayloadKey::type, PayloadText::unknownTypePrefix + u"Expense"_s)};
    // An unknown type does not stop the refund_of_id check: both errors are reported.
    QTest::newRow("type unknown with refund id")
        << u"expense"_s << uR"({"type": "payment", "refund_of_id": "e1"})"_s << none
        << QStringList{fieldError(PayloadKey::type, PayloadText::unknownTypePrefix + u"payment"_s),
                       fieldError(PayloadKey::refundOfId, PayloadText::onlyRefundHasRefundOf)};

    // currency
    QTest::newRow("currency absent") << u"expense"_s << uR"({"currency": "<remove>"})"_s
                                     << QStringList{PayloadKey::currency} << none;
    // An unknown currency is not compared with the account's.
    QTest::newRow("currency lower case") << u"expense"_s << uR"({"currency": "cny"})"_s << none
                                         << QStringList{fieldError(PayloadKey::currency,
                                                                   LedgerText::unknownCurrencyPrefix + u"cny"_s)};
    // A known currency that differs from the account's is reported under account_id, not currency.
    QTest::newRow("currency differs from account")
        << u"expense"_s << uR"({"currency": "USD"})"_s << none
        << QStringList{fieldError(PayloadKey::accountId,
                                  PayloadText::accountCurrencyPrefix + u"CNY"_s + PayloadText::notEqual + u"USD"_s)};

    // amount_minor
    QTest::newRow("amount null") << u"expense"_s << uR"({"amount_minor": null})"_s << QStringList{amount} << none;
    QTest::newRow("amount absent") << u"expense"_s << uR"({"amount_minor": "<remove>"})"_s << QStringList{amount}
                                   << none;
    QTest::newRow("amount zero") << u"expense"_s << uR"({"amount_minor": 0})"_s << none
                                 << QStringList{fieldError(amount, PayloadText::notPositive)};
    QTest::newRow("amount negative") << u"expense"_s << uR"({"amount_minor": -2800})"_s << none
                                     << QStringList{fieldError(amount, PayloadText::notPositive)};
    QTest::newRow("amount one") << u"expense"_s << uR"({"amount_minor": 1})"_s << none << none;
    QTest::newRow("amount real") << u"expense"_s << uR"({"amount_minor": 28.5})"_s << none
                                 << QStringList{
                                        fieldError(amount, PayloadText::notIntegerPrefix + PayloadText::kindReal)};
    // The JSON kind decides, not the value: 2800.0 is a real and is refused like 28.5.
    QTest::newRow("amount whole real") << u"expense"_s << uR"({"amount_minor": 2800.0})"_s << none
                                       << QStringList{fieldError(amount, PayloadText::notIntegerPrefix +
                                                                             PayloadText::kindReal)};
    QTest::newRow("amount text") << u"expense"_s << uR"({"amount_minor": "2800"})"_s << none
                                 << QStringList{
                                        fieldError(amount, PayloadText::notIntegerPrefix + PayloadText::kindText)};
    // 2^64 - 1 does not fit a signed 64-bit integer and is reported with its own kind name.
    QTest::newRow("amount beyond 64 bits")
        << u"expense"_s << uR"({"amount_minor": 18446744073709551615})"_s << none
        << QStringList{fieldError(amount, PayloadText::notIntegerPrefix + PayloadText::kindLargeInteger)};
    // 10000000000000 is the largest amount allowed; the limit is inclusive.
    QTest::newRow("amount largest") << u"expense"_s << uR"({"amount_minor": 10000000000000})"_s << none << none;
    QTest::newRow("amount above the largest") << u"expense"_s << uR"({"amount_minor": 10000000000001})"_s << none
                                              << QStringList{fieldError(amount, PayloadText::tooLarge)};
    QTest::newRow("amount of the 64-bit maximum") << u"expense"_s << uR"({"amount_minor": 9223372036854775807})"_s
                                                  << none << QStringList{fieldError(amount, PayloadText::tooLarge)};

    // occurred_at
    QTest::newRow("occurred_at empty") << u"expense"_s << uR"({"occurred_at": ""})"_s << QStringList{occurred} << none;
    // An offset is required; a local time alone is refused with the text after the prefix.
    QTest::newRow("occurred_at without offset")
        << u"expense"_s << uR"({"occurred_at": "2024-05-01T12:00:00"})"_s << none
        << QStringList{fieldError(occurred, kLacksTimezoneOffset + u"2024-05-01T12:00:00"_s)};
    // February 30 does not exist, so the text is refused as a date-time.
    QTest::newRow("occurred_at not a day")
        << u"expense"_s << uR"({"occurred_at": "2024-02-30T12:00:00+08:00"})"_s << none
        << QStringList{fieldError(occurred, kInvalidDateTime + u"2024-02-30T12:00:00+08:00"_s)};
    QTest::newRow("occurred_at 23 hours ahead")
        << u"expense"_s << (uR"({"occurred_at": ")"_s + instantAhead(23 * 3600000) + u"\"}"_s) << none << none;
    // Up to exactly 24 hours after now is allowed; one millisecond more is refused.
    QTest::newRow("occurred_at exactly one day ahead")
        << u"expense"_s << (uR"({"occurred_at": ")"_s + instantAhead(24 * 3600000) + u"\"}"_s) << none << none;
    QTest::newRow("occurred_at one day and 1 ms ahead")
        << u"expense"_s << (uR"({"occurred_at": ")"_s + instantAhead(24 * 3600000 + 1) + u"\"}"_s) << none
        << QStringList{fieldError(occurred, PayloadText::tooFarAhead)};
    // kNow is 04:00 UTC on May 1, so 05:00 UTC on May 2 lies 25 hours ahead.
    QTest::newRow("occurred_at 25 hours ahead in UTC")
        << u"expense"_s << uR"({"occurred_at": "2024-05-02T05:00:00Z"})"_s << none
        << QStringList{fieldError(occurred, PayloadText::tooFarAhead)};

    // account_id
    QTest::newRow("account unknown") << u"expense"_s << uR"({"account_id": "nope"})"_s
                                     << QStringList{PayloadKey::accountId} << none;
    QTest::newRow("account not a text") << u"expense"_s << uR"({"account_id": 7})"_s
                                        << QStringList{PayloadKey::accountId} << none;
    QTest::newRow("account archived") << u"expense"_s << uR"({"account_id": "old"})"_s << none
                                      << QStringList{fieldError(PayloadKey::accountId, PayloadText::accountArchived)};

    // to_account_id
    QTest::newRow("expense with to-account")
        << u"expense"_s << uR"({"to_account_id": "cny2"})"_s << none
        << QStringList{fieldError(PayloadKey::toAccountId, PayloadText::onlyTransferHasToAccount)};
    // A null to-account counts as absent, so an expense with it is sound.
    QTest::newRow("expense with null to-account") << u"expense"_s << uR"({"to_account_id": null})"_s << none << none;
    QTest::newRow("transfer sound") << u"transfer"_s << u"{}"_s << none << none;
    // For a transfer, a null or unknown to-account counts as missing.
    QTest::newRow("transfer without to-account")
        << u"transfer"_s << uR"({"to_account_id": null})"_s << QStringList{PayloadKey::toAccountId} << none;
    QTest::newRow("transfer to unknown account")
        << u"transfer"_s << uR"({"to_account_id": "nope"})"_s << QStringList{PayloadKey::toAccountId} << none;
    QTest::newRow("transfer to the same account")
        << u"transfer"_s << uR"({"to_account_id": "cny"})"_s << none
        << QStringList{fieldError(PayloadKey::toAccountId, PayloadText::sameAccounts)};
    QTest::newRow("transfer to archived account")
        << u"transfer"_s << uR"({"to_account_id": "old"})"_s << none
        << QStringList{fieldError(PayloadKey::toAccountId, PayloadText::accountArchived)};
    QTest::newRow("transfer across currencies")
        << u"transfer"_s << uR"({"to_account_id": "usd"})"_s << none
        << QStringList{fieldError(PayloadKey::toAccountId, PayloadText::crossCurrency)};

    // category_id
    QTest::newRow("expense without category")
        << u"expense"_s << uR"({"category_id": "<remove>"})"_s << QStringList{PayloadKey::categoryId} << none;
    QTest::newRow("expense with unknown category")
        << u"expense"_s << uR"({"category_id": "nope"})"_s << QStringList{PayloadKey::categoryId} << none;
    QTest::newRow("expense with income category")
        << u"expense"_s << uR"({"category_id": "salary"})"_s << none
        << QStringList{fieldError(PayloadKey::categoryId, PayloadText::categoryKindPrefix + u"income"_s +
                                                              PayloadText::doesNotMatch + u"expense"_s)};
    QTest::newRow("income with expense category")
        << u"income"_s << uR"({"category_id": "food"})"_s << none
        << QStringList{fieldError(PayloadKey::categoryId, PayloadText::categoryKindPrefix + u"expense"_s +
                                                              PayloadText::doesNotMatch + u"income"_s)};
    // A null category counts as absent, so a transfer with it is sound.
    QTest::newRow("transfer with null category") << u"transfer"_s << uR"({"category_id": null})"_s << none << none;
    QTest::newRow("transfer with category")
        << u"transfer"_s << uR"({"category_id": "food"})"_s << none
        << QStringList{fieldError(PayloadKey::categoryId, u"transfer"_s + PayloadText::hasNoCategory)};
    QTest::newRow("adjustment with category")
        << u"adjustment"_s << uR"({"category_id": "food"})"_s << none
        << QStringList{fieldError(PayloadKey::categoryId, u"adjustment"_s + PayloadText::hasNoCategory)};

    // refund_of_id on other types
    QTest::newRow("expense with refund id")
        << u"expense"_s << uR"({"refund_of_id": "e1"})"_s << none
        << QStringList{fieldError(PayloadKey::refundOfId, PayloadText::onlyRefundHasRefundOf)};

    // description, tags, metadata
    QTest::newRow("adjustment sound") << u"adjustment"_s << u"{}"_s << none << none;
    // An adjustment needs a description and metadata.direction; the direction is named by its own
    // key.
    QTest::newRow("adjustment without description and direction")
        << u"adjustment"_s << uR"({"description": "<remove>", "metadata": "<remove>"})"_s
        << QStringList{PayloadKey::description, PayloadKey::metadataDirection} << none;
    // Both an ordinary space and U+3000 are trimmed, so the description is blank and counts as
    // missing.
    QTest::newRow("adjustment with blank description")
        << u"adjustment"_s << u"{\"description\": \" \u3000\"}"_s << QStringList{PayloadKey::description} << none;
    QTest::newRow("adjustment with unknown direction") << u"adjustment"_s << uR"({"metadata": {"direction": "up"}})"_s
                                                       << QStringList{PayloadKey::metadataDirection} << none;
    // A list in place of the metadata map both leaves the direction missing and is an error of its
    // own.
    QTest::newRow("adjustment with metadata of another kind")
        << u"adjustment"_s << uR"({"metadata": ["decrease"]})"_s << QStringList{PayloadKey::metadataDirection}
        << QStringList{fieldError(PayloadKey::metadata, PayloadText::notObject)};
    QTest::newRow("tags null") << u"expense"_s << uR"({"tags": null})"_s << none << none;
    QTest::newRow("tags empty list") << u"expense"_s << uR"({"tags": []})"_s << none << none;
    QTest::newRow("tags a text") << u"expense"_s << uR"({"tags": "午餐"})"_s << none
                                 << QStringList{fieldError(PayloadKey::tags, PayloadText::notTextList)};
    QTest::newRow("tags with a number") << u"expense"_s << uR"({"tags": ["午餐", 1]})"_s << none
                                        << QStringList{fieldError(PayloadKey::tags, PayloadText::notTextList)};
    QTest::newRow("metadata a text") << u"expense"_s << uR"({"metadata": "x"})"_s << none
                                     << QStringList{fieldError(PayloadKey::metadata, PayloadText::notObject)};

    // Several problems at once come in the order of the checks.
    QTest::newRow("problems in check order")
        << u"expense"_s
        << uR"({"currency": "USD", "amount_minor": 0, "occurred_at": "2024-05-01", "category_id": "<remove>",
                "to_account_id": "cny2", "tags": {}, "metadata": 1})"_s
        << QStringList{PayloadKey::categoryId}
        << QStringList{fieldError(amount, PayloadText::notPositive),
                       fieldError(occurred, kLacksTimezoneOffset + u"2024-05-01"_s),
                       fieldError(PayloadKey::accountId,
                                  PayloadText::accountCurrencyPrefix + u"CNY"_s + PayloadText::notEqual + u"USD"_s),
                       fieldError(PayloadKey::toAccountId, PayloadText::onlyTransferHasToAccount),
                       fieldError(PayloadKey::tags, PayloadText::notTextList),
                       fieldError(PayloadKey::metadata, PayloadText::notObject)};
}

void TestValidation::fieldProblems() {
    QFETCH(QString, base);
    QFETCH(QString, patch);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, errors);

    Fixture f;
    // e1 exists in every row so that refund base payloads refer to a stored expense.
    f.insertTransaction(u"e1"_s, TransactionType::expense, 5000, u"cny"_s);
    const Analysis a = analyzeCreatePayload(patched(basePayload(base), patch), *f.ledger);
    QCOMPARE(a.missingFields, missing);
    QCOMPARE(errorTexts(a), errors);
    QCOMPARE(a.isValid(), missing.isEmpty() && errors.isEmpty());
}

void TestValidation::refunds_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("selfId");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("errors");

    // e1: an expense of 5000, refunded by r1 (1500) and r2 (1000), confirmed, and r3 (900), void.
    const QStringList none;
    const QString amount = PayloadKey::amountMinor;
    // What remains is 5000 - 1500 - 1000 = 2500; the void r3 does not count, and a refund of
    // exactly 2500 is allowed.
    QTest::newRow("within remaining") << uR"({"amount_minor": 2500})"_s << QString() << none << none;
    QTest::newRow("above remaining") << uR"({"amount_minor": 3000})"_s << QString() << none
                                     << QStringList{fieldError(amount, PayloadText::refundPrefix + u"3000"_s +
                                                                           PayloadText::exceedsRemaining + u"2500"_s)};
    // Updating r1 itself: only the other confirmed refunds count.
    QTest::newRow("updating a refund up to the rest") << uR"({"amount_minor": 4000})"_s << u"r1"_s << none << none;
    QTest::newRow("updating a refund beyond the rest")
        << uR"({"amount_minor": 4001})"_s << u"r1"_s << none
        << QStringList{
               fieldError(amount, PayloadText::refundPrefix + u"4001"_s + PayloadText::exceedsRemaining + u"4000"_s)};
    QTest::newRow("refund id absent") << uR"({"refund_of_id": "<remove>"})"_s << QString()
                                      << QStringList{PayloadKey::refundOfId} << none;
    QTest::newRow("refund id unknown") << uR"({"refund_of_id": "nope"})"_s << QString()
                                       << QStringList{PayloadKey::refundOfId} << none;
    // A void expense cannot be refunded, even though it is stored.
    QTest::newRow("refund of a void expense")
        << uR"({"refund_of_id": "ev"})"_s << QString() << none
        << QStringList{fieldError(PayloadKey::refundOfId, PayloadText::originalVoid)};
    QTest::newRow("refund of an income") << uR"({"refund_of_id": "i1"})"_s << QString() << none
                                         << QStringList{
                                                fieldError(PayloadKey::refundOfId, PayloadText::onlyExpensesRefunded)};
    // A refund is not an expense, so it cannot itself be refunded.
    QTest::newRow("refund of a refund") << uR"({"refund_of_id": "r1"})"_s << QString() << none
                                        << QStringList{
                                               fieldError(PayloadKey::refundOfId, PayloadText::onlyExpensesRefunded)};
    // eu is paid in USD while the refund is in CNY.
    QTest::newRow("refund in another currency")
        << uR"({"refund_of_id": "eu"})"_s << QString() << none
        << QStringList{fieldError(PayloadKey::refundOfId, PayloadText::refundCurrency)};
    // Without an amount there is nothing to compare with the remaining one.
    QTest::newRow("amount missing") << uR"({"amount_minor": null})"_s << QString() << QStringList{amount} << none;
}

void TestValidation::refunds() {
    QFETCH(QString, patch);
    QFETCH(QString, selfId);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, errors);

    Fixture f;
    f.insertTransaction(u"e1"_s, TransactionType::expense, 5000, u"cny"_s);
    f.insertTransaction(u"r1"_s, TransactionType::refund, 1500, u"cny"_s, u"CNY"_s, u"food"_s, u"e1"_s);
    f.insertTransaction(u"r2"_s, TransactionType::refund, 1000, u"cny"_s, u"CNY"_s, u"food"_s, u"e1"_s);
    f.insertTransaction(u"r3"_s, TransactionType::refund, 900, u"cny"_s, u"CNY"_s, u"food"_s, u"e1"_s,
                        TransactionStatus::void_);
    f.insertTransaction(u"ev"_s, TransactionType::expense, 5000, u"cny"_s, u"CNY"_s, u"food"_s, std::nullopt,
                        TransactionStatus::void_);
    f.insertTransaction(u"i1"_s, TransactionType::income, 5000, u"cny"_s, u"CNY"_s, u"salary"_s);
    f.insertTransaction(u"eu"_s, TransactionType::expense, 5000, u"usd"_s, u"USD"_s);

    // An empty selfId means a new transaction; otherwise the payload replaces the stored one with
    // that id.
    const std::optional<QString> self = selfId.isEmpty() ? std::nullopt : std::optional<QString>(selfId);
    const Analysis a = analyzeCreatePayload(patched(basePayload(u"refund"_s), patch), *f.ledger, self);
    QCOMPARE(a.missingFields, missing);
    QCOMPARE(errorTexts(a), errors);
    QCOMPARE(a.isValid(), missing.isEmpty() && errors.isEmpty());
}

void TestValidation::refundOfTheReplacedTransactionItself() {
    Fixture f;
    f.insertTransaction(u"e1"_s, TransactionType::expense, 5000, u"cny"_s);
    // Updating e1 into a refund of e1.
    const Analysis a = analyzeCreatePayload(basePayload(u"refund"_s), *f.ledger, u"e1"_s);
    // With the replaced transaction's own id as refund_of_id the only error is refundOfItself.
    QCOMPARE(errorTexts(a), QStringList{fieldError(PayloadKey::refundOfId, PayloadText::refundOfItself)});
    QVERIFY(!a.isValid());
    // The same payload for a new transaction is sound.
    QVERIFY(analyzeCreatePayload(basePayload(u"refund"_s), *f.ledger).isValid());
}

void TestValidation::refundTakesTheExpensesCategory() {
    Fixture f;
    // e1 has the food category; e2 is stored without one.
    f.insertTransaction(u"e1"_s, TransactionType::expense, 5000, u"cny"_s, u"CNY"_s, u"food"_s);
    f.insertTransaction(u"e2"_s, TransactionType::expense, 5000, u"cny"_s, u"CNY"_s, std::nullopt);

    Json payload = basePayload(u"refund"_s);
    payload["category_id"] = "shopping";
    Analysis a = analyzeCreatePayload(payload, *f.ledger);
    QVERIFY(a.isValid());
    // The payload's shopping category is replaced by the refunded expense's food.
    QCOMPARE(a.validated->categoryId, std::optional<QString>(u"food"_s));
    QCOMPARE(a.validated->refundOfId, std::optional<QString>(u"e1"_s));
    // A refund gives one leg that adds the 1000 back to the account.
    QCOMPARE(a.validated->postings(), (QList<PostingLeg>{{u"cny"_s, 1000}}));

    // Even an income category or a category that does not exist is ignored for a refund.
    payload["category_id"] = "no-such-category";
    payload["refund_of_id"] = "e2";
    a = analyzeCreatePayload(payload, *f.ledger);
    QVERIFY(a.isValid());
    // e2 has no category, so the refund has none either, whatever the payload says.
    QVERIFY(!a.validated->categoryId);
}

void TestValidation::refundedMinorRawCountsConfirmedRefundsOnly() {
    Fixture f;
    f.insertTransaction(u"e1"_s, TransactionType::expense, 5000, u"cny"_s);
    QCOMPARE(f.ledger->refundedMinorRaw(u"e1"_s), qint64(0));
    f.insertTransaction(u"r1"_s, TransactionType::refund, 1500, u"cny"_s, u"CNY"_s, u"food"_s, u"e1"_s);
    f.insertTransaction(u"r2"_s, TransactionType::refund, 1000, u"cny"_s, u"CNY"_s, u"food"_s, u"e1"_s);
    f.insertTransaction(u"r3"_s, TransactionType::refund, 900, u"cny"_s, u"CNY"_s, u"food"_s, u"e1"_s,
                        TransactionStatus::void_);
    // 1500 + 1000 = 2500; the void r3's 900 is left out.
    QCOMPARE(f.ledger->refundedMinorRaw(u"e1"_s), qint64(2500));
    // Excluding r1 leaves only r2's 1000; excluding the void r3 changes nothing.
    QCOMPARE(f.ledger->refundedMinorRaw(u"e1"_s, u"r1"_s), qint64(1000));
    QCOMPARE(f.ledger->refundedMinorRaw(u"e1"_s, u"r3"_s), qint64(2500));
    // r1 has no refunds against it, which gives 0.
    QCOMPARE(f.ledger->refundedMinorRaw(u"r1"_s), qint64(0));
}

void TestValidation::postings_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QList<PostingLeg>>("legs");

    QTest::newRow("expense") << u"expense"_s << u"{}"_s << QList<PostingLeg>{{u"cny"_s, -2800}};
    QTest::newRow("income") << u"income"_s << u"{}"_s << QList<PostingLeg>{{u"cny"_s, 2800}};
    // A transfer gives two legs that cancel: out of cny and into cny2.
    QTest::newRow("transfer") << u"transfer"_s << u"{}"_s << QList<PostingLeg>{{u"cny"_s, -2800}, {u"cny2"_s, 2800}};
    QTest::newRow("refund") << u"refund"_s << u"{}"_s << QList<PostingLeg>{{u"cny"_s, 1000}};
    QTest::newRow("adjustment increase") << u"adjustment"_s << u"{}"_s << QList<PostingLeg>{{u"cny"_s, 2800}};
    // The direction decides the sign of an adjustment's single leg: increase is positive, decrease
    // negative.
    QTest::newRow("adjustment decrease") << u"adjustment"_s
                                         << uR"({"amount_minor": 300, "metadata": {"direction": "decrease"}})"_s
                                         << QList<PostingLeg>{{u"cny"_s, -300}};
    // The largest amount is still a valid leg, taken off in full.
    QTest::newRow("largest expense") << u"expense"_s << uR"({"amount_minor": 10000000000000})"_s
                                     << QList<PostingLeg>{{u"cny"_s, -kMaxAmountMinor}};
}

void TestValidation::postings() {
    QFETCH(QString, base);
    QFETCH(QString, patch);
    QFETCH(QList<PostingLeg>, legs);

    Fixture f;
    f.insertTransaction(u"e1"_s, TransactionType::expense, 5000, u"cny"_s);
    const Analysis a = analyzeCreatePayload(patched(basePayload(base), patch), *f.ledger);
    QVERIFY2(a.isValid(), qPrintable(a.problemFields().join(u", ")));
    QCOMPARE(a.validated->postings(), legs);
}

void TestValidation::textsAreTrimmedEmptyAsNone() {
    Fixture f;
    Json payload = expensePayload();
    // U+3000, U+FEFF and ordinary spaces are all trimmed; a merchant that is left empty becomes
    // none.
    payload["merchant"] = "\u3000\ufeff  ";
    // U+00A0 is trimmed too, leaving just the text between.
    payload["description"] = "\ufeff 午饭 \u00a0";
    Analysis a = analyzeCreatePayload(payload, *f.ledger);
    QVERIFY(a.isValid());
    QVERIFY(!a.validated->merchant);
    QCOMPARE(a.validated->description, std::optional<QString>(u"午饭"_s));

    // Null and the empty string also give none.
    payload["merchant"] = nullptr;
    payload["description"] = "";
    a = analyzeCreatePayload(payload, *f.ledger);
    QVERIFY(a.isValid());
    QVERIFY(!a.validated->merchant);
    QVERIFY(!a.validated->description);
}

void TestValidation::textOfAnotherKindIsATypeError_data() {
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("message");

    // The message is the key, then notTextOrNull, then the kind of JSON value found.
    QTest::newRow("number in a sound payload")
        << uR"({"description": 5})"_s
        << PayloadKey::description + PayloadText::notTextOrNull + PayloadText::kindInteger;
    // The description is checked whatever else is wrong.
    QTest::newRow("list in an empty payload")
        << uR"({"type": "<remove>", "currency": "<remove>", "amount_minor": "<remove>", "occurred_at": "<remove>",
               "account_id": "<remove>", "description": ["午饭"]})"_s
        << PayloadKey::description + PayloadText::notTextOrNull + PayloadText::kindList;
    QTest::newRow("merchant map in a sound payload")
        << uR"({"merchant": {"name": "星巴克"}})"_s
        << PayloadKey::merchant + PayloadText::notTextOrNull + PayloadText::kindMap;
}

void TestValidation::textOfAnotherKindIsATypeError() {
    QFETCH(QString, payload);
    QFETCH(QString, message);
    Fixture f;
    try {
        // A wrong kind of text field is thrown as a TypeError instead of being recorded in the
        // Analysis.
        analyzeCreatePayload(patched(expensePayload(), payload), *f.ledger);
        QFAIL("no TypeError");
    } catch (const TypeError& e) {
        QCOMPARE(e.message(), message);
    }
}

void TestValidation::merchantOfAnotherKindFailsOnlyASoundPayload() {
    // The merchant is read last, when the validated transaction is built; a payload that already has problems
    // reports them and is not refused for its merchant.
    Fixture f;
    Json payload = expensePayload();
    payload["merchant"] = 5;
    payload.erase("category_id");
    const Analysis a = analyzeCreatePayload(payload, *f.ledger);
    QCOMPARE(a.missingFields, QStringList{PayloadKey::categoryId});
    payload["category_id"] = "food";
    // Once the category is back and the payload is otherwise sound, the same merchant makes the
    // check throw.
    QVERIFY_THROWS_EXCEPTION(TypeError, analyzeCreatePayload(payload, *f.ledger));
}

void TestValidation::payloadThatIsNotAMapIsATypeError() {
    Fixture f;
    // A JSON array or null in place of a map is thrown as a TypeError.
    QVERIFY_THROWS_EXCEPTION(TypeError, analyzeCreatePayload(Json::array(), *f.ledger));
    QVERIFY_THROWS_EXCEPTION(TypeError, analyzeCreatePayload(Json(nullptr), *f.ledger));
}

void TestValidation::problemFieldsNameEachFieldOnce() {
    Analysis a;
    // problemFields lists missing fields first, then the fields of the errors in order, each only
    // once: category_id is in both, amount_minor has two errors.
    a.missingFields = {PayloadKey::categoryId, PayloadKey::accountId};
    a.errors = {ValidationException(PayloadKey::amountMinor, PayloadText::notPositive),
                ValidationException(PayloadKey::categoryId, PayloadText::hasNoCategory),
                ValidationException(PayloadKey::amountMinor, PayloadText::exceedsRemaining)};
    QCOMPARE(a.problemFields(), (QStringList{PayloadKey::categoryId, PayloadKey::accountId, PayloadKey::amountMinor}));

    // The same from the check itself: the missing field first, then the fields of the errors.
    Fixture f;
    Json payload = expensePayload();
    payload.erase("category_id");
    payload["amount_minor"] = 0;
    payload["tags"] = 1;
    payload["metadata"] = 1;
    // Even with errors present, the missing category is listed first.
    QCOMPARE(analyzeCreatePayload(payload, *f.ledger).problemFields(),
             (QStringList{PayloadKey::categoryId, PayloadKey::amountMinor, PayloadKey::tags, PayloadKey::metadata}));
}

void TestValidation::throwIfInvalidPrefersMissingFields() {
    Fixture f;
    Json payload = expensePayload();
    payload.erase("account_id");
    payload.erase("category_id");
    payload["amount_minor"] = 0;
    try {
        // With both missing fields and an error, throwIfInvalid throws MissingFieldsException
        // listing only the missing fields.
        analyzeCreatePayload(payload, *f.ledger).throwIfInvalid();
        QFAIL("no failure");
    } catch (const MissingFieldsException& e) {
        QCOMPARE(e.message(), u"missing fields: account_id, category_id"_s);
        QCOMPARE(e.toString(), u"MissingFieldsException: missing fields: account_id, category_id"_s);
    }

    payload = expensePayload();
    payload["amount_minor"] = 0;
    payload["tags"] = 1;
    try {
        // Without missing fields, the first error is thrown: the amount's, not the tags'.
        analyzeCreatePayload(payload, *f.ledger).throwIfInvalid();
        QFAIL("no failure");
    } catch (const ValidationException& e) {
        QCOMPARE(e.field(), PayloadKey::amountMinor);
        QCOMPARE(e.message(), fieldError(PayloadKey::amountMinor, PayloadText::notPositive));
    }
}

void TestValidation::checkWritesNothing() {
    Fixture f;
    // Row counts of every table a write could touch, read as text so that two lists can be
    // compared.
    const auto counts = [&f] {
        QStringList n;
        for (const QString& table : {u"transactions"_s, u"postings"_s, u"audit_log"_s, u"changes"_s, u"drafts"_s}) {
            n.append(f.db->select(u"SELECT COUNT(*) AS n FROM "_s + table).first().value(u"n"_s).toString());
        }
        return n;
    };
    const QStringList before = counts();
    QVERIFY(analyzeCreatePayload(expensePayload(), *f.ledger).isValid());
    QVERIFY(!analyzeCreatePayload(Json::object(), *f.ledger).isValid());
    // Neither a sound nor an empty payload changes any table or leaves a transaction open.
    QCOMPARE(counts(), before);
    QCOMPARE(f.db->transactionDepth(), 0);
}

// A QCoreApplication without a GUI is enough for these tests.
QTEST_GUILESS_MAIN(TestValidation)
#include "tst_validation.moc"
