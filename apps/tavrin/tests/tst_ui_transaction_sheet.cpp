/*
 * Drives the transaction edit sheet through its widgets and checks both the patch it builds and
 * what the ledger stores after a save. Each test records a confirmed transaction, then opens the
 * sheet in a coroutine that runs beside the test. It finds the form by object name, edits widgets
 * and reads the form's patch JSON before pressing save. SheetRun carries the coroutine's outcome
 * back to the test. SheetFixture layers recording, opening and saving helpers over UiFixture, and
 * open must run before any use of form.
 */
#include "ui_fixture.h"

#include "ledger_core/create_payload.h"
#include "tavrin/widgets/edit_texts.h"
#include "tavrin/widgets/form_rows.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/segmented_control.h"
#include "tavrin/widgets/time_picker.h"
#include "tavrin/widgets/transaction_edit_sheet.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

// Written by runSheet and read by the test: done tells a closed sheet from one still open, saved
// holds the sheet's result. Both start false, so a sheet that is still open reads as not saved.
struct SheetRun {
    bool done = false;
    bool saved = false;
};

// The result is stored before done is set, so once a poll sees done, saved is already final. The
// run pointer must outlive the coroutine; the fixture keeps it as a member for that reason.
QCoro::Task<void> runSheet(QWidget* context, Transaction tx, SheetRun* run) {
    run->saved = co_await showTransactionEditSheet(context, std::move(tx));
    run->done = true;
}

// open() retries this lookup with QTRY_VERIFY until it yields a non-null form, because the sheet
// appears only after the coroutine has started.
TransactionEditForm* openForm() {
    return findWidget<TransactionEditForm>(u"transactionEditForm"_s);
}

// Emits activated by hand after setCurrentIndex, since Qt emits activated only on user
// interaction; handlers tied to that signal then run as they would on a real pick. If the id is
// absent, QVERIFY2 records a failure and returns from choose before any index is set.
void choose(QComboBox* box, const QString& id) {
    const int index = box->findData(id);
    QVERIFY2(index >= 0, qPrintable(id));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Keeps the combo's order, so comparing the result with a QStringList checks the order of the
// offered items as well as which items are there.
QStringList itemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts.append(box->itemText(i));
    }
    return texts;
}


// The open date picker's calendar, once it is shown.
QCalendarWidget* openCalendar() {
    QCalendarWidget* calendar = nullptr;
    QElapsedTimer t;
    t.start();
    // The picker dialog shows asynchronously after the click, so this polls every 5 ms for up to
    // 2000 ms. It returns null on timeout, and callers guard that with QVERIFY.
    while (!(calendar = findWidget<QCalendarWidget>(u"datePickerCalendar"_s)) && t.elapsed() < 2000) {
        QTest::qWait(5);
    }
    return calendar;
}

// Holds the sheet's run state and the form found by open(); form stays null until open() has run.
struct SheetFixture : UiFixture {
    SheetRun run;
    TransactionEditForm* form = nullptr;

    // A confirmed transaction recorded through a user draft from the payload.
    Transaction recordPayload(const Json& payload) {
        DraftInput input;
        input.payload = payload;
        // Proposing adds a row to the drafts table, which is why badAmountKeepsTheSheetOpen
        // expects one draft more than its starting count. The first proposed draft is then
        // committed.
        const QList<Draft> drafts = ledger->propose({input}, Source::manual, Actor::user);
        return ledger->commit(drafts.first().id);
    }

    void open(const Transaction& tx) {
        // launchGuarded starts the coroutine without awaiting it, so the test keeps control while
        // the sheet is open. run is a fixture member, so the pointer handed over stays valid for
        // the whole test.
        launchGuarded(window.get(), runSheet(window.get(), tx, &run));
        QTRY_VERIFY((form = openForm()));
    }

    // Presses 保存 and waits for the sheet to close; false when it stayed open.
    bool pressSave() {
        click(form->saveButton());
        QElapsedTimer t;
        t.start();
        // Polls every 5 ms for up to one second. A save refused by the form or by the ledger
        // leaves the sheet open, so this returns false instead of failing the test.
        while (!run.done && t.elapsed() < 1000) {
            QTest::qWait(5);
        }
        return run.done;
    }

    // Lets a test prove that a save added no draft by comparing this count before and after.
    qint64 drafts() { return count(u"SELECT COUNT(*) AS n FROM drafts"_s); }
};

