// A peer that sends changes which are valid one by one but break the ledger together, changes from a clock far
// ahead, and answers that are too large: nothing of them is stored, and the ledger stays checkable, exportable and
// restorable.

#include "sync_fixture.h"

#include "ledger_core/change_log.h"

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

using Endpoint = SyncTestServer::Endpoint;

namespace {

// The origin for every change the server hands out in this file, so none of them passes as this
// device's own.
const QString otherDevice = u"01HX0THERDEV1CE000000000AA"_s;
// This is one second after the device clock starts, so each pulled change is newer than the local
// edits and any refusal comes from what the change holds, not from the newer-edit check.
constexpr qint64 kLaterAt = kDeviceStartMs + 1000;

// It carries no seq or device_id, and the raw page in oversizedPullAnswersAreRefusedWhole sets
// those two itself.
Json wireChange(const QString& entity, const QString& id, const Json& payload, qint64 at = kLaterAt) {
    return Json{
        {"entity", toStd(entity)}, {"entity_id", toStd(id)}, {"deleted", false}, {"payload", payload}, {"at", at}};
}

Json accountJson(const char* id, const char* currency) {
    return Json{{"id", id},
                {"name", "账户"},
                {"type", "bank"},
                {"currency", currency},
                {"initial_balance_minor", 0},
                {"institution", nullptr},
                {"icon", nullptr},
                {"is_archived", false},
                {"sort_order", 0}};
}

Json categoryJson(const char* id, const char* parent) {
    return Json{{"id", id},        {"parent_id", parent}, {"kind", "expense"}, {"name", "分类"},
                {"icon", nullptr}, {"is_default", false}, {"sort_order", 0}};
}

// Each transaction has exactly one posting, for the signed amount on the given account, and
// refundOf stays null unless a refund target is passed.
Json transactionJson(const char* id, const char* type, const char* currency, const char* account, qint64 amount,
                     const Json& refundOf = nullptr) {
    return Json{{"id", id},
                {"type", type},
                {"currency", currency},
                {"category_id", nullptr},
                {"merchant", "店"},
                {"description", nullptr},
                {"occurred_at", toStd(kEventTime)},
                {"refund_of_id", refundOf},
                {"postings", Json::array({Json{{"account_id", account}, {"amount_minor", amount}}})}};
}

} // namespace

class TestPulledChangeFaults : public QObject {
    Q_OBJECT

private slots:
    void inconsistentChangesAreSkippedAndTheLedgerStaysWhole() {
        SyncTestServer server;
        Device device;
        // This device's ledger: a CNY account with an expense, a subcategory of food.
        device.ledger().createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        const Category coffee = device.ledger().createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s);
        const Transaction lunch = device.expense(2800, u"wechat"_s, u"food"_s, u"食堂"_s);
        device.sync(server);
        const Json before = device.content();

        // Valid one by one; each breaks the ledger with what it holds.
        const QString tx = ChangeEntity::transaction;
        // food becomes a child of coffee, which is itself under food, so the change would close a
        // loop in the category tree, and it also claims to be a default category.
        Json foodUnderCoffee = categoryJson("food", toStd(coffee.id).c_str());
        foodUnderCoffee["is_default"] = true;
        server.addChange(otherDevice, wireChange(ChangeEntity::category, u"food"_s, foodUnderCoffee));
        // An expense that posts +900 and an income that posts -900, both on the same CNY account.
        server.addChange(otherDevice,
                         wireChange(tx, u"t-sign"_s, transactionJson("t-sign", "expense", "CNY", "wechat", 900)));
        server.addChange(otherDevice,
                         wireChange(tx, u"t-income"_s, transactionJson("t-income", "income", "CNY", "wechat", -900)));
        // This turns the CNY account, which already holds a CNY expense, into a USD one.
        server.addChange(otherDevice, wireChange(ChangeEntity::account, u"wechat"_s, accountJson("wechat", "USD")));
        // A refund of a transaction id that exists nowhere.
        server.addChange(otherDevice, wireChange(tx, u"t-orphan"_s,
                                                 transactionJson("t-orphan", "refund", "CNY", "wechat", 100, "ghost")));
        // The one change here that fits the ledger: a new, empty USD account.
        server.addChange(otherDevice, wireChange(ChangeEntity::account, u"usd"_s, accountJson("usd", "USD")));
        // A USD refund whose target is the CNY lunch, across currencies.
        server.addChange(
            otherDevice,
            wireChange(tx, u"t-usd"_s, transactionJson("t-usd", "refund", "USD", "usd", 100, toStd(lunch.id))));
        // A peer whose clock says 2100.
        server.addChange(otherDevice,
                         wireChange(ChangeEntity::account, u"future"_s, accountJson("future", "CNY"), 4102444800000));

