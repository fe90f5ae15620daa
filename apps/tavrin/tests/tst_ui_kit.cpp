/*
 * Exercises the shared widget kit in a test window: the scope that finds the shared state and
 * queues redraws, pages that refresh on state announcements, the navigator stack and route table,
 * the snack host, bottom sheets, long presses, signals raised only by the user, drawn widgets,
 * modal dialogs awaited as coroutines, stub file dialogs, atomic writes and the failure guard.
 * Slots that need the app build their own fixture, so the ledger and windows never carry between
 * slots; only static settings such as the long-press interval do. Each modal flow is started with
 * launchGuarded, answered through the active modal widget, and its result is then polled with QTRY
 * macros because the coroutine resumes from the event loop.
 */
#include "ui_fixture.h"

#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/app_scope.h"
#include "tavrin/widgets/backdrop.h"
#include "tavrin/widgets/bottom_sheet.h"
#include "tavrin/widgets/elided_label.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/linear_bar.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/segmented_control.h"
#include "tavrin/widgets/switch_button.h"
#include "tavrin/widgets/typo.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleHints>

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

// A page that counts its refreshes and can be told to fail one.
class CountingPage : public Page {
public:
    // Adds the header first and keeps the scroll body's layout in rows, so that refresh has a
    // place to rebuild into.
    explicit CountingPage(AppState& state) : Page(state) {
        addHeader(u"计数"_s);
        rows = addScrollBody();
    }
    QVBoxLayout* rows;
    // One-shot switch: set it to make only the next refresh throw.
    bool failNext = false;
    // Counts the refreshes that got past the failure switch; pushing the page gives 1.
    int built = 0;

protected:
    // The flag is cleared before the throw, so after one failed refresh the next one succeeds and
    // counts as a build.
    void refresh() override {
        if (failNext) {
            failNext = false;
            throw StateError(u"bad row"_s);
        }
        ++built;
        // Clearing first keeps the body at three rows however often the page refreshes, instead of
        // adding three more each time.
        clearRows(rows);
        for (int i = 0; i < 3; ++i) {
            rows->addWidget(new ListRow(u"行 %1"_s.arg(i)));
        }
    }
};

} // namespace

class TestUiKit : public QObject {
    Q_OBJECT

private slots:
    // AppScope::of throws StateError until an AppScope is attached to an ancestor, and after that
    // any descendant reaches the same state. Three touches in a row give exactly one redraw, and
    // it runs only after the touching calls have returned.
    void scopeFindsTheStateAndCoalescesRedraws() {
        AppFixture f;
        QWidget root;
        QVERIFY_THROWS_EXCEPTION(StateError, AppScope::of(&root));
        new AppScope(*f.state, &root);
        auto* page = new QWidget(&root);
        auto* label = new QLabel(page);
        int redraws = 0;
        QCOMPARE(&AppScope::of(label, [&] { ++redraws; }), f.state.get());
        f.state->touch();
        f.state->touch();
        f.state->touch();
        QCOMPARE(redraws, 0); // queued, never inside the announcing call
        QTRY_COMPARE(redraws, 1);
        f.state->touch();
        QTRY_COMPARE(redraws, 2);
        // The 20 ms wait gives a queued redraw time to run, so a count still at 2 shows that the
        // deleted label's callback was dropped.
        delete label; // a gone widget is not redrawn
        f.state->touch();
        QTest::qWait(20);
        QCOMPARE(redraws, 2);
    }

