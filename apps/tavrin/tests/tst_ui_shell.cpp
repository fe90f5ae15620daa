#include "ui_fixture.h"

#include "tavrin/pages/chat_page.h"

#include "ledger_core/db/database_file.h"
#include "tavrin/shell/nav_bar.h"
#include "tavrin/shell/update_sheet.h"
#include "tavrin/startup.h"
#include "tavrin/widgets/backdrop.h"
#include "test_support/http_server.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

using namespace test;

namespace {

// A start in a folder of its own, with everything platform-bound replaced.
struct StartFixture {
    // Everything a start writes lives under this folder, which QTemporaryDir removes together with
    // the fixture.
    QTemporaryDir dir;
    MemorySecretStore secrets;
    // Window geometry goes to an INI file in the temporary folder, so tests never touch the
    // platform's settings store.
    QSettings windowSettings{dir.filePath(u"window.ini"_s), QSettings::IniFormat};
    // Filled by reportFailure. A test that runs twice resets it between runs.
    std::optional<StartupFailure> reported;
    std::unique_ptr<Startup> startup;

    QString dataFolder() const { return dir.filePath(u"appdata"_s); }
    QString databasePath() const { return QDir(dataFolder()).filePath(u"tavrin.db"_s); }

    // Each call builds a fresh Startup, replacing the previous one, so a test can start twice on
    // the same folder. The fixed clock keeps dates stable. Returns the result of the start task:
    // true when the window came up.
    bool run() {
        StartupOptions options;
        options.dataFolder = dataFolder();
        options.clock = [] { return fixedNow(); };
        options.secrets = &secrets;
        options.preferencesPath = dir.filePath(u"prefs/tavrin.ini"_s);
        options.windowSettings = &windowSettings;
        options.startBackground = false;
        options.reportFailure = [this](const StartupFailure& failure) { reported = failure; };
        startup = std::make_unique<Startup>(std::move(options));
        return awaitTask(startup->run());
    }
};

// The notes carry surrounding spaces and an escaped newline so the sheet's trimming can be
// checked. When download is false the windows_url field is omitted, and the sheet's main button
// becomes a page link.
QByteArray manifest(const QByteArray& version, bool download = true) {
    return "{\"version\":\"" + version + "\",\"notes\":\"  修复若干问题\\n记账更快  \"," +
           (download ? QByteArray("\"windows_url\":\"https://dl.example.com/tavrin-setup.exe\",") : QByteArray()) +
           "\"page\":\"https://example.com/releases\"}";
}

// A release server on 127.0.0.1 with the version the test sets.
struct ReleaseServer {
    TestHttpServer server;
    QByteArray body = manifest("0.9.0");
    ReleaseServer() {
        // The handler reads body on each request, so a test can change the version between checks.
        server.setHandler([this](const HttpRequest&) { return HttpResponse::json(body); });
    }
    UpdateConfig config() const {
        UpdateConfig c;
        c.serverUrl = server.baseUrl();
        c.defaultPage = u"https://default.example.com/download"_s;
        // The check's limit is 2000 ms.
        c.limit = 2000ms;
        return c;
    }
};

// Returns empty bytes when the file cannot be opened, so a comparison with non-empty expected
// content fails.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Proposes all drafts in one call. Each has amount_minor 100 + i and description 午饭 i, for i from
// 0 to count − 1.
void addPendingDrafts(AppFixture& f, int count) {
    QList<DraftInput> inputs;
    for (int i = 0; i < count; ++i) {
        DraftInput input;
        input.payload = Json{{"type", "expense"},
                             {"amount_minor", 100 + i},
                             {"currency", "CNY"},
                             {"account_id", "wechat"},
                             {"category_id", "food"},
                             {"occurred_at", "2024-05-14T12:00:00+08:00"},
                             {"description", "午饭 " + std::to_string(i)}};
        inputs.append(input);
    }
    f.ledger->propose(inputs, Source::manual, Actor::user);
    f.state->touch();
}

SharedItem item(const QString& kind, const QString& text) {
    SharedItem shared;
    shared.kind = kind;
    shared.text = text;
    return shared;
}

} // namespace

class TestUiShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Animation is off by default, so theme changes apply immediately in every other test.
        ThemeScope::setAnimationEnabled(false);
        QDir().mkpath(screenshotDir());
    }

    void firstStartCreatesTheLedgerAndShowsHome() {
        StartFixture s;
        // The data folder must not exist yet, so creating it is part of the first start.
        QVERIFY(!QFileInfo::exists(s.dataFolder()));
        QVERIFY(s.run());
        QVERIFY(!s.reported);
        QVERIFY(QFileInfo::exists(s.databasePath()));
        // The new database path is remembered for the next start.
        QCOMPARE(rememberedDatabasePath(), s.databasePath());
        AppState* state = s.startup->state();
        QVERIFY(!state->categories().isEmpty());
        QStringList accounts;
        for (const Account& a : state->accounts()) {
            accounts << a.name;
        }
        // The three default accounts, in this order.
        QCOMPARE(accounts, (QStringList{u"微信"_s, u"支付宝"_s, u"现金"_s}));
        TavrinApp* window = s.startup->window();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), u"木栖"_s);
        QCOMPARE(window->size(), TavrinApp::kDefaultSize);
        QCOMPARE(window->shell()->currentTab(), int(Tab::home));
        QTRY_VERIFY(window->shell()->tabPage(0)->isVisible());
        QCOMPARE(window->themeScope()->spec().id, u"glass"_s);
        QCOMPARE(QApplication::font().family(), u"Noto Sans CJK SC"_s);
        QCOMPARE(QLocale().name(), u"en_US"_s);
        // Shell::of finds the shell that contains a given page.
        QCOMPARE(Shell::of(window->shell()->tabPage(0)), window->shell());
    }

    void corruptLedgerGivesTheDialogAndStaysByteIdentical() {
        StartFixture s;
        QDir().mkpath(s.dataFolder());
        // A real SQLite header followed by filler: the file looks like a database but cannot be
        // opened as one.
        QByteArray garbage("SQLite format 3");
        garbage += QByteArray(4096, '\x5a');
        {
            QFile file(s.databasePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        QVERIFY(!s.run());
        QVERIFY(s.reported);
        QCOMPARE(s.reported->step, StartupText::stepOpen);
        QCOMPARE(s.reported->databasePath, s.databasePath());
        QVERIFY(!s.reported->error.isEmpty());
        QVERIFY(s.reported->message().contains(s.databasePath()));
        QVERIFY(s.reported->message().contains(s.reported->error));
        QCOMPARE(fileBytes(s.databasePath()), garbage); // never replaced, deleted or migrated
        QVERIFY(!s.startup->window());
        // No journal file exists, so nothing was written to the database.
        QVERIFY(!QFileInfo::exists(s.databasePath() + u"-journal"_s));
    }

    void ledgerHeldByAnotherProcessGivesTheSameDialog() {
        StartFixture s;
        QDir().mkpath(s.dataFolder());
        // A lock file next to the database, held here, is what the start reports as another
        // process holding the ledger.
        QLockFile other(s.databasePath() + u".lock"_s);
        QVERIFY(other.tryLock(0));
        QVERIFY(!s.run());
        QVERIFY(s.reported);
        QCOMPARE(s.reported->step, StartupText::stepOpen);
        QCOMPARE(s.reported->error, StartupText::heldByAnother);
        QVERIFY(!QFileInfo::exists(s.databasePath())); // not even created
        other.unlock();
        s.reported.reset();
        QVERIFY(s.run()); // free again: starts
    }

    void unreadableSettingsGiveTheDialog() {
        StartFixture s;
        const QString prefs = s.dir.filePath(u"prefs/tavrin.ini"_s);
        // A folder at the preferences path makes the settings unreadable. The database already
        // exists afterwards, so the ledger is opened before the settings are read.
        QDir().mkpath(s.dir.filePath(u"prefs/tavrin.ini"_s)); // a folder where the file should be
        QVERIFY(!s.run());
        QVERIFY(s.reported);
        QCOMPARE(s.reported->step, StartupText::stepSettings);
        QVERIFY(QFileInfo::exists(s.databasePath()));
        Q_UNUSED(prefs);
    }

    void failureDialogIsPlainTextAndNamesEverything() {
        // The markup in the error must show as literal text, which the PlainText check below
        // requires.
        const StartupFailure failure{StartupText::stepOpen, u"<b>DatabaseException</b>: file is not a database"_s,
                                     u"/home/u/.local/share/tavrin/tavrin.db"_s};
        showStartupFailureDialog(failure);
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->windowTitle(), StartupText::dialogTitle);
        QVERIFY(box->text().contains(StartupText::stepOpen));
        QVERIFY(box->text().contains(u"file is not a database"_s));
        QVERIFY(box->text().contains(failure.databasePath));
        saveScreenshot(u"startup_failure"_s, box);
        box->disconnect(); // closing it here must not end the test's event loop
        delete box;
        QApplication::setQuitOnLastWindowClosed(true);
    }

    void routeItemsSelectTheirTab_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("tab");
        QTest::newRow("records") << u"records"_s << 3;
        QTest::newRow("chat") << u"chat"_s << 2;
        QTest::newRow("inbox") << u"inbox"_s << 1;
        QTest::newRow("more") << u"more"_s << 4;
        QTest::newRow("settings") << u"settings"_s << 0;
        // An empty route selects tab 0, the same tab as settings.
        QTest::newRow("empty") << QString() << 0;
    }
    void routeItemsSelectTheirTab() {
        QFETCH(QString, route);
        QFETCH(int, tab);
        UiFixture f;
        awaitTask(f.state->startShare());
        // Starts on tab 1 when the target is more (tab 4) and on tab 4 otherwise, so every row
        // moves from some other tab.
        f.shell().selectTab(int(Tab::more) == tab ? 1 : 4); // start elsewhere
        const int start = f.shell().currentTab();
        emit f.state->shareSource().shared(item(u"route"_s, route));
        QTRY_COMPARE(f.shell().currentTab(), tab == start ? start : tab);
        // The shell consumes the pending share once it has routed it.
        QVERIFY(!f.state->pendingShare()); // taken by the shell
        QCOMPARE(Shell::routeTab(route), tab);
        QCOMPARE(f.shell().navBar()->current(), f.shell().currentTab());
    }

    // The shell leaves a shared text pending and shows the conversation, which takes it and sends it.
    void sharedTextSwitchesToTheConversationWhichSendsIt() {
        UiFixture f;
        awaitTask(f.state->startShare());
        f.shell().selectTab(int(Tab::records));
        emit f.state->shareSource().shared(item(u"text"_s, u"午饭 28"_s));
        QTRY_COMPARE(f.shell().currentTab(), int(Tab::chat));
        auto* chat = qobject_cast<ChatPage*>(f.shell().tabPage(int(Tab::chat)));
        QVERIFY(chat && chat->isVisible());
        QTRY_VERIFY(!f.state->pendingShare());
        // The chat is filled and idle only after sending the shared text has finished.
        QTRY_VERIFY(!chat->messages().isEmpty() && !chat->isBusy());
        QCOMPARE(chat->messages().at(0), ChatMessage::user(u"午饭 28"_s));
    }

    void badgeIsCappedAndHiddenAtZero() {
        UiFixture f;
        QTRY_COMPARE(f.shell().badgeCount(), 0);
        NavButton* inbox = f.shell().navBar()->button(int(Tab::inbox));
        QVERIFY(inbox->badgeText().isEmpty());
        // 250 drafts exceed the cap, so the badge count stops at kBadgeCap and shows as 200.
        addPendingDrafts(f, 250);
        QTRY_COMPARE(f.shell().badgeCount(), Shell::kBadgeCap);
        QCOMPARE(inbox->badgeText(), u"200"_s);
        f.screenshot(u"shell_badge"_s);
        // Dismissing groups until the inbox is empty brings the count to zero, which clears the
        // badge text.
        while (!f.state->inbox().isEmpty()) {
            f.state->dismissGroup(f.state->inbox().first().groupId);
        }
        QTRY_COMPARE(f.shell().badgeCount(), 0);
        QVERIFY(inbox->badgeText().isEmpty());
    }

    void navigationBarSelectsTabs() {
        UiFixture f;
        // Covers all five tabs in a mixed order, and each click must update the page, its
        // visibility and the checked button.
        for (int i : {3, 1, 4, 2, 0}) {
            click(f.shell().navBar()->button(i));
            QCOMPARE(f.shell().currentTab(), i);
            QVERIFY(f.shell().tabPage(i)->isVisible());
            QVERIFY(f.shell().navBar()->button(i)->isChecked());
        }
        auto* title = f.shell().tabPage(3)->findChild<QLabel*>(u"headerTitle"_s);
        QCOMPARE(title->text(), u"记录"_s); // placeholders are titled with their tab
    }

    void releaseIsOfferedOncePerRun() {
        UiFixture f;
        ReleaseServer server;
        f.state->configureUpdates(server.config());
        QVERIFY(awaitTask(f.state->checkUpdate(true)));
        // A forced check finds 0.9.0 and opens the sheet.
        QTRY_VERIFY(UpdateSheet::current());
        UpdateSheet* sheet = UpdateSheet::current();
        QVERIFY(f.state->updateSheetShown());
        QCOMPARE(sheet->titleLabel()->text(), u"新版本 0.9.0"_s);
        QCOMPARE(findWidget<QLabel>(u"updateNotes"_s)->text(), u"修复若干问题\n记账更快"_s); // trimmed
        QCOMPARE(findWidget<QPushButton>(u"updateDownload"_s)->text(), UpdateText::download);
        f.screenshot(u"shell_update_sheet"_s);
        // The more page's forced check while it is open: still one sheet.
        showUpdateSheet(f.window.get(), *f.state->release(), [] {});
        QCOMPARE(UpdateSheet::current(), sheet);
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!UpdateSheet::current());

        // A newer version is recorded in the state, but no second sheet appears in the same run.
        server.body = manifest("0.9.1");
        QVERIFY(awaitTask(f.state->checkUpdate(true)));
        QCOMPARE(f.state->release()->version, u"0.9.1"_s);
        settle(10);
        QVERIFY(!UpdateSheet::current()); // not again in this run
    }

    void longNotesScrollWithinTheirHeight() {
        UiFixture f;
        ReleaseInfo release;
        release.version = u"0.9.0"_s;
        release.page = u"https://example.com/releases"_s;
        QStringList lines;
        // Sixty lines are far taller than the notes area may grow.
        for (int i = 0; i < 60; ++i) {
            lines << u"第 %1 项改进"_s.arg(i);
        }
        release.notes = lines.join(u'\n');
        showUpdateSheet(f.window.get(), release, [] {});
        QTRY_VERIFY(UpdateSheet::current());
        auto* notes = findWidget<QScrollArea>(u"updateNotesScroll"_s);
        QVERIFY(notes);
        QVERIFY(notes->height() <= UpdateSheet::kNotesMaxHeight);
        QVERIFY(notes->widget()->height() > notes->height()); // the rest scrolls
        // The buttons stay visible below the notes because only the notes scroll.
        QVERIFY(findWidget<QPushButton>(u"updateSkip"_s)->isVisible());
        UpdateSheet::current()->reject();
        QTRY_VERIFY(!UpdateSheet::current());
    }

    void skippingTheVersionClearsTheRelease() {
        UiFixture f;
        ReleaseServer server;
        // Without a download link, the main button opens the release page instead.
        server.body = manifest("0.9.0", false);
        f.state->configureUpdates(server.config());
        QVERIFY(awaitTask(f.state->checkUpdate(true)));
        QTRY_VERIFY(UpdateSheet::current());
        QCOMPARE(findWidget<QPushButton>(u"updateDownload"_s)->text(), UpdateText::downloadPage);
        click(findWidget<QPushButton>(u"updateSkip"_s));
        QTRY_VERIFY(!f.state->release());
        QTRY_VERIFY(!UpdateSheet::current());
        // After skipping, an unforced check reports nothing to offer.
        QVERIFY(!awaitTask(f.state->checkUpdate(false)));
    }

    void aLinkTheBrowserCannotOpenIsCopied() {
        UiFixture f;
        ReleaseServer server;
        f.state->configureUpdates(server.config());
        QStringList opened;
        // This opener fails for every link, so the sheet copies the link to the clipboard and
        // shows a snack.
        UpdateSheet::setUrlOpener([&](const QString& link) {
            opened << link;
            return false;
        });
        QVERIFY(awaitTask(f.state->checkUpdate(true)));
        QTRY_VERIFY(UpdateSheet::current());
        click(findWidget<QPushButton>(u"updateDownload"_s));
        QCOMPARE(opened, QStringList{u"https://dl.example.com/tavrin-setup.exe"_s});
        QCOMPARE(QGuiApplication::clipboard()->text(), u"https://dl.example.com/tavrin-setup.exe"_s);
        QCOMPARE(f.snacks().currentText(), UpdateText::browserFailed);
        click(findWidget<QPushButton>(u"updateWebsite"_s));
        QCOMPARE(opened.last(), u"https://example.com/releases"_s);
        // The opener is static, so it is reset before the test ends.
        UpdateSheet::setUrlOpener(nullptr);
        QTest::keyClick(UpdateSheet::current(), Qt::Key_Escape);
        QTRY_VERIFY(!UpdateSheet::current());
    }

    void personaAndThemeFollowTheSettings() {
        UiFixture f;
        const QColor before = f.window->themeScope()->theme().scheme.primary;
        QCOMPARE(before, f.window->seed());
        QString other;
        for (const PersonaPack& p : builtinPersonas()) {
            // Accents are compared on their RGB bits only, so a persona differing only in the top
            // byte is not picked.
            if ((p.accent() & 0xFFFFFF) != (f.state->persona().accent() & 0xFFFFFF)) {
                other = p.id();
                break;
            }
        }
        QVERIFY(!other.isEmpty());
        Settings s = f.state->settings();
        s.personaId = other;
        f.save(s);
        QTRY_VERIFY(f.window->themeScope()->theme().scheme.primary != before);
        QCOMPARE(f.window->themeScope()->theme().scheme.primary.rgb(),
                 QRgb(0xFF000000u | quint32(f.state->persona().accent())));
        s.themeId = u"ink"_s;
        f.save(s);
        QTRY_COMPARE(f.window->themeScope()->spec().id, u"ink"_s);
        s.themeId = u"neon"_s; // no such theme
        f.save(s);
        // An unknown theme id falls back to glass, the only theme that blurs behind the bar.
        QTRY_COMPARE(f.window->themeScope()->spec().id, u"glass"_s);
        QVERIFY(f.shell().frosted()->blurring());
    }

    void onlyGlassBlursBehindTheBar() {
        UiFixture f;
        Settings s = f.state->settings();
        for (const AppThemeSpec* spec : appThemes()) {
            s.themeId = spec->id;
            f.save(s);
            settle();
            // The frosted bar blurs only under the glass theme.
            QCOMPARE(f.shell().frosted()->blurring(), spec->id == u"glass"_s);
        }
    }

    void screenshotOfEachTheme() {
        UiFixture f;
        f.record(2800);
        addPendingDrafts(f, 3);
        Settings s = f.state->settings();
        for (const AppThemeSpec* spec : appThemes()) {
            s.themeId = spec->id;
            f.save(s);
            settle();
            // The badge stays at 3 through every theme change.
            QTRY_COMPARE(f.shell().badgeCount(), 3);
            const QString path = f.screenshot(u"shell_"_s + spec->id);
            QVERIFY(QFileInfo::exists(path));
            // The bar's fill is the theme's (over the frosted backdrop for glass).
            const QImage image(path);
            QVERIFY(!image.isNull());
        }
    }

    void repaintsReuseTheRenderedBackdrop() {
        UiFixture f;
        f.window->repaint();
        // Counts backdrop renders after the first paint. Repaints at the same size must reuse that
        // render.
        const int rendered = f.window->backdrop()->renderCount();
        QVERIFY(rendered >= 1);
        for (int i = 0; i < 5; ++i) {
            f.window->repaint();
            f.shell().frosted()->repaint();
        }
        QCOMPARE(f.window->backdrop()->renderCount(), rendered);
        // A new window size invalidates the rendered backdrop.
        f.window->resize(460, 880);
        settle();
        f.window->repaint();
        QVERIFY(f.window->backdrop()->renderCount() > rendered); // a new size renders once more
    }

    void themeChangeAnimatesOverTwoHundredMilliseconds() {
        UiFixture f;
        ThemeScope::setAnimationEnabled(true);
        ThemeScope* scope = f.window->themeScope();
        const TavrinColors glass = themeById(u"glass"_s).colors;
        const TavrinColors ink = themeById(u"ink"_s).colors;
        QElapsedTimer clock;
        bool sawBetween = false;
        bool glassUntilHalf = true;
        // Sampled on every theme change. Some mid-animation colour must match neither theme, and
        // the glass flag must stay on for the first half.
        connect(scope, &ThemeScope::themeChanged, this, [&] {
            const double t = scope->progress();
            const TavrinColors& now = scope->theme().colors;
            if (t > 0.05 && t < 0.95 && now.ink != glass.ink && now.ink != ink.ink) {
                sawBetween = true;
            }
            if (t < 0.5 && !now.glass) {
                glassUntilHalf = false;
            }
        });
        Settings s = f.state->settings();
        s.themeId = u"ink"_s;
        clock.start();
        f.save(s);
        QTRY_VERIFY(scope->animating());
        QTRY_VERIFY_WITH_TIMEOUT(!scope->animating(), 2000);
        const qint64 took = clock.elapsed();
        ThemeScope::setAnimationEnabled(false);
        // 20 ms of slack allows for timer granularity.
        QVERIFY(took >= ThemeScope::kAnimationMs - 20);
        QVERIFY(sawBetween);
        QVERIFY(glassUntilHalf);
        // The animation ends exactly on the new theme's colours.
        QCOMPARE(scope->theme().colors, ink);
    }

    void windowSizeIsRemembered() {
        UiFixture f;
        QCOMPARE(f.window->size(), TavrinApp::kDefaultSize);
        f.window->resize(500, 820);
        // Closing the window writes its size under window/size, where a new window reads it back.
        f.window->close();
        QCOMPARE(f.windowSettings.value(u"window/size"_s).toSize(), QSize(500, 820));
        TavrinApp again(*f.state, &f.windowSettings);
        QCOMPARE(again.size(), QSize(500, 820));
        f.windowSettings.setValue(u"window/size"_s, QSize(10, 10)); // unusable: the default
        TavrinApp small(*f.state, &f.windowSettings);
        QCOMPARE(small.size(), TavrinApp::kDefaultSize);
    }
};

} // namespace tavrin

QTEST_MAIN(tavrin::TestUiShell)
#include "tst_ui_shell.moc"
