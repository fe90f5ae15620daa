/*
 * Tests the read side of Ledger against a fixture database: listing transactions under each
 * filter, limits and ordering, fetching one transaction with its postings, counting, and computing
 * balances. Most tests build the same five-transaction sample through addSampleLedger, then
 * compare the returned ids or amounts against hand-worked values. Several tests set a statement
 * trace on the database just before a read and clear it right after. That way only the read's own
 * SQL is counted, checked for COUNT(*) or SELECT, or run through EXPLAIN QUERY PLAN. Range checks
 * on amounts and the ArgumentError, ValidationException, NotFoundException and StateError failures
 * are covered as well.
 */
#include "ledger_core/ledger.h"

#include "ledger_fixture.h"

#include "common/errors.h"

#include <QTest>
#include <QTimeZone>

#include <limits>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kNone = -1;

// Reduces a result to its ids in read order, so one QCOMPARE checks both which transactions came
// back and their order.
QStringList idsOf(const QList<Transaction>& transactions) {
    QStringList ids;
    for (const Transaction& t : transactions) {
        ids.append(t.id);
    }
    return ids;
}

// Accounts A (initial 10000), B and C; and five transactions:
//   t1 expense A -2800 at +1000        t2 expense A -500 at +2000, void
//   t3 transfer A -> B 1000 at +3000   t5 expense C -700 at +3000, recorded after t3
//   t4 income B +5000 at +4000
void addSampleLedger(LedgerFixture& f) {
    Ledger& ledger = f.ledger();
    // Only A gets an initial balance. B and C start at zero, which the balance test relies on: B =
    // 1000 + 5000, C = -700.
    ledger.createAccount(u"CNY"_s, u"甲"_s, AccountType::bank, u"A"_s, 10000);
    ledger.createAccount(u"CNY"_s, u"乙"_s, AccountType::eWallet, u"B"_s);
    ledger.createAccount(u"CNY"_s, u"丙"_s, AccountType::cash, u"C"_s);
    f.insertTransaction({.id = u"t1"_s, .occurredMs = kStartMs + 1000, .postings = {{u"A"_s, -2800}}});
    // t2 is the only void row. The default listing and the balances leave it out, and a void
    // status filter returns it alone.
    f.insertTransaction(
        {.id = u"t2"_s, .occurredMs = kStartMs + 2000, .status = u"void"_s, .postings = {{u"A"_s, -500}}});
    // The positive leg is written first: reads still give the negative leg first.
    f.insertTransaction({.id = u"t3"_s,
                         .type = u"transfer"_s,
                         .occurredMs = kStartMs + 3000,
                         .postings = {{u"B"_s, 1000}, {u"A"_s, -1000}}});
    // t4 has the latest occurrence time, so it heads every newest-first list it belongs to.
    f.insertTransaction(
        {.id = u"t4"_s, .type = u"income"_s, .occurredMs = kStartMs + 4000, .postings = {{u"B"_s, 5000}}});
    // t5 ties with t3 on occurrence time. The listings expect t5 before t3, so the tie is broken
    // by record time, later first.
    f.insertTransaction(
        {.id = u"t5"_s, .occurredMs = kStartMs + 3000, .createdAt = kStartMs + 1, .postings = {{u"C"_s, -700}}});
}

} // namespace

