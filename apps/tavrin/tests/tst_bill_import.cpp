/*
 * Imports CSV bill exports through AppState::importBillCsv on a fresh AppFixture, then checks the
 * counts it returns, the changed signal and the drafts left in the inbox. Fixture files are read
 * as raw bytes, so the importer sees the encoding as written. A second import of the same bytes
 * must create nothing and count every earlier row as skipped. Drafts are found by a string field
 * of their JSON payload, and each result is turned into one line of text before comparing.
 */
#include "app_fixture.h"

#include "ledger_core/bill_import.h"

#include <QFile>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

// Returns an empty array when the file cannot be opened; the tests treat that, through isEmpty, as
// a missing fixture.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QByteArray fixture(const QString& name) {
    // TAVRIN_FIXTURES_DIR is a string-literal macro, so it joins "/" at compile time, before the
    // name is appended.
    return readFile(QStringLiteral(TAVRIN_FIXTURES_DIR "/") + name);
}

// Returns the first draft whose payload holds key with a string value equal to value, or nullptr.
// Payload entries of any other JSON type never match. The pointer points into drafts, so it is
// valid only while that list lives unchanged.
const Draft* draftWith(const QList<Draft>& drafts, const char* key, const QString& value) {
    for (const Draft& d : drafts) {
        const auto it = d.payload.find(key);
        if (it != d.payload.end() && it->is_string() && fromStd(it->get<std::string>()) == value) {
            return &d;
        }
    }
    return nullptr;
}

// The four values as one text, so that a failing comparison shows them.
QString text(const BillImportResult& r) {
    return u"%1 skipped, %2 created, %3 with problems, error %4"_s.arg(r.skipped)
        .arg(r.created)
        .arg(r.problems)
        .arg(r.error.value_or(u"none"_s));
}

} // namespace

class TestBillImport : public QObject {
    Q_OBJECT

private slots:
    void importsOneGroupAndSkipsItSecondTime() {
        AppFixture f;
        const QByteArray bytes = fixture(u"wechat_small.csv"_s);
        QVERIFY(!bytes.isEmpty());
        QSignalSpy changed(f.state.get(), &AppState::changed);

        const BillImportResult first = f.state->importBillCsv(bytes);
        // BillImportResult is initialised as skipped, created, error, problems, while text()
        // prints problems before error. The small export gives 0 skipped, 5 created, no error and
        // 1 row with problems.
        QCOMPARE(text(first), text(BillImportResult{0, 5, std::nullopt, 1}));
        // One import emits changed exactly once, whatever number of drafts it creates.
        QCOMPARE(changed.size(), 1);
        const QList<Draft> inbox = f.state->inbox();
        QCOMPARE(inbox.size(), 5);
        // Every row of one import shares a single group id, so the whole import sits in one inbox
        // group.
        for (const Draft& d : inbox) {
            QCOMPARE(d.groupId, inbox.first().groupId);
            QVERIFY(d.source == Source::import_);
            QCOMPARE(d.interpreter, std::optional<QString>(u"import"_s));
            QVERIFY(d.eventFingerprint && d.eventFingerprint->startsWith(BillImportText::fingerprintPrefix));
        }
        // Each created draft leaves one audit entry by the automation actor, so the count equals
        // the five drafts.
        QCOMPARE(
            f.count(u"SELECT COUNT(*) AS n FROM audit_log WHERE actor = 'automation' AND action = 'draft.propose'"_s),
            5);

        // The rules choose category and account: the noodle lunch is food, the ride transport on the named account.
        const Draft* lunch = draftWith(inbox, "merchant", u"云膳过桥米线(传奇广场店)"_s);
        QVERIFY(lunch);
        QCOMPARE(dumpJson(lunch->payload["category_id"]), u"\"food\""_s);
        QCOMPARE(dumpJson(lunch->payload["account_id"]), u"\"wechat\""_s); // 零钱 names no account: the first one
        const Draft* ride = draftWith(inbox, "merchant", u"滴滴出行"_s);
        QVERIFY(ride);
        QCOMPARE(dumpJson(ride->payload["category_id"]), u"\"transport\""_s);
        QCOMPARE(dumpJson(ride->payload["account_id"]), u"\"alipay\""_s);
        // The withdrawal is proposed as a transfer, which carries no category: the key is either
        // absent or JSON null.
        const Draft* withdrawal = draftWith(inbox, "type", u"transfer"_s);
        QVERIFY(withdrawal);
        QVERIFY(!withdrawal->payload.contains("category_id") || withdrawal->payload["category_id"].is_null());

        // Re-importing the same bytes creates nothing. All 5 rows count as skipped, the problem
        // count stays 1, changed still fires (2 in total) and the inbox still holds 5 drafts.
        const BillImportResult again = f.state->importBillCsv(bytes);
        QCOMPARE(text(again), text(BillImportResult{5, 0, std::nullopt, 1}));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(f.state->inbox().size(), 5);
    }

