#include "app_fixture.h"

#include "ledger_core/db/database_file.h"
#include "sync_client/backup_crypto.h"
#include "sync_client/sync_client.h"
#include "tavrin/app_texts.h"
#include "test_support/sync_test_server.h"

#include <QCoroTask>

#include <exception>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

namespace {

using Endpoint = SyncTestServer::Endpoint;

// Runs a task without waiting for it, noting in `order` when it ends.
struct Tracked {
    bool done = false;
    std::exception_ptr failure;
};

template <typename T> QCoro::Task<void> track(QCoro::Task<T> task, Tracked* tracked, QStringList* order, QString name) {
    try {
        co_await std::move(task);
    } catch (...) {
        tracked->failure = std::current_exception();
    }
    tracked->done = true;
    order->append(name);
}

Settings syncSettings(const SyncTestServer& server) {
    return defaultSettings().copyWith({.syncToken = server.token(), .syncUrl = server.baseUrl() + u"/"_s});
}

// Records two expenses with a snapshot of the database between them, then points the state at the server; the
// snapshot holds the first expense only.
QByteArray snapshotBetweenTwoRecords(AppFixture& f, const SyncTestServer& server) {
    f.record(2800);
    const QByteArray snapshot = snapshotDatabaseBytes(*f.db);
    f.record(3600);
    f.save(syncSettings(server));
    return snapshot;
}

} // namespace

class TestSync : public QObject {
    Q_OBJECT

private slots:
    void withoutServerNothingHappens() {
        AppFixture f;
        QVERIFY(!f.state->syncClient());
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QVERIFY(!awaitTask(f.state->syncNow()));
        QVERIFY(!f.state->syncStatus());
        QCOMPARE(changed.size(), 0);

        // An address without a token is no configuration either.
        f.save(defaultSettings().copyWith({.syncUrl = u"http://127.0.0.1:1"_s}));
        QVERIFY(!f.state->syncClient());
    }

