// The test sync server itself, driven over real HTTP with QNetworkAccessManager: the client's tests rely on it
// storing, paging and misbehaving exactly as asked.

#include "common/json.h"
#include "test_support/sync_test_server.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;
using Endpoint = SyncTestServer::Endpoint;

// Needed so QTest data columns and QFETCH can hold std::optional<QString> and the Malformed enum.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(tavrin::test::SyncTestServer::Malformed)

namespace {

// What one call produced. When finished is false the wait timed out and the reply was aborted, so
// status and body say nothing about the server's answer.
struct Answer {
    bool finished = false;
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType;
    QByteArray body;
    qint64 elapsedMs = 0;

    // Parses the body as JSON. Callers that expect a broken body wrap this in a try, as
    // malformedAnswers does.
    Json json() const { return Json::parse(body.toStdString()); }
};

// The server's token; its non-ASCII characters make call send UTF-8 bytes in the Authorization
// header.
const QString token = u"tok-秘密"_s;
// Pull leaves out the asking device's own changes, so tests push as deviceA and pull as deviceB to
// see them. deviceA is also sent as X-Device on every call that has auth.
const QString deviceA = u"01HZZZZZZZZZZZZZZZZZZZZZZA"_s;
const QString deviceB = u"01HZZZZZZZZZZZZZZZZZZZZZZB"_s;

// One change as a client sends it, without seq or origin, which the server refuses. A deleted
// change carries a null payload, any other carries {"id": id}.
Json change(const char* entity, const char* id, qint64 at, bool deleted = false) {
    Json c = Json::object();
    c["entity"] = entity;
    c["entity_id"] = id;
    c["deleted"] = deleted;
    c["payload"] = deleted ? Json(nullptr) : Json({{"id", id}});
    c["at"] = at;
    return c;
}

// Wraps the changes with the device id into the push body. An empty QString gives an empty
// device_id, which the "empty device id" row expects to be rejected.
QByteArray pushBody(const QString& device, const Json& changes) {
    Json doc = Json::object();
    doc["device_id"] = device.toStdString();
    doc["changes"] = changes;
    return dumpJsonUtf8(doc);
}

// Makes blocking HTTP calls for the tests, each Client with its own QNetworkAccessManager.
// QSignalSpy::wait runs an event loop until the reply finishes or time runs out, so events still
// get processed while a test waits.
class Client {
public:
    explicit Client(const SyncTestServer& server) : m_server(server) {}

    // One request; headers are sent only when auth is set. Gives up after timeoutMs.
    Answer call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                std::optional<QString> auth = token, const QByteArray& contentType = "application/json",
                int timeoutMs = 5000) {
        QNetworkRequest request(m_server.url(pathAndQuery));
        // Both Authorization and X-Device go out only when auth is set. An empty QString still
        // sends "Bearer " with nothing after it, which the "pull with empty token" row relies on.
        if (auth) {
            request.setRawHeader("Authorization", "Bearer " + auth->toUtf8());
            request.setRawHeader("X-Device", deviceA.toUtf8());
        }
        // Content-Type is set only when a type is given and there is either auth or a body. So the
        // health call (no auth, no body) sends none, and "download without token" passes an empty
        // type.
        if (!contentType.isEmpty() && (auth || !body.isEmpty())) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        }
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = m_nam.sendCustomRequest(request, method, body);
        QSignalSpy done(reply, &QNetworkReply::finished);
        Answer a;
        // false when timeoutMs passes first; hangsDelaysAndDrops uses 400 ms to see a hung pull.
        a.finished = done.wait(timeoutMs);
        a.elapsedMs = clock.elapsed();
        // Aborting ends the pending request, so the reply finishes with an error instead of
        // lingering into the next call.
        if (!a.finished) {
            reply->abort();
        }
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.error = reply->error();
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // An aborted reply is closed, so the body stays empty in that case.
        if (reply->isOpen()) {
            a.body = reply->readAll();
        }
        // deleteLater rather than delete, because the reply may still be in the middle of sending
        // its signals; it is freed at the next return to an event loop.
        reply->deleteLater();
        return a;
    }

    Answer push(const QString& device, const Json& changes) {
        return call("POST", u"/api/v1/sync/push"_s, pushBody(device, changes));
    }
    // limit defaults to 500, inside the 1..1000 range that pullRejected checks at both ends.
    Answer pull(const QString& device, qint64 since, int limit = 500) {
        return call("GET", u"/api/v1/sync/pull?device_id="_s + device + u"&since="_s + QString::number(since) +
                               u"&limit="_s + QString::number(limit));
    }

