// The sync client against the test sync server on 127.0.0.1: two ledgers converging, the push and pull loops with
// their cursor, every failure of a request, malformed answers and pulled changes, one run at a time, and the
// addresses and tokens that are refused before anything is sent.

#include "sync_fixture.h"

#include "ledger_core/budget_store.h"
#include "ledger_core/db/database_exception.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/recurring_store.h"
#include "sync_client/sync_wire.h"
#include "test_support/http_server.h"

#include <QElapsedTimer>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;
using Endpoint = SyncTestServer::Endpoint;
using Malformed = SyncTestServer::Malformed;
using namespace std::chrono_literals;

namespace {

// The origin id for changes placed on the server as if they came from a peer.
const QString otherDevice = u"01HX0THERDEV1CE000000000AA"_s;

// Each value picks one way of breaking the push request in requestFailures.
enum class Failure { badToken, serverError, serverErrorNotUtf8, hang, slowAnswer, dropped, refused };

// What a sync run threw: its kind's text form, or "no failure".
QString syncFailure(SyncClient& client) {
    // The text starts with the failure's kind, so callers can check by prefix.
    return failureOf([&] { awaitTask(client.sync()); });
}

Json accountJson(const QString& id, const char* name = "招商银行") {
    return Json{{"id", toStd(id)},
                {"name", name},
                {"type", "bank"},
                {"currency", "CNY"},
                {"initial_balance_minor", 0},
                {"institution", nullptr},
                {"icon", nullptr},
                {"is_archived", false},
                {"sort_order", 0}};
}

// The wire form of a change, with deleted false by default, and with seq and device_id left to the
// server or the caller.
Json wireChange(const QString& entity, const QString& id, const Json& payload, qint64 at, bool deleted = false) {
    return Json{
        {"entity", toStd(entity)}, {"entity_id", toStd(id)}, {"deleted", deleted}, {"payload", payload}, {"at", at}};
}

// with and without take the base by value, so the caller's JSON stays as it was and one good
// payload can yield several broken variants.
Json with(Json base, const char* key, Json value) {
    base[key] = std::move(value);
    return base;
}

Json without(Json base, const char* key) {
    base.erase(key);
    return base;
}

// Parses a captured request body, so the push tests can read device_id and the changes array.
Json pushedBody(const HttpRequest& request) {
    return Json::parse(request.body.toStdString());
}

// Adds `count` memory entries to the change log, as learning would, in one scope.
void recordMemoryChanges(Device& device, int count) {
    // Every record goes in one database transaction, and the pending count rises by exactly count.
    device.db().transaction([&] {
        for (int i = 0; i < count; ++i) {
            // Distinct keys keep each record a change of its own.
            const QString key = u"商户"_s + QString::number(i);
            device.ledger().changes().record(ChangeEntity::memory, key,
                                             Json{{"key", toStd(key)},
                                                  {"kind", "merchant"},
                                                  {"category_id", "food"},
                                                  {"account_id", nullptr},
                                                  {"hits", 1},
                                                  {"corrections", 0},
                                                  {"source", "confirmed"}});
        }
    });
}

} // namespace

// QTest data columns and QFETCH need these types registered as metatypes.
Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(tavrin::test::SyncTestServer::Malformed)
Q_DECLARE_METATYPE(std::function<void(tavrin::Json&)>)
Q_DECLARE_METATYPE(std::function<void(tavrin::test::SyncTestServer&)>)
Q_DECLARE_METATYPE(std::optional<int>)

class TestSyncClient : public QObject {
    Q_OBJECT

private slots:
    void textForms() {
        // The report's fields read in order: pushed, pulled, applied, and skipped as conflicts.
        QCOMPARE((SyncReport{3, 2, 1, 1}).toString(), u"推 3 · 拉 2 · 应用 1 · 冲突跳过 1"_s);
        QCOMPARE(SyncException(SyncException::BadTokenMessage, 401).toString(), u"SyncException(401): token 不对"_s);
        // With no status, the text form shows null in its place.
        QCOMPARE(SyncException(SyncException::TimeoutMessage).toString(), u"SyncException(null): 连接超时"_s);
        // Through the base class as well: the screens hold failures as Error.
        const SyncException e(u"x"_s, 500);
        const Error& base = e;
        QCOMPARE(base.toString(), u"SyncException(500): x"_s);
        // base() strips one trailing slash, so an address with two keeps one.
        QCOMPARE(SyncConfig({u"https://a.example/"_s, {}}).base(), u"https://a.example"_s);
        QCOMPARE(SyncConfig({u"https://a.example//"_s, {}}).base(), u"https://a.example/"_s);
    }

    void twoDevicesConverge() {
        SyncTestServer server;
        Device a;
        // 3600000 ms is one hour after A's clock start.
        Device b(kDeviceStartMs + 3600000); // B's edits come later than everything A does

        Ledger& la = a.ledger();
        la.createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        la.createAccount(u"CNY"_s, u"招行"_s, AccountType::bank, u"cmb"_s, 100000);
        const Category coffee = la.createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s);
        const Category temporary = la.createCategory(CategoryKind::expense, u"临时"_s, std::nullopt);
        // The category is created and then deleted, so A pushes both steps and B must end without
        // it, as the checks at the end confirm.
        la.deleteCategory(temporary.id);
        const Transaction latte = a.expense(3200, u"wechat"_s, coffee.id, u"瑞幸"_s);
        // A transfer from cmb to wechat goes through a draft, so it posts to two accounts at once.
        a.record(DraftKind::create, Json{{"type", "transfer"},
                                         {"amount_minor", 50000},
                                         {"currency", "CNY"},
                                         {"account_id", "cmb"},
                                         {"to_account_id", "wechat"},
                                         {"occurred_at", toStd(kEventTime)}});
        la.recurring().create({.firstDue = u"2024-06-01"_s,
                               .frequency = Frequency::monthly,
                               .name = u"房租"_s,
                               .template_ = Json{{"type", "expense"}, {"amount_minor", 300000}, {"currency", "CNY"}}});
        const Recurring gym = la.recurring().create(
            {.firstDue = u"2024-05-05"_s,
             .frequency = Frequency::weekly,
             .name = u"健身"_s,
             .template_ = Json{{"type", "expense"}, {"amount_minor", 5000}, {"currency", "CNY"}}});
        // Deletions of a recurring rule and, below, of a budget are also changes that must travel.
        la.recurring().delete_(gym.id);
        const Budget food = la.budgets().create(
            {.amountMinor = 200000, .categoryId = u"food"_s, .name = u"吃饭"_s, .startDate = u"2024-05-01"_s});
        const Budget spare =
            la.budgets().create({.amountMinor = 1000, .name = u"零花"_s, .startDate = u"2024-05-01"_s});
        la.budgets().delete_(spare.id);
        // Recording the 瑞幸 expense also taught memory a merchant entry, which is one more pending
        // change.
        QVERIFY(la.memory().get(u"瑞幸"_s));