class TestLedgerReads : public QObject {
    Q_OBJECT

private slots:
    // Each row sets one combination of filter fields; a null QString or kNone leaves that field
    // unset. Expected lists are in read order: occurrence time descending, with t5 before t3 on
    // their tie.
    void listTransactionsFilters_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("fromMs");
        QTest::addColumn<qint64>("toMs");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QStringList>("expected");
        const qint64 t = kStartMs;
        // clang-format off
        QTest::newRow("confirmed, newest first") << qint64(10) << QString() << kNone << kNone << QString() << QString()
            << QStringList{u"t4"_s, u"t5"_s, u"t3"_s, u"t1"_s};
        // The default filter yields confirmed rows only; void transactions appear only when the
        // status asks for them.
        QTest::newRow("void only when asked") << qint64(10) << u"void"_s << kNone << kNone << QString() << QString()
            << QStringList{u"t2"_s};
        QTest::newRow("limit") << qint64(2) << QString() << kNone << kNone << QString() << QString()
            << QStringList{u"t4"_s, u"t5"_s};
        // A limit of zero gives nothing, and so does a negative limit in the next row; only
        // kAllRows lifts the cap.
        QTest::newRow("limit zero") << qint64(0) << QString() << kNone << kNone << QString() << QString()
            << QStringList{};
        QTest::newRow("negative limit is no row") << qint64(-1) << QString() << kNone << kNone << QString()
            << QString() << QStringList{};
        QTest::newRow("all rows") << kAllRows << QString() << kNone << kNone << QString() << QString()
            << QStringList{u"t4"_s, u"t5"_s, u"t3"_s, u"t1"_s};
        // t3 and t5 sit exactly at t + 3000. They are kept by from and dropped by to, so the
        // window is half-open: [from, to).
        QTest::newRow("from is inclusive") << qint64(10) << QString() << t + 3000 << kNone << QString() << QString()
            << QStringList{u"t4"_s, u"t5"_s, u"t3"_s};
        QTest::newRow("to is exclusive") << qint64(10) << QString() << kNone << t + 3000 << QString() << QString()
            << QStringList{u"t1"_s};
        // t1 at t + 1000 is kept at the start of the window, and t4 at t + 4000 is dropped at its
        // end.
        QTest::newRow("from and to") << qint64(10) << QString() << t + 1000 << t + 4000 << QString() << QString()
            << QStringList{u"t5"_s, u"t3"_s, u"t1"_s};
        QTest::newRow("type") << qint64(10) << QString() << kNone << kNone << u"transfer"_s << QString()
            << QStringList{u"t3"_s};
        // The account filter matches any posting of a transaction, so transfer t3 shows up for A
        // through its negative leg and for B through its positive leg.
        QTest::newRow("transfer listed for its source") << qint64(10) << QString() << kNone << kNone << QString()
            << u"A"_s << QStringList{u"t3"_s, u"t1"_s};
        QTest::newRow("transfer listed for its target") << qint64(10) << QString() << kNone << kNone << QString()
            << u"B"_s << QStringList{u"t4"_s, u"t3"_s};
        QTest::newRow("account and type") << qint64(10) << QString() << kNone << kNone << u"expense"_s << u"A"_s
            << QStringList{u"t1"_s};
        // Status and account filters combine: A's only void transaction is t2.
        QTest::newRow("void of an account") << qint64(10) << u"void"_s << kNone << kNone << QString() << u"A"_s
            << QStringList{u"t2"_s};
        // An account with no postings gives an empty list, not an error.
        QTest::newRow("unknown account") << qint64(10) << QString() << kNone << kNone << QString() << u"nope"_s
            << QStringList{};
        // clang-format on
    }

    void listTransactionsFilters() {
        QFETCH(qint64, limit);
        QFETCH(QString, status);
        QFETCH(qint64, fromMs);
        QFETCH(qint64, toMs);
        QFETCH(QString, type);
        QFETCH(QString, account);
        QFETCH(QStringList, expected);
        LedgerFixture f;
        addSampleLedger(f);

        // The filter is built only from the columns that are set, so an unset field keeps its
        // TransactionFilter default.
        TransactionFilter filter;
        if (!status.isNull()) {
            // Status and type arrive as their stored text and are converted to the enum with
            // enumFromDb.
            filter.status = enumFromDb<TransactionStatus>(status);
        }
        if (fromMs != kNone) {
            // Any zone: the instant counts.
            filter.from = QDateTime::fromMSecsSinceEpoch(fromMs, QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
        }
        if (toMs != kNone) {
            // Here the bound is in UTC while from uses another zone. Both are compared as
            // instants, so mixing zones must not shift the window.
            filter.to = QDateTime::fromMSecsSinceEpoch(toMs, Qt::UTC);
        }
        if (!type.isNull()) {
            filter.type = enumFromDb<TransactionType>(type);
        }
        if (!account.isNull()) {
            filter.accountId = account;
        }
        QCOMPARE(idsOf(f.ledger().listTransactions(limit, filter)), expected);
    }

    // Each listed transaction must equal the one fetched by id, so the listing attaches exactly
    // that transaction's postings. page[2] is t3 in the order t4, t5, t3, t1.
    void listedTransactionsCarryTheirOwnPostings() {
        LedgerFixture f;
        addSampleLedger(f);
        const QList<Transaction> page = f.ledger().listTransactions(kAllRows);
        // Four, not five: the default filter leaves out the void t2.
        QCOMPARE(page.size(), 4);
        for (const Transaction& t : page) {
            QCOMPARE(t, *f.ledger().transaction(t.id));
        }
        const Transaction& transfer = page[2];
        QCOMPARE(transfer.id, u"t3"_s);
        QCOMPARE(transfer.postings.size(), 2);
        // The negative leg comes first even though the positive leg was inserted first.
        // accountId() and toAccountId() then read A and B from the two legs.
        QCOMPARE(transfer.postings[0].accountId, u"A"_s);
        QCOMPARE(transfer.postings[0].amountMinor, -1000);
        QCOMPARE(transfer.postings[1].accountId, u"B"_s);
        QCOMPARE(transfer.accountId(), u"A"_s);
        QCOMPARE(transfer.toAccountId(), std::optional<QString>(u"B"_s));
        QCOMPARE(page[0].postings.size(), 1);
        QCOMPARE(page[0].postings[0].amountMinor, 5000);
    }

    // The postings of a whole page come in one query, not one per transaction.
    void aPageTakesTwoQueries_data() {
        QTest::addColumn<int>("transactions");
        QTest::addColumn<int>("statements");
        // An empty page stops after the transaction query. Any non-empty page, whether one row or
        // fifty, takes exactly one more statement for all its postings.
        QTest::newRow("empty page") << 0 << 1;
        QTest::newRow("one") << 1 << 2;
        QTest::newRow("fifty") << 50 << 2;
    }

    void aPageTakesTwoQueries() {
        QFETCH(int, transactions);
        QFETCH(int, statements);
        LedgerFixture f;
        f.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        // Transaction i has occurredMs kStartMs + i and amount -100 - i. The check at the end
        // derives each amount back from the time, so i = 7 must read -107.
        for (int i = 0; i < transactions; ++i) {
            f.insertTransaction(
                {.id = u"t"_s + QString::number(i), .occurredMs = kStartMs + i, .postings = {{u"cash"_s, -100 - i}}});
        }
        int seen = 0;
        // The trace counts every statement run between setting and clearing it, so only
        // listTransactions is measured.
        f.db().setStatementTrace([&](const QString&) { ++seen; });
        const QList<Transaction> page = f.ledger().listTransactions(kAllRows);
        f.db().setStatementTrace({});
        QCOMPARE(page.size(), transactions);
        QCOMPARE(seen, statements);
        for (const Transaction& t : page) {
            QCOMPARE(t.postings.size(), 1);
            QCOMPARE(t.postings[0].amountMinor, -100 - (t.occurredAt.millis() - kStartMs));
        }
    }

    // The count of a status is one statement over a ledger of any size, and counts that status only.
    void countTransactionsIsOneQuery() {
        LedgerFixture f;
        addSampleLedger(f);
        // These rows are counted by the default count below. The expected 304 is the sample's four
        // confirmed transactions plus these 300.
        for (int i = 0; i < 300; ++i) {
            f.insertTransaction({.id = u"x"_s + QString::number(i), .postings = {{u"C"_s, -1}}});
        }
        QStringList statements;
        f.db().setStatementTrace([&](const QString& sql) { statements.append(sql); });
        QCOMPARE(f.ledger().countTransactions(), qint64(304));
        // The void count is 1, from t2 alone.
        QCOMPARE(f.ledger().countTransactions(TransactionStatus::void_), qint64(1));
        f.db().setStatementTrace({});
        QCOMPARE(statements.size(), 2);
        for (const QString& sql : statements) {
            // Both statements must aggregate in SQL with COUNT(*) rather than fetch the rows and
            // count them.
            QVERIFY2(sql.contains(u"COUNT(*)"_s), qPrintable(sql));
        }
    }

    // Equal event and record times: the later inserted comes first, as "later recorded first" reads.
    void equalTimesListTheLaterInsertedFirst() {
        LedgerFixture f;
        f.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        // All three rows take the fixture's default times, so only insertion order tells them
        // apart. The expected a, z, m is the reverse of insertion, not id order.
        for (const QString& id : {u"m"_s, u"z"_s, u"a"_s}) {
            f.insertTransaction({.id = id, .postings = {{u"cash"_s, -1}}});
        }
        QCOMPARE(idsOf(f.ledger().listTransactions(10)), (QStringList{u"a"_s, u"z"_s, u"m"_s}));
    }

    void invalidInstantIsAnArgumentError() {
        LedgerFixture f;
        // A default-constructed QDateTime is invalid. Passing one as a bound must throw, not be
        // read as "no bound".
        QVERIFY_THROWS_EXCEPTION(ArgumentError, f.ledger().listTransactions(10, {.from = QDateTime()}));
    }

    void transactionByIdWithPostingsNegativeFirst() {
        LedgerFixture f;
        addSampleLedger(f);
        // An unknown id gives nullopt from transaction(), and an empty list from postingsOf()
        // below, never an exception.
        QCOMPARE(f.ledger().transaction(u"nope"_s), std::nullopt);
        const auto t3 = f.ledger().transaction(u"t3"_s);
        QVERIFY(t3);
        QCOMPARE(t3->type, TransactionType::transfer);
        QCOMPARE(t3->occurredAt.millis(), kStartMs + 3000);
        // The occurrence time comes back with its offset as well as its instant; the sample rows
        // carry 480 minutes.
        QCOMPARE(t3->occurredAt.offsetMinutes(), 480);
        // postingsOf() must return the same ordered legs as the transaction's own postings,
        // negative first.
        QCOMPARE(f.ledger().postingsOf(u"t3"_s), t3->postings);
        QCOMPARE(t3->postings[0].amountMinor, -1000);
        QCOMPARE(t3->postings[1].amountMinor, 1000);
        QVERIFY(f.ledger().postingsOf(u"nope"_s).isEmpty());
        QCOMPARE(f.ledger().transaction(u"t2"_s)->status, TransactionStatus::void_);
    }

    void balancesCountConfirmedPostingsOnly() {
        LedgerFixture f;
        addSampleLedger(f);
        Ledger& ledger = f.ledger();
        // 10000 - 2800 - 1000; the void 500 does not count.
        QCOMPARE(ledger.balance(u"A"_s), Money(6200, u"CNY"_s));
        // B has no initial balance: 1000 from the transfer plus 5000 of income.
        QCOMPARE(ledger.balance(u"B"_s), Money(6000, u"CNY"_s));
        QCOMPARE(ledger.balance(u"C"_s), Money(-700, u"CNY"_s));
        QVERIFY_THROWS_EXCEPTION(NotFoundException, ledger.balance(u"nope"_s));

        // After B is archived, balances() lists only A and C, in that order. balance(B) still
        // answers for the archived account.
        ledger.archiveAccount(u"B"_s);
        const auto all = ledger.balances();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].first, u"A"_s);
        QCOMPARE(all[0].second, Money(6200, u"CNY"_s));
        QCOMPARE(all[1].first, u"C"_s);
        QCOMPARE(all[1].second, Money(-700, u"CNY"_s));
        QCOMPARE(ledger.balance(u"B"_s), Money(6000, u"CNY"_s));
    }

    // A balance sums the account's postings without looking up the transaction of each one: only the voided
    // transactions are read, through the status index, also on a file whose statistics show every transaction
    // confirmed (where a plain join would go over every transaction by its id).
    void balancesReadNoTransactionPerPosting_data() {
        QTest::addColumn<bool>("statistics");
        QTest::newRow("no statistics") << false;
        QTest::newRow("statistics") << true;
    }
    // Two hundred confirmed postings of -100 on one account give a plan that could choose to walk
    // every transaction.
    void balancesReadNoTransactionPerPosting() {
        QFETCH(bool, statistics);
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        ledger.createAccount(u"CNY"_s, u"甲"_s, AccountType::bank, u"A"_s);
        for (int i = 0; i < 200; ++i) {
            f.insertTransaction({.id = u"t"_s + QString::number(i), .postings = {{u"A"_s, -100}}});
        }
        if (statistics) {
            // ANALYZE runs before the non-confirmed rows are added, so the statistics show only
            // confirmed transactions.
            f.db().execute(u"ANALYZE"_s);
        }
        // Only confirmed postings count, whatever the other status is called.
        f.insertTransaction({.id = u"v"_s, .status = u"void"_s, .postings = {{u"A"_s, -5000}}});
        // The statuses "abc" and "zzz" sort on either side of the confirmed value, so excluding
        // them needs both a below and an above range.
        f.insertTransaction({.id = u"x"_s, .status = u"zzz"_s, .postings = {{u"A"_s, -7000}}});
        f.insertTransaction({.id = u"y"_s, .status = u"abc"_s, .postings = {{u"A"_s, -9000}}});
        QStringList sums;
        f.db().setStatementTrace([&](const QString& sql) {
            // Only the summing statements read FROM postings; any other statement the reads run is
            // not planned here.
            if (sql.contains(u"FROM postings"_s)) {
                sums.append(sql);
            }
        });
        // -20000 is 200 postings of -100. The void, zzz and abc postings (-5000, -7000, -9000) add
        // nothing.
        QCOMPARE(ledger.balance(u"A"_s), Money(-20000, u"CNY"_s));
        QCOMPARE(ledger.balances().first().second, Money(-20000, u"CNY"_s));
        f.db().setStatementTrace({});
        // One summing statement for balance(A) and one for balances().
        QCOMPARE(sums.size(), 2);
        for (const QString& sql : std::as_const(sums)) {
            QStringList plan;
            // The single-account sum binds A as ?1; the all-accounts sum takes no parameter.
            const DbParams params = sql.contains(u"?1"_s) ? DbParams{u"A"_s} : DbParams{};
            for (const DbRow& row : f.db().select(u"EXPLAIN QUERY PLAN "_s + sql, params)) {
                plan.append(rowText(row, u"detail"_s));
            }
            const QString text = plan.join(u" | "_s);
            // The plan must reach transactions through two range searches on the status index,
            // below and above the compared value. It must reach postings through their transaction
            // index.
            QVERIFY2(text.contains(u"SEARCH t USING INDEX idx_tx_status (status<?)"_s) &&
                         text.contains(u"SEARCH t USING INDEX idx_tx_status (status>?)"_s) &&
                         text.contains(u"SEARCH p USING INDEX idx_posting_tx"_s),
                     qPrintable(text));
            // No full scan of transactions, and no lookup by id through the primary-key autoindex,
            // which would mean one transaction read per posting.
            QVERIFY2(!text.contains(u"SCAN t"_s) && !text.contains(u"sqlite_autoindex_transactions"_s), qPrintable(text));
        }
    }

    void balanceIsInTheAccountsCurrency() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        ledger.createAccount(u"USD"_s, u"Chase"_s, AccountType::bank, u"usd"_s, 10000);
        f.insertTransaction({.id = u"e1"_s, .postings = {{u"usd"_s, -2800}}, .currency = u"USD"_s});
        f.insertTransaction({.id = u"e2"_s, .status = u"void"_s, .postings = {{u"usd"_s, -500}}, .currency = u"USD"_s});
        // The balance takes the account's currency. The void e2 is left out: 10000 - 2800 = 7200.
        QCOMPARE(ledger.balance(u"usd"_s), Money(7200, u"USD"_s));
        QCOMPARE(ledger.balances().first().second, Money(7200, u"USD"_s));
    }

    void initialBalanceBeyondTheLargestAmountIsRefused_data() {
        QTest::addColumn<qint64>("balance");
        // One step past kMaxAmountMinor on each side, plus the 64-bit maximum.
        QTest::newRow("one above") << kMaxAmountMinor + 1;
        QTest::newRow("one below the negative") << -kMaxAmountMinor - 1;
        QTest::newRow("64-bit maximum") << std::numeric_limits<qint64>::max();
    }
    // Each out-of-range value is refused both on create and on update. The refused update leaves
    // the stored balance at kMaxAmountMinor, the largest accepted value.
    void initialBalanceBeyondTheLargestAmountIsRefused() {
        QFETCH(qint64, balance);
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        QVERIFY_THROWS_EXCEPTION(ValidationException,
                                 ledger.createAccount(u"CNY"_s, u"大额"_s, AccountType::bank, u"big"_s, balance));
        ledger.createAccount(u"CNY"_s, u"大额"_s, AccountType::bank, u"big"_s, kMaxAmountMinor);
        QVERIFY_THROWS_EXCEPTION(ValidationException,
                                 ledger.updateAccount(u"big"_s, balance, u"大额"_s, AccountType::bank));
        QCOMPARE(ledger.balance(u"big"_s).amountMinor(), kMaxAmountMinor);
    }

    // Rows written past the ledger's checks (an old file) still fail the read instead of wrapping around.
    void balanceBeyondTheIntegerRangeFails() {
        LedgerFixture f;
        Ledger& ledger = f.ledger();
        ledger.createAccount(u"CNY"_s, u"大额"_s, AccountType::bank, u"big"_s);
        // The initial balance is written straight in SQL, past the checks createAccount makes. The
        // income posting of 1 below then takes the sum one beyond the qint64 range.
        f.db().execute(u"UPDATE accounts SET initial_balance_minor = ? WHERE id = 'big'"_s,
                       {std::numeric_limits<qint64>::max()});
        f.insertTransaction({.id = u"i1"_s, .type = u"income"_s, .postings = {{u"big"_s, 1}}});
        // Both the single-account and the all-account balance must raise StateError on that sum.
        QVERIFY_THROWS_EXCEPTION(StateError, ledger.balance(u"big"_s));
        QVERIFY_THROWS_EXCEPTION(StateError, ledger.balances());
    }

    void readsOpenNoScope() {
        LedgerFixture f;
        addSampleLedger(f);
        QStringList statements;
        f.db().setStatementTrace([&](const QString& sql) { statements.append(sql); });
        // Every statement these five reads run must start with SELECT, so none opens a transaction
        // scope or writes.
        f.ledger().listTransactions(10, {.accountId = u"A"_s});
        f.ledger().balances();
        f.ledger().listAccounts(true);
        f.ledger().listCategories();
        f.ledger().auditLog();
        f.db().setStatementTrace({});
        for (const QString& sql : statements) {
            QVERIFY2(sql.startsWith(u"SELECT"_s), qPrintable(sql));
        }
    }
};

QTEST_GUILESS_MAIN(TestLedgerReads)
#include "tst_ledger_reads.moc"