private:
    // Held by reference: the server must outlive the Client, which every test ensures by creating
    // the server first.
    const SyncTestServer& m_server;
    QNetworkAccessManager m_nam;
};

// JSON values compared through their text (QCOMPARE cannot take a Json directly).
QString d(const Json& value) {
    // dump() gives the compact text, so equal values compare as equal strings and a failure prints
    // both.
    return QString::fromStdString(value.dump());
}

// Every change on a pulled page must carry a numeric seq, or get<qint64> fails.
QList<qint64> seqsOf(const Json& changes) {
    QList<qint64> out;
    for (const Json& c : changes) {
        out.append(c["seq"].get<qint64>());
    }
    return out;
}

} // namespace

// Each slot builds its own SyncTestServer, so stored changes, backups and misbehaviour never carry
// over from one test to the next.
class TestSyncTestServer : public QObject {
    Q_OBJECT
private slots:
    void healthNeedsNoHeaders() {
        SyncTestServer server(token);
        Client client(server);
        const Answer a = client.call("GET", u"/healthz"_s, {}, std::nullopt);
        QCOMPARE(a.status, 200);
        QCOMPARE(d(a.json()["ok"]), d(Json(true)));
        // requests() records every request; header names are lowercased when parsed, hence
        // "authorization".
        QVERIFY(!server.requests().first().headers.contains("authorization"));
    }