// Builds a 2800-minor-unit CNY expense, which the form shows as 28.00, on the wechat account and
// food category. merchant is added only when given, so the default record has no merchant key at
// all.
Json expenseAt(const QString& when, std::optional<QString> merchant = std::nullopt) {
    Json p{{"type", "expense"},      {"amount_minor", 2800},  {"currency", "CNY"},
           {"account_id", "wechat"}, {"category_id", "food"}, {"occurred_at", toStd(when)}};
    if (merchant) {
        p["merchant"] = toStd(*merchant);
    }
    return p;
}

} // namespace

// Each private slot is one Qt Test case; slots ending in _data feed rows to the slot of the same
// name.
class TestUiTransactionSheet : public QObject {
    Q_OBJECT

private slots:
    // After checking that every field is filled from the record, with the target account hidden
    // for an expense, saving unchanged closes the sheet with saved false. The draft count staying
    // equal shows that an empty patch proposes nothing.
    void untouchedSheetWritesNothing() {
        SheetFixture f;
        const Transaction tx = f.recordPayload(expenseAt(u"2024-05-14T12:30:00+08:00"_s, u"星巴克"_s));
        const qint64 before = f.drafts();
        f.open(tx);
        QCOMPARE(f.form->amountField()->text(), u"28.00"_s);
        QCOMPARE(fieldLabelOf(f.form->amountField())->text(), u"金额（CNY）"_s);
        QCOMPARE(f.form->typeControl()->currentId(), int(TransactionEditForm::expenseSegment));
        QCOMPARE(f.form->categoryBox()->currentData().toString(), u"food"_s);
        QCOMPARE(f.form->accountBox()->currentData().toString(), u"wechat"_s);
        QVERIFY(!f.form->targetBox()->isVisible());
        QCOMPARE(f.form->dateButton()->text(), u"2024-05-14"_s);
        QCOMPARE(f.form->timeButton()->text(), u"12:30"_s);
        QCOMPARE(f.form->merchantField()->text(), u"星巴克"_s);
        QVERIFY(f.pressSave());
        QVERIFY(!f.run.saved);
        QCOMPARE(f.drafts(), before);
    }