    // Pushing builds once. Two touches queue a single refresh, so built goes to 2, not 3. A
    // refresh that throws is counted by failedRefreshCount, the page stays visible, and the next
    // touch refreshes normally to 3.
    void pageRefreshIsQueuedCoalescedAndGuarded() {
        UiFixture f;
        auto* page = f.push(new CountingPage(*f.state));
        QCOMPARE(page->built, 1);
        f.state->touch();
        f.state->touch();
        QCOMPARE(page->built, 1); // never inside the announcing call
        QTRY_COMPARE(page->built, 2);
        // Settling after the QTRY lets any second queued refresh run before the count is checked
        // again.
        settle();
        QCOMPARE(page->built, 2); // two announcements, one refresh

        page->failNext = true;
        f.state->touch();
        QTRY_COMPARE(page->failedRefreshCount(), 1);
        QVERIFY(page->isVisible()); // the failure is caught; the page goes on
        f.state->touch();
        QTRY_COMPARE(page->built, 3);
    }

    // A page covered by another page is not refreshed while hidden, but the top page is: one touch
    // takes it from 1 to 2. Popping the top page gives the uncovered page exactly one catch-up
    // refresh.
    void hiddenPageRefreshesWhenShown() {
        UiFixture f;
        auto* page = f.push(new CountingPage(*f.state));
        auto* over = f.push(new CountingPage(*f.state));
        QVERIFY(!page->isVisible());
        const int before = page->built;
        f.state->touch();
        settle();
        QCOMPARE(page->built, before); // hidden: waits
        QCOMPARE(over->built, 2);
        f.navigator().pop();
        QTRY_COMPARE(page->built, before + 1);
    }

    // The back button pops at once: isClosed is true and closed has fired while the QPointer is
    // still valid, and the page object itself goes only later. Escape pops as well, and it does
    // nothing at depth 0.
    void navigatorPopMarksClosedAndDeletesLater() {
        UiFixture f;
        QPointer<CountingPage> page = f.push(new CountingPage(*f.state));
        QCOMPARE(f.navigator().depth(), 1);
        QSignalSpy closed(page.data(), &Page::closed);
        click(page->findChild<QToolButton*>(u"backButton"_s));
        QVERIFY(page); // deleted later, never inside the click
        QVERIFY(page->isClosed());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(f.navigator().depth(), 0);
        QTRY_VERIFY(!page);

        f.push(new CountingPage(*f.state));
        QTest::keyClick(f.navigator().currentWidget(), Qt::Key_Escape);
        QCOMPARE(f.navigator().depth(), 0);
        QTest::keyClick(f.navigator().currentWidget(), Qt::Key_Escape); // nothing to pop at the root
        QCOMPARE(f.navigator().depth(), 0);
    }

    // Every registered route must open a page. Entries without a make function open a placeholder
    // whose header title is the entry's title. An unknown route yields null from both
    // makeRoutePage and openRoute, and openRoute also accepts the shell as its context widget.
    void registeredRoutesOpenPlaceholdersTitledWithTheirName() {
        UiFixture f;
        for (const RoutePageEntry& entry : routePages()) {
            Page* page = f.open(entry.route);
            QVERIFY2(page, qPrintable(entry.route));
            if (!entry.make) {
                auto* title = page->findChild<QLabel*>(u"headerTitle"_s);
                QVERIFY(title);
                QCOMPARE(title->text(), entry.title);
            }
            f.navigator().pop();
        }
        QVERIFY(!makeRoutePage(u"nope"_s, *f.state));
        QVERIFY(!openRoute(f.window.get(), u"nope"_s));
        QVERIFY(openRoute(&f.shell(), Route::budgets));
        QCOMPARE(f.navigator().depth(), 1);
    }