        // Counted before the run, so the expected report follows whatever number of changes the
        // edits above made.
        const qint64 aChanges = a.pending();
        const SyncReport first = a.sync(server);
        // A's first run pushes all of them and pulls nothing, since by default the server does not
        // hand a device its own changes.
        QCOMPARE(first, (SyncReport{int(aChanges), 0, 0, 0}));
        QCOMPARE(a.pending(), 0);

        const SyncReport second = b.sync(server);
        // B pulls and applies the same count, and writes one syncApply audit per change.
        QCOMPARE(second, (SyncReport{0, int(aChanges), int(aChanges), 0}));
        QCOMPARE(b.countAudits(AuditAction::syncApply), aChanges);
        // Applied changes are recorded as already pushed: nothing echoes back.
        QCOMPARE(b.pending(), 0);
        // The postings arrive as A wrote them.
        QCOMPARE(b.ledger().transaction(latte.id)->postings, latte.postings);

        // B's own edits, deletions included.
        b.expense(1800, u"cmb"_s, u"food"_s, u"全家"_s);
        // Voids A's latte on B through a draft aimed at its id.
        b.record(DraftKind::void_, Json{{"reason", "记错了"}}, latte.id);
        // Renames cmb while keeping its amount at 100000.
        b.ledger().updateAccount(u"cmb"_s, 100000, u"招商银行"_s, AccountType::bank);
        b.ledger().budgets().delete_(food.id);
        const qint64 bChanges = b.pending();
        QVERIFY(bChanges > 0);

        // Each side then pulls exactly the other's changes, and a further run on both sides is
        // empty, so neither side echoes.
        QCOMPARE(b.sync(server), (SyncReport{int(bChanges), 0, 0, 0}));
        QCOMPARE(a.sync(server), (SyncReport{0, int(bChanges), int(bChanges), 0}));
        QCOMPARE(a.sync(server), SyncReport{});
        QCOMPARE(b.sync(server), SyncReport{});

