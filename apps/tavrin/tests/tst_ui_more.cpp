// The more tab, the audit log and the monthly statistics over a real ledger in the real window.

#include "page_helpers.h"

#include "tavrin/pages/audit_page.h"
#include "tavrin/pages/more_page.h"
#include "tavrin/pages/stats_page.h"
#include "tavrin/shell/update_sheet.h"
#include "tavrin/startup.h"
#include "tavrin/update/release_info.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/linear_bar.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/two_line_list.h"
#include "test_support/http_server.h"

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

// A release server on 127.0.0.1 whose manifest names the version the test sets.
struct ReleaseServer {
    // The handler captures this and reads version and status on every request, so a test can
    // change either field between checks and the next fetch sees it; the object must stay where it
    // was built, since a copy would leave the handler pointing at the original.
    ReleaseServer() {
        server.setHandler([this](const HttpRequest&) {
            return HttpResponse::json("{\"version\":\"" + version + "\",\"notes\":\"修复若干问题\"}", status);
        });
    }
    // Points the update check at this local server, with a two-second limit, so an answered or
    // failed fetch settles well inside the QTRY timeouts used below.
    UpdateConfig config() const {
        UpdateConfig c;
        c.serverUrl = server.baseUrl();
        c.defaultPage = u"https://default.example.com/download"_s;
        c.limit = 2s;
        return c;
    }
    TestHttpServer server;
    QByteArray version = "0.6.0";
    int status = 200;
};

// Counts only visible top-level UpdateSheet windows, adding each bool as 0 or 1; a sheet that was
// closed but not yet deleted no longer counts.
int openUpdateSheets() {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        n += top->isVisible() && qobject_cast<UpdateSheet*>(top) != nullptr;
    }
    return n;
}

// Moves the shown month by the given number of steps: positive clicks nextMonth, negative
// prevMonth, and zero clicks nothing. It waits for one refresh after all the clicks rather than
// after each, so the figures read afterwards belong to the final month.
void step(StatsPage* page, int months) {
    const QString name = months > 0 ? u"nextMonth"_s : u"prevMonth"_s;
    for (int i = 0; i < std::abs(months); ++i) {
        click(page->findChild<QToolButton*>(name));
    }
    waitRefreshed(page);
}

// Reads the text of the page's header label, which each page uses as its title.
QString headerTitle(Page* page) {
    return page->findChild<QLabel*>(u"headerTitle"_s)->text();
}

} // namespace

class TestMorePages : public QObject {
    Q_OBJECT

private slots:

    // ---- The menu ----

    // The rows in order; each page row opens its page (a registered one or the placeholder titled with it).
    void rowsInOrderOpenTheirPages() {
        UiFixture f;
        auto* page = pushPage(f, new MorePage(*f.state));
        QStringList titles;
        QList<ListRow*> listed;
        // findChildren returns widgets in creation order, not on-screen order, so rows are
        // collected here and sorted by their vertical position within the page before the titles
        // are compared.
        for (ListRow* r : page->findChildren<ListRow*>()) {
            if (r->objectName().startsWith(u"more:"_s)) {
                listed.append(r);
            }
        }
        std::sort(listed.begin(), listed.end(), [page](ListRow* a, ListRow* b) {
            return a->mapTo(page, QPoint()).y() < b->mapTo(page, QPoint()).y();
        });
        for (ListRow* r : listed) {
            titles.append(r->title());
        }
        QCOMPARE(titles, (QStringList{MoreText::stats, MoreText::budgets, MoreText::recurring, MoreText::automation,
                                      MoreText::accounts, MoreText::categories, MoreText::audit, MoreText::data,
                                      MoreText::sync, MoreText::settings, MoreText::checkUpdate}));
        // Budgets and settings are named from the route plus "Page", while the other routes have
        // fixed page names; the check reads the navigator's top object name after each click.
        const QList<std::pair<QString, QString>> opened{
            {Route::stats, u"statsPage"_s},
            {Route::accounts, u"accountsPage"_s},
            {Route::categories, u"categoriesPage"_s},
            {Route::automation, u"automationPage"_s},
            {Route::audit, u"auditPage"_s},
            {Route::budgets, Route::budgets + u"Page"_s},
            {Route::settings, Route::settings + u"Page"_s},
        };
        for (const auto& [route, objectName] : opened) {
            click(row(page, u"more:"_s + route));
            settle();
            QCOMPARE(f.navigator().top()->objectName(), objectName);
            // Popping after each check brings the More page back on top, so the next row click
            // lands on it.
            f.navigator().pop();
            settle();
        }
    }

