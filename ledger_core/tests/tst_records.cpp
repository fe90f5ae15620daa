/*
 * Tests the ledger record models against hand-built database rows and JSON objects. Row builders
 * give one valid row per record. Each test reads a row with fromRow, or by position through a
 * temporary database and fromCursor, then checks the fields and compares toJson output with fixed
 * JSON text. It also reads that JSON back with fromJson and expects an equal record. Data-driven
 * tests change one column or key at a time and expect a named failure kind, then read the
 * untouched sample to show that only the change caused it. Enumeration tests pin each stored name
 * list, its order and its reverse lookup.
 */
#include "common/errors.h"
#include "common/json.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/models/account.h"
#include "ledger_core/models/audit_entry.h"
#include "ledger_core/models/category.h"
#include "ledger_core/models/draft.h"
#include "ledger_core/models/enums.h"
#include "ledger_core/models/transaction.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMay1At0430Z = 1714537800000; // 2024-05-01T04:30:00Z

// These builders let row literals show each column's storage type: text, integer and real wrap a
// value, and null() gives a default DbValue. The icon, parent_id and resolved_at checks below rely
// on the readers taking that default as SQL null.
DbValue text(const QString& s) {
    return DbValue(s);
}
DbValue integer(qint64 v) {
    return DbValue(v);
}
DbValue real(double v) {
    return DbValue(v);
}
DbValue null() {
    return DbValue();
}

// A credit card account with a negative opening balance of -150000 minor units and is_archived 1.
// The row has created_at and updated_at, but kAccountJson lacks them, so toJson leaves them out.
DbRow accountRow() {
    return {{u"id"_s, text(u"acc-1"_s)},
            {u"name"_s, text(u"招商银行"_s)},
            {u"type"_s, text(u"credit_card"_s)},
            {u"currency"_s, text(u"CNY"_s)},
            {u"initial_balance_minor"_s, integer(-150000)},
            {u"institution"_s, text(u"招商"_s)},
            {u"icon"_s, null()},
            {u"is_archived"_s, integer(1)},
            {u"sort_order"_s, integer(3)},
            {u"created_at"_s, integer(kMay1At0430Z)},
            {u"updated_at"_s, integer(kMay1At0430Z)}};
}

// A top-level default expense category: parent_id is null, is_default is 1 and sort_order is 0.
DbRow categoryRow() {
    return {{u"id"_s, text(u"cat-food"_s)}, {u"parent_id"_s, null()},  {u"kind"_s, text(u"expense"_s)},
            {u"name"_s, text(u"餐饮"_s)},   {u"icon"_s, text(u"🍜"_s)}, {u"is_default"_s, integer(1)},
            {u"sort_order"_s, integer(0)}};
}

// A transfer of 50.00 from A to B at 12:30 Beijing time.
DbRow transactionRow() {
    // The postings are not part of this row, because the readers take them separately. tags and
    // metadata are stored as JSON text. updated_at is 1234 ms after created_at, which
    // kTransactionJson shows as 04:30:01.234Z.
    return {{u"id"_s, text(u"tx-1"_s)},
            {u"type"_s, text(u"transfer"_s)},
            {u"occurred_at_ms"_s, integer(kMay1At0430Z)},
            {u"tz_offset_min"_s, integer(480)},
            {u"currency"_s, text(u"CNY"_s)},
            {u"merchant"_s, null()},
            {u"description"_s, text(u"还信用卡"_s)},
            {u"category_id"_s, null()},
            {u"tags"_s, text(u"[\"还款\"]"_s)},
            {u"source"_s, text(u"chat"_s)},
            {u"status"_s, text(u"confirmed"_s)},
            {u"confidence"_s, real(0.9)},
            {u"refund_of_id"_s, null()},
            {u"recurring_id"_s, null()},
            {u"event_fingerprint"_s, text(u"fp1"_s)},
            {u"metadata"_s, text(u"{\"note\":\"x\",\"n\":2}"_s)},
            {u"created_at"_s, integer(kMay1At0430Z)},
            {u"updated_at"_s, integer(kMay1At0430Z + 1234)}};
}

// The two legs of the transfer in transactionRow: A loses 5000 minor units and B gains 5000, so
// the legs sum to zero.
QList<Posting> transferPostings() {
    return {{u"P1"_s, u"A"_s, -5000}, {u"P2"_s, u"B"_s, 5000}};
}

// Every posting row belongs to tx-1; only the id, the account and the signed amount vary.
DbRow postingRow(const QString& id, const QString& account, qint64 amount) {
    return {{u"id"_s, text(id)},
            {u"transaction_id"_s, text(u"tx-1"_s)},
            {u"account_id"_s, text(account)},
            {u"amount_minor"_s, integer(amount)}};
}

// A pending update draft aimed at tx-1. Its payload and missing_fields are stored as JSON text,
// and resolved_at is null.
DbRow draftRow() {
    return {{u"id"_s, text(u"D1"_s)},
            {u"group_id"_s, text(u"G1"_s)},
            {u"kind"_s, text(u"update"_s)},
            {u"target_transaction_id"_s, text(u"tx-1"_s)},
            {u"source"_s, text(u"notification"_s)},
            {u"session_id"_s, null()},
            {u"event_fingerprint"_s, text(u"fp"_s)},
            {u"possible_duplicate_of"_s, null()},
            {u"payload"_s, text(u"{\"amount_minor\":2800,\"merchant\":\"星巴克\"}"_s)},
            {u"interpreter"_s, text(u"rules"_s)},
            {u"model_used"_s, null()},
            {u"confidence"_s, real(0.75)},
            {u"missing_fields"_s, text(u"[\"account_id\"]"_s)},
            {u"status"_s, text(u"pending"_s)},
            {u"committed_transaction_id"_s, null()},
            {u"created_at"_s, integer(kMay1At0430Z)},
            {u"resolved_at"_s, null()}};
}

// An audit row for a draft commit that the user confirmed (confirmed_by_user 1), with a model name
// set and before_json null.
DbRow auditRow() {
    return {{u"seq"_s, integer(7)},
            {u"id"_s, text(u"au-1"_s)},
            {u"at"_s, integer(kMay1At0430Z)},
            {u"actor"_s, text(u"interpreter"_s)},
            {u"action"_s, text(u"draft.commit"_s)},
            {u"target_type"_s, text(u"transaction"_s)},
            {u"target_id"_s, text(u"tx-1"_s)},
            {u"before_json"_s, null()},
            {u"after_json"_s, text(u"{}"_s)},
            {u"draft_id"_s, text(u"D1"_s)},
            {u"model_used"_s, text(u"qwen-plus"_s)},
            {u"interpreter"_s, text(u"llm"_s)},
            {u"confirmed_by_user"_s, integer(1)}};
}

