/*
 * These tests cover checking for app updates. They compare a release version with the running one,
 * which compares equal to 0.5.1, and read a release manifest while dropping any link that is not
 * an http(s) address with a host. They also fetch that manifest from a local server within a time
 * limit, and exercise UpdateChecker's once-per-interval checks, pending release, skipped version
 * and announcements. ReleaseServer answers with a body, status and delay that each test may change
 * between requests. The checker gets a clock lambda, so tests move `now` by kUpdateCheckIntervalMs
 * instead of waiting. MemoryPreferences keeps the checker's stored state where asserts can read
 * it.
 */
#include "app_fixture.h"

#include "tavrin/settings_store.h"
#include "tavrin/update/update_check.h"

#include "test_support/await_task.h"
#include "test_support/http_server.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

using test::awaitTask;
using test::HttpRequest;
using test::HttpResponse;
using test::TestHttpServer;

namespace {

// 2025-03-01T00:00:00Z
constexpr qint64 kStartMs = 1740787200000;

// The fields are public so tests can preset them and read them back. lastCheck starts at 0 and
// skipped starts empty.
class MemoryPreferences : public UpdatePreferences {
public:
    qint64 lastCheckMs() const override { return lastCheck; }
    void setLastCheckMs(qint64 ms) override { lastCheck = ms; }
    QString skippedVersion() const override { return skipped; }
    void setSkippedVersion(const QString& version) override { skipped = version; }

    qint64 lastCheck = 0;
    QString skipped;
};

// The version bytes are spliced in unescaped, so a version containing a quote would break the
// JSON. The notes, windows_url and page are fixed values that fetchAsksForTheManifestWithTheHour
// checks.
QByteArray manifest(const QByteArray& version) {
    return "{\"version\":\"" + version +
           "\",\"notes\":\"修复若干问题\",\"windows_url\":\"https://dl.example.com/tavrin-setup.exe\","
           "\"page\":\"https://example.com/releases\"}";
}

// A release server on 127.0.0.1 answering the manifest with a body and status the test sets.
struct ReleaseServer {
    // The handler reads body, status and delayMs each time a request arrives, so changes made
    // between checks take effect on the next fetch. It captures `this`, so the object must stay
    // where it was built.
    ReleaseServer() {
        server.setHandler([this](const HttpRequest&) {
            HttpResponse response = HttpResponse::json(body, status);
            response.delayMs = delayMs;
            return response;
        });
    }
    // The fetch limit of 400 ms lets the 3000 ms delay in slowAnswerGivesUpWithinTheLimit end well
    // within its 2500 ms bound. defaultPage is the page a manifest falls back to when it has none.
    UpdateConfig config() const {
        UpdateConfig c;
        c.serverUrl = server.baseUrl();
        c.defaultPage = u"https://default.example.com/download"_s;
        c.limit = 400ms;
        return c;
    }
    // Counts every request the server received, which shows whether a check asked the server or
    // answered from what it already held.
    qsizetype fetches() const { return server.requests().size(); }

    TestHttpServer server;
    QByteArray body = manifest("0.6.0");
    int status = 200;
    int delayMs = 0;
};

// Records what would have been handed to the browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // The catcher takes over web, file, script and app schemes in QDesktopServices, so any link
    // openReleaseLink hands on is recorded instead of launched. QDesktopServices calls the slot
    // named "open" with the QUrl.
    LinkCatcher() {
        for (const QString& scheme : schemes()) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    // Unregisters every scheme, so no handler points at a destroyed catcher.
    ~LinkCatcher() override {
        for (const QString& scheme : schemes()) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }
    static QStringList schemes() {
        return {u"http"_s, u"https"_s, u"file"_s, u"javascript"_s, u"ftp"_s, u"tavrin"_s, u"data"_s};
    }
    // Links are stored in the order they were handed on.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT

private slots:
    void compareVersions_data();
    void compareVersions();
    void readsManifest();
    void manifestKeys_data();
    void manifestKeys();
    void unsafeLinksAreDropped_data();
    void unsafeLinksAreDropped();

    void fetchAsksForTheManifestWithTheHour();
    void fetchGivesNone_data();
    void fetchGivesNone();
    void slowAnswerGivesUpWithinTheLimit();

    void newerReleaseBecomesPending();
    void olderOrEqualClearsPending_data();
    void olderOrEqualClearsPending();
    void notFoundClearsPending();
    void automaticChecksRunOnceADay();
    void failedCheckIsNotRetriedForADay();
    void forcedCheckAlwaysFetches();
    void skippedVersion();
    void checkerGoneWhileFetching();
    void settingsAppliedDuringTheCheck();

    void iniPreferences();
    void openReleaseLinkOnlyOpensWebAddresses_data();
    void openReleaseLinkOnlyOpensWebAddresses();
};

// compareVersions gives 1 for newer than the running version, 0 for equal and -1 for older. One
// lowercase "v" is stripped, and only the first three parts count, with missing parts counting as
// 0. Each part is read from its leading digits, so "2-beta" is 2, while "x", "V1" and the "v1"
// left after one strip are 0. Parts compare as numbers, so 10 beats 5. An oversized part saturates
// instead of wrapping, so it still compares as newer.
void TestUpdateCheck::compareVersions_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("expected");