    // Each row pairs an endpoint with a missing, wrong or empty token, covering push, pull, backup
    // upload and backup download.
    void tokenChecked_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<std::optional<QString>>("auth");
        const QString pull = u"/api/v1/sync/pull?device_id=x&since=0&limit=500"_s;
        QTest::newRow("push without token") << QByteArray("POST") << u"/api/v1/sync/push"_s
                                            << QByteArray("application/json") << std::optional<QString>();
        QTest::newRow("push with other token") << QByteArray("POST") << u"/api/v1/sync/push"_s
                                               << QByteArray("application/json") << std::optional<QString>(u"tok"_s);
        QTest::newRow("pull with empty token")
            << QByteArray("GET") << pull << QByteArray("application/json") << std::optional<QString>(QString());
        QTest::newRow("upload with other token")
            << QByteArray("PUT") << u"/api/v1/backup"_s << QByteArray("application/octet-stream")
            << std::optional<QString>(token + u"x"_s);
        // An empty content type, no auth and no body: this request carries no Content-Type at all.
        QTest::newRow("download without token")
            << QByteArray("GET") << u"/api/v1/backup"_s << QByteArray() << std::optional<QString>();
    }
    void tokenChecked() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, contentType);
        QFETCH(std::optional<QString>, auth);
        SyncTestServer server(token);
        // A stored backup makes the authorised download at the end answer 200 rather than the 404
        // of an empty server.
        server.setBackup("stored", 1);
        Client client(server);
        // A valid push for POST and some bytes for PUT, so the token is the only thing wrong.
        const QByteArray body = method == "POST" ? pushBody(deviceA, Json::array({change("account", "a1", 5)}))
                                                 : (method == "PUT" ? QByteArray("new bytes") : QByteArray());
        const Answer a = client.call(method, path, body, auth, contentType);
        QCOMPARE(a.status, 401);
        QVERIFY(!a.body.isEmpty());
        // A refused call changes nothing: no sequence numbers are used and the backup keeps its
        // old bytes.
        QCOMPARE(server.serverSeq(), 0);
        QCOMPARE(server.backup(), QByteArray("stored"));
        // The same call with the right token gets through.
        QCOMPARE(client.call(method, path, body, token, contentType).status, 200);
    }

    void pushThenPull() {
        SyncTestServer server(token);
        Client client(server);
        const Json batch = Json::array(
            {change("account", "a1", 100), change("category", "c1", 200, true), change("transaction", "t1", 300)});
        const Answer pushed = client.push(deviceA, batch);
        QCOMPARE(pushed.status, 200);
        // Sequence numbers start at 1, so after three accepted changes server_seq is 3.
        QCOMPARE(d(pushed.json()["accepted"]), d(Json(3)));
        QCOMPARE(d(pushed.json()["server_seq"]), d(Json(3)));

        const Answer pulled = client.pull(deviceB, 0);
        QCOMPARE(pulled.status, 200);
        const Json page = pulled.json();
        QCOMPARE(d(page["server_seq"]), d(Json(3)));
        // seq follows the order of the pushed array: a1, c1, t1 get 1, 2, 3.
        QCOMPARE(seqsOf(page["changes"]), (QList<qint64>{1, 2, 3}));
        QCOMPARE(d(page["next_since"]), d(Json(3)));
        QCOMPARE(d(page["has_more"]), d(Json(false)));
        const Json& second = page["changes"][1];
        // The stored change is the pushed one with seq added first and the pushing device's id
        // added last; the deleted change keeps its null payload.
        QCOMPARE(second.dump(), std::string(R"({"seq":2,"entity":"category","entity_id":"c1","deleted":true,)"
                                            R"("payload":null,"at":200,"device_id":"01HZZZZZZZZZZZZZZZZZZZZZZA"})"));

        // The pushing device does not get its own changes back, unless the server is told to.
        const Json own = client.pull(deviceA, 0).json();
        // No changes for the pushing device, yet next_since still moves to 3, so the next pull
        // does not scan those changes again.
        QCOMPARE(own["changes"].size(), std::size_t{0});
        QCOMPARE(d(own["next_since"]), d(Json(3)));
        // With own changes included, the same pull returns all three.
        server.setIncludeOwnChanges(true);
        QCOMPARE(client.pull(deviceA, 0).json()["changes"].size(), std::size_t{3});
    }

    // Six stored changes get seq 1 to 6, from devices A, A, B, A, A, B.
    void pullPages() {
        SyncTestServer server(token);
        server.addChange(deviceA, change("account", "a1", 1));
        server.addChange(deviceA, change("account", "a2", 2));
        server.addChange(deviceB, change("account", "b3", 3));
        server.addChange(deviceA, change("account", "a4", 4));
        server.addChange(deviceA, change("account", "a5", 5));
        server.addChange(deviceB, change("account", "b6", 6));
        Client client(server);

        // Pulling as B with limit 2 from 0 gives seq 1 and 2, both from A; more remain, so
        // has_more is true and next_since is 2.
        Json page = client.pull(deviceB, 0, 2).json();
        QCOMPARE(seqsOf(page["changes"]), (QList<qint64>{1, 2}));
        QCOMPARE(d(page["has_more"]), d(Json(true)));
        QCOMPARE(d(page["next_since"]), d(Json(2)));

        // From 2, seq 3 is B's own and is skipped, so 4 and 5 fill the page. Only 6 (B's) is left.
        page = client.pull(deviceB, 2, 2).json();
        QCOMPARE(seqsOf(page["changes"]), (QList<qint64>{4, 5}));
        // Only the asking device's own change is left: no more to pull, and the cursor moves past it.
        QCOMPARE(d(page["has_more"]), d(Json(false)));
        QCOMPARE(d(page["next_since"]), d(Json(6)));

        // From 6 nothing is left, and the cursor stays at 6.
        page = client.pull(deviceB, 6, 2).json();
        QCOMPARE(page["changes"].size(), std::size_t{0});
        QCOMPARE(d(page["next_since"]), d(Json(6)));

        // A cursor beyond the server's sequence stays where it is.
        QCOMPARE(d(client.pull(deviceB, 40).json()["next_since"]), d(Json(40)));
    }

    // with() adds a bad copy after a good change, so the whole batch must fail because of one bad
    // entry; without() drops a field the server requires.
    void pushRejected_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        const Json good = change("account", "a1", 5);
        auto with = [&](const char* key, const Json& value) {
            Json c = good;
            c[key] = value;
            return pushBody(deviceA, Json::array({good, c}));
        };
        auto without = [&](const char* key) {
            Json c = good;
            c.erase(key);
            return pushBody(deviceA, Json::array({c}));
        };
        const QByteArray json = "application/json";
        QTest::newRow("not JSON") << QByteArray("{changes") << json << 400;
        QTest::newRow("a list") << QByteArray("[]") << json << 400;
        // A 0xff byte inside the device id string makes the body invalid UTF-8.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"device_id\":\"\xff\",\"changes\":[]}") << json << 400;
        QTest::newRow("no device id") << QByteArray(R"({"changes":[]})") << json << 400;
        QTest::newRow("empty device id") << pushBody(QString(), Json::array()) << json << 400;
        QTest::newRow("changes not a list") << QByteArray(R"({"device_id":"d","changes":{}})") << json << 400;
        // seq and origin are set by the server, so a client that sends either is refused.
        QTest::newRow("local seq sent") << with("seq", 7) << json << 400;
        QTest::newRow("origin sent") << with("origin", "local") << json << 400;
        QTest::newRow("at as text") << with("at", "5") << json << 400;
        QTest::newRow("at missing") << without("at") << json << 400;
        // deleted must be a JSON boolean; the number 0 is refused.
        QTest::newRow("deleted as 0") << with("deleted", 0) << json << 400;
        QTest::newRow("payload a list") << with("payload", Json::array()) << json << 400;
        QTest::newRow("entity missing") << without("entity") << json << 400;
        // A valid body sent as text/plain gets 415, not 400: the content type is checked on its
        // own.
        QTest::newRow("text body") << pushBody(deviceA, Json::array({good})) << QByteArray("text/plain") << 415;
    }
    void pushRejected() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        SyncTestServer server(token);
        Client client(server);
        const Answer a = client.call("POST", u"/api/v1/sync/push"_s, body, token, contentType);
        QCOMPARE(a.status, status);
        // Both 400 and 415 answers carry a JSON object with an "error" key.
        QVERIFY(a.json().contains("error"));
        // Nothing of a rejected batch is kept, not even its good changes.
        QCOMPARE(server.serverSeq(), 0);
        QVERIFY(server.changes().isEmpty());
    }

    // since must be a non-negative number and device_id present; limit must lie between 1 and
    // 1000, since 0 and 1001 are refused.
    void pullRejected_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("no device id") << u"since=0&limit=500"_s;
        QTest::newRow("negative since") << u"device_id=d&since=-1&limit=500"_s;
        QTest::newRow("since not a number") << u"device_id=d&since=abc&limit=500"_s;
        QTest::newRow("limit 0") << u"device_id=d&since=0&limit=0"_s;
        QTest::newRow("limit too large") << u"device_id=d&since=0&limit=1001"_s;
    }
    void pullRejected() {
        QFETCH(QString, query);
        SyncTestServer server(token);
        Client client(server);
        QCOMPARE(client.call("GET", u"/api/v1/sync/pull?"_s + query).status, 400);
    }

    // A fixed clock makes updated_at a known value; before any upload the download answers 404.
    void backupStored() {
        SyncTestServer server(token);
        server.setClock([] { return qint64(1714537800123); });
        Client client(server);
        const QByteArray octets = "application/octet-stream";
        QCOMPARE(client.call("GET", u"/api/v1/backup"_s).status, 404);

        // NUL bytes and the non-UTF-8 bytes 0xff 0x80 make sure the backup is passed through as
        // raw octets. 4 + 60 + 6 gives 70 bytes, which is the size the upload must report.
        QByteArray bytes("TVB1");
        bytes.append(QByteArray(60, '\0'));
        bytes.append("\xff\x80 end");
        const Answer put = client.call("PUT", u"/api/v1/backup"_s, bytes, token, octets);
        QCOMPARE(put.status, 200);
        QCOMPARE(d(put.json()["size"]), d(Json(bytes.size())));
        QCOMPARE(d(put.json()["updated_at"]), d(Json(1714537800123)));
        QCOMPARE(server.backup(), bytes);
        QCOMPARE(server.backupUpdatedAt(), qint64(1714537800123));

        const Answer get = client.call("GET", u"/api/v1/backup"_s);
        QCOMPARE(get.status, 200);
        QCOMPARE(get.contentType, octets);
        QCOMPARE(get.body, bytes);

        // A JSON content type gives 415 and an empty body gives 400; neither replaces the stored
        // bytes.
        QCOMPARE(client.call("PUT", u"/api/v1/backup"_s, bytes, token, "application/json").status, 415);
        QCOMPARE(client.call("PUT", u"/api/v1/backup"_s, QByteArray(), token, octets).status, 400);
        QCOMPARE(server.backup(), bytes);
    }

    // Paths are matched exactly, so a trailing slash gives 404; a known path with the wrong method
    // gives 405.
    void routes_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown path") << QByteArray("GET") << u"/api/v1/other"_s << 404;
        QTest::newRow("trailing slash") << QByteArray("GET") << u"/healthz/"_s << 404;
        QTest::newRow("push with trailing slash") << QByteArray("POST") << u"/api/v1/sync/push/"_s << 404;
        QTest::newRow("pull by POST") << QByteArray("POST") << u"/api/v1/sync/pull"_s << 405;
        QTest::newRow("delete backup") << QByteArray("DELETE") << u"/api/v1/backup"_s << 405;
    }
    void routes() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        SyncTestServer server(token);
        Client client(server);
        // Calls other than GET carry "{}" so that a body and Content-Type are present.
        QCOMPARE(client.call(method, path, method == "GET" ? QByteArray() : QByteArray("{}")).status, status);
    }

    void answersStatusThenRecovers() {
        SyncTestServer server(token);
        // With 1 as the last argument only the next push gets this answer; the one after it is
        // handled normally.
        server.answerStatus(Endpoint::Push, 500, "数据库坏了", 1);
        Client client(server);
        const Json batch = Json::array({change("account", "a1", 5)});
        const Answer failed = client.push(deviceA, batch);
        QCOMPARE(failed.status, 500);
        QCOMPARE(QString::fromUtf8(failed.body), u"数据库坏了"_s);
        // The overridden push is not stored: the sequence stays at 0 until the second push.
        QCOMPARE(server.serverSeq(), 0);
        QCOMPARE(client.push(deviceA, batch).status, 200);
        QCOMPARE(server.serverSeq(), 1);

        // An override answers even an unauthorised call: it stands for whatever the server does.
        server.answerStatus(Endpoint::Pull, 401, "expired");
        QCOMPARE(client.pull(deviceB, 0).status, 401);
        QCOMPARE(client.pull(deviceB, 0).body, QByteArray("expired"));
        server.clearMisbehaviour();
        QCOMPARE(client.pull(deviceB, 0).status, 200);
    }

    void hangsDelaysAndDrops() {
        SyncTestServer server(token);
        Client client(server);
        // The next pull is never answered; the call gives up after 400 ms with finished false. The
        // count of 1 lets the pull after it through.
        server.hang(Endpoint::Pull, 1);
        const Answer hung =
            client.call("GET", u"/api/v1/sync/pull?device_id=d&since=0"_s, {}, token, "application/json", 400);
        QVERIFY(!hung.finished);
        QCOMPARE(client.pull(deviceB, 0).status, 200);

        server.delay(Endpoint::Health, 300);
        const Answer slow = client.call("GET", u"/healthz"_s, {}, std::nullopt);
        QCOMPARE(slow.status, 200);
        // Allows 10 ms of slack for timer precision; on failure the message shows the measured
        // time.
        QVERIFY2(slow.elapsedMs >= 290, qPrintable(QString::number(slow.elapsedMs)));

        // A delayed push is stored at once; only its answer waits.
        server.delay(Endpoint::Push, 300);
        const Answer slowPush = client.push(deviceA, Json::array({change("budget", "b1", 9)}));
        QCOMPARE(slowPush.status, 200);
        QCOMPARE(server.serverSeq(), 1);

        // The server aborts the connection: the reply finishes, but with a network error and no
        // HTTP status.
        server.dropConnection(Endpoint::BackupDownload);
        const Answer dropped = client.call("GET", u"/api/v1/backup"_s);
        QVERIFY(dropped.finished);
        QVERIFY(dropped.error != QNetworkReply::NoError);
        QCOMPARE(dropped.status, 0);
    }

    void malformedAnswers_data() {
        QTest::addColumn<SyncTestServer::Malformed>("kind");
        QTest::newRow("not JSON") << SyncTestServer::Malformed::NotJson;
        QTest::newRow("not an object") << SyncTestServer::Malformed::NotObject;
        QTest::newRow("invalid UTF-8") << SyncTestServer::Malformed::InvalidUtf8;
        QTest::newRow("truncated") << SyncTestServer::Malformed::TruncatedJson;
    }
    // Each kind of broken body is sent once, with status 200, in answer to a push.
    void malformedAnswers() {
        QFETCH(SyncTestServer::Malformed, kind);
        SyncTestServer server(token);
        server.malformed(Endpoint::Push, kind, 1);
        Client client(server);
        const Answer a = client.push(deviceA, Json::array({change("account", "a1", 5)}));
        QCOMPARE(a.status, 200);
        // The answer is not a JSON object read strictly...
        bool object = false;
        try {
            // json() throws on bodies that are not JSON or are cut short; that counts as "not an
            // object".
            object = a.json().is_object();
        } catch (const Json::exception&) {
        }
        // An invalid UTF-8 body may still parse as an object, so that kind is checked instead by
        // finding U+FFFD once the body is decoded.
        QVERIFY(!object || kind == SyncTestServer::Malformed::InvalidUtf8);
        if (kind == SyncTestServer::Malformed::InvalidUtf8) {
            QVERIFY(QString::fromUtf8(a.body).contains(QChar(0xFFFD)));
        }
        // ...but the push itself was stored, as by a server that answered badly after its work.
        QCOMPARE(server.serverSeq(), 1);
        // The count was 1, so even an empty push after it gets a proper JSON object.
        QVERIFY(client.push(deviceA, Json::array()).json().is_object());
    }

    // editAnswer changes the JSON answer before it is sent. Here it removes has_more and turns
    // next_since into a string, while changes stays as stored.
    void editedAnswer() {
        SyncTestServer server(token);
        // addChange stores the change directly, not through a request, so requestsTo(Push) stays
        // at 0.
        server.addChange(deviceA, change("account", "a1", 5));
        server.editAnswer(Endpoint::Pull, [](Json& answer) {
            answer.erase("has_more");
            answer["next_since"] = "1";
        });
        Client client(server);
        const Json page = client.pull(deviceB, 0).json();
        QVERIFY(!page.contains("has_more"));
        QCOMPARE(d(page["next_since"]), d(Json("1")));
        QCOMPARE(page["changes"].size(), std::size_t{1});
        QCOMPARE(server.requestsTo(Endpoint::Pull).size(), 1);
        QCOMPARE(server.requestsTo(Endpoint::Push).size(), 0);
    }
};

// Runs the tests with an application that has an event loop but no GUI; the network calls and the
// server's sockets need that loop.
QTEST_GUILESS_MAIN(TestSyncTestServer)
#include "tst_sync_test_server.moc"