// The exact toJson text for accountRow: the stored integer is_archived becomes a JSON bool, the
// SQL null icon becomes a JSON null, and there are no timestamps.
const QString kAccountJson = uR"({"id":"acc-1","name":"招商银行","type":"credit_card","currency":"CNY",)"
                             uR"("initial_balance_minor":-150000,"institution":"招商","icon":null,"is_archived":true,)"
                             uR"("sort_order":3})"_s;
const QString kCategoryJson = uR"({"id":"cat-food","parent_id":null,"kind":"expense","name":"餐饮","icon":"🍜",)"
                              uR"("is_default":true,"sort_order":0})"_s;
// The exact toJson text for transactionRow with transferPostings. amount_minor, account_id and
// to_account_id are derived from the postings, not stored. occurred_at renders 04:30Z with the
// 480-minute offset as 12:30 at +08:00. tags and metadata appear as parsed JSON, not as text.
const QString kTransactionJson =
    uR"({"id":"tx-1","type":"transfer","amount_minor":5000,"currency":"CNY","account_id":"A","to_account_id":"B",)"
    uR"("category_id":null,"merchant":null,"description":"还信用卡","occurred_at":"2024-05-01T12:30:00.000+08:00",)"
    uR"("tags":["还款"],"refund_of_id":null,"metadata":{"note":"x","n":2},"source":"chat","status":"confirmed",)"
    uR"("confidence":0.9,"recurring_id":null,"event_fingerprint":"fp1","postings":[{"id":"P1","account_id":"A",)"
    uR"("amount_minor":-5000},{"id":"P2","account_id":"B","amount_minor":5000}],)"
    uR"("created_at":"2024-05-01T04:30:00.000Z","updated_at":"2024-05-01T04:30:01.234Z"})"_s;
// payload and missing_fields appear parsed from their stored text. created_at is written as an ISO
// instant in UTC, while resolved_at stays null.
const QString kDraftJson =
    uR"({"id":"D1","group_id":"G1","kind":"update","target_transaction_id":"tx-1","source":"notification",)"
    uR"("session_id":null,"event_fingerprint":"fp","possible_duplicate_of":null,)"
    uR"("payload":{"amount_minor":2800,"merchant":"星巴克"},"interpreter":"rules","model_used":null,)"
    uR"("confidence":0.75,"missing_fields":["account_id"],"status":"pending","committed_transaction_id":null,)"
    uR"("created_at":"2024-05-01T04:30:00.000Z","resolved_at":null})"_s;

// Collects the object's keys in iteration order. The comparisons below against non-alphabetical
// key lists rely on this order matching the order in which toJson inserted the keys.
QStringList keysOf(const Json& object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.append(fromStd(it.key()));
    }
    return keys;
}

// Maps every value that enumValues gives for E, in the same order, to its dbName, so a test can
// pin both the names and their order.
template <typename E> QStringList storedNames() {
    QStringList names;
    for (E v : enumValues<E>()) {
        names.append(dbName(v));
    }
    return names;
}

// Runs enumFromDb for the enumeration of that name and gives back the stored name of the value found.
QString readStoredName(const QString& enumeration, const QString& name) {
    // Has one reader per enumeration name, and the enumeration argument must be one of these ten
    // keys. Each lambda is bound to one enum type, so the data rows can name the type as plain
    // text.
    const QHash<QString, std::function<QString(const QString&)>> readers{
        {u"AccountType"_s, [](const QString& t) { return dbName(enumFromDb<AccountType>(t)); }},
        {u"TransactionType"_s, [](const QString& t) { return dbName(enumFromDb<TransactionType>(t)); }},
        {u"TransactionStatus"_s, [](const QString& t) { return dbName(enumFromDb<TransactionStatus>(t)); }},
        {u"CategoryKind"_s, [](const QString& t) { return dbName(enumFromDb<CategoryKind>(t)); }},
        {u"DraftKind"_s, [](const QString& t) { return dbName(enumFromDb<DraftKind>(t)); }},
        {u"DraftStatus"_s, [](const QString& t) { return dbName(enumFromDb<DraftStatus>(t)); }},
        {u"Source"_s, [](const QString& t) { return dbName(enumFromDb<Source>(t)); }},
        {u"Actor"_s, [](const QString& t) { return dbName(enumFromDb<Actor>(t)); }},
        {u"Frequency"_s, [](const QString& t) { return dbName(enumFromDb<Frequency>(t)); }},
        {u"BudgetPeriod"_s, [](const QString& t) { return dbName(enumFromDb<BudgetPeriod>(t)); }},
    };
    // The stored name goes through enumFromDb and back through dbName. An unknown name therefore
    // throws from enumFromDb before any name is returned.
    return readers.value(enumeration)(name);
}

// Reads the JSON with the fromJson of the named record, then writes it back.
Json readRecordJson(const QString& record, const Json& json) {
    // Any record name other than the four checked here is read as a Posting.
    if (record == u"account") {
        return Account::fromJson(json).toJson();
    }
    if (record == u"category") {
        return Category::fromJson(json).toJson();
    }
    if (record == u"transaction") {
        return Transaction::fromJson(json).toJson();
    }
    if (record == u"draft") {
        return Draft::fromJson(json).toJson();
    }
    return Posting::fromJson(json).toJson();
}

// Returns the kindName of a thrown Error, or "none" when f returns normally. Exceptions not
// derived from Error pass through to the caller.
QString failureKind(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kindName();
    }
    return u"none"_s;
}