    QTest::newRow("v0.6.0") << u"v0.6.0"_s << 1;
    QTest::newRow("0.5.1") << u"0.5.1"_s << 0;
    QTest::newRow("v0.5.1") << u"v0.5.1"_s << 0;
    QTest::newRow("fourth part ignored") << u"0.5.1.9"_s << 0;
    QTest::newRow("0.5.0") << u"0.5.0"_s << -1;
    QTest::newRow("missing part is 0") << u"0.5"_s << -1;
    QTest::newRow("beta suffix") << u"0.5.2-beta"_s << 1;
    QTest::newRow("upper-case V is not a prefix") << u"V1.0.0"_s << -1;
    QTest::newRow("only one v removed") << u"vv1.0.0"_s << -1;
    QTest::newRow("part without digits is 0") << u"1.x.0"_s << 1;
    QTest::newRow("numbers not text") << u"0.10.0"_s << 1;
    QTest::newRow("major") << u"1"_s << 1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("huge part saturates") << u"0.5.99999999999999999999999"_s << 1;
}

void TestUpdateCheck::compareVersions() {
    QFETCH(QString, version);
    QFETCH(int, expected);
    QCOMPARE(tavrin::compareVersions(version), expected);
}

// Unknown keys such as "extra" are ignored, and a plain http link is kept. A manifest without a
// page gets the default passed in. isNewer compares against the running version, so 0.5.1 is not
// newer.
void TestUpdateCheck::readsManifest() {
    const Json json = parseJson(
        QByteArray("{\"version\":\"0.6.0\",\"notes\":\"新功能\",\"android_arm64_url\":\"https://a.example.com/a.apk\","
                   "\"windows_url\":\"https://a.example.com/w.exe\",\"linux_url\":\"http://a.example.com/l.tar.gz\","
                   "\"page\":\"https://a.example.com/\",\"android_arm32_url\":\"https://a.example.com/32.apk\","
                   "\"web_url\":\"https://a.example.com/web\",\"extra\":42}"));
    const ReleaseInfo info = ReleaseInfo::fromJson(json, u"https://default.example.com"_s);
    QCOMPARE(info.version, u"0.6.0"_s);
    QCOMPARE(info.notes, u"新功能"_s);
    QCOMPARE(info.androidArm64Url, std::optional<QString>(u"https://a.example.com/a.apk"_s));
    QCOMPARE(info.windowsUrl, std::optional<QString>(u"https://a.example.com/w.exe"_s));
    QCOMPARE(info.linuxUrl, std::optional<QString>(u"http://a.example.com/l.tar.gz"_s));
    QCOMPARE(info.page, u"https://a.example.com/"_s);
    QVERIFY(info.isNewer());

    const ReleaseInfo bare = ReleaseInfo::fromJson(parseJson(QByteArray("{\"version\":\"0.5.1\"}")), u"https://d.x"_s);
    QCOMPARE(bare.notes, QString());
    QCOMPARE(bare.windowsUrl, std::nullopt);
    QCOMPARE(bare.page, u"https://d.x"_s);
    QVERIFY(!bare.isNewer());
}