        const SyncReport report = device.sync(server);
        // The fields read in order as pushed, pulled, applied and skipped, so all eight are pulled
        // and seven of them are skipped.
        QCOMPARE(report, (SyncReport{0, 8, 1, 7})); // only the dollar account goes in

        QVERIFY(device.ledger().account(u"usd"_s));
        Json expected = before;
        Json after = device.content();
        // Drops the one applied account from the after copy by nulling it and then erasing the
        // nulls, so everything else must equal the ledger before the run.
        for (Json& account : after["accounts"]) {
            if (account["id"] == "usd") {
                account = nullptr;
            }
        }
        after["accounts"].erase(std::remove(after["accounts"].begin(), after["accounts"].end(), Json(nullptr)),
                                after["accounts"].end());
        QCOMPARE(dumpJson(after, 2), dumpJson(expected, 2));
        // An empty result means integrityCheck finds nothing wrong after the refused changes.
        QVERIFY(integrityCheck(device.ledger()).isEmpty());

        // The synced ledger's export restores, into this ledger and into a fresh one.
        const Json document = exportJson(device.ledger());
        QCOMPARE(restoreFromJson(device.ledger(), document), 1);
        Device fresh;
        QCOMPARE(restoreFromJson(fresh.ledger(), document), 1);
        QVERIFY(integrityCheck(fresh.ledger()).isEmpty());
        // Nothing of the refused changes comes back on the next run.
        QCOMPARE(device.sync(server).applied, 0);
    }

    void oversizedPullAnswersAreRefusedWhole_data() {
        QTest::addColumn<int>("extraChanges");  // changes beyond the page limit
        QTest::addColumn<qsizetype>("padding"); // bytes of padding in the answer
        QTest::addColumn<QString>("message");
        // BatchSize plus one gives 501 changes for a page that asked for 500, and the message
        // names both counts.
        QTest::newRow("more changes than asked for")
            << 1 << qsizetype(0)
            << SyncException::PullTooManyPrefix + u"501"_s + SyncException::PullTooManyMiddle + u"500"_s;
        // BatchSize minus 499 leaves one change, and padding of MaxPullAnswerBytes bytes pushes
        // the answer past the limit by the size of the rest of the JSON.
        QTest::newRow("answer above 16 MiB")
            << -499 << SyncClient::MaxPullAnswerBytes << SyncException::PullTooLargePrefix;
    }
    void oversizedPullAnswersAreRefusedWhole() {
        QFETCH(int, extraChanges);
        QFETCH(qsizetype, padding);
        QFETCH(QString, message);
        SyncTestServer server;
        Device device;
        Json page = Json::array();
        const int count = SyncClient::BatchSize + extraChanges;
        for (int i = 1; i <= count; ++i) {
            const std::string id = "a" + std::to_string(i);
            Json c = wireChange(ChangeEntity::account, fromStd(id), accountJson(id.c_str(), "CNY"));
            c["seq"] = i;
            c["device_id"] = toStd(otherDevice);
            page.push_back(c);
        }
        // next_since is set to the last seq on the page, and padding is an extra field that only
        // adds bytes to the answer.
        server.editAnswer(Endpoint::Pull, [page, padding, count](Json& j) {
            j["changes"] = page;
            j["next_since"] = count;
            if (padding > 0) {
                j["padding"] = std::string(static_cast<std::size_t>(padding), 'x');
            }
        });

        // failureOf turns whatever the fresh client's sync throws into its text form.
        const QString failure = failureOf([&] { awaitTask(device.client(server)->sync()); });

        QVERIFY2(failure.startsWith(u"SyncException(null): "_s + message), qPrintable(failure.left(200)));
        // The answer is refused whole: no change is applied, no cursor is stored and no apply
        // audit is written.
        QVERIFY(device.ledger().listAccounts(true).isEmpty());
        QCOMPARE(device.cursor(), std::nullopt);
        QCOMPARE(device.countAudits(AuditAction::syncApply), 0);
    }
};

QTEST_GUILESS_MAIN(TestPulledChangeFaults)
#include "tst_pulled_change_faults.moc"
