/*
 * Drives the data page and the sync page through a UiFixture and checks what a user would see: the
 * page's status line, any modal dialog, files written to disk and the ledger's contents. Each file
 * test queues the file dialog's answer with answerSave or answerOpen before clicking a row,
 * because the page takes that queued answer when the row is clicked. It then waits with a QTRY
 * macro for the status text to change. Sync tests start a SyncTestServer, save settings that point
 * at it, and press the page's buttons. The anonymous-namespace helpers build bill CSV bytes, a
 * second ledger's database bytes and sync settings for these tests.
 */
#include "ui_fixture.h"

#include "ledger_core/db/database_file.h"
#include "ledger_core/ledger_export.h"
#include "sync_client/backup_crypto.h"
#include "sync_client/sync_exception.h"
#include "tavrin/pages/data_page.h"
#include "tavrin/pages/sync_page.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/busy_dialog.h"
#include "test_support/sqlite_cli.h"
#include "test_support/sync_test_server.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

using Endpoint = SyncTestServer::Endpoint;

// Returns an empty array when the fixture cannot be opened, so a caller that checks isEmpty fails
// at once instead of importing nothing. TAVRIN_FIXTURES_DIR is a string literal that is joined to
// "/" at compile time.
QByteArray readFixture(const QString& name) {
    QFile file(QStringLiteral(TAVRIN_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Wraps the status getter so QTRY_COMPARE can evaluate it again on each poll.
QString statusOf(const DataPage* page) {
    return page->status();
}

// The text of the confirmation dialog shown now (empty when none).
QString modalMessage() {
    QWidget* modal = QApplication::activeModalWidget();
    // qobject_cast yields null when the modal widget is some other kind, such as the busy card, so
    // the text comes back empty in that case too.
    auto* dialog = qobject_cast<ActionDialog*>(modal);
    return dialog ? dialog->messageLabel()->text() : QString();
}

// Polls every 5 ms until a modal appears or `ms` runs out. The dialog opens only after the click's
// events are processed, so the test cannot check for it straight away. The final check means a
// dialog that appears on the last tick still counts.
bool waitForModal(int ms = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!QApplication::activeModalWidget() && timer.elapsed() < ms) {
        QTest::qWait(5);
    }
    return QApplication::activeModalWidget() != nullptr;
}

// A WeChat bill of the given rows (time, counterparty, goods, amount cell).
QByteArray wechatBill(const QList<QStringList>& rows) {
    // The three header lines are a title, a divider and an 11-column header. Each generated row
    // also fills 11 fields.
    QString text = u"微信支付账单明细,,,,,,,,,,\n"
                   "----------------------微信支付账单明细列表--------------------,,,,,,,,,,\n"
                   "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n"_s;
    for (const QStringList& row : rows) {
        // Each row needs five entries. The fifth is the order number, used as the trade number
        // and, with "9" appended, as the merchant number.
        text += u"%1,商户消费,%2,%3,支出,%4,零钱,支付成功,%5,%6,/\n"_s.arg(row[0], row[1], row[2], row[3], row[4],
                                                                           row[4] + u"9"_s);
    }
    return text.toUtf8();
}

// For n = 3 the row is 2024-05-04 12:03:00, counterparty 商户3, amount ¥13.00, order 39857003. For n
// = 100 the day is 1 + 100 % 14 = 3, the minute is 40 and the order is 39857100. Callers use
// separate starting numbers (0, 100, 200), so only deliberately repeated rows share order numbers.
// With badAmount set, every amount becomes non-numeric.
QList<QStringList> billRows(int count, int firstOrder, bool badAmount = false) {
    QList<QStringList> rows;
    for (int i = 0; i < count; ++i) {
        const int n = firstOrder + i;
        rows.append({u"2024-05-%1 12:%2:00"_s.arg(1 + n % 14, 2, 10, QChar(u'0')).arg(n % 60, 2, 10, QChar(u'0')),
                     u"商户%1"_s.arg(n), u"商品%1"_s.arg(n), badAmount ? u"¥abc"_s : u"¥%1.00"_s.arg(10 + n),
                     u"39857%1"_s.arg(n, 3, 10, QChar(u'0'))});
    }
    return rows;
}

// A second ledger with `count` expenses, as database file bytes.
QByteArray otherLedgerFile(int count) {
    // Builds an independent AppFixture with amounts 1000, 1001, … and returns its database as
    // bytes, so a restore can be fed a file whose record count differs from the page's ledger.
    AppFixture other;
    for (int i = 0; i < count; ++i) {
        other.record(1000 + i);
    }
    return snapshotDatabaseBytes(other.ledger->db());
}

// The default passphrase has 13 characters, above the six-character minimum that
// aShortPassphraseSendsNothing checks.
Settings syncSettings(const SyncTestServer& server, const QString& passphrase = u"secret-phrase"_s) {
    return defaultSettings().copyWith(
        {.backupPassphrase = passphrase, .syncToken = server.token(), .syncUrl = server.baseUrl()});
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that suffix.
class TestUiData : public QObject {
    Q_OBJECT

private slots:
    // ---- Data page: exports ----

    void exportsSaveUnderDatedNames_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("database");
        // The date in each name (05-15) differs from the recorded day (05-14), so the name is not
        // built from the ledger's data.
        QTest::newRow("csv") << u"exportCsvRow"_s << u"tavrin-2024-05-15.csv"_s << false;
        QTest::newRow("json") << u"exportJsonRow"_s << u"tavrin-backup-2024-05-15.json"_s << false;
        QTest::newRow("db") << u"exportDbRow"_s << u"tavrin-2024-05-15.db"_s << true;
    }
    void exportsSaveUnderDatedNames() {
        QFETCH(QString, row);
        QFETCH(QString, name);
        QFETCH(bool, database);
        UiFixture f;
        f.record(2800, u"food"_s, u"2024-05-14T12:00:00+08:00"_s, u"午饭"_s);
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        QVERIFY(page);
        const QString path = f.dir.filePath(name);
        // The path answer must be queued before the click that opens the save dialog.
        f.files->answerSave(path);
        click(findWidget<QWidget>(row));
        QTRY_COMPARE(f.files->saved().size(), 1);
        QCOMPARE(f.files->saved().first().suggestedName, name);
        QVERIFY(QFile::exists(path));
        const QByteArray bytes = f.files->saved().first().bytes;
        if (database) {
            // Mirrors the page's rounding: for example, 40000 bytes gives 39.06, which rounds to
            // 39 KB.
            const QString kb = QString::number(std::llround(bytes.size() / 1024.0));
            QTRY_COMPARE(statusOf(page), u"已保存 "_s + name + u"（"_s + kb + u" KB）"_s);
            // The copy is a sound database on its own, holding the ledger's record.
            QCOMPARE(runSqliteCli(path, u"PRAGMA integrity_check;"_s).trimmed(), u"ok"_s);
            // Exactly one row, the record made above, must survive in the copied file.
            QCOMPARE(runSqliteCli(path, u"SELECT COUNT(*) FROM transactions;"_s).trimmed(), u"1"_s);
        } else {
            QTRY_COMPARE(statusOf(page), u"已保存 "_s + name);
            // CSV and JSON exports must match the library's export functions byte for byte.
            const QString expected = name.endsWith(u".csv"_s) ? exportCsv(*f.ledger) : exportJsonString(*f.ledger);
            QCOMPARE(bytes, expected.toUtf8());
        }
    }

    void cancellingTheSaveDialogWritesNothing_data() {
        QTest::addColumn<QString>("row");
        QTest::newRow("csv") << u"exportCsvRow"_s;
        QTest::newRow("json") << u"exportJsonRow"_s;
        QTest::newRow("db") << u"exportDbRow"_s;
    }
    void cancellingTheSaveDialogWritesNothing() {
        QFETCH(QString, row);
        UiFixture f;
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        // std::nullopt stands for the user dismissing the save dialog.
        f.files->answerSave(std::nullopt);
        click(findWidget<QWidget>(row));
        QTRY_COMPARE(statusOf(page), u"已取消"_s);
        QVERIFY(f.files->saved().isEmpty());
        // The database pattern is limited to tavrin-* names, so other .db files in the folder are
        // not counted.
        QCOMPARE(QDir(f.dir.path()).entryList({u"*.csv"_s, u"*.json"_s, u"tavrin-*.db"_s}).size(), 0);
    }

    void kilobytesAreRoundedToWholeNumbers() {
        // The size shown after a database copy: bytes / 1024 to the nearest whole number.
        QCOMPARE(databaseSavedText(u"a.db"_s, 40000), u"已保存 a.db（39 KB）"_s);
        // 1536 / 1024 = 1.5 rounds up to 2 because llround rounds halves away from zero. 1535
        // gives 1.4990 and rounds down to 1.
        QCOMPARE(databaseSavedText(u"a.db"_s, 1536), u"已保存 a.db（2 KB）"_s);
        QCOMPARE(databaseSavedText(u"a.db"_s, 1535), u"已保存 a.db（1 KB）"_s);
    }

    void aFailedWriteSaysSo() {
        UiFixture f;
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        // The folders in this path do not exist, so the write fails and the status carries the
        // error's type name after the prefix.
        f.files->answerSave(f.dir.filePath(u"missing-folder/x/tavrin.csv"_s));
        click(findWidget<QWidget>(u"exportCsvRow"_s));
        QTRY_VERIFY(statusOf(page).startsWith(u"保存失败：StateError: "_s));
    }

    // ---- Data page: JSON restore ----

    void jsonRestoreReplacesTheLedger() {
        UiFixture f;
        f.record(1000);
        f.record(2000);
        // The backup holds two records and a third is added afterwards. The confirmation therefore
        // counts 3 current records, while the restore leaves 2.
        const QByteArray backup = exportJsonString(*f.ledger).toUtf8();
        f.record(3000);
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        f.files->answerOpen(OpenedFile{u"b.json"_s, backup});
        click(findWidget<QWidget>(u"restoreJsonRow"_s));
        QVERIFY(waitForModal());
        QCOMPARE(modalMessage(), u"当前账本有 3 笔记录，会被备份内容整体替换。建议先备份一次当前账本。"_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(statusOf(page), u"已恢复 2 笔交易"_s);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 2);
    }

    void failedJsonRestoresLeaveTheLedger_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("statusStart");
        // Each bad input must fail with its own reason and leave the ledger's JSON export
        // unchanged.
        QTest::newRow("not json") << QByteArray("{not json") << u"恢复失败："_s;
        QTest::newRow("other format") << QByteArray(R"({"format":"someone-else","version":1})")
                                      << u"恢复失败：不是木栖备份文件"_s;
        QTest::newRow("array") << QByteArray("[1,2]") << u"恢复失败：备份文件不是一个 JSON 对象"_s;
    }
    void failedJsonRestoresLeaveTheLedger() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, statusStart);
        UiFixture f;
        f.record(1000);
        const QString before = exportJsonString(*f.ledger);
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        f.files->answerOpen(OpenedFile{u"b.json"_s, bytes});
        click(findWidget<QWidget>(u"restoreJsonRow"_s));
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_VERIFY(statusOf(page).startsWith(statusStart));
        // Ensures some reason follows the bare prefix, even for the "not json" row, whose reason
        // is not fixed.
        QVERIFY(statusOf(page).size() > u"恢复失败："_s.size());
        QCOMPARE(exportJsonString(*f.ledger), before);
    }

    void noFileStopsBeforeTheQuestion_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("json cancelled") << u"restoreJsonRow"_s << true;
        QTest::newRow("json not utf-8") << u"restoreJsonRow"_s << false;
        QTest::newRow("db cancelled") << u"restoreDbRow"_s << true;
    }
    void noFileStopsBeforeTheQuestion() {
        QFETCH(QString, row);
        QFETCH(bool, cancel);
        UiFixture f;
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        if (cancel) {
            f.files->answerOpen(std::nullopt);
        } else {
            // The byte 0xff is invalid UTF-8, so this file gets the same "no file read" status as
            // a cancelled dialog.
            f.files->answerOpen(OpenedFile{u"b.json"_s, QByteArray("{\"a\":\"\xff\"}")});
        }
        click(findWidget<QWidget>(row));
        QTRY_COMPARE(statusOf(page), u"没有读到文件"_s);
        // Lets any pending events run so a late confirmation dialog would have appeared before the
        // check below.
        settle();
        QVERIFY(!QApplication::activeModalWidget());
    }

    void answeringCancelChangesNothing() {
        UiFixture f;
        f.record(1000);
        const QString before = exportJsonString(*f.ledger);
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        f.files->answerSave(std::nullopt);
        click(findWidget<QWidget>(u"exportCsvRow"_s));
        QTRY_COMPARE(statusOf(page), u"已取消"_s);
        // The cancelled export left a status behind. Cancelling the restore confirmation must not
        // replace that status or touch the ledger.
        f.files->answerOpen(OpenedFile{u"b.db"_s, otherLedgerFile(2)});
        click(findWidget<QWidget>(u"restoreDbRow"_s));
        QVERIFY(answerDialog(u"dialogCancel"_s));
        settle(10);
        QCOMPARE(statusOf(page), u"已取消"_s);
        QCOMPARE(exportJsonString(*f.ledger), before);
    }

    // ---- Data page: database restore ----

    void databaseRestoreHoldsTheWindowUntilItEnds() {
        UiFixture f;
        f.record(1000);
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        // With 300 records the copy lasts long enough for the busy state to be observed.
        f.files->answerOpen(OpenedFile{u"b.db"_s, otherLedgerFile(300)});
        click(findWidget<QWidget>(u"restoreDbRow"_s));
        QVERIFY(waitForModal());
        auto* ok = QApplication::activeModalWidget()->findChild<QPushButton*>(u"dialogOk"_s);
        QVERIFY(ok);
        // The button is clicked directly so the test can go on inspecting the window while the
        // restore runs.
        ok->click();
        // While the copy runs, a busy card holds the window and the page takes no action.
        QTRY_VERIFY(page->restoring());
        QVERIFY(qobject_cast<BusyDialog*>(QApplication::activeModalWidget()));
        QVERIFY(!page->isEnabled());
        f.screenshot(u"data_restore_busy"_s);
        // Tries an export and an Escape press during the restore. Neither may take effect: the
        // busy card stays modal while restoring, and nothing gets saved.
        f.files->answerSave(f.dir.filePath(u"during.db"_s));
        click(findWidget<QWidget>(u"exportDbRow"_s));
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        QVERIFY(page->restoring() ? qobject_cast<BusyDialog*>(QApplication::activeModalWidget()) != nullptr : true);
        // The long timeout allows for copying 300 records.
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(page), u"已恢复 300 笔交易"_s, 20000);
        QVERIFY(f.files->saved().isEmpty());
        QVERIFY(!page->restoring());
        QVERIFY(page->isEnabled());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 300);
    }

    void aFileThatIsNoDatabaseIsRefused() {
        UiFixture f;
        f.record(1000);
        const QString before = exportJsonString(*f.ledger);
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        // 8192 bytes of 'x' have no SQLite header, so the file is refused before anything is
        // replaced.
        f.files->answerOpen(OpenedFile{u"b.db"_s, QByteArray(8192, 'x')});
        click(findWidget<QWidget>(u"restoreDbRow"_s));
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(statusOf(page), u"恢复失败："_s + kNotSqliteFile);
        QCOMPARE(exportJsonString(*f.ledger), before);
        // After a failed restore the busy card closes and the page is usable again.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(page->isEnabled());
    }

    // ---- Data page: bill import ----

    void billImportSummary_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("fresh");
        QTest::addColumn<int>("lacking");
        QTest::addColumn<QString>("status");
        // Two earlier rows are imported first. The file then holds those 2 again, 7 fresh rows and
        // 3 rows with bad amounts, 12 in all. Drafts = 7 + 3 = 10 because incomplete rows still
        // become drafts, 2 are skipped and 3 need fields. In the other rows a clause with a zero
        // count is left out, but the draft count is always shown.
        QTest::newRow("12 rows") << 2 << 7 << 3 << u"已生成 10 条草稿到收件箱，跳过 2 条已导入过的，3 条需要补字段"_s;
        QTest::newRow("clean") << 0 << 4 << 0 << u"已生成 4 条草稿到收件箱"_s;
        QTest::newRow("only skipped") << 3 << 0 << 0 << u"已生成 0 条草稿到收件箱，跳过 3 条已导入过的"_s;
        QTest::newRow("only lacking") << 0 << 1 << 2 << u"已生成 3 条草稿到收件箱，2 条需要补字段"_s;
    }
    void billImportSummary() {
        QFETCH(int, before);
        QFETCH(int, fresh);
        QFETCH(int, lacking);
        QFETCH(QString, status);
        UiFixture f;
        const QList<QStringList> old = billRows(before, 0);
        if (before > 0) {
            // The first rows are imported through the state directly, so their order numbers
            // already count as imported when the page reads the file.
            QCOMPARE(f.state->importBillCsv(wechatBill(old)).created, before);
        }
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        const QList<QStringList> rows = old + billRows(fresh, 100) + billRows(lacking, 200, true);
        f.files->answerOpen(OpenedFile{u"bill.csv"_s, wechatBill(rows)});
        click(findWidget<QWidget>(u"importBillRow"_s));
        QTRY_COMPARE(statusOf(page), status);
    }

    void aGbkBillImports() {
        UiFixture f;
        const QByteArray gbk = readFixture(u"alipay_small_gbk.csv"_s);
        QVERIFY(!gbk.isEmpty());
        // Confirms the fixture really is not UTF-8, so the import has to fall back to another
        // decoding.
        QVERIFY(!strictUtf8(gbk)); // really not UTF-8
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        f.files->answerOpen(OpenedFile{u"alipay.csv"_s, gbk});
        click(findWidget<QWidget>(u"importBillRow"_s));
        QTRY_COMPARE(statusOf(page), u"已生成 2 条草稿到收件箱"_s);
        QCOMPARE(f.state->inbox().size(), 2);
    }

    void unreadableBills_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cancelled") << true << QByteArray();
        // These bytes are invalid in both encodings named in the row, and they produce the same
        // status as a cancelled dialog.
        QTest::newRow("neither utf-8 nor gb18030") << false << QByteArray("\xff\xff\x80\x80,\xfe\n", 7);
    }
    void unreadableBills() {
        QFETCH(bool, cancel);
        QFETCH(QByteArray, bytes);
        UiFixture f;
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        if (cancel) {
            f.files->answerOpen(std::nullopt);
        } else {
            f.files->answerOpen(OpenedFile{u"x.csv"_s, bytes});
        }
        click(findWidget<QWidget>(u"importBillRow"_s));
        QTRY_COMPARE(statusOf(page), DataText::billUnreadable);
        QCOMPARE(f.state->inbox().size(), 0);
    }

    void aFileWithoutBillHeaderSaysWhy() {
        UiFixture f;
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        // Readable text with no bill header, so the import fails and gives a reason.
        f.files->answerOpen(OpenedFile{u"x.csv"_s, QByteArray("hello,world\n1,2\n")});
        click(findWidget<QWidget>(u"importBillRow"_s));
        QTRY_VERIFY(statusOf(page).startsWith(u"导入失败："_s));
        QVERIFY(statusOf(page).size() > u"导入失败："_s.size());
    }

    void dataPageScreenshots() {
        UiFixture f;
        f.record(2800);
        auto* page = static_cast<DataPage*>(f.open(Route::data));
        f.files->answerSave(f.dir.filePath(u"s.db"_s));
        click(findWidget<QWidget>(u"exportDbRow"_s));
        QTRY_VERIFY(statusOf(page).startsWith(u"已保存"_s));
        f.screenshot(u"data_page_glass"_s);
        // After the theme changes, settle lets the page repaint before the second screenshot.
        f.save(f.state->settings().copyWith({.themeId = u"ink"_s}));
        settle(10);
        f.screenshot(u"data_page_ink"_s);
    }

    // ---- Sync page ----

    void theIntroTellsWhatTheServerKeeps() {
        UiFixture f;
        f.open(Route::sync);
        auto* intro = findWidget<QLabel>(u"syncIntro"_s);
        QVERIFY(intro);
        // The intro must describe what the server keeps, namely the change log and encrypted
        // content, without deployment details.
        QVERIFY(!intro->text().contains(u"server/"_s));
        QVERIFY(!intro->text().contains(u"Docker"_s, Qt::CaseInsensitive));
        QVERIFY(!intro->text().contains(u"看不到"_s));
        QVERIFY(intro->text().contains(u"变更日志"_s));
        QVERIFY(intro->text().contains(u"记录的内容"_s));
        QVERIFY(intro->text().contains(u"加密"_s));
        QCOMPARE(findWidget<QLineEdit>(u"syncUrl"_s)->placeholderText(), u"https://sync.example.com"_s);
    }

    void aFreshDeviceShowsItsId() {
        UiFixture f;
        f.open(Route::sync);
        auto* line = findWidget<QLabel>(u"syncDeviceLine"_s);
        QVERIFY(line);
        const QString device = f.ledger->changes().deviceId();
        // The device id has 26 characters. The device line shows only the last 8, from index 18
        // onward.
        QCOMPARE(device.size(), 26);
        // The seeded accounts are the only changes waiting on a fresh installation.
        const qint64 pending = f.ledger->changes().pendingCount();
        QTRY_COMPARE(line->text(), u"本机待推送 %1 条 · 设备 "_s.arg(pending) + device.mid(18));
        QVERIFY(!line->text().contains(u"上次"_s));
        f.record(1000);
        // touch prompts the page to refresh the line, so the new record shows up as one more
        // pending change.
        f.state->touch();
        QTRY_COMPARE(line->text(), u"本机待推送 %1 条 · 设备 "_s.arg(pending + 1) + device.mid(18));
        // After the state's own sync, its last line is shown too.
        SyncTestServer server;
        f.save(syncSettings(server));
        // Only a sync run by the state itself fills syncStatus, which then appears after the
        // pending count.
        QVERIFY(awaitTask(f.state->syncNow()));
        QTRY_COMPARE(line->text(),
                     u"本机待推送 0 条 · 设备 "_s + device.mid(18) + u" · 上次 "_s + *f.state->syncStatus());
    }

    void buttonsWithoutServerAskForIt_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("asksFirst");
        QTest::newRow("test") << u"syncTestButton"_s << false;
        QTest::newRow("sync") << u"syncNowButton"_s << false;
        QTest::newRow("upload") << u"syncUploadButton"_s << false;
        QTest::newRow("restore") << u"syncRestoreButton"_s << true;
    }
    void buttonsWithoutServerAskForIt() {
        QFETCH(QString, button);
        QFETCH(bool, asksFirst);
        UiFixture f;
        auto* page = static_cast<SyncPage*>(f.open(Route::sync));
        // The padding checks that the address is trimmed before it is saved, while the passphrase
        // below is saved with its spaces.
        findWidget<QLineEdit>(u"syncUrl"_s)->setText(u"  http://127.0.0.1:9  "_s);
        findWidget<QLineEdit>(u"syncPassphrase"_s)->setText(u" pass phrase "_s);
        click(findWidget<QPushButton>(button));
        if (asksFirst) {
            QVERIFY(waitForModal());
            QCOMPARE(modalMessage(), u"当前账本 0 笔记录会被服务器上的备份整体替换。"_s);
            // Restore asks for confirmation before it looks at the settings. The empty ledger is
            // reported as 0 records.
            QVERIFY(answerDialog(u"dialogOk"_s));
        }
        QTRY_COMPARE(page->status(), u"先填服务器地址和 token"_s);
        // The fields were saved: the address trimmed, the passphrase as typed.
        QCOMPARE(f.state->settings().syncUrl, u"http://127.0.0.1:9"_s);
        QCOMPARE(f.state->settings().backupPassphrase, u" pass phrase "_s);
        // After the early stop the page is not busy, and all four buttons can be pressed again.
        QVERIFY(!page->busy());
        for (const QString& name :
             {u"syncTestButton"_s, u"syncNowButton"_s, u"syncUploadButton"_s, u"syncRestoreButton"_s}) {
            QVERIFY(findWidget<QPushButton>(name)->isEnabled());
        }
    }

    void pingReportsBothWays() {
        UiFixture f;
        SyncTestServer server;
        f.save(syncSettings(server));
        auto* page = static_cast<SyncPage*>(f.open(Route::sync));
        click(findWidget<QPushButton>(u"syncTestButton"_s));
        QTRY_COMPARE(page->status(), u"连上了"_s);
        // A 503 from the health endpoint turns the same button's result into the "cannot connect"
        // message.
        server.answerStatus(Endpoint::Health, 503, "{}");
        click(findWidget<QPushButton>(u"syncTestButton"_s));
        QTRY_COMPARE(page->status(), u"连不上（地址不对或服务没起）"_s);
    }

    void syncRunsAndKeepsTheButtonsBusy() {
        UiFixture f;
        SyncTestServer server;
        f.save(syncSettings(server));
        f.record(1000);
        const qint64 pending = f.ledger->changes().pendingCount();
        auto* page = static_cast<SyncPage*>(f.open(Route::sync));
        // The 300 ms pull delay keeps the run going long enough to see the busy status and the
        // disabled buttons.
        server.delay(Endpoint::Pull, 300);
        click(findWidget<QPushButton>(u"syncNowButton"_s));
        QTRY_VERIFY(page->busy());
        QCOMPARE(page->status(), u"同步…"_s);
        QVERIFY(!findWidget<QPushButton>(u"syncTestButton"_s)->isEnabled());
        QVERIFY(!findWidget<QPushButton>(u"syncRestoreButton"_s)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(page->status(), u"同步完成：推 %1 · 拉 0 · 应用 0 · 冲突跳过 0"_s.arg(pending),
                                  10000);
        QVERIFY(findWidget<QPushButton>(u"syncNowButton"_s)->isEnabled());
        // The server must have received exactly the changes that were pending before the sync.
        QCOMPARE(server.changes().size(), pending);
        // The page's run leaves the state's own last-sync line alone.
        QVERIFY(!f.state->syncStatus());
        QTRY_VERIFY(findWidget<QLabel>(u"syncDeviceLine"_s)->text().startsWith(u"本机待推送 0 条"_s));
    }

    void aRejectedTokenIsNamed() {
        UiFixture f;
        SyncTestServer server;
        // Only the token differs from working settings, so the failure can only be the rejected
        // token.
        f.save(syncSettings(server).copyWith({.syncToken = u"wrong"_s}));
        auto* page = static_cast<SyncPage*>(f.open(Route::sync));
        click(findWidget<QPushButton>(u"syncNowButton"_s));
        QTRY_COMPARE(page->status(), u"同步失败："_s + SyncException::BadTokenMessage);
        QVERIFY(!page->busy());
    }

    void aShortPassphraseSendsNothing() {
        UiFixture f;
        SyncTestServer server;
        f.save(syncSettings(server, u"12345"_s));
        auto* page = static_cast<SyncPage*>(f.open(Route::sync));
        QCOMPARE(findWidget<QLineEdit>(u"syncPassphrase"_s)->text(), u"12345"_s);
        click(findWidget<QPushButton>(u"syncUploadButton"_s));
        QTRY_COMPARE(page->status(), u"上传备份失败：口令至少 6 位"_s);
        // The length check runs before any request, so the server sees nothing and stores no
        // backup.
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!server.hasBackup());
    }

    void theUploadedBackupRestores() {
        UiFixture f;
        SyncTestServer server;
        f.save(syncSettings(server));
        f.record(1000);
        f.record(2000);
        auto* page = static_cast<SyncPage*>(f.open(Route::sync));
        click(findWidget<QPushButton>(u"syncUploadButton"_s));
        QTRY_VERIFY(page->status().startsWith(u"已上传 "_s));
        QVERIFY(server.hasBackup());
        // The status reports the size of the backup the server stored.
        QCOMPARE(page->status(), uploadedText(server.backup().size()));
        f.record(3000);
        click(findWidget<QPushButton>(u"syncRestoreButton"_s));
        QVERIFY(waitForModal());
        QCOMPARE(modalMessage(), u"当前账本 3 笔记录会被服务器上的备份整体替换。"_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(page->status(), u"已恢复 2 笔交易"_s);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 2);

        // A wrong passphrase changes nothing.
        findWidget<QLineEdit>(u"syncPassphrase"_s)->setText(u"another-phrase"_s);
        f.record(4000);
        click(findWidget<QPushButton>(u"syncRestoreButton"_s));
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(page->status(), u"恢复失败："_s + BackupCrypto::WrongPassphraseMessage);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 3);
    }

    void theStoredSizeIsShownInKilobytes() {
        // 12800 / 1024 = 12.5 KB, shown with one decimal place.
        QCOMPARE(uploadedText(12800), u"已上传 12.5 KB"_s);
        UiFixture f;
        SyncTestServer server;
        f.save(syncSettings(server));
        // The server's reply reports its own size of 12800, so the status follows that reported
        // size rather than the bytes actually sent.
        server.editAnswer(Endpoint::BackupUpload, [](Json& answer) { answer["size"] = 12800; });
        auto* page = static_cast<SyncPage*>(f.open(Route::sync));
        click(findWidget<QPushButton>(u"syncUploadButton"_s));
        QTRY_COMPARE(page->status(), u"已上传 12.5 KB"_s);
    }

    void syncPageScreenshots() {
        UiFixture f;
        SyncTestServer server;
        f.save(syncSettings(server));
        auto* page = static_cast<SyncPage*>(f.open(Route::sync));
        click(findWidget<QPushButton>(u"syncTestButton"_s));
        QTRY_COMPARE(page->status(), u"连上了"_s);
        f.screenshot(u"sync_page_glass"_s);
        f.save(f.state->settings().copyWith({.themeId = u"cartoon"_s}));
        settle(10);
        f.screenshot(u"sync_page_cartoon"_s);
    }
};

} // namespace tavrin

// QTEST_MAIN creates the application object and runs every test slot. The .moc include is required
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tavrin::TestUiData)
#include "tst_ui_data.moc"