// fromJson throws TypeError when the top level is not an object, when version is missing or not a
// string, or when a known key has the wrong type. A null notes value is accepted. Unknown keys are
// ignored whatever their type.
void TestUpdateCheck::manifestKeys_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("readable");

    QTest::newRow("version only") << QByteArray("{\"version\":\"0.6.0\"}") << true;
    QTest::newRow("no version") << QByteArray("{\"notes\":\"x\"}") << false;
    QTest::newRow("version null") << QByteArray("{\"version\":null}") << false;
    QTest::newRow("version number") << QByteArray("{\"version\":6}") << false;
    QTest::newRow("notes number") << QByteArray("{\"version\":\"0.6.0\",\"notes\":3}") << false;
    QTest::newRow("notes null") << QByteArray("{\"version\":\"0.6.0\",\"notes\":null}") << true;
    QTest::newRow("windows_url list") << QByteArray("{\"version\":\"0.6.0\",\"windows_url\":[]}") << false;
    QTest::newRow("page object") << QByteArray("{\"version\":\"0.6.0\",\"page\":{}}") << false;
    QTest::newRow("linux_url bool") << QByteArray("{\"version\":\"0.6.0\",\"linux_url\":true}") << false;
    QTest::newRow("android_arm64_url number") << QByteArray("{\"version\":\"0.6.0\",\"android_arm64_url\":1}") << false;
    QTest::newRow("web_url number") << QByteArray("{\"version\":\"0.6.0\",\"web_url\":1}") << false;
    QTest::newRow("android_arm32_url number") << QByteArray("{\"version\":\"0.6.0\",\"android_arm32_url\":1}") << false;
    QTest::newRow("web_url text") << QByteArray("{\"version\":\"0.6.0\",\"web_url\":\"https://w.x\"}") << true;
    QTest::newRow("unknown key ignored") << QByteArray("{\"version\":\"0.6.0\",\"size\":[1,2]}") << true;
    QTest::newRow("array") << QByteArray("[{\"version\":\"0.6.0\"}]") << false;
    QTest::newRow("text") << QByteArray("\"0.6.0\"") << false;
}

// Only TypeError marks the body as unreadable. Any other exception leaves the slot and fails the
// test.
void TestUpdateCheck::manifestKeys() {
    QFETCH(QByteArray, body);
    QFETCH(bool, readable);
    bool read = true;
    try {
        ReleaseInfo::fromJson(parseJson(body), kDefaultReleasePage);
    } catch (const TypeError&) {
        read = false;
    }
    QCOMPARE(read, readable);
}

// Only http and https links with a host are kept, and the scheme may be any case. The same rows
// drive openReleaseLinkOnlyOpensWebAddresses.
void TestUpdateCheck::unsafeLinksAreDropped_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("kept");

    QTest::newRow("https") << u"https://example.com/a.exe"_s << true;
    QTest::newRow("http") << u"http://example.com/a.exe"_s << true;
    QTest::newRow("upper-case scheme") << u"HTTPS://example.com/a.exe"_s << true;
    QTest::newRow("file") << u"file:///C:/Windows/System32/cmd.exe"_s << false;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    QTest::newRow("custom scheme") << u"ms-settings:privacy"_s << false;
    QTest::newRow("unc path") << u"\\\\server\\share\\setup.exe"_s << false;
    QTest::newRow("relative") << u"/download/setup.exe"_s << false;
    QTest::newRow("no host") << u"https:setup.exe"_s << false;
    QTest::newRow("empty") << QString() << false;
}

// Each link field gets the same value. A dropped download link becomes nullopt, while a dropped
// page falls back to the default page.
void TestUpdateCheck::unsafeLinksAreDropped() {
    QFETCH(QString, link);
    QFETCH(bool, kept);
    Json json = Json::object();
    json[manifest_key::version] = "0.6.0";
    json[manifest_key::windowsUrl] = toStd(link);
    json[manifest_key::page] = toStd(link);
    json[manifest_key::linuxUrl] = toStd(link);
    json[manifest_key::androidArm64Url] = toStd(link);
    const QString fallback = u"https://default.example.com/download"_s;
    const ReleaseInfo info = ReleaseInfo::fromJson(json, fallback);
    const std::optional<QString> expected = kept ? std::optional<QString>(link) : std::nullopt;
    QCOMPARE(info.windowsUrl, expected);
    QCOMPARE(info.linuxUrl, expected);
    QCOMPARE(info.androidArm64Url, expected);
    QCOMPARE(info.page, kept ? link : fallback);
}