    // A GBK export (the encoding payment apps write) imports like a UTF-8 one.
    void gbkExportImports() {
        AppFixture f;
        const QByteArray bytes = fixture(u"alipay_small_gbk.csv"_s);
        QVERIFY(!bytes.isEmpty());
        // A valid UTF-8 decode contains no U+FFFD replacement character, so its presence proves
        // the importer must decode these bytes another way.
        QVERIFY(QString::fromUtf8(bytes).contains(QChar(0xFFFD))); // really not UTF-8
        const BillImportResult result = f.state->importBillCsv(bytes);
        QCOMPARE(text(result), text(BillImportResult{0, 2, std::nullopt, 0}));
        const QList<Draft> inbox = f.state->inbox();
        const Draft* noodles = draftWith(inbox, "merchant", u"兰州拉面"_s);
        QVERIFY(noodles);
        // Amounts are stored in minor units: 18.50 in the file becomes 1850.
        QCOMPARE(dumpJson(noodles->payload["amount_minor"]), u"1850"_s);
    }

    void sharedWechatExportImports() {
        // The empty u"" prefix makes the joined literal a UTF-16 one for the _s suffix. The shared
        // fixture lies outside this app's tree, so when it is absent the test is skipped rather
        // than failed.
        const QByteArray bytes = readFile(u"" TAVRIN_SOURCE_DIR "/../shared/fixtures/bills/wechat.csv"_s);
        if (bytes.isEmpty()) {
            QSKIP("the shared bill fixtures are not here");
        }
        AppFixture f;
        const BillImportResult first = f.state->importBillCsv(bytes);
        QVERIFY(!first.error);
        QVERIFY(first.created > 0);
        QCOMPARE(first.skipped, 0);
        const BillImportResult again = f.state->importBillCsv(bytes);
        QCOMPARE(again.created, 0);
        // Every draft created by the first import is recognised again, so skipped equals
        // first.created.
        QCOMPARE(again.skipped, first.created);
    }

    // Alipay's own balance methods go to the 支付宝 account; a method that names no account lands on the default
    // one, listed among the row's problems.
    void paymentMethodsFindTheirAccounts() {
        AppFixture f;
        const QString csv =
            u"交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/"
            u"付款方式,交易状态,交易订单号,商家订单号,备注,\n"
            "2023-02-08 14:16:52,餐饮美食,面馆,/,牛肉面,支出,20.00,余额,交易成功,1,1,,\n"
            "2023-02-08 15:16:52,餐饮美食,奶茶,/,奶茶,支出,12.00,余额宝,交易成功,2,2,,\n"
            "2023-02-08 16:16:52,日用百货,超市,/,纸巾,支出,9.90,花呗,交易成功,3,3,,\n"
            "2023-02-12 21:32:14,亲友代付,某人,/,亲情卡,支出,49.74,交通银行信用卡(1234),交易成功,4,4,,\n"_s;
        // Three balance-style payment methods map to "alipay". The credit card row names no known
        // account: 4 created, 1 with problems.
        const BillImportResult result = f.state->importBillCsv(csv.toUtf8());
        QCOMPARE(text(result), text(BillImportResult{0, 4, std::nullopt, 1}));
        const QList<Draft> inbox = f.state->inbox();
        for (const QString& merchant : {u"面馆"_s, u"奶茶"_s, u"超市"_s}) {
            const Draft* d = draftWith(inbox, "merchant", merchant);
            QVERIFY(d);
            QCOMPARE(dumpJson(d->payload["account_id"]), u"\"alipay\""_s);
            // Rows without problems get kImportConfidence; the card row below drops to
            // kImportConfidenceWithProblems.
            QCOMPARE(d->confidence, std::optional<double>(kImportConfidence));
        }
        const Draft* card = draftWith(inbox, "merchant", u"某人"_s);
        QVERIFY(card);
        QCOMPARE(dumpJson(card->payload["account_id"]), u"\"wechat\""_s); // the default account
        QCOMPARE(card->confidence, std::optional<double>(kImportConfidenceWithProblems));
    }

    void fileWithoutHeaderProposesNothing() {
        AppFixture f;
        QSignalSpy changed(f.state.get(), &AppState::changed);
        // This header matches no known export, so the import stops with BillImportText::noHeader.
        // It emits no changed signal and leaves the inbox empty.
        const BillImportResult result = f.state->importBillCsv("a,b,c\n1,2,3\n");
        QCOMPARE(text(result), text(BillImportResult{0, 0, BillImportText::noHeader, 0}));
        QCOMPARE(changed.size(), 0);
        QVERIFY(f.state->inbox().isEmpty());
    }

    void headerWithoutRowsStillAnnounces() {
        AppFixture f;
        QSignalSpy changed(f.state.get(), &AppState::changed);
        // A recognised header with no rows is a success with zero counts, and changed still fires
        // once.
        const BillImportResult result = f.state->importBillCsv(u"交易时间,金额(元)\n"_s.toUtf8());
        QCOMPARE(text(result), text(BillImportResult{0, 0, std::nullopt, 0}));
        QCOMPARE(changed.size(), 1);
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestBillImport)
#include "tst_bill_import.moc"