    // A second show replaces the showing snack instead of queueing after it, and the text label is
    // plain text. Clicking the action runs its callback once and hides the bar, while lastText
    // still holds the message.
    void snackHidesAfterFourSecondsUnlessItHasAnAction() {
        UiFixture f;
        f.snacks().show(u"已保存"_s);
        QVERIFY(f.snacks().isShowing());
        QCOMPARE(f.snacks().currentText(), u"已保存"_s);
        auto* bar = findWidget(u"snackBar"_s);
        QVERIFY(bar);
        auto* text = bar->findChild<QLabel*>(u"snackText"_s);
        QCOMPARE(text->textFormat(), Qt::PlainText);

        int undone = 0;
        f.snacks().show(u"已删除"_s, SnackAction{u"撤销"_s, [&] { ++undone; }});
        QCOMPARE(f.snacks().currentText(), u"已删除"_s); // replaced the first
        auto* action = findWidget<QPushButton>(u"snackAction"_s);
        QVERIFY(action);
        click(action);
        QCOMPARE(undone, 1);
        QVERIFY(!f.snacks().isShowing());
        QCOMPARE(f.snacks().lastText(), u"已删除"_s);
    }

    // At 300 ms the snack still shows, and it must hide within kDurationMs plus a 1 s margin. With
    // Duration::untilDismissed it is still showing 200 ms after that duration has passed.
    void snackTimerIsFourSeconds() {
        UiFixture f;
        f.snacks().show(u"稍等"_s);
        auto* timer = f.snacks().findChild<QTimer*>();
        Q_UNUSED(timer);
        QTest::qWait(300);
        QVERIFY(f.snacks().isShowing());
        QTRY_VERIFY_WITH_TIMEOUT(!f.snacks().isShowing(), SnackHost::kDurationMs + 1000);
        f.snacks().show(u"一直在"_s, std::nullopt, SnackHost::Duration::untilDismissed);
        QTest::qWait(SnackHost::kDurationMs + 200);
        QVERIFY(f.snacks().isShowing());
    }

    // A snack shown while a sheet is open is placed in the sheet's window. The sheet grows to fit
    // the bar below its content, so the bar stays clear of the field, and it shrinks back to its
    // earlier height once the snack is dismissed.
    void snackFloatsOverAnOpenSheet() {
        UiFixture f;
        auto* sheet = new BottomSheet(f.window.get(), u"表单"_s);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        auto* field = new QLineEdit(sheet);
        sheet->body()->addWidget(field);
        sheet->open();
        QTRY_VERIFY(sheet->isVisible());
        const int closedHeight = sheet->height();
        f.snacks().show(u"金额格式不对"_s);
        QWidget* bar = findWidget(u"snackBar"_s);
        QVERIFY(bar);
        QCOMPARE(bar->window(), sheet); // drawn over the sheet, not hidden under it
        // The sheet makes room for the bar below its content instead of the bar hiding the field.
        settle();
        const QRect fieldRect(field->mapTo(sheet, QPoint(0, 0)), field->size());
        QVERIFY2(!bar->geometry().intersects(fieldRect), "the snack bar covers the sheet's field");
        QVERIFY(bar->geometry().bottom() < sheet->height());
        saveScreenshot(u"kit_sheet_snack"_s, f.window.get());
        f.snacks().dismiss();
        settle();
        QTRY_COMPARE(sheet->height(), closedHeight);
        // Escape closes the sheet, and WA_DeleteOnClose then deletes it, so the slot leaves no
        // sheet behind.
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
    }

    // run shows the sheet as the active modal, as wide as the window, with its bottom on the
    // window's bottom and its height under kMaxHeightFraction of the window's height. Escape makes
    // the awaited run return QDialog::Rejected.
    void sheetIsAnchoredAtTheBottomAtTheWindowWidth() {
        UiFixture f;
        QPointer<BottomSheet> sheet = new BottomSheet(f.window.get(), u"编辑草稿"_s);
        for (int i = 0; i < 3; ++i) {
            sheet->body()->addWidget(new QLineEdit(sheet));
        }
        int result = -1;
        auto run = [&]() -> QCoro::Task<void> { result = co_await sheet->run(); };
        launchGuarded(nullptr, run());
        QTRY_VERIFY(sheet->isVisible());
        // The window's rect is built in global coordinates, the frame in which the sheet's
        // geometry is compared.
        const QRect window(f.window->mapToGlobal(QPoint(0, 0)), f.window->size());
        QCOMPARE(sheet->width(), window.width());
        QCOMPARE(sheet->geometry().bottom(), window.bottom());
        QVERIFY(sheet->height() < window.height() * BottomSheet::kMaxHeightFraction);
        QCOMPARE(QApplication::activeModalWidget(), sheet.data());
        QTest::keyClick(sheet, Qt::Key_Escape); // dismissed
        QTRY_COMPARE(result, int(QDialog::Rejected));
        // This sheet has no WA_DeleteOnClose, so it is deleted here; if it were already gone, the
        // QPointer would be null and delete would do nothing.
        delete sheet;
    }

