// The encrypted cloud backup against the test sync server: upload, restore into another ledger, and the failures
// that must leave the ledger as it was.

#include "sync_fixture.h"

#include "ledger_core/budget_store.h"
#include "ledger_core/recurring_store.h"
#include "sync_client/backup_crypto.h"

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;
using Endpoint = SyncTestServer::Endpoint;

namespace {

// The passphrase mixes non-Latin text, a space and digits, and the same constant seals and opens
// every backup here except where a row uses another one on purpose.
const QString passphrase = u"山高 水长 42"_s;

// A ledger with something of every kind in it.
void fill(Device& device) {
    // Builds one ledger holding accounts, categories, transactions, a recurring rule and a budget,
    // so one backup has every kind of row to carry.
    Ledger& l = device.ledger();
    l.createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
    // The card is in USD and takes a negative last argument, so the backup also carries a second
    // currency and a below-zero amount.
    l.createAccount(u"USD"_s, u"旅行卡"_s, AccountType::creditCard, u"visa"_s, -2500);
    const Category coffee = l.createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s);
    // One expense names the new subcategory by id and the next names its parent food, so
    // transactions point at both levels of the category tree.
    device.expense(3200, u"wechat"_s, coffee.id, u"瑞幸"_s);
    device.expense(1800, u"wechat"_s, u"food"_s, u"全家"_s);
    l.recurring().create({.firstDue = u"2024-06-01"_s,
                          .frequency = Frequency::monthly,
                          .name = u"房租"_s,
                          .template_ = Json{{"type", "expense"}, {"amount_minor", 300000}, {"currency", "CNY"}}});
    l.budgets().create(
        {.amountMinor = 200000, .categoryId = u"food"_s, .name = u"吃饭"_s, .startDate = u"2024-05-01"_s});
}

// Everything a failed restore must leave as it was.
QString snapshot(Device& device) {
    // The audit_log and changes row counts follow the JSON dump, so a failed restore shows up as a
    // difference even when it only appended audit or change rows and left the content alone.
    return dumpJson(device.content()) + QString::number(device.count(u"audit_log"_s)) +
           QString::number(device.count(u"changes"_s));
}

} // namespace

// QTest data columns need a registered metatype, and the edit column in uploadAnswers_data holds a
// std::function over the answer's JSON.
Q_DECLARE_METATYPE(std::function<void(tavrin::Json&)>)

class TestCloudBackup : public QObject {
    Q_OBJECT

private slots:
    void uploadedBackupRestoresIntoAnEmptyLedger() {
        SyncTestServer server;
        // A fixed server clock gives the server-side timestamps the same value on every run.
        server.setClock([] { return qint64(1717200000000); });
        Device source;
        fill(source);
        auto upload = source.client(server);
        // awaitTask runs the coroutine to its end and returns its result, or throws its failure
        // for the caller to catch.
        const BackupInfo info = awaitTask(upload->uploadBackup(passphrase));

        QVERIFY(server.hasBackup());
        // The size reported to the caller matches the number of bytes the server actually stored.
        QCOMPARE(info.size, server.backup().size());
        const HttpRequest put = server.requestsTo(Endpoint::BackupUpload).first();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.header("content-type"), QByteArray("application/octet-stream"));
        // The upload carries the same bearer token and device id headers as the sync calls.
        QCOMPARE(put.header("authorization"), (u"Bearer "_s + server.token()).toUtf8());
        QCOMPARE(put.header("x-device"), source.deviceId().toUtf8());
        // The server holds opaque bytes only.
        QVERIFY(server.backup().startsWith("TVB1"));
        // The key wechat sits in the ledger in plain form but must not appear in the stored bytes,
        // which shows the content was encrypted before it was sent.
        QVERIFY(!server.backup().contains(QByteArray("wechat")));