        // Once both sides have run, their content dumps, indented by two, must match exactly.
        QCOMPARE(dumpJson(a.content(), 2), dumpJson(b.content(), 2));
        QCOMPARE(a.ledger().transaction(latte.id)->status, TransactionStatus::void_);
        QVERIFY(!a.ledger().category(temporary.id));
        QCOMPARE(a.ledger().budgets().list(false).size(), 0);
        QCOMPARE(a.ledger().recurring().list(false).size(), 1);
        QCOMPARE(a.ledger().account(u"cmb"_s)->name, u"招商银行"_s);
    }

    void staleRemoteChangeIsSkippedAndAudited() {
        SyncTestServer server;
        Device a;
        Device b;
        a.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        a.sync(server);
        b.sync(server);

        // A renames at 10:00, B at 11:00; A's rename reaches B after B's own.
        a.advanceMs(3600000);
        a.ledger().updateAccount(u"cash"_s, 0, u"A 的现金"_s, AccountType::cash);
        b.advanceMs(7200000);
        b.ledger().updateAccount(u"cash"_s, 0, u"B 的现金"_s, AccountType::cash);
        a.sync(server);

        // B pushes its rename and pulls A's, and A's change carries an earlier at than B's local
        // edit, so it is skipped rather than applied.
        QCOMPARE(b.sync(server), (SyncReport{1, 1, 0, 1}));
        QCOMPARE(b.ledger().account(u"cash"_s)->name, u"B 的现金"_s);
        QCOMPARE(b.countAudits(AuditAction::syncConflictSkipped), 1);
        // The audit row's after_json records both timestamps and the device the change came from.
        const DbRow audit =
            b.db().select(u"SELECT * FROM audit_log WHERE action = ?"_s, {AuditAction::syncConflictSkipped}).first();
        const Json after = parseJson(rowText(audit, u"after_json"_s));
        QCOMPARE(after["remote_at"].get<qint64>(), kDeviceStartMs + 3600000);
        QCOMPARE(after["local_at"].get<qint64>(), kDeviceStartMs + 7200000);
        QCOMPARE(fromStd(after["from"].get<std::string>()), a.deviceId());

        // A then applies B's rename, which is newer than its own, so both ledgers end with B's
        // name.
        QCOMPARE(a.sync(server), (SyncReport{0, 1, 1, 0}));
        QCOMPARE(a.ledger().account(u"cash"_s)->name, u"B 的现金"_s);
    }

    void pushGoesInBatches_data() {
        QTest::addColumn<int>("changes");
        QTest::addColumn<QList<int>>("batches");
        QTest::newRow("nothing to push") << 0 << QList<int>{};
        // 499 and 500 each fit one batch, and 1001 needs a third batch of one.
        QTest::newRow("499") << 499 << QList<int>{499};
        QTest::newRow("500") << 500 << QList<int>{500};
        QTest::newRow("1000") << 1000 << QList<int>{500, 500};
        QTest::newRow("1001") << 1001 << QList<int>{500, 500, 1};
    }

    void pushGoesInBatches() {
        QFETCH(int, changes);
        QFETCH(QList<int>, batches);
        SyncTestServer server;
        Device device;
        recordMemoryChanges(device, changes);
        int reads = 0;
        // Counts each query for unpushed rows in seq order, one per batch read, to see when the
        // push loop stops asking.
        device.db().setStatementTrace([&](const QString& sql) {
            if (sql.contains(u"pushed = 0 ORDER BY seq"_s)) {
                ++reads;
            }
        });

        QCOMPARE(device.sync(server), (SyncReport{changes, 0, 0, 0}));
        // An empty function removes the trace before the assertions.
        device.db().setStatementTrace({});

        QList<int> sent;
        for (const HttpRequest& r : server.requestsTo(Endpoint::Push)) {
            const Json body = pushedBody(r);
            QCOMPARE(fromStd(body["device_id"].get<std::string>()), device.deviceId());
            sent.append(int(body["changes"].size()));
        }
        QCOMPARE(sent, batches);
        // A full batch asks again; a short one (or none) ends the loop.
        QCOMPARE(reads, changes > 0 && changes % 500 == 0 ? batches.size() + 1 : std::max<int>(batches.size(), 1));
        QCOMPARE(device.pending(), 0);
        // Whatever it pushed, the run then pulls once.
        QCOMPARE(server.requestsTo(Endpoint::Pull).size(), 1);
        // The server holds every pushed change, so none was lost between batches.
        QCOMPARE(server.changes().size(), changes);
    }

    void pushedChangesAreInTheWireForm() {
        SyncTestServer server;
        Device device;
        device.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        device.ledger().createCategory(CategoryKind::expense, u"临时"_s, std::nullopt);
        device.sync(server);
        const Json sent = pushedBody(server.requestsTo(Endpoint::Push).first())["changes"];
        // One account and one category give two changes.
        QCOMPARE(sent.size(), 2u);
        QStringList keys;
        for (auto it = sent[0].begin(); it != sent[0].end(); ++it) {
            keys.append(fromStd(it.key()));
        }
        // These keys and no others appear, in this order, so a pushed change carries no seq or
        // device_id.
        QCOMPARE(keys, (QStringList{u"entity"_s, u"entity_id"_s, u"deleted"_s, u"payload"_s, u"at"_s}));
        QCOMPARE(dumpJson(sent[0]["payload"]), dumpJson(device.ledger().account(u"cash"_s)->toJson()));
        // at is the device clock when the change was recorded.
        QCOMPARE(sent[0]["at"].get<qint64>(), kDeviceStartMs);
    }

    void headersOnEveryCallButHealth_data() {
        QTest::addColumn<bool>("trailingSlash");
        QTest::newRow("address as typed") << false;
        QTest::newRow("address with a trailing slash") << true;
    }

    void headersOnEveryCallButHealth() {
        QFETCH(bool, trailingSlash);
        SyncTestServer server(u"tok-秘密"_s);
        Device device;
        device.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        // The trailing-slash row checks that the slash does not end up doubled in the request
        // paths.
        auto client = device.clientAt(server.baseUrl() + (trailingSlash ? u"/"_s : QString()), server.token());
        QVERIFY(awaitTask(client->ping()));
        awaitTask(client->sync());

        const QList<HttpRequest>& requests = server.requests();
        // ping and one sync make three requests: the health check, one push and one pull.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].path, u"/healthz"_s);
        for (const QByteArray name : {"authorization", "x-device", "content-type"}) {
            // The health check carries no token, device id or content type.
            QVERIFY2(!requests[0].headers.contains(name), name.constData());
        }
        QCOMPARE(requests[1].method, QByteArray("POST"));
        QCOMPARE(requests[1].path, u"/api/v1/sync/push"_s);
        QCOMPARE(requests[2].method, QByteArray("GET"));
        QCOMPARE(requests[2].path, u"/api/v1/sync/pull"_s);
        // since=0 because nothing has been pulled yet, and limit is the 500 page size.
        QCOMPARE(requests[2].query.toString(), u"device_id="_s + device.deviceId() + u"&since=0&limit=500"_s);
        for (int i = 1; i < 3; ++i) {
            // The token goes out as UTF-8, non-ASCII characters included.
            QCOMPARE(requests[i].header("authorization"), (u"Bearer tok-秘密"_s).toUtf8());
            QCOMPARE(requests[i].header("x-device"), device.deviceId().toUtf8());
            QCOMPARE(requests[i].header("content-type"), QByteArray("application/json"));
        }
    }

    void requestFailures_data() {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int>>("status");
        QTest::newRow("401") << Failure::badToken << u"token 不对"_s << std::optional<int>(401);
        QTest::newRow("500 with a body") << Failure::serverError << u"服务端 500：磁盘满了"_s
                                         << std::optional<int>(500);
        QTest::newRow("502 with a body that is not UTF-8")
            << Failure::serverErrorNotUtf8 << u"服务端 502：bad \uFFFD gateway"_s << std::optional<int>(502);
        QTest::newRow("no answer within the limit") << Failure::hang << u"连接超时"_s << std::optional<int>();
        QTest::newRow("answer later than the limit") << Failure::slowAnswer << u"连接超时"_s << std::optional<int>();
        // Network errors end with a full-width colon followed by detail that varies, so only the
        // prefix is fixed.
        QTest::newRow("connection dropped") << Failure::dropped << u"网络错误："_s << std::optional<int>();
        QTest::newRow("connection refused") << Failure::refused << u"网络错误："_s << std::optional<int>();
    }

    void requestFailures() {
        QFETCH(Failure, failure);
        QFETCH(QString, text);
        QFETCH(std::optional<int>, status);
        SyncTestServer server;
        Device device;
        device.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        QString url = server.baseUrl();
        QString token = server.token();
        switch (failure) {
        case Failure::badToken:
            // The server answers any token but its own with 401.
            token = u"wrong"_s;
            break;
        case Failure::serverError:
            server.answerStatus(Endpoint::Push, 500, "磁盘满了");
            break;
        case Failure::serverErrorNotUtf8:
            server.answerStatus(Endpoint::Push, 502, "bad \xff gateway");
            break;
        case Failure::hang:
            server.hang(Endpoint::Push);
            break;
        case Failure::slowAnswer:
            // A 3000 ms delay against the 500 ms limit, so the answer comes too late.
            server.delay(Endpoint::Push, 3000);
            break;
        case Failure::dropped:
            server.dropConnection(Endpoint::Push);
            break;
        case Failure::refused:
            // Nothing listens at closedPortUrl, so the connection is refused.
            url = closedPortUrl();
            break;
        }
        // The 30-second limit, shortened.
        auto client = device.clientAt(url, token, 500ms);
        QElapsedTimer clock;
        clock.start();
        try {
            awaitTask(client->sync());
            QFAIL("the run succeeded");
        } catch (const SyncException& e) {
            QVERIFY2(e.message().startsWith(text), qPrintable(e.message()));
            // A text that ends in the full-width colon means detail follows, so only the length is
            // checked, and any other text must match exactly.
            if (!text.endsWith(u'：')) {
                QCOMPARE(e.message(), text);
            } else {
                QVERIFY(e.message().size() > text.size());
            }
            QCOMPARE(e.status(), status);
        }
        if (failure == Failure::hang || failure == Failure::slowAnswer) {
            // The failure comes near the 500 ms limit, well before the 3000 ms delay would end.
            QVERIFY(clock.elapsed() >= 450);
            QVERIFY(clock.elapsed() < 2500);
        }
        // Nothing was marked pushed.
        QCOMPARE(device.pending(), 1);
    }

    // answer is true only for 200, and 204, an error status, a hang and a closed port all give
    // false.
    void ping_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("answer");
        QTest::newRow("200") << 200 << false << false << true;
        QTest::newRow("204") << 204 << false << false << false;
        QTest::newRow("500") << 500 << false << false << false;
        QTest::newRow("401") << 401 << false << false << false;
        QTest::newRow("no answer") << 0 << true << false << false;
        QTest::newRow("closed port") << 0 << false << true << false;
    }

    void ping() {
        QFETCH(int, status);
        QFETCH(bool, hang);
        QFETCH(bool, closed);
        QFETCH(bool, answer);
        SyncTestServer server;
        Device device;
        if (hang) {
            server.hang(Endpoint::Health);
        } else if (status != 200) {
            server.answerStatus(Endpoint::Health, status, "");
        }
        // The short limit keeps the hanging row quick.
        auto client = device.clientAt(closed ? closedPortUrl() : server.baseUrl(), server.token(), 500ms);
        QCOMPARE(awaitTask(client->ping()), answer);
    }

    void pingOfAnAddressThatIsNotAWebOne() {
        Device device;
        // A file address and an empty one give false rather than throwing.
        QVERIFY(!awaitTask(device.clientAt(u"file:///etc"_s, u"t"_s)->ping()));
        QVERIFY(!awaitTask(device.clientAt(QString(), u"t"_s)->ping()));
    }

    void malformedPushAnswers_data() {
        QTest::addColumn<std::function<void(SyncTestServer&)>>("misbehave");
        QTest::addColumn<QString>("failure");
        using Setup = std::function<void(SyncTestServer&)>;
        // Wraps a JSON edit of the push answer as a server setup, so both kinds of misbehaviour
        // fit one column.
        const auto edit = [](std::function<void(Json&)> e) {
            return Setup([e](SyncTestServer& s) { s.editAnswer(Endpoint::Push, e); });
        };
        QTest::newRow("not JSON") << Setup([](SyncTestServer& s) { s.malformed(Endpoint::Push, Malformed::NotJson); })
                                  << u"FormatException"_s;
        QTest::newRow("not an object") << Setup([](SyncTestServer& s) {
            s.malformed(Endpoint::Push, Malformed::NotObject);
        }) << u"TypeError"_s;
        QTest::newRow("not UTF-8") << Setup([](SyncTestServer& s) {
            s.malformed(Endpoint::Push, Malformed::InvalidUtf8);
        }) << u"FormatException"_s;
        QTest::newRow("cut short") << Setup([](SyncTestServer& s) {
            s.malformed(Endpoint::Push, Malformed::TruncatedJson);
        }) << u"FormatException"_s;
        QTest::newRow("accepted missing") << edit([](Json& j) { j.erase("accepted"); }) << u"TypeError"_s;
        QTest::newRow("accepted a text") << edit([](Json& j) { j["accepted"] = "3"; }) << u"TypeError"_s;
        // accepted must be a whole number, so 2.5 is a TypeError, while 3.0 in
        // wholeRealsAreWholeNumbers passes.
        QTest::newRow("accepted with a fraction") << edit([](Json& j) { j["accepted"] = 2.5; }) << u"TypeError"_s;
        QTest::newRow("server_seq missing") << edit([](Json& j) { j.erase("server_seq"); }) << u"TypeError"_s;
        // The message states how many changes were sent (3) and how many the server took (2).
        QTest::newRow("fewer accepted than sent")
            << edit([](Json& j) { j["accepted"] = 2; })
            << u"SyncException(null): 服务端没有收下全部变更：发出 3 条，收下 2 条"_s;
        // More accepted than sent is refused too, and only the kind is fixed here.
        QTest::newRow("more accepted than sent") << edit([](Json& j) { j["accepted"] = 4; }) << u"SyncException"_s;
    }

    void malformedPushAnswers() {
        QFETCH(std::function<void(SyncTestServer&)>, misbehave);
        QFETCH(QString, failure);
        SyncTestServer server;
        Device device;
        recordMemoryChanges(device, 3);
        misbehave(server);
        auto client = device.client(server);
        const QString text = syncFailure(*client);
        QVERIFY2(text.startsWith(failure), qPrintable(text));
        // None of the batch is marked, so the next run sends it again; the run stopped before the pull.
        QCOMPARE(device.pending(), 3);
        QCOMPARE(server.requestsTo(Endpoint::Pull).size(), 0);

        server.clearMisbehaviour();
        // Once the server behaves, the next run sends all three again.
        QCOMPARE(awaitTask(client->sync()).pushed, 3);
    }

    void wholeRealsAreWholeNumbers() {
        SyncTestServer server;
        Device device;
        recordMemoryChanges(device, 3);
        // 3.0 is a real with no fraction and counts as three.
        server.editAnswer(Endpoint::Push, [](Json& j) { j["accepted"] = 3.0; });
        QCOMPARE(device.sync(server).pushed, 3);
        QCOMPARE(device.pending(), 0);
    }

    void malformedPullAnswers_data() {
        QTest::addColumn<std::function<void(Json&)>>("edit");
        QTest::addColumn<QString>("failure");
        // Each row breaks the type or presence of one field in the pull answer.
        QTest::newRow("changes missing") << std::function<void(Json&)>([](Json& j) { j.erase("changes"); })
                                         << u"TypeError"_s;
        QTest::newRow("changes a map") << std::function<void(Json&)>([](Json& j) { j["changes"] = Json::object(); })
                                       << u"TypeError"_s;
        QTest::newRow("next_since a text")
            << std::function<void(Json&)>([](Json& j) { j["next_since"] = "1"; }) << u"TypeError"_s;
        QTest::newRow("has_more a number")
            << std::function<void(Json&)>([](Json& j) { j["has_more"] = 0; }) << u"TypeError"_s;
        QTest::newRow("server_seq missing")
            << std::function<void(Json&)>([](Json& j) { j.erase("server_seq"); }) << u"TypeError"_s;
    }

    void malformedPullAnswers() {
        QFETCH(std::function<void(Json&)>, edit);
        QFETCH(QString, failure);
        SyncTestServer server;
        Device device;
        server.addChange(otherDevice,
                         wireChange(ChangeEntity::account, u"bank1"_s, accountJson(u"bank1"_s), kDeviceStartMs));
        server.editAnswer(Endpoint::Pull, edit);
        auto client = device.client(server);
        // Only the kind prefix is checked.
        QVERIFY(syncFailure(*client).startsWith(failure));
        // The page was checked before any of it was applied.
        QVERIFY(!device.ledger().account(u"bank1"_s));
        // No cursor is stored either, so the next run starts again from zero.
        QCOMPARE(device.cursor(), std::nullopt);
    }

    void pullAnswerThatIsNotJson() {
        SyncTestServer server;
        Device device;
        server.malformed(Endpoint::Pull, Malformed::NotJson);
        auto client = device.client(server);
        QVERIFY(syncFailure(*client).startsWith(u"FormatException"_s));
    }

    void cursorFollowsEachChangeAndThePage() {
        SyncTestServer server;
        Device device;
        for (const QString& id : {u"a1"_s, u"a2"_s, u"a3"_s}) {
            server.addChange(otherDevice, wireChange(ChangeEntity::account, id, accountJson(id), kDeviceStartMs));
        }
        // Three changes are pulled and applied, and the cursor is stored as text holding the last
        // seq, 3.
        QCOMPARE(device.sync(server), (SyncReport{0, 3, 3, 0}));
        QCOMPARE(device.cursor(), std::optional<QString>(u"3"_s));
        QCOMPARE(device.ledger().listAccounts().size(), 3);

        QCOMPARE(device.sync(server), SyncReport{});
        // The next pull asks from 3, and its empty answer leaves every field of the report at
        // zero.
        QCOMPARE(server.requestsTo(Endpoint::Pull).last().query.queryItemValue(u"since"_s), u"3"_s);
    }

    void unreadableCursorStartsFromTheBeginning_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not a number") << u"abc"_s;
        QTest::newRow("negative") << u"-5"_s;
        QTest::newRow("blank") << u" "_s;
    }

    void unreadableCursorStartsFromTheBeginning() {
        QFETCH(QString, stored);
        SyncTestServer server;
        Device device;
        // Writes straight to the cursor's storage key, without going through the client.
        device.ledger().changes().setState(kLastPullSeqKey, stored);
        device.sync(server);
        // Each unreadable value counts as no cursor, so the pull starts at 0.
        QCOMPARE(server.requestsTo(Endpoint::Pull).first().query.queryItemValue(u"since"_s), u"0"_s);
    }

    void pagesOfMoreThan500() {
        SyncTestServer server;
        Device device;
        for (int i = 0; i < 501; ++i) {
            const QString key = u"k"_s + QString::number(i);
            server.addChange(otherDevice, wireChange(ChangeEntity::memory, key,
                                                     Json{{"key", toStd(key)}, {"kind", "keyword"}}, kDeviceStartMs));
        }
        // 501 changes need two pulls of at most 500 each.
        QCOMPARE(device.sync(server), (SyncReport{0, 501, 501, 0}));
        const QList<HttpRequest> pulls = server.requestsTo(Endpoint::Pull);
        QCOMPARE(pulls.size(), 2);
        // The second pull starts from the cursor left by the first page, 500.
        QCOMPARE(pulls[1].query.queryItemValue(u"since"_s), u"500"_s);
        QCOMPARE(device.cursor(), std::optional<QString>(u"501"_s));
        // Every change became a memory_map row.
        QCOMPARE(device.count(u"memory_map"_s), 501);
    }

    void pageThatDoesNotMoveOnEndsTheRun_data() {
        QTest::addColumn<std::function<void(Json&)>>("edit");
        QTest::addColumn<QString>("cursor");
        // has_more is true but next_since stays at 0, so the cursor still takes the change's seq 1
        // and the run stops rather than asking for the same page again.
        QTest::newRow("next_since where it was") << std::function<void(Json&)>([](Json& j) {
            j["has_more"] = true;
            j["next_since"] = 0;
        }) << u"1"_s;
        // An empty page ends the run even though has_more is true, after the cursor takes the
        // next_since of 40.
        QTest::newRow("no changes") << std::function<void(Json&)>([](Json& j) {
            j["has_more"] = true;
            j["changes"] = Json::array();
            j["next_since"] = 40;
        }) << u"40"_s;
    }

    void pageThatDoesNotMoveOnEndsTheRun() {
        QFETCH(std::function<void(Json&)>, edit);
        QFETCH(QString, cursor);
        SyncTestServer server;
        Device device;
        server.addChange(otherDevice, wireChange(ChangeEntity::account, u"a1"_s, accountJson(u"a1"_s), kDeviceStartMs));
        server.editAnswer(Endpoint::Pull, edit);
        device.sync(server);
        // Either way only one pull is made.
        QCOMPARE(server.requestsTo(Endpoint::Pull).size(), 1);
        QCOMPARE(device.cursor(), std::optional<QString>(cursor));
    }

    void cursorNeverMovesBack() {
        SyncTestServer server;
        Device device;
        // A stored cursor of 10 is ahead of anything in the answer.
        device.ledger().changes().setState(kLastPullSeqKey, u"10"_s);
        server.editAnswer(Endpoint::Pull, [](Json& j) {
            j["changes"] = Json::array({Json{{"seq", 3},
                                             {"entity", "account"},
                                             {"entity_id", "a1"},
                                             {"deleted", false},
                                             {"payload", accountJson(u"a1"_s)},
                                             {"at", kDeviceStartMs},
                                             {"device_id", toStd(otherDevice)}}});
            // next_since 4 is below the stored 10.
            j["next_since"] = 4;
        });
        // The change at seq 3 is still applied, and only the cursor refuses to go back.
        QCOMPARE(device.sync(server), (SyncReport{0, 1, 1, 0}));
        QCOMPARE(device.cursor(), std::optional<QString>(u"10"_s));
    }

    void malformedChangesAreSkippedAndLaterWorkGoesOn() {
        SyncTestServer server;
        Device device;
        device.ledger().createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        device.sync(server);

        const std::string from = toStd(otherDevice);
        // Builds a full pulled change from the peer, stamped one second after the device clock
        // start.
        const auto pulled = [&](qint64 seq, const char* entity, const char* id, Json payload) {
            return Json{{"seq", seq},       {"entity", entity},   {"entity_id", id},
                        {"deleted", false}, {"payload", payload}, {"at", kDeviceStartMs + 1000},
                        {"device_id", from}};
        };
        // A valid -900 expense on wechat under food, with a timestamp that carries an offset, and
        // most broken entries below are variants of it.
        Json goodTx =
            Json{{"id", "t1"},
                 {"type", "expense"},
                 {"currency", "CNY"},
                 {"category_id", "food"},
                 {"merchant", "瑞幸"},
                 {"description", nullptr},
                 {"occurred_at", "2024-05-02T08:30:00+08:00"},
                 {"refund_of_id", nullptr},
                 {"postings", Json::array({Json{{"id", "p1"}, {"account_id", "wechat"}, {"amount_minor", -900}}})}};
        Json page = Json::array();
        page.push_back(42);                                              // not an object
        page.push_back(Json{{"entity", "account"}, {"entity_id", "x"}}); // no seq, no at
        Json textAt = pulled(3, "account", "bank1", accountJson(u"bank1"_s));
        // at must be a number.
        textAt["at"] = "now";
        page.push_back(textAt);
        Json noDevice = pulled(4, "account", "bank1", accountJson(u"bank1"_s));
        // A pulled change must name its device.
        noDevice.erase("device_id");
        page.push_back(noDevice);
        page.push_back(pulled(5, "account", "bank1", Json::array())); // payload a list
        // XYZ is refused as a currency.
        page.push_back(pulled(6, "account", "bank1", with(accountJson(u"bank1"_s), "currency", "XYZ")));
        page.push_back(pulled(7, "account", "bank2", accountJson(u"bank1"_s))); // id unlike entity_id
        // gift is not a category kind the code takes, and most category fields are missing.
        page.push_back(pulled(8, "category", "c1", Json{{"id", "c1"}, {"kind", "gift"}, {"name", "礼物"}}));
        // A transaction without postings.
        page.push_back(pulled(9, "transaction", "t1", without(goodTx, "postings")));
        // occurred_at without an offset.
        page.push_back(pulled(10, "transaction", "t1", with(goodTx, "occurred_at", "2024-05-02T08:30:00")));
        // type must be text.
        page.push_back(pulled(11, "transaction", "t1", with(goodTx, "type", 3)));
        // A budget with only an id and a daily period.
        page.push_back(pulled(12, "budget", "b1", Json{{"id", "b1"}, {"period", "daily"}}));
        // wallet is not an entity the client knows.
        page.push_back(pulled(13, "wallet", "w1", Json{{"id", "w1"}}));
        // Only this last entry is whole, and it applies.
        page.push_back(pulled(14, "transaction", "t1", goodTx));
        server.editAnswer(
            Endpoint::Pull,
            [page](Json& j) {
                j["changes"] = page;
                j["next_since"] = 14;
            },
            1);

        // All 14 entries count as pulled, even those that are not objects, with one applied and 13
        // skipped.
        QCOMPARE(device.sync(server), (SyncReport{0, 14, 1, 13}));
        // The cursor reaches next_since 14 despite the skips.
        QCOMPARE(device.cursor(), std::optional<QString>(u"14"_s));
        QCOMPARE(device.ledger().listAccounts(true).size(), 1);
        QCOMPARE(device.ledger().listTransactions(kAllRows).size(), 1);
        QCOMPARE(device.count(u"budgets"_s), 0);
        // Later reads, the export, and the next runs all work.
        device.ledger().listCategories();
        device.ledger().balances();
        device.ledger().budgets().statuses(u"2024-05-20"_s);
        QVERIFY(!exportJsonString(device.ledger()).isEmpty());
        QCOMPARE(device.sync(server), SyncReport{});
        device.expense(500, u"wechat"_s, u"food"_s, u"全家"_s);
        QCOMPARE(device.sync(server).pushed, 2); // the transaction and its memory entry
    }

    void refusedChangeDoesNotStopTheChangesAfterIt() {
        SyncTestServer server;
        Device other;
        Device device;
        other.ledger().createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        const Category coffee = other.ledger().createCategory(CategoryKind::expense, u"咖啡"_s, std::nullopt);
        other.sync(server);
        device.sync(server);
        device.expense(900, u"wechat"_s, coffee.id, u"瑞幸"_s); // only this device uses the category

        other.advanceMs(60000);
        // Deletes coffee, which the device's own expense still uses.
        other.ledger().deleteCategory(coffee.id);
        other.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        other.sync(server);

        // The device pushes its expense and memory entry and pulls the deletion and the new
        // account, and the deletion is refused and audited as a conflict skip while the account is
        // applied.
        QCOMPARE(device.sync(server), (SyncReport{2, 2, 1, 1}));
        QVERIFY(device.ledger().category(coffee.id));
        QVERIFY(device.ledger().account(u"cash"_s));
        QCOMPARE(device.countAudits(AuditAction::syncConflictSkipped), 1);
        // The cursor moved past the refused change: the next run does not meet it again.
        QCOMPARE(device.sync(server), SyncReport{});
    }

    void otherFailureStopsTheRunAtThatChange() {
        SyncTestServer server;
        Device device;
        server.addChange(otherDevice, wireChange(ChangeEntity::account, u"a1"_s, accountJson(u"a1"_s), kDeviceStartMs));
        server.addChange(otherDevice, wireChange(ChangeEntity::memory, u"瑞幸"_s,
                                                 Json{{"key", "瑞幸"}, {"kind", "merchant"}}, kDeviceStartMs));
        server.addChange(otherDevice, wireChange(ChangeEntity::account, u"a3"_s, accountJson(u"a3"_s), kDeviceStartMs));
        // Without the table, applying the memory change fails with a database error rather than a
        // refusal.
        device.db().execute(u"DROP TABLE memory_map"_s);

        auto client = device.client(server);
        QVERIFY(syncFailure(*client).startsWith(u"DatabaseException"_s));
        QVERIFY(device.ledger().account(u"a1"_s));
        QVERIFY(!device.ledger().account(u"a3"_s));
        // The cursor stops at seq 1, the last change applied, so the failing change comes again on
        // the next run.
        QCOMPARE(device.cursor(), std::optional<QString>(u"1"_s));

        // Running the migration at index 2 brings memory_map back, and the retry applies the
        // memory change and a3.
        device.db().execute(LedgerDatabase::migrations().at(2));
        QCOMPARE(awaitTask(client->sync()), (SyncReport{0, 2, 2, 0}));
        QVERIFY(device.ledger().memory().get(u"瑞幸"_s));
    }

    void ownChangesComingBackAreNotApplied() {
        SyncTestServer server;
        // The server now returns the device's own pushed changes in the pull.
        server.setIncludeOwnChanges(true);
        Device device;
        device.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
        device.ledger().createCategory(CategoryKind::expense, u"咖啡"_s, std::nullopt);
        // A change marked kLocalOrigin also counts as the device's own.
        server.addChange(kLocalOrigin, wireChange(ChangeEntity::account, u"x"_s, accountJson(u"x"_s), kDeviceStartMs));

        // Three changes are pulled, the two pushed ones plus x, and none is applied or skipped.
        QCOMPARE(device.sync(server), (SyncReport{2, 3, 0, 0}));
        // Nothing new enters the change log.
        QCOMPARE(device.count(u"changes"_s), 2);
        QCOMPARE(device.pending(), 0);
        QVERIFY(!device.ledger().account(u"x"_s));
        QCOMPARE(device.countAudits(AuditAction::syncApply), 0);
    }

    void oneRunAtATime() {
        SyncTestServer server;
        Device device;
        recordMemoryChanges(device, 3);
        server.addChange(otherDevice, wireChange(ChangeEntity::account, u"a1"_s, accountJson(u"a1"_s), kDeviceStartMs));
        server.delay(Endpoint::Push, 300);
        auto first = device.client(server);
        // The push delay of 300 ms keeps the first run open while the other calls start.
        auto second = device.client(server); // another client over the same ledger

        QCoro::Task<SyncReport> one = first->sync();
        QCoro::Task<SyncReport> two = second->sync();
        QCoro::Task<SyncReport> three = first->sync();
        const SyncReport expected{3, 1, 1, 0};
        // All three tasks end with the same report, and the server saw one push and one pull, so
        // the later calls joined the run already going instead of starting their own.
        QCOMPARE(awaitTask(std::move(one)), expected);
        QCOMPARE(awaitTask(std::move(two)), expected);
        QCOMPARE(awaitTask(std::move(three)), expected);
        QCOMPARE(server.requestsTo(Endpoint::Push).size(), 1);
        QCOMPARE(server.requestsTo(Endpoint::Pull).size(), 1);
        QCOMPARE(device.countAudits(AuditAction::syncApply), 1);

        // Once it is over, the next run is a run of its own.
        QCOMPARE(awaitTask(second->sync()), SyncReport{});
        QCOMPARE(server.requestsTo(Endpoint::Pull).size(), 2);
    }

    void runOutlivesItsClient() {
        SyncTestServer server;
        Device device;
        recordMemoryChanges(device, 2);
        server.delay(Endpoint::Push, 300);
        auto client = device.client(server);
        QCoro::Task<SyncReport> run = client->sync();
        client.reset(); // settings applied again while the run waits for its answer
        // The run still finishes and marks both changes pushed.
        QCOMPARE(awaitTask(std::move(run)), (SyncReport{2, 0, 0, 0}));
        QCOMPARE(device.pending(), 0);
    }

    void waitingRunSharesTheFailure() {
        SyncTestServer server;
        Device device;
        server.hang(Endpoint::Pull);
        // A 300 ms limit against a pull that never answers.
        auto client = device.client(server, 300ms);
        QCoro::Task<SyncReport> one = client->sync();
        QCoro::Task<SyncReport> two = client->sync();
        // Both tasks fail with the timeout from the single pull.
        QCOMPARE(failureOf([&] { awaitTask(std::move(one)); }), u"SyncException(null): 连接超时"_s);
        QCOMPARE(failureOf([&] { awaitTask(std::move(two)); }), u"SyncException(null): 连接超时"_s);
        QCOMPARE(server.requestsTo(Endpoint::Pull).size(), 1);
    }

    void addressesThatWouldCarryTheLedgerInTheClear_data() {
        QTest::addColumn<QString>("url");
        // Plain http to a host that is not local is refused.
        QTest::newRow("http to a public name") << u"http://example.com"_s;
        QTest::newRow("http to a public address") << u"http://8.8.8.8:8080"_s;
        QTest::newRow("local-looking user info") << u"http://127.0.0.1@example.com"_s;
        QTest::newRow("local-looking name") << u"http://127.0.0.1.example.com"_s;
        QTest::newRow("another scheme") << u"ftp://127.0.0.1/sync"_s;
        QTest::newRow("a file") << u"file:///tmp/sync"_s;
        QTest::newRow("no scheme") << u"127.0.0.1:8080"_s;
        QTest::newRow("blank") << u" "_s;
    }

    void addressesThatWouldCarryTheLedgerInTheClear() {
        QFETCH(QString, url);
        Device device;
        recordMemoryChanges(device, 1);
        auto client = device.clientAt(url, u"secret"_s);
        const QString refused = u"SyncException(null): "_s + SyncException::InsecureAddressMessage;
        // Sync, upload and restore all refuse the address with the same message, and the pending
        // change stays unmarked.
        QCOMPARE(syncFailure(*client), refused);
        QCOMPARE(failureOf([&] { awaitTask(client->uploadBackup(u"long enough"_s)); }), refused);
        QCOMPARE(failureOf([&] { awaitTask(client->restoreBackup(u"long enough"_s)); }), refused);
        QCOMPARE(device.pending(), 1);
    }

    void localAndSecureAddressesAreUsed() {
        SyncTestServer server;
        Device device;
        const QString port = QString::number(server.url(u"/"_s).port());
        // http to localhost is allowed, and an empty server gives an empty report.
        QCOMPARE(awaitTask(device.clientAt(u"http://localhost:"_s + port, server.token())->sync()), SyncReport{});
        // https is tried wherever it points: nothing listens here, so the connection itself fails.
        const QString closed = closedPortUrl().replace(u"http://"_s, u"https://"_s);
        auto secure = device.clientAt(closed, server.token(), 2000ms);
        QVERIFY(syncFailure(*secure).startsWith(u"SyncException(null): "_s + SyncException::NetworkErrorPrefix));
    }

    void tokenThatWouldBreakAHeaderLine_data() {
        QTest::addColumn<QString>("token");
        // Control characters in the token would split or add header lines, so the run fails before
        // any request reaches the server.
        QTest::newRow("line break and another header") << u"tok\r\nX-Evil: 1"_s;
        QTest::newRow("line feed") << u"tok\n"_s;
        QTest::newRow("nul") << u"tok"_s + QChar(0);
    }

    void tokenThatWouldBreakAHeaderLine() {
        QFETCH(QString, token);
        SyncTestServer server;
        Device device;
        auto client = device.clientAt(server.baseUrl(), token);
        QCOMPARE(syncFailure(*client), u"SyncException(null): "_s + SyncException::UnsafeTokenMessage);
        QCOMPARE(server.requests().size(), 0);
    }

    void redirectsStayWithinTheOrigin() {
        SyncTestServer server;
        TestHttpServer elsewhere([](const HttpRequest&) { return HttpResponse::json("{}"); });
        Device device;
        const QString query = u"?device_id="_s + device.deviceId() + u"&since=0&limit=500"_s;

        HttpResponse away;
        away.status = 307;
        // A 307 pointing at another server's absolute URL.
        away.headers.append({"Location", elsewhere.url(u"/api/v1/sync/pull"_s + query).toEncoded()});
        server.overrideAnswer(Endpoint::Pull, away, 1);
        auto client = device.client(server);
        // The redirect to another origin is refused with a SyncException, and the other server
        // received nothing.
        QVERIFY(syncFailure(*client).startsWith(u"SyncException"_s));
        QCOMPARE(elsewhere.requests().size(), 0);

        HttpResponse here;
        here.status = 307;
        // A relative Location stays on the same origin and is followed.
        here.headers.append({"Location", (u"/api/v1/sync/pull"_s + query).toUtf8()});
        server.overrideAnswer(Endpoint::Pull, here, 1);
        server.clearRequests();
        QCOMPARE(awaitTask(client->sync()), SyncReport{});
        const QList<HttpRequest> pulls = server.requestsTo(Endpoint::Pull);
        // Two pulls reach the server, the redirected one and its follow-up, and the follow-up
        // still carries the bearer token.
        QCOMPARE(pulls.size(), 2);
        QCOMPARE(pulls[1].header("authorization"), (u"Bearer "_s + server.token()).toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestSyncClient)
#include "tst_sync_client.moc"