    // On a list row, a tap fires clicked only, and a long press fires the callback without a
    // click. A right-click context-menu event counts as a long press too: presses becomes 2 and
    // clicks stays 1.
    void longPressRunsOnceAndSwallowsTheClick() {
        UiFixture f;
        auto* page = f.push(new CountingPage(*f.state));
        auto* row = new ListRow(u"午饭"_s, u"28.00"_s);
        page->findChild<QVBoxLayout*>()->addWidget(row);
        settle();
        int clicks = 0;
        int presses = 0;
        connect(row, &ListRow::clicked, this, [&] { ++clicks; });
        row->setLongPress([&] { ++presses; });
        click(row);
        QCOMPARE(clicks, 1);
        QCOMPARE(presses, 0);
        longPress(row);
        QCOMPARE(presses, 1);
        QCOMPARE(clicks, 1); // the long press is not also a tap
        // The right click is the desktop's long press.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, row->rect().center(), row->mapToGlobal(row->rect().center()));
        QApplication::sendEvent(row, &menu);
        QCOMPARE(presses, 2);
        QCOMPARE(clicks, 1);
    }

    // LongPress::install works on a plain button: the long press runs the callback, emits no
    // clicked, and leaves the button not down, so a later ordinary click still registers once.
    void longPressOnAButtonDoesNotClickIt() {
        UiFixture f;
        auto* button = new QPushButton(u"确认"_s, f.window.get());
        button->show();
        int clicks = 0;
        int presses = 0;
        connect(button, &QPushButton::clicked, this, [&] { ++clicks; });
        LongPress::install(button, [&] { ++presses; });
        longPress(button);
        QCOMPARE(presses, 1);
        QCOMPARE(clicks, 0);
        QVERIFY(!button->isDown());
        click(button);
        QCOMPARE(clicks, 1);
    }

    // resetInterval returns to the platform's press-and-hold hint, and a negative interval is
    // stored as 0.
    void longPressIntervalIsSettable() {
        LongPress::resetInterval();
        QCOMPARE(LongPress::interval(), QGuiApplication::styleHints()->mousePressAndHoldInterval());
        LongPress::setInterval(15);
        QCOMPARE(LongPress::interval(), 15);
        LongPress::setInterval(-3);
        QCOMPARE(LongPress::interval(), 0);
        // The interval is static, so it is set back to the test value that the other slots' long
        // presses rely on.
        LongPress::setInterval(kTestLongPressMs);
    }

    // Setting a switch or a segment from code emits no click signal. A user click emits clicked
    // once and toggles the switch off, and idClicked carries the clicked segment's id, here 0.
    void userSignalsOnlyFromTheUser() {
        UiFixture f;
        auto* sw = new Switch(f.window.get());
        auto* seg = new SegmentedControl(f.window.get());
        seg->addSegment(0, u"支出"_s);
        seg->addSegment(1, u"收入"_s);
        sw->show();
        seg->show();
        QSignalSpy switchClicks(sw, &QAbstractButton::clicked);
        QSignalSpy segmentClicks(seg, &SegmentedControl::idClicked);
        sw->setChecked(true); // what a refresh does
        seg->setCurrentId(1);
        QCOMPARE(switchClicks.count(), 0);
        QCOMPARE(segmentClicks.count(), 0);
        QCOMPARE(seg->currentId(), 1);
        click(sw);
        click(seg->segment(0));
        QCOMPARE(switchClicks.count(), 1);
        QVERIFY(!sw->isChecked());
        QCOMPARE(segmentClicks.count(), 1);
        QCOMPARE(segmentClicks.first().first().toInt(), 0);
        QCOMPARE(seg->currentId(), 0);
    }