// The query carries whole hours since the epoch. kStartMs is exactly 483552 hours, so now =
// kStartMs + 5 h + 1234 ms gives 483557, and the odd milliseconds are dropped. With one slash
// appended to the server URL, the path must still equal kManifestPath.
void TestUpdateCheck::fetchAsksForTheManifestWithTheHour() {
    ReleaseServer server;
    UpdateConfig config = server.config();
    config.serverUrl += u"/"_s; // one trailing slash is not doubled
    const qint64 now = kStartMs + 5 * 3600000 + 1234;
    const std::optional<ReleaseInfo> info = awaitTask(fetchRelease(config, now));
    QVERIFY(info);
    QCOMPARE(info->version, u"0.6.0"_s);
    QCOMPARE(info->notes, u"修复若干问题"_s);
    QCOMPARE(info->windowsUrl, std::optional<QString>(u"https://dl.example.com/tavrin-setup.exe"_s));
    QCOMPARE(info->page, u"https://example.com/releases"_s);
    QCOMPARE(server.fetches(), 1);
    const HttpRequest& request = server.server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, kManifestPath);
    QCOMPARE(request.query.queryItemValue(kManifestHourKey), QString::number(now / 3600000));
}

// Only status 200 with a readable manifest yields a release, so even 201 with a good body gives
// none. Bad JSON and wrong key types give nullopt rather than an exception. fetchGivesNone also
// expects exactly one request for every row, so there is no retry.
void TestUpdateCheck::fetchGivesNone_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("404") << manifest("0.6.0") << 404;
    QTest::newRow("500") << manifest("0.6.0") << 500;
    QTest::newRow("204") << QByteArray() << 204;
    QTest::newRow("201 with a manifest") << manifest("0.6.0") << 201;
    QTest::newRow("not JSON") << QByteArray("<html>升级</html>") << 200;
    QTest::newRow("truncated JSON") << QByteArray("{\"version\":\"0.6.0\"") << 200;
    QTest::newRow("array") << QByteArray("[]") << 200;
    QTest::newRow("no version") << QByteArray("{\"notes\":\"x\"}") << 200;
    QTest::newRow("notes number") << QByteArray("{\"version\":\"0.6.0\",\"notes\":1}") << 200;
    QTest::newRow("web_url number") << QByteArray("{\"version\":\"0.6.0\",\"web_url\":1}") << 200;
    QTest::newRow("empty body") << QByteArray() << 200;
}

void TestUpdateCheck::fetchGivesNone() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    ReleaseServer server;
    server.body = body;
    server.status = status;
    QCOMPARE(awaitTask(fetchRelease(server.config(), kStartMs)), std::nullopt);
    QCOMPARE(server.fetches(), 1);
}

// The server waits 3000 ms against the 400 ms limit. The 2500 ms bound checks that the fetch gives
// up instead of waiting for the answer.
void TestUpdateCheck::slowAnswerGivesUpWithinTheLimit() {
    ReleaseServer server;
    server.delayMs = 3000;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(awaitTask(fetchRelease(server.config(), kStartMs)), std::nullopt);
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));

    // Nothing listens: no release either.
    UpdateConfig closed = server.config();
    // Port 1 on the loopback address refuses the connection, which also ends as nullopt rather
    // than an exception.
    closed.serverUrl = u"http://127.0.0.1:1"_s;
    QCOMPARE(awaitTask(fetchRelease(closed, kStartMs)), std::nullopt);
}

// The checker takes preferences, config, an announce callback and a clock. A newer release becomes
// release(), the callback runs once, and lastCheck is stamped with the clock's time.
void TestUpdateCheck::newerReleaseBecomesPending() {
    ReleaseServer server;
    MemoryPreferences prefs;
    int announced = 0;
    UpdateChecker checker(
        prefs, server.config(), [&] { ++announced; }, [] { return kStartMs; });
    const std::optional<ReleaseInfo> found = awaitTask(checker.checkUpdate());
    QVERIFY(found);
    QCOMPARE(found->version, u"0.6.0"_s);
    QCOMPARE(checker.release(), found);
    QCOMPARE(announced, 1);
    QCOMPARE(prefs.lastCheck, kStartMs);
}

// The checker goes while the manifest is on its way: the check ends quietly, storing and announcing nothing.
void TestUpdateCheck::checkerGoneWhileFetching() {
    ReleaseServer server;
    server.delayMs = 150;
    MemoryPreferences prefs;
    int announced = 0;
    auto checker = std::make_unique<UpdateChecker>(
        prefs, server.config(), [&] { ++announced; }, [] { return kStartMs; });
    auto pending = checker->checkUpdate(true);
    // Waiting until the server has received the request makes sure the checker is destroyed
    // mid-fetch, not before it starts.
    QTRY_COMPARE(server.fetches(), 1);
    checker.reset();
    // Awaiting the orphaned task throws ObjectGone, and lastCheck stays untouched.
    QVERIFY_THROWS_EXCEPTION(ObjectGone, awaitTask(std::move(pending)));
    QCOMPARE(announced, 0);
    QCOMPARE(prefs.lastCheck, 0);
}