        Device target;
        auto restore = target.client(server);
        QCOMPARE(awaitTask(restore->restoreBackup(passphrase)), 2);
        // After the restore, the target's content dump, indented by two, matches the source's
        // exactly.
        QCOMPARE(dumpJson(target.content(), 2), dumpJson(source.content(), 2));
        const HttpRequest get = server.requestsTo(Endpoint::BackupDownload).first();
        QCOMPARE(get.header("authorization"), (u"Bearer "_s + server.token()).toUtf8());
        QCOMPARE(get.header("x-device"), target.deviceId().toUtf8());
    }

    void twoUploadsOfTheSameLedgerDiffer() {
        SyncTestServer server;
        Device device;
        fill(device);
        auto client = device.client(server);
        awaitTask(client->uploadBackup(passphrase));
        const QByteArray first = server.backup();
        awaitTask(client->uploadBackup(passphrase));
        // The ledger and passphrase are the same, yet the stored bytes differ between the two
        // uploads while their length does not, so sealing gives different bytes on each run.
        QVERIFY(server.backup() != first);
        QCOMPARE(server.backup().size(), first.size());
    }

    void restoreFailuresChangeNothing_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("failure");
        // sealed encrypts under the test passphrase, so rows built with it fail on what they
        // contain rather than on decryption.
        const auto sealed = [](const QString& text) { return awaitTask(BackupCrypto::encrypt(text, passphrase)); };
        // A blob sealed under another passphrase is reported with the wrong-passphrase message.
        QTest::newRow("wrong passphrase") << awaitTask(BackupCrypto::encrypt(u"{}"_s, u"another one"_s))
                                          << u"FormatException: "_s + BackupCrypto::WrongPassphraseMessage;
        // The blob starts with the TVB1 header, is padded with x to only 47 bytes and is expected
        // to fail as not a backup.
        QTest::newRow("47 bytes") << QByteArray("TVB1").leftJustified(47, 'x')
                                  << u"FormatException: "_s + BackupCrypto::NotABackupMessage;
        QByteArray damaged = sealed(u"{}"_s);
        // Flipping the lowest bit of the last byte damages the sealed data, and the client reports
        // this with the same message as a wrong passphrase, so the two cases read alike.
        damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 1);
        QTest::newRow("damaged") << damaged << u"FormatException: "_s + BackupCrypto::WrongPassphraseMessage;
        // The decrypted text is not JSON, and only the FormatException kind is fixed for this row.
        QTest::newRow("not JSON") << sealed(u"备份"_s) << u"FormatException"_s;
        // JSON of the wrong shape gives a TypeError rather than a FormatException.
        QTest::newRow("JSON but not an object")
            << sealed(u"[1, 2]"_s) << u"TypeError: "_s + SyncClientText::backupNotObject;
        // An object whose format field names something else is refused as not a backup.
        QTest::newRow("another document")
            << sealed(u"{\"format\": \"other\"}"_s) << u"FormatException: "_s + BackupText::notBackup;
    }

    void restoreFailuresChangeNothing() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, failure);
        SyncTestServer server;
        // The second argument is the server's timestamp for the stored blob, and the blob is
        // whatever the row supplies.
        server.setBackup(stored, 1717200000000);
        Device device;
        fill(device);
        // Taken after fill, so it already counts the audit and change rows that fill produced.
        const QString before = snapshot(device);
        auto client = device.client(server);
        const QString text = failureOf([&] { awaitTask(client->restoreBackup(passphrase)); });
        // The check is by prefix because some rows fix only the exception kind, and the full text
        // is printed when it fails.
        QVERIFY2(text.startsWith(failure), qPrintable(text));
        QCOMPARE(snapshot(device), before);
    }

    void noBackupOnTheServer() {
        SyncTestServer server;
        Device device;
        fill(device);
        const QString before = snapshot(device);
        auto client = device.client(server);
        try {
            awaitTask(client->restoreBackup(passphrase));
            QFAIL("restored");
        } catch (const SyncException& e) {
            // A missing backup surfaces as a SyncException with status 404, and its message is the
            // server-error prefix, the code and the separator.
            QCOMPARE(e.status(), std::optional<int>(404));
            QVERIFY(e.message().startsWith(SyncException::ServerErrorPrefix + u"404"_s +
                                           SyncException::ServerErrorSeparator));
        }
        QCOMPARE(snapshot(device), before);
    }

    void uploadAnswers_data() {
        QTest::addColumn<std::function<void(Json&)>>("edit");
        QTest::addColumn<QString>("failure");
        using Edit = std::function<void(Json&)>;
        // Each edit removes or retypes one field of the server's answer to the upload, and every
        // such row must fail with a TypeError.
        QTest::newRow("size missing") << Edit([](Json& j) { j.erase("size"); }) << u"TypeError"_s;
        QTest::newRow("size a text") << Edit([](Json& j) { j["size"] = "12"; }) << u"TypeError"_s;
        QTest::newRow("updated_at missing") << Edit([](Json& j) { j.erase("updated_at"); }) << u"TypeError"_s;
        // updated_at must be a whole number, so 1.5 fails, and 1e300 is whole yet is still
        // refused.
        QTest::newRow("updated_at with a fraction") << Edit([](Json& j) { j["updated_at"] = 1.5; }) << u"TypeError"_s;
        QTest::newRow("updated_at beyond any calendar")
            << Edit([](Json& j) { j["updated_at"] = 1e300; }) << u"TypeError"_s;
        QTest::newRow("updated_at a text") << Edit([](Json& j) { j["updated_at"] = "2024-06-01"; }) << u"TypeError"_s;
        // A real with no fraction passes as a whole number, and the empty failure marks this as
        // the row that must succeed.
        QTest::newRow("size as the server says") << Edit([](Json& j) { j["size"] = 4096.0; }) << QString();
    }

    void uploadAnswers() {
        QFETCH(std::function<void(Json&)>, edit);
        QFETCH(QString, failure);
        SyncTestServer server;
        server.editAnswer(Endpoint::BackupUpload, edit);
        Device device;
        auto client = device.client(server);
        if (failure.isEmpty()) {
            // The returned size is the server's 4096, not the number of bytes that were sent.
            QCOMPARE(awaitTask(client->uploadBackup(passphrase)).size, 4096);
        } else {
            const QString text = failureOf([&] { awaitTask(client->uploadBackup(passphrase)); });
            QVERIFY2(text.startsWith(failure), qPrintable(text));
        }
    }

    void uploadFailures() {
        SyncTestServer server;
        Device device;
        // The message puts the status and then the server's body text after the 服务端 prefix.
        server.answerStatus(Endpoint::BackupUpload, 413, "too large");
        auto client = device.client(server);
        QCOMPARE(failureOf([&] { awaitTask(client->uploadBackup(passphrase)); }),
                 u"SyncException(413): 服务端 413：too large"_s);

        // A short passphrase is refused before anything is sent.
        server.clearRequests();
        // A five-character passphrase fails with an ArgumentError.
        QCOMPARE(failureOf([&] { awaitTask(client->uploadBackup(u"12345"_s)); }),
                 u"ArgumentError: "_s + BackupCrypto::PassphraseTooShortMessage);
        // clearRequests above means this counts only what the short-passphrase attempt sent, which
        // is nothing.
        QCOMPARE(server.requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCloudBackup)
#include "tst_cloud_backup.moc"