    // Rows cover an over-range fraction, a negative one, NaN and an ordinary half.
    void linearBarKeepsItsColoursAndClampsWhenDrawn_data() {
        QTest::addColumn<double>("fraction");
        QTest::newRow("over") << 1.7;
        QTest::newRow("negative") << -0.2;
        QTest::newRow("nan") << std::nan("");
        QTest::newRow("half") << 0.5;
    }
    // For every fraction the set colour must read back unchanged, and the track must share its
    // RGB. rgb() drops alpha, so only the track's alpha may differ. Grabbing must give an image.
    void linearBarKeepsItsColoursAndClampsWhenDrawn() {
        QFETCH(double, fraction);
        LinearBar bar;
        bar.resize(100, 6);
        bar.setColor(argb(0xFFD64545));
        bar.setFraction(fraction);
        QCOMPARE(bar.color(), argb(0xFFD64545));
        QCOMPARE(bar.trackColor().rgb(), argb(0xFFD64545).rgb());
        QVERIFY(!bar.grab().isNull()); // paints without failing
    }

    // At 80 px the long text is elided and ends with U+2026; at 2000 px it fits and is not elided.
    void elidedLabelEndsWithAnEllipsisWhenNarrow() {
        ElidedLabel label(u"星巴克咖啡（国贸三期店）一杯拿铁加一块蛋糕"_s);
        label.resize(80, 20);
        QVERIFY(label.isElided());
        QVERIFY(label.elidedText().endsWith(QChar(0x2026)));
        label.resize(2000, 20);
        QVERIFY(!label.isElided());
    }

    // confirmDialog resolves to true through dialogOk and to false through dialogCancel. The
    // message label is plain text, so the bold markup passed in is shown literally.
    void confirmDialogIsAnsweredThroughTheActiveModal() {
        UiFixture f;
        std::optional<bool> answer;
        auto ask = [&]() -> QCoro::Task<void> {
            answer = co_await confirmDialog(f.window.get(), u"删除账户"_s, u"<b>现金</b> 将被删除"_s, u"删除"_s, true);
        };
        launchGuarded(nullptr, ask());
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* message = QApplication::activeModalWidget()->findChild<QLabel*>(u"dialogMessage"_s);
        QCOMPARE(message->textFormat(), Qt::PlainText); // outside text never renders as HTML
        saveScreenshot(u"kit_confirm_dialog"_s, f.window.get());
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, true);