// Settings applied during the start-up check configure the update check again: the check under way finishes with
// what it started with, and the next one asks the new server.
void TestUpdateCheck::settingsAppliedDuringTheCheck() {
    ReleaseServer first;
    first.delayMs = 150;
    ReleaseServer second;
    second.body = manifest("0.7.0");
    test::AppFixture f;
    // Both the configuration and the check go through the app state, so configureUpdates replaces
    // the config that later checks use.
    f.state->configureUpdates(first.config());
    auto pending = f.state->checkUpdate(true);
    QTRY_COMPARE(first.fetches(), 1);
    f.state->configureUpdates(second.config());
    const std::optional<ReleaseInfo> found = awaitTask(std::move(pending));
    QVERIFY(found);
    // The check already under way still reports the first server's 0.6.0.
    QCOMPARE(found->version, u"0.6.0"_s);
    QCOMPARE(f.state->release(), found);
    QCOMPARE(awaitTask(f.state->checkUpdate(true))->version, u"0.7.0"_s);
    QCOMPARE(second.fetches(), 1);
}

// Versions are QByteArray because manifest() builds the body from bytes.
void TestUpdateCheck::olderOrEqualClearsPending_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::newRow("equal") << QByteArray("0.5.1");
    QTest::newRow("equal with v") << QByteArray("v0.5.1");
    QTest::newRow("older") << QByteArray("0.5.0");
    QTest::newRow("fourth part only") << QByteArray("0.5.1.3");
}

// The first check finds 0.6.0 and announces it. After one interval, an equal, older or
// fourth-part-only version returns nullopt and clears release(). Clearing the pending release
// announces a second time.
void TestUpdateCheck::olderOrEqualClearsPending() {
    QFETCH(QByteArray, version);
    ReleaseServer server;
    MemoryPreferences prefs;
    qint64 now = kStartMs;
    int announced = 0;
    UpdateChecker checker(
        prefs, server.config(), [&] { ++announced; }, [&] { return now; });
    QVERIFY(awaitTask(checker.checkUpdate()));

    server.body = manifest(version);
    now += kUpdateCheckIntervalMs;
    QCOMPARE(awaitTask(checker.checkUpdate()), std::nullopt);
    QCOMPARE(checker.release(), std::nullopt);
    QCOMPARE(announced, 2);
}

// A failed fetch on a forced check also clears the pending release. An empty callback is accepted
// when nothing needs announcing.
void TestUpdateCheck::notFoundClearsPending() {
    ReleaseServer server;
    MemoryPreferences prefs;
    UpdateChecker checker(prefs, server.config(), {}, [] { return kStartMs; });
    QVERIFY(awaitTask(checker.checkUpdate(true)));
    server.status = 404;
    QCOMPARE(awaitTask(checker.checkUpdate(true)), std::nullopt);
    QCOMPARE(checker.release(), std::nullopt);
}

// One millisecond short of the interval, the stored release comes back with no fetch and no
// announcement. At exactly the interval, the server is asked again and lastCheck moves to the new
// time.
void TestUpdateCheck::automaticChecksRunOnceADay() {
    ReleaseServer server;
    MemoryPreferences prefs;
    qint64 now = kStartMs;
    int announced = 0;
    UpdateChecker checker(
        prefs, server.config(), [&] { ++announced; }, [&] { return now; });
    const std::optional<ReleaseInfo> first = awaitTask(checker.checkUpdate());
    QVERIFY(first);

    // Within 24 hours: the pending release, without asking the server.
    now += kUpdateCheckIntervalMs - 1;
    QCOMPARE(awaitTask(checker.checkUpdate()), first);
    QCOMPARE(server.fetches(), 1);
    QCOMPARE(announced, 1);

    now += 1;
    server.body = manifest("0.7.0");
    const std::optional<ReleaseInfo> second = awaitTask(checker.checkUpdate());
    QCOMPARE(server.fetches(), 2);
    QVERIFY(second);
    QCOMPARE(second->version, u"0.7.0"_s);
    QCOMPARE(prefs.lastCheck, now);
}