    void syncPushesPullsAndAnnounces() {
        SyncTestServer server;
        server.addChange(
            u"other-device"_s,
            Json{{"entity", "account"},
                 {"entity_id", "bank1"},
                 {"deleted", false},
                 {"payload", Json{{"id", "bank1"}, {"name", "招行"}, {"type", "bank"}, {"currency", "CNY"}}},
                 {"at", 1715745600000}});
        AppFixture f;
        f.record(2800);
        f.save(syncSettings(server));
        QVERIFY(f.state->syncClient());

        QSignalSpy changed(f.state.get(), &AppState::changed);
        const std::optional<SyncReport> report = awaitTask(f.state->syncNow());
        QVERIFY(report.has_value());
        QVERIFY(report->pushed > 0);
        QCOMPARE(report->pulled, 1);
        QCOMPARE(report->applied, 1);
        QCOMPARE(f.state->syncStatus(), std::optional<QString>(u"12:00 "_s + report->toString()));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.ledger->getAccount(u"bank1"_s).name, u"招行"_s);
        QCOMPARE(f.ledger->changes().pendingCount(), 0);
    }

    void syncFailureBecomesTheStatus() {
        SyncTestServer server;
        AppFixture f;
        f.save(syncSettings(server).copyWith({.syncToken = u"wrong"_s}));
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QVERIFY(!awaitTask(f.state->syncNow()));
        QCOMPARE(f.state->syncStatus(),
                 std::optional<QString>(AppText::syncFailedPrefix + SyncException::BadTokenMessage));
        QCOMPARE(changed.size(), 1);
    }

    void malformedAnswerPropagatesWithTheStatusKept() {
        SyncTestServer server;
        AppFixture f;
        f.save(syncSettings(server));
        awaitTask(f.state->syncNow());
        const auto before = f.state->syncStatus();
        server.malformed(Endpoint::Pull, SyncTestServer::Malformed::NotJson);
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QVERIFY_THROWS_EXCEPTION(Error, awaitTask(f.state->syncNow()));
        QCOMPARE(f.state->syncStatus(), before);
        QCOMPARE(changed.size(), 0);
        // The run's hold is released: the next one goes through.
        server.clearMisbehaviour();
        QVERIFY(awaitTask(f.state->syncNow()).has_value());
    }

    // A second run waits for the first to end and then runs itself, so what changed meanwhile is pushed.
    void runsDoNotOverlap() {
        SyncTestServer server;
        AppFixture f;
        f.save(syncSettings(server));
        server.delay(Endpoint::Push, 300, 1);

        QStringList order;
        Tracked first;
        Tracked second;
        auto a = track(f.state->syncNow(), &first, &order, u"first"_s);
        QTRY_COMPARE(server.requestsTo(Endpoint::Push).size(), 1); // the first is at the server
        f.record(4200);                                            // a change made while it runs
        auto b = track(f.state->syncNow(), &second, &order, u"second"_s);
        QTest::qWait(100);
        QCOMPARE(server.requestsTo(Endpoint::Push).size(), 1); // the second waits
        QTRY_VERIFY_WITH_TIMEOUT(first.done && second.done, 5000);
        QVERIFY(!first.failure && !second.failure);
        QCOMPARE(order, (QStringList{u"first"_s, u"second"_s}));
        QCOMPARE(server.requestsTo(Endpoint::Push).size(), 2);
        QCOMPARE(f.ledger->changes().pendingCount(), 0);
    }

    // A database restore waits for a running sync to end before it touches the file.
    void restoreWaitsForTheRunningSync() {
        SyncTestServer server;
        AppFixture f;
        const QByteArray snapshot = snapshotBetweenTwoRecords(f, server);
        server.delay(Endpoint::Pull, 300, 1);

        QStringList order;
        Tracked sync;
        Tracked restore;
        auto a = track(f.state->syncNow(), &sync, &order, u"sync"_s);
        QTRY_COMPARE(server.requestsTo(Endpoint::Pull).size(), 1);
        auto b = track(f.state->restoreSqlite(snapshot), &restore, &order, u"restore"_s);
        QTRY_VERIFY_WITH_TIMEOUT(sync.done && restore.done, 5000);
        QVERIFY(!sync.failure);
        QVERIFY(!restore.failure);
        QCOMPARE(order, (QStringList{u"sync"_s, u"restore"_s}));
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 1);
    }

    // The state goes while its sync run waits for the server and a file restore waits for that run: both end quietly
    // (the run itself goes on to its end, the restore never starts), and nothing touches the state that went.
    void stateGoneWhileSyncAndRestoreWait() {
        SyncTestServer server;
        AppFixture f;
        const QByteArray snapshot = snapshotBetweenTwoRecords(f, server);
        server.delay(Endpoint::Push, 200, 1);

        auto syncing = f.state->syncNow();
        QTRY_COMPARE(server.requestsTo(Endpoint::Push).size(), 1);
        auto restoring = f.state->restoreSqlite(snapshot);
        f.state.reset();
        QVERIFY_THROWS_EXCEPTION(ObjectGone, awaitTask(std::move(restoring)));
        QVERIFY_THROWS_EXCEPTION(ObjectGone, awaitTask(std::move(syncing)));
        QCOMPARE(f.ledger->changes().pendingCount(), 0);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 2);
    }

    void restoreOfAnUploadedEncryptedBackup() {
        SyncTestServer server;
        const QString passphrase = u"correct horse"_s;
        {
            AppFixture source;
            source.record(2800);
            source.record(1200, u"transport"_s);
            source.save(syncSettings(server));
            awaitTask(source.state->syncClient()->uploadBackup(passphrase));
        }
        QVERIFY(server.hasBackup());

        AppFixture f;
        f.record(999);
        const Json document = parseJson(awaitTask(BackupCrypto::decrypt(server.backup(), passphrase)));
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QCOMPARE(f.state->restoreBackup(document), 2);
        QCOMPARE(changed.size(), 1);
        const QList<Transaction> restored = f.ledger->listTransactions(kAllRows);
        QCOMPARE(restored.size(), 2);
        QCOMPARE(restored.last().amountMinor() + restored.first().amountMinor(), 4000);
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