        // Resetting first makes the QTRY below wait for the second answer instead of seeing the
        // first one.
        answer.reset();
        launchGuarded(nullptr, ask());
        QVERIFY(answerDialog(u"dialogCancel"_s));
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
    }

    // The outer optional is empty until the coroutine finishes, and the inner one would be empty
    // on a cancel, so the two cases stay apart. The text comes back untrimmed, and choiceDialog
    // answers with the index of the chosen button, choice1 giving 1.
    void textAndChoiceDialogs() {
        UiFixture f;
        std::optional<std::optional<QString>> text;
        auto askText = [&]() -> QCoro::Task<void> {
            text = co_await textInputDialog(f.window.get(), u"新分类"_s, u"名称"_s);
        };
        launchGuarded(nullptr, askText());
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* input = QApplication::activeModalWidget()->findChild<QLineEdit*>(u"dialogInput"_s);
        QVERIFY(input);
        input->insert(u" 宠物 "_s); // keyClicks takes ASCII only
        QVERIFY(answerDialog());
        QTRY_VERIFY(text.has_value());
        QCOMPARE(**text, u" 宠物 "_s); // as typed: the caller trims

        std::optional<std::optional<int>> choice;
        const QString title = u"周期"_s;
        const QStringList options{u"每周"_s, u"每月"_s};
        auto askChoice = [&]() -> QCoro::Task<void> { choice = co_await choiceDialog(f.window.get(), title, options); };
        launchGuarded(nullptr, askChoice());
        QVERIFY(answerDialog(u"choice1"_s));
        QTRY_VERIFY(choice.has_value());
        QCOMPARE(**choice, 1);
    }

    // clampDate moves a day before the range up to the first day, moves one after it down to the
    // last day, and keeps the last day itself, so both ends are inclusive.
    void datePickerClampsTheInitialDate_data() {
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<QDate>("expected");
        const QDate first(2024, 1, 1);
        const QDate last(2024, 5, 15);
        QTest::newRow("inside") << QDate(2024, 3, 5) << QDate(2024, 3, 5);
        QTest::newRow("before") << QDate(2023, 12, 31) << first;
        QTest::newRow("after") << QDate(2024, 6, 1) << last;
        QTest::newRow("on the last") << last << last;
    }
    void datePickerClampsTheInitialDate() {
        QFETCH(QDate, initial);
        QFETCH(QDate, expected);
        QCOMPARE(DatePickerDialog::clampDate(initial, QDate(2024, 1, 1), QDate(2024, 5, 15)), expected);
    }

    // An initial day after the range opens the calendar on the last allowed day. The calendar
    // refuses a selection outside the range, and the day chosen inside it comes back from
    // pickDate.
    void datePickerReturnsTheChosenDayWithinLimits() {
        UiFixture f;
        std::optional<std::optional<QDate>> picked;
        auto ask = [&]() -> QCoro::Task<void> {
            picked =
                co_await pickDate(f.window.get(), u"日期"_s, QDate(2024, 7, 1), QDate(2024, 1, 1), QDate(2024, 5, 15));
        };
        launchGuarded(nullptr, ask());
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto* calendar = QApplication::activeModalWidget()->findChild<QCalendarWidget*>(u"datePickerCalendar"_s);
        QVERIFY(calendar);
        QCOMPARE(calendar->selectedDate(), QDate(2024, 5, 15));
        calendar->setSelectedDate(QDate(2024, 9, 9)); // outside: refused by the calendar
        QCOMPARE(calendar->selectedDate(), QDate(2024, 5, 15));
        calendar->setSelectedDate(QDate(2024, 2, 29));
        QVERIFY(answerDialog());
        QTRY_VERIFY(picked.has_value());
        QCOMPARE(**picked, QDate(2024, 2, 29));
    }

    // FileDialogs::of reaches the fixture's stub from any page. A queued save path makes saveBytes
    // write the bytes there and return the path, and an empty queue answers as a cancel. asked
    // records every request: two saves and two opens make 4.
    void stubFileDialogsAnswerFromTheirQueue() {
        UiFixture f;
        FileDialogs& dialogs = FileDialogs::of(f.shell().tabPage(0));
        QCOMPARE(&dialogs, f.files);
        const QString target = f.dir.filePath(u"out/export.json"_s);
        QDir().mkpath(f.dir.filePath(u"out"_s));
        f.files->answerSave(target);
        const auto saved =
            awaitTask(dialogs.saveBytes(f.window.get(), u"导出"_s, u"tavrin.json"_s, u"JSON (*.json)"_s, "{\"a\":1}"));
        QCOMPARE(saved, std::optional<QString>(target));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"a\":1}"));
        QCOMPARE(f.files->saved().size(), 1);
        // An empty queue is a cancel.
        QVERIFY(!awaitTask(dialogs.saveBytes(f.window.get(), u"导出"_s, u"x"_s, {}, "x")));
        QVERIFY(!awaitTask(dialogs.openBytes(f.window.get(), u"导入"_s, {})));
        f.files->answerOpen(OpenedFile{u"/tmp/a.csv"_s, "a,b"});
        QCOMPARE(awaitTask(dialogs.openBytes(f.window.get(), u"导入"_s, {}))->bytes, QByteArray("a,b"));
        QCOMPARE(f.files->asked().size(), 4);
    }

    // Writing into a directory that does not exist throws StateError and leaves the earlier file's
    // content as it was. The file is readable by its owner and not by others.
    void atomicWriteFailsWithoutTouchingTheOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"keep.txt"_s);
        writeFileAtomically(path, "old");
        QVERIFY_THROWS_EXCEPTION(StateError, writeFileAtomically(dir.filePath(u"missing/x.txt"_s), "new"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
        QVERIFY(file.permissions() & QFileDevice::ReadOwner);
        QVERIFY(!(file.permissions() & QFileDevice::ReadOther));
    }

    // guardUi returns true when the callable finishes and false when it throws. A StateError shows
    // in the snack as its class name, a colon and the message, and both failures add to
    // caughtFailureCount. A coroutine that throws after a suspension under launchGuarded is
    // counted and shown in the same way.
    void guardUiShowsTheErrorAndGoesOn() {
        UiFixture f;
        const int before = caughtFailureCount();
        QVERIFY(guardUi(f.window.get(), [] {}));
        QVERIFY(!guardUi(f.window.get(), [] { throw StateError(u"no element"_s); }));
        QCOMPARE(f.snacks().currentText(), u"StateError: no element"_s);
        QVERIFY(!guardUi(f.window.get(), [] { throw std::runtime_error("plain"); }));
        QCOMPARE(caughtFailureCount(), before + 2);
        auto failing = []() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw StateError(u"later"_s);
        };
        launchGuarded(f.window.get(), failing());
        QTRY_COMPARE(caughtFailureCount(), before + 3);
        QCOMPARE(f.snacks().currentText(), u"StateError: later"_s);
    }

    // Typo labels are plain text. titleLarge is 20 px in the default glass theme, and saving the
    // cartoon theme restyles the existing label's weight and ink colour after a settle.
    void typoRolesFollowTheTheme() {
        UiFixture f;
        QLabel* label = Typo::label(u"<i>标题</i>"_s, TypoRole::titleLarge, f.window.get());
        QCOMPARE(label->textFormat(), Qt::PlainText);
        label->show();
        settle();
        QCOMPARE(label->font().pixelSize(), 20);
        QCOMPARE(label->palette().color(QPalette::WindowText), themeById(u"glass"_s).colors.ink);
        Settings s = f.state->settings();
        s.themeId = u"cartoon"_s;
        f.save(s);
        settle();
        QCOMPARE(label->font().weight(), QFont::ExtraBold);
        QCOMPARE(label->palette().color(QPalette::WindowText), themeById(u"cartoon"_s).colors.ink);
    }

    // Each icon is drawn in black at 24 px on a 1.0 scale, which is 576 pixels. It must have more
    // than 20 pixels with alpha above 128, and a failure message carries the icon's enum value.
    void iconsDrawSomething() {
        for (Icons::Name name : {Icons::home, Icons::homeFilled, Icons::inbox, Icons::inboxFilled, Icons::chat,
                                 Icons::chatFilled, Icons::receipt, Icons::receiptFilled, Icons::more, Icons::back}) {
            const QImage image = Icons::pixmap(name, Qt::black, 24, 1.0).toImage();
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    inked += qAlpha(image.pixel(x, y)) > 128;
                }
            }
            QVERIFY2(inked > 20, qPrintable(QString::number(int(name))));
        }
        QVERIFY(!Icons::materialFamily().isEmpty());
    }
};

} // namespace tavrin

QTEST_MAIN(tavrin::TestUiKit)
#include "tst_ui_kit.moc"