// A failed check still stamps lastCheck. An hour later, with the server healthy again, there is no
// fetch, and nothing pending is returned.
void TestUpdateCheck::failedCheckIsNotRetriedForADay() {
    ReleaseServer server;
    server.status = 503;
    MemoryPreferences prefs;
    qint64 now = kStartMs;
    UpdateChecker checker(prefs, server.config(), {}, [&] { return now; });
    QCOMPARE(awaitTask(checker.checkUpdate()), std::nullopt);
    QCOMPARE(prefs.lastCheck, kStartMs);

    server.status = 200;
    now += 3600000;
    QCOMPARE(awaitTask(checker.checkUpdate()), std::nullopt);
    QCOMPARE(server.fetches(), 1);
}

// Forced checks ignore lastCheck, even when it equals the current time.
void TestUpdateCheck::forcedCheckAlwaysFetches() {
    ReleaseServer server;
    MemoryPreferences prefs;
    prefs.lastCheck = kStartMs;
    UpdateChecker checker(prefs, server.config(), {}, [] { return kStartMs; });
    QVERIFY(awaitTask(checker.checkUpdate(true)));
    QVERIFY(awaitTask(checker.checkUpdate(true)));
    QCOMPARE(server.fetches(), 2);
}

// skipUpdate stores the version, clears the pending release and announces. An automatic check then
// treats that version as nothing found, while still stamping lastCheck. A forced check offers it
// again, and any later version is offered automatically.
void TestUpdateCheck::skippedVersion() {
    ReleaseServer server;
    MemoryPreferences prefs;
    qint64 now = kStartMs;
    int announced = 0;
    UpdateChecker checker(
        prefs, server.config(), [&] { ++announced; }, [&] { return now; });
    QVERIFY(awaitTask(checker.checkUpdate()));

    awaitTask(checker.skipUpdate(u"0.6.0"_s));
    QCOMPARE(prefs.skipped, u"0.6.0"_s);
    QCOMPARE(checker.release(), std::nullopt);
    QCOMPARE(announced, 2);

    // An automatic check finds the skipped version: nothing, and nothing announced.
    now += kUpdateCheckIntervalMs;
    QCOMPARE(awaitTask(checker.checkUpdate()), std::nullopt);
    QCOMPARE(checker.release(), std::nullopt);
    QCOMPARE(announced, 2);
    QCOMPARE(prefs.lastCheck, now);

    // A forced check offers it again.
    const std::optional<ReleaseInfo> forced = awaitTask(checker.checkUpdate(true));
    QVERIFY(forced);
    QCOMPARE(forced->version, u"0.6.0"_s);
    QCOMPARE(checker.release(), forced);

    // A later version than the skipped one is offered automatically.
    server.body = manifest("0.6.1");
    now += kUpdateCheckIntervalMs;
    QVERIFY(awaitTask(checker.checkUpdate()));
}

// A file that does not exist yet reads as 0 and an empty version. Each setter writes straight
// through, so a second instance on the same path and a raw QSettings both see the values under the
// PrefKey names.
void TestUpdateCheck::iniPreferences() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kPreferencesFileName);
    IniUpdatePreferences prefs(path);
    QCOMPARE(prefs.lastCheckMs(), 0);
    QCOMPARE(prefs.skippedVersion(), QString());

    prefs.setLastCheckMs(kStartMs);
    prefs.setSkippedVersion(u"0.6.0"_s);
    const IniUpdatePreferences reread(path);
    QCOMPARE(reread.lastCheckMs(), kStartMs);
    QCOMPARE(reread.skippedVersion(), u"0.6.0"_s);

    const QSettings raw(path, QSettings::IniFormat);
    QCOMPARE(raw.value(PrefKey::updateLastCheck).toLongLong(), kStartMs);
    QCOMPARE(raw.value(PrefKey::updateSkipped).toString(), u"0.6.0"_s);
}

void TestUpdateCheck::openReleaseLinkOnlyOpensWebAddresses_data() {
    // The same rows as unsafeLinksAreDropped, so opening links and keeping links follow one rule.
    unsafeLinksAreDropped_data();
}

// openReleaseLink returns whether it opened the link. When it does, exactly one URL reaches the
// catcher; when it refuses, none does.
void TestUpdateCheck::openReleaseLinkOnlyOpensWebAddresses() {
    QFETCH(QString, link);
    QFETCH(bool, kept);
    LinkCatcher catcher;
    QCOMPARE(openReleaseLink(link), kept);
    QCOMPARE(catcher.opened.size(), kept ? 1 : 0);
}

} // namespace tavrin

// Unlike the views test, this one uses the full QTEST_MAIN, since openReleaseLink goes through
// QDesktopServices.
QTEST_MAIN(tavrin::TestUpdateCheck)
#include "tst_update_check.moc"