    // The model row: the model and the persona with a model, the rule-only note without one.
    void modelRowSubtitle() {
        UiFixture f;
        auto* page = pushPage(f, new MorePage(*f.state));
        const QString persona = f.state->persona().name();
        // Without a model the subtitle is the rule-only note, joined to the persona name with " ·
        // ".
        QCOMPARE(row(page, u"more:settings"_s)->subtitle(), u"未配置模型（规则解析） · "_s + persona);
        // Saving a base URL and a model name is enough for hasModel() to turn true; the page picks
        // up the change only after its refresh.
        f.save(f.state->settings().copyWith({.baseUrl = u"http://127.0.0.1:9/v1"_s, .model = u"qwen2.5"_s}));
        waitRefreshed(page);
        QVERIFY(f.state->hasModel());
        QCOMPARE(row(page, u"more:settings"_s)->subtitle(), u"qwen2.5 · "_s + persona);
    }

    // The forced check: a newer release shows the sheet (one at a time) and the badge; skipping clears both; with
    // nothing newer, or a failed fetch, "已经是最新版".
    void updateRowBadgeSheetAndSkip() {
        UiFixture f;
        ReleaseServer releases;
        f.state->configureUpdates(releases.config());
        auto* page = pushPage(f, new MorePage(*f.state));
        ListRow* update = row(page, u"more:update"_s);
        QCOMPARE(update->subtitle(), u"当前 0.5.1"_s);
        QVERIFY(!page->findChild<QLabel*>(u"updateBadge"_s)->isVisible());

        click(update);
        // The fetch runs asynchronously, so the sheet is polled for rather than checked right
        // after the click.
        QTRY_COMPARE(openUpdateSheets(), 1);
        waitRefreshed(page);
        QCOMPARE(update->subtitle(), u"有新版本 0.6.0"_s);
        auto* badge = page->findChild<QLabel*>(u"updateBadge"_s);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), MoreText::badge);
        f.screenshot(u"more_update_sheet"_s);

        // A second check while the sheet is up opens no second sheet.
        awaitTask(page->checkForUpdate());
        settle();
        QCOMPARE(openUpdateSheets(), 1);

        // Choosing skip in the sheet clears both the badge and the "new version" subtitle, which
        // fall back to the current-version text.
        QVERIFY(answerDialog(u"updateSkip"_s));
        QTRY_COMPARE(openUpdateSheets(), 0);
        waitRefreshed(page);
        QCOMPARE(update->subtitle(), u"当前 0.5.1"_s);
        QVERIFY(!badge->isVisible());

        // A manifest equal to the running version counts as nothing newer: the up-to-date snack
        // appears and no sheet opens.
        releases.version = "0.5.1";
        click(update);
        QTRY_COMPARE(f.snacks().lastText(), MoreText::upToDate);
        QCOMPARE(openUpdateSheets(), 0);

        // The earlier snack is dismissed so that currentText below can only match a snack raised
        // by this third check, where a 404 hides the newer version and still yields the up-to-date
        // message.
        f.snacks().dismiss();
        releases.version = "0.7.0";
        releases.status = 404;
        click(update);
        QTRY_COMPARE(f.snacks().currentText(), MoreText::upToDate);
    }

    // The footer counts the confirmed records with one query, whatever the size of the ledger.
    void footerCountsInOneQuery() {
        UiFixture f;
        for (int i = 0; i < 3; ++i) {
            f.record(100 + i);
        }
        // Three confirmed records plus one that is voided right away; the footer's count of 3
        // shows the voided one is left out.
        const Transaction gone = f.record(999);
        f.state->voidTransaction(gone.id, u"错了"_s);
        rememberDatabasePath(u"/data/tavrin.db"_s);
        auto* page = pushPage(f, new MorePage(*f.state));
        auto* footer = page->findChild<QLabel*>(u"moreFooter"_s);
        QCOMPARE(footer->text(), u"木栖 0.5.1 · 本地账本 · 3 笔记录\n/data/tavrin.db"_s);

        QStringList statements;
        // Only statements that mention transactions are collected, so queries on other tables
        // during the refresh do not affect the count of one.
        f.db->setStatementTrace([&](const QString& sql) {
            if (sql.contains(u"transactions"_s)) {
                statements.append(sql);
            }
        });
        f.state->notifyListeners();
        waitRefreshed(page);
        f.db->setStatementTrace({});
        QCOMPARE(statements.size(), 1);
        QVERIFY2(statements.first().contains(u"COUNT(*)"_s), qPrintable(statements.first()));
        // The remembered path is cleared so later tests build their footer without it; with an
        // empty path the footer still ends in a newline and has nothing after it.
        rememberDatabasePath(QString());
        QCOMPARE(MorePage::footerText(0, QString()), u"木栖 0.5.1 · 本地账本 · 0 笔记录\n"_s);
    }

    // ---- The audit log ----

    void auditEntries() {
        UiFixture f;
        // Two entries: the proposal carries the model used, the commit is marked confirmed.
        f.ledger->audit(Actor::interpreter, u"draft.propose"_s, u"draft"_s, u"d1"_s, {.modelUsed = u"gpt-4o"_s});
        f.ledger->audit(Actor::user, u"draft.commit"_s, u"draft"_s, u"d1"_s, {.confirmed = true});
        auto* page = pushPage(f, new AuditPage(*f.state));
        QCOMPARE(headerTitle(page), AuditText::title);
        TwoLineList* list = page->list();
        QCOMPARE(list->count(), int(f.ledger->auditLog().size()));
        // The list is newest first, so the commit, logged second, is entry 0; a confirmed entry
        // gets " ✓" after its action, and a model name is appended to the subtitle after the
        // actor.
        QCOMPARE(list->entry(0).title, u"draft.commit ✓"_s);
        QCOMPARE(list->entry(0).subtitle, u"2024-05-15 12:00:00 · user"_s);
        QCOMPARE(list->entry(1).title, u"draft.propose"_s);
        QCOMPARE(list->entry(1).subtitle, u"2024-05-15 12:00:00 · interpreter · gpt-4o"_s);
    }

    void auditSubtitleInLocalTime() {
        AuditEntry e;
        // The expected text assumes a local zone of UTC+8: 03:04:05 UTC is shown as 11:04:05, with
        // no model part because none is set.
        e.at = QDateTime::fromString(u"2024-01-02T03:04:05Z"_s, Qt::ISODate).toMSecsSinceEpoch();
        e.actor = Actor::automation;
        e.action = u"transaction.void"_s;
        QCOMPARE(auditSubtitle(e), u"2024-01-02 11:04:05 · automation"_s);
        QCOMPARE(auditTitle(e), u"transaction.void"_s);
    }

    // ---- Statistics ----

    void monthRanges_data() {
        // Steps are counted from the fixture's current month: -3 reaches a leap February, -15 goes
        // a further year back to a 28-day February, 7 reaches December, and 8 crosses into January
        // of the next year.
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("this month") << 0 << u"2024 年 5 月"_s << u"2024-05-01"_s << u"2024-05-31"_s;
        QTest::newRow("leap February") << -3 << u"2024 年 2 月"_s << u"2024-02-01"_s << u"2024-02-29"_s;
        QTest::newRow("February 2023") << -15 << u"2023 年 2 月"_s << u"2023-02-01"_s << u"2023-02-28"_s;
        QTest::newRow("December") << 7 << u"2024 年 12 月"_s << u"2024-12-01"_s << u"2024-12-31"_s;
        QTest::newRow("December to January") << 8 << u"2025 年 1 月"_s << u"2025-01-01"_s << u"2025-01-31"_s;
    }

    void monthRanges() {
        QFETCH(int, steps);
        QFETCH(QString, title);
        QFETCH(QString, from);
        QFETCH(QString, to);
        UiFixture f;
        auto* page = pushPage(f, new StatsPage(*f.state));
        step(page, steps);
        QCOMPARE(headerTitle(page), title);
        QCOMPARE(page->figures().range.from, from);
        QCOMPARE(page->figures().range.to, to);
        // The query built for the shown month must end on the same last day as the displayed
        // range.
        QCOMPARE(monthQuery(page->month()).timeRange->to, to);
    }

    // The month's last day counts in full, the next month's first day not at all.
    void monthBoundsInLocalTime() {
        UiFixture f;
        // Each entry sits just inside or just outside a boundary of the month three steps back:
        // late on its last day, minutes into the next month, and late on the last day of the month
        // before. Only the first counts, so the total is 1000.
        expense(f, 1000, u"food"_s, u"2024-02-29T23:30:00+08:00"_s);
        expense(f, 7000, u"food"_s, u"2024-03-01T00:10:00+08:00"_s);
        expense(f, 9000, u"food"_s, u"2024-01-31T23:59:00+08:00"_s);
        auto* page = pushPage(f, new StatsPage(*f.state));
        step(page, -3);
        QCOMPARE(page->figures().totalMinor, 1000);
    }

    void sharesAndBars_data() {
        QTest::addColumn<qint64>("food");
        QTest::addColumn<qint64>("transport");
        QTest::addColumn<QStringList>("shares");
        QTest::addColumn<double>("secondBar");
        // Bars are scaled to the largest line, so the first is always 1.0 and the second is
        // transport/food: 10000/30000 = 1/3, and 3750/6250 = 0.6. Shares are percentages of the
        // total rounded to whole numbers: 62.5 becomes 63 and 37.5 becomes 38.
        QTest::newRow("75/25") << qint64(30000) << qint64(10000) << QStringList{u"75"_s, u"25"_s} << 1.0 / 3.0;
        QTest::newRow("half goes up") << qint64(6250) << qint64(3750) << QStringList{u"63"_s, u"38"_s} << 0.6;
    }

    void sharesAndBars() {
        QFETCH(qint64, food);
        QFETCH(qint64, transport);
        QFETCH(QStringList, shares);
        QFETCH(double, secondBar);
        UiFixture f;
        expense(f, food, u"food"_s, u"2024-05-03T12:00:00+08:00"_s);
        expense(f, transport, u"transport"_s, u"2024-05-04T12:00:00+08:00"_s);
        auto* page = pushPage(f, new StatsPage(*f.state));
        QCOMPARE(page->findChild<QLabel*>(u"statsTotal"_s)->text(), fmtMoney(food + transport, u"CNY"_s));
        const QList<StatsLine>& lines = page->figures().lines;
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].label, u"餐饮"_s);
        QCOMPARE(lines[0].share, shares[0]);
        QCOMPARE(lines[1].share, shares[1]);
        auto* first = page->findChild<LinearBar*>(u"statsBar:0"_s);
        auto* second = page->findChild<LinearBar*>(u"statsBar:1"_s);
        QCOMPARE(first->fraction(), 1.0);
        QVERIFY(qAbs(second->fraction() - secondBar) < 1e-9);
        auto* line = page->findChild<QWidget*>(u"statsLine:1"_s);
        // The share label pads the number with two leading spaces and ends it with a percent sign.
        QCOMPARE(line->findChild<QLabel*>(u"statsShare"_s)->text(), u"  "_s + shares[1] + u"%"_s);
        QCOMPARE(line->findChild<QLabel*>(u"statsAmount"_s)->text(), fmtMoney(transport, u"CNY"_s));
        // findChild returns null here, so when there are figures the empty label does not exist at
        // all, rather than just being hidden.
        QVERIFY(!page->findChild<QLabel*>(u"statsEmpty"_s));
    }

    void totalsAcrossCurrencies() {
        UiFixture f;
        f.ledger->createAccount(u"USD"_s, u"美元卡"_s, AccountType::bank, u"usd"_s);
        expense(f, 10000, u"transport"_s, u"2024-05-03T12:00:00+08:00"_s);
        expense(f, 5000, u"food"_s, u"2024-05-04T12:00:00+08:00"_s, u"usd"_s, u"USD"_s);
        auto* page = pushPage(f, new StatsPage(*f.state));
        // The expected total adds the minor amounts of both currencies, 10000 + 5000, into one
        // ¥150.00 figure, while each line keeps its own currency format.
        QCOMPARE(page->findChild<QLabel*>(u"statsTotal"_s)->text(), u"¥150.00"_s);
        QCOMPARE(page->findChild<QWidget*>(u"statsLine:0"_s)->findChild<QLabel*>(u"statsAmount"_s)->text(),
                 u"¥100.00"_s);
        QCOMPARE(page->findChild<QWidget*>(u"statsLine:1"_s)->findChild<QLabel*>(u"statsAmount"_s)->text(),
                 u"50.00 USD"_s);
    }

    void emptyMonth() {
        UiFixture f;
        expense(f, 10000, u"transport"_s, u"2024-05-03T12:00:00+08:00"_s);
        auto* page = pushPage(f, new StatsPage(*f.state));
        // The only expense is in the current month, so one step back shows a month with no
        // records: a zero total and the empty label.
        step(page, -1);
        QCOMPARE(page->findChild<QLabel*>(u"statsTotal"_s)->text(), u"¥0.00"_s);
        QVERIFY(page->findChild<QLabel*>(u"statsEmpty"_s)->isVisible());
        QCOMPARE(page->findChild<QLabel*>(u"statsEmpty"_s)->text(), StatsText::empty);
        // The figures follow the ledger while the page is open.
        expense(f, 2500, u"food"_s, u"2024-04-03T12:00:00+08:00"_s);
        f.state->notifyListeners();
        waitRefreshed(page);
        QCOMPARE(page->findChild<QLabel*>(u"statsTotal"_s)->text(), u"¥25.00"_s);
    }

    // ---- Screenshots ----

    void screenshotsInTwoThemes_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("glass") << u"glass"_s;
        QTest::newRow("ink") << u"ink"_s;
    }

    void screenshotsInTwoThemes() {
        QFETCH(QString, theme);
        UiFixture f;
        ReleaseServer releases;
        f.state->configureUpdates(releases.config());
        f.state->setUpdateSheetShown(); // the shell offers it once per run: the page is what is shown here
        // The check is awaited before any page is built, so the More page opens with the release
        // result already known.
        awaitTask(f.state->checkUpdate(true));
        f.save(f.state->settings().copyWith({.themeId = theme}));
        rememberDatabasePath(u"/home/me/.local/share/tavrin/tavrin.db"_s);
        f.ledger->createAccount(u"USD"_s, u"美元卡"_s, AccountType::bank, u"usd"_s);
        expense(f, 32000, u"food"_s, u"2024-05-03T12:00:00+08:00"_s);
        expense(f, 12050, u"transport"_s, u"2024-05-04T12:00:00+08:00"_s);
        expense(f, 8800, u"shopping"_s, u"2024-05-05T12:00:00+08:00"_s);
        expense(f, 2000, u"entertainment"_s, u"2024-05-06T12:00:00+08:00"_s, u"usd"_s, u"USD"_s);
        f.ledger->audit(Actor::interpreter, u"draft.propose"_s, u"draft"_s, u"d1"_s, {.modelUsed = u"gpt-4o"_s});

        // Pages are pushed on top of one another, and each screenshot is taken only after settle,
        // once that page is on top.
        pushPage(f, new MorePage(*f.state));
        settle();
        f.screenshot(u"more_"_s + theme);
        pushPage(f, new StatsPage(*f.state));
        settle();
        f.screenshot(u"stats_"_s + theme);
        pushPage(f, new AuditPage(*f.state));
        settle();
        f.screenshot(u"audit_"_s + theme);
        rememberDatabasePath(QString());
    }
};

// Creates the application object the widgets need and runs the private slots in declaration order,
// each data-driven slot once per row.
QTEST_MAIN(TestMorePages)
#include "tst_ui_more.moc"