// Runs read on the row read by position, as a listing reads it: one query selecting the row's values under the
// names of selectColumns, in its order (a column the row lacks is null).
void readByPosition(const DbRow& row, const QString& selectColumns, const std::function<void(const DbCursor&)>& read) {
    // The temporary directory, and the database file with it, is removed when this function
    // returns, so read must finish its work inside forEachRow.
    QTemporaryDir dir;
    const auto db = LedgerDatabase::open(dir.filePath(u"positions.db"_s));
    QStringList select;
    DbParams params;
    // selectColumns is split on comma and space. For each qualified entry, the text after the
    // first dot becomes the alias of one bound parameter, so the cursor sees the values in exactly
    // the selectColumns order.
    for (const QString& qualified : selectColumns.split(u", "_s)) {
        const QString column = qualified.section(u'.', 1);
        select.append(u"? AS "_s + column);
        params.append(row.value(column));
    }
    // Selecting bound parameters needs no table: the query yields a single row holding the given
    // row's own values.
    db->forEachRow(u"SELECT "_s + select.join(u", "_s), params, read);
}

} // namespace

// Qt Test runs each private slot as a test function. A slot whose name ends in _data supplies the
// data rows for the slot of the same name without that suffix.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    // ----- enumerations -----

    void storedNamesInOrder_data() {
        QTest::addColumn<QString>("enumeration");
        QTest::addColumn<QStringList>("actual");
        QTest::addColumn<QStringList>("expected");
        // actual is computed when the data row is built, so the test slot only compares lists.
        QTest::newRow("AccountType") << enumName<AccountType>() << storedNames<AccountType>()
                                     << QStringList{u"cash"_s,       u"bank"_s,    u"credit_card"_s, u"e_wallet"_s,
                                                    u"receivable"_s, u"payable"_s, u"investment"_s};
        QTest::newRow("TransactionType") << enumName<TransactionType>() << storedNames<TransactionType>()
                                         << QStringList{u"expense"_s, u"income"_s, u"transfer"_s, u"refund"_s,
                                                        u"adjustment"_s};
        QTest::newRow("TransactionStatus") << enumName<TransactionStatus>() << storedNames<TransactionStatus>()
                                           << QStringList{u"confirmed"_s, u"void"_s};
        QTest::newRow("CategoryKind") << enumName<CategoryKind>() << storedNames<CategoryKind>()
                                      << QStringList{u"expense"_s, u"income"_s};
        QTest::newRow("DraftKind") << enumName<DraftKind>() << storedNames<DraftKind>()
                                   << QStringList{u"create"_s, u"update"_s, u"void"_s};
        QTest::newRow("DraftStatus") << enumName<DraftStatus>() << storedNames<DraftStatus>()
                                     << QStringList{u"pending"_s, u"committed"_s, u"dismissed"_s};
        QTest::newRow("Source") << enumName<Source>() << storedNames<Source>()
                                << QStringList{u"manual"_s,     u"chat"_s,   u"notification"_s, u"share"_s,
                                               u"screenshot"_s, u"import"_s, u"recurring"_s,    u"mcp"_s};
        QTest::newRow("Actor") << enumName<Actor>() << storedNames<Actor>()
                               << QStringList{u"user"_s, u"interpreter"_s, u"automation"_s, u"mcp"_s};
        QTest::newRow("Frequency") << enumName<Frequency>() << storedNames<Frequency>()
                                   << QStringList{u"daily"_s, u"weekly"_s, u"monthly"_s, u"yearly"_s};
        QTest::newRow("BudgetPeriod") << enumName<BudgetPeriod>() << storedNames<BudgetPeriod>()
                                      << QStringList{u"weekly"_s, u"monthly"_s, u"quarterly"_s, u"yearly"_s};
    }
    void storedNamesInOrder() {
        QFETCH(QString, enumeration);
        QFETCH(QStringList, actual);
        QFETCH(QStringList, expected);
        // Ties each row's enumeration name to its data tag, so a mislabelled row fails instead of
        // checking the wrong enumeration.
        QCOMPARE(enumeration, QString::fromLatin1(QTest::currentDataTag()));
        QCOMPARE(actual, expected);
        // Every stored name must read back through enumFromDb to the same name, which shows that
        // the lookup and the list agree.
        for (const QString& name : expected) {
            QCOMPARE(readStoredName(enumeration, name), name);
        }
    }

    // Indexes match the positions in the lists above. For example, void is third in create,
    // update, void, so its index is 2. Stored names lack the trailing underscore that code names
    // such as void_ and import_ carry.
    void enumIndexesFollowTheList() {
        QCOMPARE(enumValues<DraftKind>().indexOf(DraftKind::void_), 2);
        QCOMPARE(enumValues<TransactionType>().indexOf(TransactionType::adjustment), 4);
        QCOMPARE(enumFromDb<TransactionStatus>(u"void"_s), TransactionStatus::void_);
        QCOMPARE(enumFromDb<Source>(u"import"_s), Source::import_);
        QCOMPARE(enumFromDb<AccountType>(u"e_wallet"_s), AccountType::eWallet);
    }

    void unknownStoredName_data() {
        QTest::addColumn<QString>("enumeration");
        QTest::addColumn<QString>("name");
        // Only the exact stored spelling is accepted. Code names, different case, surrounding
        // blanks, empty text and names from another enumeration all fail.
        QTest::newRow("code name of void") << u"TransactionStatus"_s << u"void_"_s;
        QTest::newRow("code name of credit card") << u"AccountType"_s << u"creditCard"_s;
        QTest::newRow("upper case") << u"AccountType"_s << u"Cash"_s;
        QTest::newRow("blank around") << u"AccountType"_s << u" cash"_s;
        QTest::newRow("code name of import") << u"Source"_s << u"import_"_s;
        QTest::newRow("empty") << u"Actor"_s << QString();
        QTest::newRow("void of drafts") << u"DraftKind"_s << u"void_"_s;
        QTest::newRow("frequency is not a period") << u"BudgetPeriod"_s << u"daily"_s;
        QTest::newRow("period is not a frequency") << u"Frequency"_s << u"quarterly"_s;
        QTest::newRow("Chinese") << u"CategoryKind"_s << u"支出"_s;
    }
    void unknownStoredName() {
        QFETCH(QString, enumeration);
        QFETCH(QString, name);
        try {
            readStoredName(enumeration, name);
            QFAIL("no error");
        } catch (const ArgumentError& e) {
            // The message is "unknown ", the enumeration, ": " and the name, e.g. "unknown Source:
            // import_". The empty row gives "unknown Actor: ".
            QCOMPARE(e.message(), u"unknown "_s + enumeration + u": "_s + name);
        }
    }

    // ----- accounts and categories -----

    void accountFromRow() {
        // Reads every column by name: the text credit_card maps to AccountType::creditCard, the
        // integer 1 to isArchived true, and the SQL null icon to an empty optional.
        const Account a = Account::fromRow(accountRow());
        QCOMPARE(a.id, u"acc-1"_s);
        QCOMPARE(a.name, u"招商银行"_s);
        QCOMPARE(a.type, AccountType::creditCard);
        QCOMPARE(a.initialBalanceMinor, qint64(-150000));
        QCOMPARE(a.institution, std::optional<QString>(u"招商"_s));
        QVERIFY(!a.icon.has_value());
        QVERIFY(a.isArchived);
        QCOMPARE(a.sortOrder, qint64(3));
        // toJson must match kAccountJson exactly, and reading that JSON back must give an equal
        // record that writes the same text.
        QCOMPARE(dumpJson(a.toJson()), kAccountJson);
        const Account back = Account::fromJson(a.toJson());
        QVERIFY(back == a);
        QCOMPARE(dumpJson(back.toJson()), kAccountJson);
    }

    void archivedFlag_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("archived");
        QTest::addColumn<QString>("json");
        // Only 1 counts as true: 2 and -1 are expected to read as false. The same rule is checked
        // for a category's is_default.
        QTest::newRow("0") << qint64(0) << false << u"false"_s;
        QTest::newRow("1") << qint64(1) << true << u"true"_s;
        QTest::newRow("2 is not 1") << qint64(2) << false << u"false"_s;
        QTest::newRow("-1 is not 1") << qint64(-1) << false << u"false"_s;
    }
    void archivedFlag() {
        QFETCH(qint64, stored);
        QFETCH(bool, archived);
        QFETCH(QString, json);
        DbRow row = accountRow();
        row[u"is_archived"_s] = integer(stored);
        const Account a = Account::fromRow(row);
        QCOMPARE(a.isArchived, archived);
        // The flag is written as a JSON bool literal, not as the stored integer.
        QCOMPARE(dumpJson(a.toJson()[std::string("is_archived")]), json);
        DbRow cat = categoryRow();
        cat[u"is_default"_s] = integer(stored);
        QCOMPARE(Category::fromRow(cat).isDefault, archived);
    }

    void categoryFromRow() {
        const Category c = Category::fromRow(categoryRow());
        QVERIFY(!c.parentId.has_value());
        QCOMPARE(c.kind, CategoryKind::expense);
        QCOMPARE(dumpJson(c.toJson()), kCategoryJson);
        QVERIFY(Category::fromJson(c.toJson()) == c);

        // A child category with a parent, the income kind and a null icon must round-trip as well.
        // Its JSON keys keep the same fixed order whatever the values are.
        DbRow child = categoryRow();
        child[u"id"_s] = text(u"cat-coffee"_s);
        child[u"parent_id"_s] = text(u"cat-food"_s);
        child[u"kind"_s] = text(u"income"_s);
        child[u"icon"_s] = null();
        child[u"is_default"_s] = integer(0);
        const Category sub = Category::fromRow(child);
        QCOMPARE(sub.parentId, std::optional<QString>(u"cat-food"_s));
        QVERIFY(Category::fromJson(sub.toJson()) == sub);
        QCOMPARE(keysOf(sub.toJson()), (QStringList{u"id"_s, u"parent_id"_s, u"kind"_s, u"name"_s, u"icon"_s,
                                                    u"is_default"_s, u"sort_order"_s}));
    }

    // ----- bad rows -----

    void badRow_data() {
        // Each row names a record, a column to replace, the replacement value and the expected
        // Error kind. TypeError marks a wrong storage type or wrongly shaped JSON inside a text
        // column. ArgumentError marks an unknown enumeration name, and FormatException marks
        // column text that is not JSON at all.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("column");
        QTest::addColumn<DbValue>("value");
        QTest::addColumn<QString>("kind");
        const QString type = u"TypeError"_s;
        const QString arg = u"ArgumentError"_s;
        const QString format = u"FormatException"_s;
        QTest::newRow("account balance as text") << u"account"_s << u"initial_balance_minor"_s << text(u"12"_s) << type;
        QTest::newRow("account balance as real") << u"account"_s << u"initial_balance_minor"_s << real(12.0) << type;
        QTest::newRow("account name null") << u"account"_s << u"name"_s << null() << type;
        QTest::newRow("account archived as text") << u"account"_s << u"is_archived"_s << text(u"1"_s) << type;
        QTest::newRow("account unknown type") << u"account"_s << u"type"_s << text(u"wallet"_s) << arg;
        QTest::newRow("account icon as integer") << u"account"_s << u"icon"_s << integer(1) << type;
        QTest::newRow("category unknown kind") << u"category"_s << u"kind"_s << text(u"transfer"_s) << arg;
        QTest::newRow("category sort order null") << u"category"_s << u"sort_order"_s << null() << type;
        QTest::newRow("tags a map") << u"transaction"_s << u"tags"_s << text(u"{}"_s) << type;
        QTest::newRow("tags with a number") << u"transaction"_s << u"tags"_s << text(u"[\"a\",1]"_s) << type;
        QTest::newRow("tags a text") << u"transaction"_s << u"tags"_s << text(u"\"a\""_s) << type;
        QTest::newRow("tags null JSON") << u"transaction"_s << u"tags"_s << text(u"null"_s) << type;
        // An unterminated list is not valid JSON, so the expected kind is FormatException. The
        // well-formed but wrongly shaped values above are TypeErrors instead.
        QTest::newRow("tags not JSON") << u"transaction"_s << u"tags"_s << text(u"[\"a\""_s) << format;
        QTest::newRow("tags SQL null") << u"transaction"_s << u"tags"_s << null() << type;
        QTest::newRow("metadata a list") << u"transaction"_s << u"metadata"_s << text(u"[]"_s) << type;
        QTest::newRow("metadata a number") << u"transaction"_s << u"metadata"_s << text(u"1"_s) << type;
        QTest::newRow("confidence a text") << u"transaction"_s << u"confidence"_s << text(u"0.9"_s) << type;
        QTest::newRow("occurred_at_ms a text") << u"transaction"_s << u"occurred_at_ms"_s << text(u"0"_s) << type;
        // The largest qint64, taken as milliseconds, is expected to be refused as a TypeError
        // rather than read as an instant.
        QTest::newRow("occurred_at_ms too large")
            << u"transaction"_s << u"occurred_at_ms"_s << integer(std::numeric_limits<qint64>::max()) << type;
        // 2^40 minutes exceeds the range of a 32-bit int, so the row is expected to be refused.
        QTest::newRow("offset beyond int") << u"transaction"_s << u"tz_offset_min"_s << integer(1LL << 40) << type;
        QTest::newRow("unknown status") << u"transaction"_s << u"status"_s << text(u"void_"_s) << arg;
        QTest::newRow("unknown source") << u"transaction"_s << u"source"_s << text(u"sms"_s) << arg;
        QTest::newRow("created_at a real") << u"transaction"_s << u"created_at"_s << real(1.0) << type;
        QTest::newRow("posting amount a real") << u"posting"_s << u"amount_minor"_s << real(1.5) << type;
        QTest::newRow("draft payload a list") << u"draft"_s << u"payload"_s << text(u"[]"_s) << type;
        QTest::newRow("draft missing fields with null")
            << u"draft"_s << u"missing_fields"_s << text(u"[null]"_s) << type;
        QTest::newRow("draft resolved_at a text") << u"draft"_s << u"resolved_at"_s << text(u"2024"_s) << type;
        QTest::newRow("draft unknown kind") << u"draft"_s << u"kind"_s << text(u"delete"_s) << arg;
        QTest::newRow("audit unknown actor") << u"audit"_s << u"actor"_s << text(u"system"_s) << arg;
        QTest::newRow("audit confirmed a text") << u"audit"_s << u"confirmed_by_user"_s << text(u"true"_s) << type;
    }
    void badRow() {
        QFETCH(QString, record);
        QFETCH(QString, column);
        QFETCH(DbValue, value);
        QFETCH(QString, kind);
        // Row builders keyed by record name. The posting entry wraps postingRow in a lambda
        // because postingRow needs arguments.
        const QHash<QString, std::function<DbRow()>> rows{{u"account"_s, accountRow},
                                                          {u"category"_s, categoryRow},
                                                          {u"transaction"_s, transactionRow},
                                                          {u"posting"_s, [] { return postingRow(u"P1"_s, u"A"_s, 1); }},
                                                          {u"draft"_s, draftRow},
                                                          {u"audit"_s, auditRow}};
        DbRow row = rows.value(record)();
        // Guards the data: without this check, a misspelled column would add a new key and test
        // nothing.
        QVERIFY(row.contains(column));
        row[column] = value;
        // read captures row by reference, so it sees the edited row here and the rebuilt row
        // further down.
        const auto read = [&] {
            if (record == u"account") {
                Account::fromRow(row);
            } else if (record == u"category") {
                Category::fromRow(row);
            } else if (record == u"transaction") {
                Transaction::fromRow(row, transferPostings());
            } else if (record == u"posting") {
                Posting::fromRow(row);
            } else if (record == u"draft") {
                Draft::fromRow(row);
            } else {
                AuditEntry::fromRow(row);
            }
        };
        QCOMPARE(failureKind(read), kind);
        // Read by position, the same failure.
        const auto readByColumns = [&] {
            if (record == u"transaction") {
                readByPosition(row, Transaction::selectColumns(),
                               [](const DbCursor& c) { Transaction::fromCursor(c); });
            } else if (record == u"posting") {
                readByPosition(row, Posting::selectColumns(), [](const DbCursor& c) { Posting::fromCursor(c); });
            }
        };
        QCOMPARE(failureKind(readByColumns), record == u"transaction" || record == u"posting" ? kind : u"none"_s);
        // The same reader takes the untouched row.
        row = rows.value(record)();
        QCOMPARE(failureKind(read), u"none"_s);
        QCOMPARE(failureKind(readByColumns), u"none"_s);
    }

    // Read by position, a transaction and a posting come out as read by name.
    void cursorReadsTheSameRecords() {
        // fromCursor reads only the transaction columns, so its postings list comes back empty.
        // The legs are attached before the result is compared with the by-name read.
        const Transaction byName = Transaction::fromRow(transactionRow(), transferPostings());
        std::optional<Transaction> byPosition;
        readByPosition(transactionRow(), Transaction::selectColumns(),
                       [&](const DbCursor& c) { byPosition = Transaction::fromCursor(c); });
        QVERIFY(byPosition);
        QVERIFY(byPosition->postings.isEmpty());
        byPosition->postings = transferPostings();
        QCOMPARE(dumpJson(byPosition->toJson()), dumpJson(byName.toJson()));
        QVERIFY(*byPosition == byName);
        std::optional<Posting> leg;
        readByPosition(postingRow(u"P1"_s, u"A"_s, -5000), Posting::selectColumns(),
                       [&](const DbCursor& c) { leg = Posting::fromCursor(c); });
        QVERIFY(leg);
        QVERIFY(*leg == Posting::fromRow(postingRow(u"P1"_s, u"A"_s, -5000)));
    }

    // A column missing from the row is refused as a TypeError by fromRow, not treated as SQL null.
    void missingColumnIsATypeError() {
        DbRow row = transactionRow();
        row.remove(u"metadata"_s);
        QVERIFY_THROWS_EXCEPTION(TypeError, Transaction::fromRow(row, {}));
    }

    // ----- transactions -----

    void transactionFromRow() {
        // Posting rows read one at a time must equal the in-memory legs of transferPostings.
        QList<Posting> postings{Posting::fromRow(postingRow(u"P1"_s, u"A"_s, -5000)),
                                Posting::fromRow(postingRow(u"P2"_s, u"B"_s, 5000))};
        QCOMPARE(postings, transferPostings());
        const Transaction t = Transaction::fromRow(transactionRow(), postings);
        QCOMPARE(t.type, TransactionType::transfer);
        // 480 is the offset in minutes, i.e. eight hours ahead of UTC.
        QCOMPARE(t.occurredAt, OccurredAt::fromMillis(kMay1At0430Z, 480));
        QCOMPARE(t.tags, QStringList{u"还款"_s});
        QCOMPARE(t.source, Source::chat);
        QCOMPARE(t.confidence, std::optional<double>(0.9));
        QCOMPARE(t.createdAt, kMay1At0430Z);
        QCOMPARE(t.updatedAt, kMay1At0430Z + 1234);
        QCOMPARE(dumpJson(t.metadata), u"{\"note\":\"x\",\"n\":2}"_s);
        QCOMPARE(dumpJson(t.toJson()), kTransactionJson);
    }

    void transactionRoundTrip() {
        const Transaction t = Transaction::fromRow(transactionRow(), transferPostings());
        const Transaction back = Transaction::fromJson(t.toJson());
        QVERIFY(back == t);
        QCOMPARE(dumpJson(back.toJson()), kTransactionJson);

        // A record made in memory keeps microseconds, an integer confidence and nested metadata.
        Transaction m = t;
        m.type = TransactionType::expense;
        // The instant is given in microseconds: kMay1At0430Z * 1000 + 5 with an offset of -330
        // minutes (-5:30). It prints as 23:00:00.000005 on the previous day, because 04:30 UTC
        // minus 5h30 is 23:00.
        m.occurredAt = OccurredAt(kMay1At0430Z * 1000 + 5, -330);
        m.merchant = u"星巴克"_s;
        m.confidence = 1.0;
        m.tags = {};
        m.metadata = parseJson(u"{\"direction\":\"decrease\",\"deep\":{\"a\":[1,2.5,null,true]}}"_s);
        m.postings = {{u"P1"_s, u"A"_s, -2800}};
        const Json json = m.toJson();
        QCOMPARE(fromStd(json["occurred_at"].get<std::string>()), u"2024-04-30T23:00:00.000005-05:30"_s);
        // A confidence of 1.0 must be written as 1.0, not as 1, so that it reads back as a real
        // and the record compares equal.
        QCOMPARE(dumpJson(json["confidence"]), u"1.0"_s);
        QVERIFY(Transaction::fromJson(json) == m);
        // JSON pretty-printed with an indent of 2 must also read back to the same record.
        QVERIFY(Transaction::fromJson(parseJson(dumpJson(json, 2))) == m);
    }

    void derivedValues_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<Posting>>("postings");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("toAccount"); // empty: none
        // Each row gives a type, its postings, and the expected amount, source account and
        // receiving account.
        QTest::newRow("expense") << u"expense"_s << QList<Posting>{{u"p"_s, u"A"_s, -2800}} << qint64(2800) << u"A"_s
                                 << QString();
        QTest::newRow("transfer") << u"transfer"_s << QList<Posting>{{u"p1"_s, u"A"_s, -5000}, {u"p2"_s, u"B"_s, 5000}}
                                  << qint64(5000) << u"A"_s << u"B"_s;
        QTest::newRow("transfer listed positive first")
            << u"transfer"_s << QList<Posting>{{u"p2"_s, u"B"_s, 5000}, {u"p1"_s, u"A"_s, -5000}} << qint64(5000)
            << u"A"_s << u"B"_s;
        QTest::newRow("income") << u"income"_s << QList<Posting>{{u"p"_s, u"A"_s, 100}} << qint64(100) << u"A"_s
                                << QString();
        QTest::newRow("adjustment down") << u"adjustment"_s << QList<Posting>{{u"p"_s, u"A"_s, -300}} << qint64(300)
                                         << u"A"_s << QString();
        QTest::newRow("refund") << u"refund"_s << QList<Posting>{{u"p"_s, u"C"_s, 1500}} << qint64(1500) << u"C"_s
                                << QString();
        // The amount is the largest absolute leg, 700 from B, yet the expected account stays A and
        // not B. So the amount and the account come from different legs here.
        QTest::newRow("largest magnitude wins")
            << u"expense"_s << QList<Posting>{{u"p1"_s, u"A"_s, -100}, {u"p2"_s, u"B"_s, 700}, {u"p3"_s, u"C"_s, -400}}
            << qint64(700) << u"A"_s << QString();
        // The magnitude of -max is max, which still fits in qint64; compare with
        // mostNegativePostingIsRefused.
        QTest::newRow("largest amount") << u"expense"_s
                                        << QList<Posting>{{u"p"_s, u"A"_s, -std::numeric_limits<qint64>::max()}}
                                        << std::numeric_limits<qint64>::max() << u"A"_s << QString();
    }
    void derivedValues() {
        QFETCH(QString, type);
        QFETCH(QList<Posting>, postings);
        QFETCH(qint64, amount);
        QFETCH(QString, account);
        QFETCH(QString, toAccount);
        // transactionRow is a transfer. The data row's type replaces it after reading, so the
        // derived values are computed for that type.
        Transaction t = Transaction::fromRow(transactionRow(), postings);
        t.type = enumFromDb<TransactionType>(type);
        QCOMPARE(t.amountMinor(), amount);
        QCOMPARE(t.accountId(), account);
        QCOMPARE(t.toAccountId(), toAccount.isEmpty() ? std::nullopt : std::optional<QString>(toAccount));

        const Json payload = t.toPayload();
        // The expected payload key order. to_account_id is inserted after account_id only for rows
        // that expect a receiving account.
        QStringList keys{u"type"_s,        u"amount_minor"_s, u"currency"_s,    u"account_id"_s,
                         u"category_id"_s, u"merchant"_s,     u"description"_s, u"occurred_at"_s,
                         u"tags"_s,        u"refund_of_id"_s, u"metadata"_s};
        if (!toAccount.isEmpty()) {
            keys.insert(4, u"to_account_id"_s);
            QCOMPARE(fromStd(payload["to_account_id"].get<std::string>()), toAccount);
        }
        QCOMPARE(keysOf(payload), keys);
        QCOMPARE(payload["amount_minor"].get<qint64>(), amount);
        QCOMPARE(fromStd(payload["account_id"].get<std::string>()), account);
        QCOMPARE(fromStd(payload["type"].get<std::string>()), type);

        // toJson is expected to put id in front and the stored and bookkeeping keys after the
        // payload keys, in this order.
        QStringList jsonKeys = keys;
        jsonKeys.prepend(u"id"_s);
        jsonKeys << u"source"_s << u"status"_s << u"confidence"_s << u"recurring_id"_s << u"event_fingerprint"_s
                 << u"postings"_s << u"created_at"_s << u"updated_at"_s;
        QCOMPARE(keysOf(t.toJson()), jsonKeys);
        QVERIFY(Transaction::fromJson(t.toJson()) == t);
    }

    void derivedValuesWithoutPostings() {
        // With no postings the amount is 0, but no source account can be found. So toPayload and
        // toJson, which both carry account_id, also fail with StateError.
        Transaction t = Transaction::fromRow(transactionRow(), {});
        QCOMPARE(t.amountMinor(), qint64(0));
        try {
            t.accountId();
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), kNoElement);
        }
        QVERIFY_THROWS_EXCEPTION(StateError, t.toPayload());
        QVERIFY_THROWS_EXCEPTION(StateError, t.toJson());

        // A transfer with no positive leg has no receiving account.
        t.postings = {{u"p"_s, u"A"_s, -5000}};
        QCOMPARE(t.accountId(), u"A"_s);
        try {
            t.toAccountId();
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), kNoElement);
        }
        // A non-transfer type gives no receiving account instead of failing.
        t.type = TransactionType::expense;
        QCOMPARE(t.toAccountId(), std::nullopt);
    }

    void mostNegativePostingIsRefused() {
        // The magnitude of qint64's minimum has no positive qint64 counterpart. So amountMinor
        // raises StateError with kAmountOutOfRange, while accountId still works.
        Transaction t = Transaction::fromRow(transactionRow(), {});
        t.type = TransactionType::expense;
        t.postings = {{u"p"_s, u"A"_s, std::numeric_limits<qint64>::min()}};
        QCOMPARE(t.accountId(), u"A"_s);
        try {
            t.amountMinor();
            QFAIL("no error");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), kAmountOutOfRange);
        }
    }

    void voidStatusAndConfidenceForms_data() {
        QTest::addColumn<DbValue>("confidence");
        QTest::addColumn<QString>("json");
        // Confidence read from storage: null stays null, and the stored integer 1 is taken as the
        // real 1.0.
        QTest::newRow("null") << null() << u"null"_s;
        QTest::newRow("stored integer is a real") << integer(1) << u"1.0"_s;
        QTest::newRow("real") << real(0.25) << u"0.25"_s;
    }
    void voidStatusAndConfidenceForms() {
        QFETCH(DbValue, confidence);
        QFETCH(QString, json);
        DbRow row = transactionRow();
        // The stored name void maps to TransactionStatus::void_ and is written back to JSON as
        // void.
        row[u"status"_s] = text(u"void"_s);
        row[u"confidence"_s] = confidence;
        const Transaction t = Transaction::fromRow(row, transferPostings());
        QCOMPARE(t.status, TransactionStatus::void_);
        const Json j = t.toJson();
        QCOMPARE(fromStd(j["status"].get<std::string>()), u"void"_s);
        QCOMPARE(dumpJson(j["confidence"]), json);
        QVERIFY(Transaction::fromJson(j) == t);
    }

    // ----- drafts and audit entries -----

    void draftFromRow() {
        // The kind and source come from their stored names, and the missing_fields text is parsed
        // into a string list.
        const Draft d = Draft::fromRow(draftRow());
        QCOMPARE(d.kind, DraftKind::update);
        QCOMPARE(d.source, Source::notification);
        QCOMPARE(d.missingFields, QStringList{u"account_id"_s});
        QCOMPARE(d.status, DraftStatus::pending);
        QVERIFY(!d.resolvedAt.has_value());
        QCOMPARE(dumpJson(d.toJson()), kDraftJson);
        QVERIFY(Draft::fromJson(d.toJson()) == d);
    }

    void draftResolvedAt_data() {
        QTest::addColumn<DbValue>("stored");
        QTest::addColumn<QString>("json");
        // resolved_at is stored as milliseconds and written as an ISO UTC instant with
        // milliseconds. -1 is one millisecond before the Unix epoch, so negative instants must
        // render correctly too.
        QTest::newRow("null") << null() << u"null"_s;
        QTest::newRow("resolved") << integer(kMay1At0430Z) << u"\"2024-05-01T04:30:00.000Z\""_s;
        QTest::newRow("before 1970") << integer(-1) << u"\"1969-12-31T23:59:59.999Z\""_s;
    }
    void draftResolvedAt() {
        QFETCH(DbValue, stored);
        QFETCH(QString, json);
        DbRow row = draftRow();
        row[u"resolved_at"_s] = stored;
        // The row is made to look committed, with a void kind and a committed transaction, so
        // resolved_at is checked on a resolved draft.
        row[u"status"_s] = text(u"committed"_s);
        row[u"kind"_s] = text(u"void"_s);
        row[u"committed_transaction_id"_s] = text(u"tx-1"_s);
        const Draft d = Draft::fromRow(row);
        QCOMPARE(d.kind, DraftKind::void_);
        QCOMPARE(dumpJson(d.toJson()["resolved_at"]), json);
        QVERIFY(Draft::fromJson(d.toJson()) == d);
    }

    void draftInputDefaults() {
        // A default DraftInput is a create with an empty JSON object payload, dropIfDuplicate off,
        // and no target, confidence or fingerprint.
        const DraftInput in;
        QCOMPARE(in.kind, DraftKind::create);
        QVERIFY(!in.dropIfDuplicate);
        QVERIFY(in.payload.is_object());
        QVERIFY(!in.targetTransactionId && !in.confidence && !in.eventFingerprint);
    }

    void auditEntryFromRow() {
        const AuditEntry e = AuditEntry::fromRow(auditRow());
        QCOMPARE(e.at, kMay1At0430Z);
        QCOMPARE(e.actor, Actor::interpreter);
        QCOMPARE(e.action, u"draft.commit"_s);
        QCOMPARE(e.modelUsed, std::optional<QString>(u"qwen-plus"_s));
        QVERIFY(e.confirmedByUser);
        // A second read with a null model, 0 for confirmed and the mcp actor covers the plain
        // case.
        DbRow row = auditRow();
        row[u"model_used"_s] = null();
        row[u"confirmed_by_user"_s] = integer(0);
        row[u"actor"_s] = text(u"mcp"_s);
        const AuditEntry plain = AuditEntry::fromRow(row);
        QVERIFY(!plain.modelUsed && !plain.confirmedByUser);
        QCOMPARE(plain.actor, Actor::mcp);
    }

    // ----- JSON readers -----

    void jsonReaderRefuses_data() {
        // Each row edits one key of a valid toJson sample and names the failure kind expected from
        // fromJson. An empty value removes the key; any other value is parsed JSON that replaces
        // it.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text, or empty to drop the key
        QTest::addColumn<QString>("kind");
        const QString type = u"TypeError"_s;
        const QString arg = u"ArgumentError"_s;
        const QString format = u"FormatException"_s;
        QTest::newRow("account archived 1") << u"account"_s << u"is_archived"_s << u"1"_s << type;
        QTest::newRow("account balance real") << u"account"_s << u"initial_balance_minor"_s << u"1.5"_s << type;
        // Integer fields refuse any JSON number written with a fraction part, even 2800.0, and a
        // value one past the qint64 maximum.
        QTest::newRow("account balance 2800.0") << u"account"_s << u"initial_balance_minor"_s << u"2800.0"_s << type;
        QTest::newRow("account balance text") << u"account"_s << u"initial_balance_minor"_s << u"\"12\""_s << type;
        QTest::newRow("account balance beyond qint64")
            << u"account"_s << u"initial_balance_minor"_s << u"9223372036854775808"_s << type;
        QTest::newRow("account id missing") << u"account"_s << u"id"_s << QString() << type;
        QTest::newRow("account name number") << u"account"_s << u"name"_s << u"5"_s << type;
        QTest::newRow("account type code name") << u"account"_s << u"type"_s << u"\"creditCard\""_s << arg;
        QTest::newRow("account icon a list") << u"account"_s << u"icon"_s << u"[]"_s << type;
        QTest::newRow("category default missing") << u"category"_s << u"is_default"_s << QString() << type;
        QTest::newRow("category kind unknown") << u"category"_s << u"kind"_s << u"\"transfer\""_s << arg;
        QTest::newRow("transaction tags a text") << u"transaction"_s << u"tags"_s << u"\"a\""_s << type;
        QTest::newRow("transaction tags with a number") << u"transaction"_s << u"tags"_s << u"[\"a\",1]"_s << type;
        QTest::newRow("transaction metadata a list") << u"transaction"_s << u"metadata"_s << u"[]"_s << type;
        QTest::newRow("transaction postings a map") << u"transaction"_s << u"postings"_s << u"{}"_s << type;
        QTest::newRow("transaction posting not a map") << u"transaction"_s << u"postings"_s << u"[1]"_s << type;
        QTest::newRow("transaction posting amount real")
            << u"transaction"_s << u"postings"_s << u"[{\"id\":\"p\",\"account_id\":\"A\",\"amount_minor\":1.5}]"_s
            << type;
        QTest::newRow("transaction confidence text") << u"transaction"_s << u"confidence"_s << u"\"0.9\""_s << type;
        QTest::newRow("transaction confidence bool") << u"transaction"_s << u"confidence"_s << u"true"_s << type;
        // Timestamps must be ISO text with an offset. A number is a TypeError, while text without
        // an offset, or text that is not a date, is a FormatException.
        QTest::newRow("transaction occurred_at number") << u"transaction"_s << u"occurred_at"_s << u"1"_s << type;
        QTest::newRow("transaction occurred_at without offset")
            << u"transaction"_s << u"occurred_at"_s << u"\"2024-05-01T12:30:00\""_s << format;
        QTest::newRow("transaction created_at not a date")
            << u"transaction"_s << u"created_at"_s << u"\"yesterday\""_s << format;
        QTest::newRow("transaction status code name") << u"transaction"_s << u"status"_s << u"\"void_\""_s << arg;
        QTest::newRow("transaction source missing") << u"transaction"_s << u"source"_s << QString() << type;
        QTest::newRow("draft payload a text") << u"draft"_s << u"payload"_s << u"\"{}\""_s << type;
        QTest::newRow("draft missing_fields a map") << u"draft"_s << u"missing_fields"_s << u"{}"_s << type;
        // In JSON, resolved_at must be ISO text, unlike the millisecond integer stored in the row.
        QTest::newRow("draft resolved_at millis") << u"draft"_s << u"resolved_at"_s << u"1714537800000"_s << type;
        QTest::newRow("draft kind unknown") << u"draft"_s << u"kind"_s << u"\"delete\""_s << arg;
        QTest::newRow("posting account missing") << u"posting"_s << u"account_id"_s << QString() << type;
    }
    void jsonReaderRefuses() {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, kind);
        const QHash<QString, std::function<Json()>> samples{
            {u"account"_s, [] { return Account::fromRow(accountRow()).toJson(); }},
            {u"category"_s, [] { return Category::fromRow(categoryRow()).toJson(); }},
            {u"transaction"_s, [] { return Transaction::fromRow(transactionRow(), transferPostings()).toJson(); }},
            {u"draft"_s, [] { return Draft::fromRow(draftRow()).toJson(); }},
            {u"posting"_s, [] { return transferPostings().first().toJson(); }}};
        Json json = samples.value(record)();
        // Guards the data: the key must already exist in the sample, so the edit replaces or
        // removes a real field.
        QVERIFY(json.contains(toStd(key)));
        if (value.isEmpty()) {
            json.erase(toStd(key));
        } else {
            json[toStd(key)] = parseJson(value);
        }
        QCOMPARE(failureKind([&] { readRecordJson(record, json); }), kind);
        // The unedited sample reads without error, so the failure above is due to the edit.
        QCOMPARE(failureKind([&] { readRecordJson(record, samples.value(record)()); }), u"none"_s);
    }

    void jsonReaderTakesAbsentNullables() {
        // Nullable keys may be absent from the JSON and read as empty. Required keys behave
        // differently: an absent id is a TypeError.
        Json json = Account::fromRow(accountRow()).toJson();
        json.erase("institution");
        json.erase("icon");
        const Account a = Account::fromJson(json);
        QVERIFY(!a.institution && !a.icon);
    }

    void jsonReaderRefusesNonObjects() {
        // Every JSON reader refuses a top-level list, null, string or number as a TypeError.
        for (const QString& text : {u"[]"_s, u"null"_s, u"\"x\""_s, u"3"_s}) {
            const Json json = parseJson(text);
            QVERIFY_THROWS_EXCEPTION(TypeError, Account::fromJson(json));
            QVERIFY_THROWS_EXCEPTION(TypeError, Category::fromJson(json));
            QVERIFY_THROWS_EXCEPTION(TypeError, Transaction::fromJson(json));
            QVERIFY_THROWS_EXCEPTION(TypeError, Posting::fromJson(json));
            QVERIFY_THROWS_EXCEPTION(TypeError, Draft::fromJson(json));
        }
    }
};

// Builds a main function that runs the test class without creating a GUI application.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