    // The recorded instant and offset stay, seconds included, unless a date or time is picked.
    void recordedTimeIsKeptUnlessPicked() {
        SheetFixture f;
        // The record is at 12:00:30 +09:00, but the time button shows only 12:00. Because only the
        // merchant changes, the patch has no occurred_at, and the stored instant keeps its 30
        // seconds.
        const Transaction tx = f.recordPayload(expenseAt(u"2024-05-14T12:00:30+09:00"_s, u"星巴克"_s));
        f.open(tx);
        QCOMPARE(f.form->dateButton()->text(), u"2024-05-14"_s);
        QCOMPARE(f.form->timeButton()->text(), u"12:00"_s); // the wall clock at the record's own offset
        f.form->merchantField()->setText(u"瑞幸"_s);
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"merchant\":\"瑞幸\"}"_s);
        QVERIFY(f.pressSave());
        QVERIFY(f.run.saved);
        const Transaction after = f.ledger->getTransaction(tx.id);
        QCOMPARE(after.merchant, u"瑞幸"_s);
        QCOMPARE(after.occurredAt, tx.occurredAt);
    }

    // A picked date or time is read at the transaction's own offset, not the system's.
    void pickedDateAndTimeAreReadAtTheRecordsOffset() {
        SheetFixture f;
        const Transaction tx = f.recordPayload(expenseAt(u"2024-05-10T12:00:30+09:00"_s));
        f.open(tx);
        click(f.form->dateButton());
        QCalendarWidget* calendar = openCalendar();
        QVERIFY(calendar);
        QCOMPARE(calendar->selectedDate(), QDate(2024, 5, 10));
        calendar->setSelectedDate(QDate(2024, 5, 12));
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(f.form->dateButton()->text(), u"2024-05-12"_s);
        // The picked date May 12 is joined with the shown wall time 12:00 at +09:00, so the
        // seconds drop: 2024-05-12T12:00:00.000+09:00.
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"occurred_at\":\"2024-05-12T12:00:00.000+09:00\"}"_s);

        click(f.form->timeButton());
        QTimeEdit* editor = nullptr;
        QTRY_VERIFY((editor = findWidget<QTimeEdit>(u"timePickerEdit"_s)));
        QCOMPARE(editor->time(), QTime(12, 0));
        editor->setTime(QTime(8, 15));
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(f.form->timeButton()->text(), u"08:15"_s);
        QVERIFY(f.pressSave());
        QVERIFY(f.run.saved);
        const Transaction after = f.ledger->getTransaction(tx.id);
        // The later time pick 08:15 is joined with the already picked May 12, at the same +09:00
        // offset.
        QCOMPARE(after.occurredAt.toIso8601String(), u"2024-05-12T08:15:00.000+09:00"_s);
    }

    // Picking the date and time it already has changes nothing, and a cancelled picker changes nothing either.
    void pickingTheSameWhenKeepsTheInstant() {
        // Accepting the time picker unchanged must not write occurred_at, even though writing it
        // would drop the record's 30 seconds. settle lets the cancelled dialog's queued events
        // finish before the button and patch are read.
        SheetFixture f;
        const Transaction tx = f.recordPayload(expenseAt(u"2024-05-10T12:00:30+09:00"_s));
        f.open(tx);
        click(f.form->timeButton());
        QTRY_VERIFY(findWidget<QTimeEdit>(u"timePickerEdit"_s));
        QVERIFY(answerDialog(u"dialogOk"_s));
        click(f.form->dateButton());
        QVERIFY(openCalendar());
        openCalendar()->setSelectedDate(QDate(2024, 5, 1));
        QVERIFY(answerDialog(u"dialogCancel"_s));
        settle();
        QCOMPARE(f.form->dateButton()->text(), u"2024-05-10"_s);
        QCOMPARE(dumpJson(*f.form->patch()), u"{}"_s);
    }

    void datePickerLimits() {
        SheetFixture f;
        f.open(f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s)));
        QCOMPARE(f.form->firstDate(), QDate(2000, 1, 1));
        // Since tomorrow is May 16, the ledger's clock puts today at 2024-05-15 here, one day
        // after the record's own date.
        QCOMPARE(f.form->lastDate(), QDate(2024, 5, 16)); // tomorrow, by the ledger's clock
        click(f.form->dateButton());
        QCalendarWidget* calendar = openCalendar();
        QVERIFY(calendar);
        QCOMPARE(calendar->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2024, 5, 16));
        calendar->setSelectedDate(QDate(2024, 5, 17)); // the day after tomorrow is refused
        // QCalendarWidget clamps an out-of-range selection to the nearest bound, so May 17 becomes
        // May 16 and 1999-12-31 becomes 2000-01-01.
        QCOMPARE(calendar->selectedDate(), QDate(2024, 5, 16));
        calendar->setSelectedDate(QDate(1999, 12, 31));
        QCOMPARE(calendar->selectedDate(), QDate(2000, 1, 1));
        QVERIFY(answerDialog(u"dialogCancel"_s));
    }

    // A record dated before the picker's range opens the picker at its first day; its own date stays unless the
    // user picks one.
    void recordOutsideThePickersRange() {
        SheetFixture f;
        const Transaction tx = f.recordPayload(expenseAt(u"1999-12-31T20:00:00+08:00"_s));
        f.open(tx);
        QCOMPARE(f.form->dateButton()->text(), u"1999-12-31"_s);
        click(f.form->dateButton());
        QCalendarWidget* calendar = openCalendar();
        QVERIFY(calendar);
        // The record's date lies before the first allowed day, so the calendar starts clamped to
        // 2000-01-01. After the cancel, the patch shows that the clamped date never reaches
        // occurred_at.
        QCOMPARE(calendar->selectedDate(), QDate(2000, 1, 1));
        QVERIFY(answerDialog(u"dialogCancel"_s));
        settle();
        QCOMPARE(f.form->dateButton()->text(), u"1999-12-31"_s);
        f.form->descriptionField()->setText(u"跨年夜"_s);
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"description\":\"跨年夜\"}"_s);
    }

    void expenseToTransferWithoutTargetIsRefused() {
        SheetFixture f;
        const Transaction tx = f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s));
        f.open(tx);
        click(f.form->typeControl()->segment(TransactionEditForm::transferSegment));
        QTRY_VERIFY(f.form->targetBox()->isVisible());
        QVERIFY(!f.form->categoryBox()->isVisible());
        QCOMPARE(fieldLabelOf(f.form->accountBox())->text(), SheetText::sourceAccount);
        QCOMPARE(fieldLabelOf(f.form->targetBox())->text(), SheetText::targetAccount);
        // The switch writes type and nulls category_id, but adds no to_account_id, so the patch
        // reaches the ledger without a target.
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"type\":\"transfer\",\"category_id\":null}"_s);

        // The spy is made just before the save, so its count covers only what the refused save
        // causes.
        QSignalSpy changed(f.state.get(), &AppState::changed);
        QVERIFY(!f.pressSave());
        QTRY_COMPARE(f.snacks().lastText(), u"missing fields: to_account_id"_s);
        QCOMPARE(openForm(), f.form);
        // The form keeps the unsaved transfer type while the ledger record is still an expense, so
        // the user can finish the edit in place.
        QCOMPARE(f.form->type(), u"transfer"_s);
        QCOMPARE(f.ledger->getTransaction(tx.id).type, TransactionType::expense);
        // The refused update waits in the inbox, and the state said so.
        QCOMPARE(changed.size(), 1);
        const QList<Draft> inbox = f.state->inbox();
        QCOMPARE(inbox.size(), 1);
        QCOMPARE(inbox.first().kind, DraftKind::update);

        choose(f.form->targetBox(), u"cash"_s);
        // With a target chosen, the same sheet saves, and the stored transfer has no category.
        QVERIFY(f.pressSave());
        QVERIFY(f.run.saved);
        const Transaction after = f.ledger->getTransaction(tx.id);
        QCOMPARE(after.type, TransactionType::transfer);
        QCOMPARE(after.toAccountId(), u"cash"_s);
        QVERIFY(!after.categoryId);
    }

    void transferToExpense_data() {
        // An empty value means choose is never called, so the patch gets no category_id key.
        QTest::addColumn<QString>("category"); // chosen after switching; empty: none chosen
        QTest::addColumn<QString>("patch");
        QTest::newRow("no category chosen") << QString() << u"{\"type\":\"expense\",\"to_account_id\":null}"_s;
        QTest::newRow("a category chosen")
            << u"transport"_s << u"{\"type\":\"expense\",\"to_account_id\":null,\"category_id\":\"transport\"}"_s;
    }

    void transferToExpense() {
        QFETCH(QString, category);
        QFETCH(QString, patch);

        SheetFixture f;
        // A transfer of 10000 minor units from wechat to cash, with no category.
        const Transaction tx = f.recordPayload(Json{{"type", "transfer"},
                                                    {"amount_minor", 10000},
                                                    {"currency", "CNY"},
                                                    {"account_id", "wechat"},
                                                    {"to_account_id", "cash"},
                                                    {"occurred_at", "2024-05-14T12:00:00+08:00"}});
        f.open(tx);
        QCOMPARE(f.form->typeControl()->currentId(), int(TransactionEditForm::transferSegment));
        QCOMPARE(f.form->targetBox()->currentData().toString(), u"cash"_s);
        QVERIFY(!f.form->categoryBox()->isVisible());
        click(f.form->typeControl()->segment(TransactionEditForm::expenseSegment));
        QTRY_VERIFY(f.form->categoryBox()->isVisible());
        QVERIFY(!f.form->targetBox()->isVisible());
        QCOMPARE(fieldLabelOf(f.form->accountBox())->text(), SheetText::account);
        if (!category.isEmpty()) {
            choose(f.form->categoryBox(), category);
        }
        // Switching to expense always nulls to_account_id; category_id appears only when a
        // category is picked, because the transfer had none to clear.
        QCOMPARE(dumpJson(*f.form->patch()), patch);
    }

    void expenseToIncomeClearsTheExpenseCategory() {
        SheetFixture f;
        f.open(f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s)));
        click(f.form->typeControl()->segment(TransactionEditForm::incomeSegment));
        // The category list is swapped for income categories and nothing is selected (index -1).
        // The patch then nulls both to_account_id and category_id.
        QTRY_COMPARE(itemTexts(f.form->categoryBox()).first(), u"工资"_s);
        QCOMPARE(f.form->categoryBox()->currentIndex(), -1);
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"type\":\"income\",\"to_account_id\":null,\"category_id\":null}"_s);
    }

    void textsAreTrimmedAndClearedToNone() {
        SheetFixture f;
        Json payload = expenseAt(u"2024-05-14T12:00:00+08:00"_s, u"星巴克"_s);
        payload["description"] = "拿铁";
        f.open(f.recordPayload(payload));
        f.form->merchantField()->setText(u"   "_s);
        f.form->descriptionField()->setText(u"  拿铁 "_s);
        // Whitespace-only merchant text counts as none and becomes null. The description trims to
        // its stored value, so it stays out of the patch until it is cleared to empty.
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"merchant\":null}"_s);
        f.form->descriptionField()->clear();
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"merchant\":null,\"description\":null}"_s);
        QVERIFY(f.pressSave());
        QVERIFY(f.run.saved);
    }

    // Rows cover text that is no number, more decimals than CNY has, and an empty field.
    void badAmountKeepsTheSheetOpen_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters") << u"abc"_s;
        QTest::newRow("three decimals") << u"1.234"_s;
        QTest::newRow("empty") << QString();
    }

    void badAmountKeepsTheSheetOpen() {
        QFETCH(QString, typed);
        SheetFixture f;
        const qint64 before = f.count(u"SELECT COUNT(*) AS n FROM drafts"_s);
        f.open(f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s)));
        f.form->amountField()->setText(typed);
        // The save is refused with the typed text left in place. Unlike the ledger-refused
        // transfer above, no draft is added here.
        QVERIFY(!f.pressSave());
        QTRY_COMPARE(f.snacks().currentText(), SheetText::badAmount);
        QCOMPARE(openForm(), f.form);
        QCOMPARE(f.form->amountField()->text(), typed);
        QCOMPARE(f.count(u"SELECT COUNT(*) AS n FROM drafts"_s), before + 1); // only the record itself
    }

    // Every account of the transaction's currency is offered, archived ones marked; another currency never is.
    void accountsOfTheTransactionsCurrency() {
        SheetFixture f;
        // An archived CNY account and a USD account are added, to test marking and filtering by
        // currency.
        f.ledger->createAccount(u"CNY"_s, u"旧卡"_s, AccountType::bank, u"old"_s);
        f.ledger->archiveAccount(u"old"_s);
        f.ledger->createAccount(u"USD"_s, u"Visa"_s, AccountType::creditCard, u"usd"_s);
        f.open(f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s)));
        QCOMPARE(itemTexts(f.form->accountBox()), (QStringList{u"微信"_s, u"支付宝"_s, u"现金"_s, u"旧卡（已归档）"_s}));
        // The target list offers the archived account without the mark, and the USD account
        // appears in neither list.
        QCOMPARE(itemTexts(f.form->targetBox()), (QStringList{u"微信"_s, u"支付宝"_s, u"现金"_s, u"旧卡"_s}));
        choose(f.form->accountBox(), u"old"_s);
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"account_id\":\"old\"}"_s);
        // Moving a record onto an archived account is the ledger's to refuse.
        QVERIFY(!f.pressSave());
        QTRY_COMPARE(f.snacks().lastText(), u"account_id: account is archived"_s);
    }

    // A record whose account was archived after it was recorded takes a typo fix of its description.
    void recordOnAnArchivedAccountStaysEditable() {
        SheetFixture f;
        const Transaction tx = f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s));
        // The account is archived after the record exists, so the record still points at it when
        // the sheet opens.
        f.ledger->archiveAccount(u"wechat"_s);
        f.open(tx);
        QCOMPARE(f.form->accountBox()->currentText(), u"微信（已归档）"_s);
        f.form->descriptionField()->setText(u"午饭"_s);
        // The description edit saves even though the record's account is archived.
        QVERIFY(f.pressSave());
        QVERIFY(f.run.saved);
        QCOMPARE(f.ledger->getTransaction(tx.id).description, u"午饭"_s);
    }

    void childCategoriesAreIndented() {
        SheetFixture f;
        const Category coffee = f.ledger->createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s);
        f.open(f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s)));
        const int index = f.form->categoryBox()->findData(coffee.id);
        QVERIFY(index >= 0);
        // The child of food is indented by a leading ideographic space (U+3000). The draft sheet's
        // new-category item must not appear in the edit sheet.
        QCOMPARE(f.form->categoryBox()->itemText(index), u"　咖啡"_s);
        QVERIFY(!itemTexts(f.form->categoryBox()).contains(DraftSheetText::newCategoryItem));
    }

    void refundHasNoTypeControlNorCategory() {
        SheetFixture f;
        const Transaction expense = f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s));
        const Transaction refund = f.recordPayload(Json{{"type", "refund"},
                                                        {"amount_minor", 1000},
                                                        {"currency", "CNY"},
                                                        {"account_id", "wechat"},
                                                        {"refund_of_id", toStd(expense.id)},
                                                        {"occurred_at", "2024-05-14T18:00:00+08:00"}});
        f.open(refund);
        // For a refund, typeControl() returns null and no widget named txType exists at all. The
        // check must therefore come before any use of that control.
        QVERIFY(!f.form->typeControl());
        QVERIFY(!findWidget<SegmentedControl>(u"txType"_s));
        QVERIFY(!f.form->categoryBox()->isVisible());
        QVERIFY(!f.form->targetBox()->isVisible());
        f.form->amountField()->setText(u"8"_s);
        // Typing 8 into a CNY amount gives 8 × 100 = 800 minor units.
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"amount_minor\":800}"_s);
        QVERIFY(f.pressSave());
        QVERIFY(f.run.saved);
        QCOMPARE(f.ledger->getTransaction(refund.id).amountMinor(), 800);
    }

    // A synced record in a currency outside the table shows its minor units; the field then takes digits only.
    void currencyOutsideTheTable() {
        SheetFixture f;
        // Raw SQL plants an account, transaction and posting in XYZ, bypassing the ledger's create
        // calls.
        f.db->execute(u"INSERT INTO accounts(id,name,type,currency,initial_balance_minor,institution,icon,is_archived,"
                      "sort_order,created_at,updated_at) VALUES ('xyz','远方','bank','XYZ',0,NULL,NULL,0,0,0,0)"_s);
        f.db->execute(u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
                      "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,"
                      "created_at,updated_at) VALUES ('t1','expense',1715745600000,480,'XYZ',NULL,NULL,'food','[]',"
                      "'manual','confirmed',NULL,NULL,NULL,NULL,'{}',0,0)"_s);
        f.db->execute(
            u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES ('p1','t1','xyz',-2850)"_s);
        f.open(f.ledger->getTransaction(u"t1"_s));
        // The posting of -2850 shows as 2850: raw minor units with no sign or decimal point.
        QCOMPARE(f.form->amountField()->text(), u"2850"_s);
        QCOMPARE(fieldLabelOf(f.form->amountField())->text(), u"金额（XYZ）"_s);
        QCOMPARE(itemTexts(f.form->accountBox()), QStringList{u"远方"_s});
        f.form->amountField()->setFocus();
        f.form->amountField()->selectAll();
        QTest::keyClicks(f.form->amountField(), u"30.5"_s);
        // The field rejects the dot, so typing 30.5 leaves 305, and the patch takes that value
        // directly as amount_minor.
        QCOMPARE(f.form->amountField()->text(), u"305"_s);
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"amount_minor\":305}"_s);
    }

    void dismissedSheetSavesNothing() {
        SheetFixture f;
        const Transaction tx = f.recordPayload(expenseAt(u"2024-05-14T12:00:00+08:00"_s));
        f.open(tx);
        f.form->merchantField()->setText(u"没保存"_s);
        // Escape dismisses the sheet; the coroutine then finishes with saved false, and the typed
        // merchant is thrown away.
        QTest::keyClick(f.form->window(), Qt::Key_Escape);
        QTRY_VERIFY(f.run.done);
        QVERIFY(!f.run.saved);
        // expenseAt was called without a merchant, so the stored value stays nullopt.
        QCOMPARE(f.ledger->getTransaction(tx.id).merchant, std::nullopt);
    }

    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("glass") << u"glass"_s;
        QTest::newRow("cartoon") << u"cartoon"_s;
    }

    void screenshots() {
        QFETCH(QString, theme);
        SheetFixture f;
        Settings s = f.state->settings();
        s.themeId = theme;
        // The theme is saved before the sheet opens, so the form is built in that theme.
        f.save(s);
        Json payload = expenseAt(u"2024-05-14T12:30:00+08:00"_s, u"星巴克"_s);
        payload["description"] = "拿铁和可颂";
        f.open(f.recordPayload(payload));
        // settle lets layout and any animation finish so each screenshot shows the final state;
        // the second shot shows the transfer layout.
        settle();
        f.screenshot(u"transaction_edit_sheet_"_s + theme);
        click(f.form->typeControl()->segment(TransactionEditForm::transferSegment));
        settle();
        f.screenshot(u"transaction_edit_sheet_transfer_"_s + theme);
    }
};

} // namespace tavrin

// QTEST_MAIN generates main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(tavrin::TestUiTransactionSheet)
#include "tst_ui_transaction_sheet.moc"
