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

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

struct SheetRun {
    bool done = false;
    bool saved = false;
};

QCoro::Task<void> runSheet(QWidget* context, Transaction tx, SheetRun* run) {
    run->saved = co_await showTransactionEditSheet(context, std::move(tx));
    run->done = true;
}

TransactionEditForm* openForm() {
    return findWidget<TransactionEditForm>(u"transactionEditForm"_s);
}

[[maybe_unused]] void choose(QComboBox* box, const QString& id) {
    const int index = box->findData(id);
    QVERIFY2(index >= 0, qPrintable(id));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

[[maybe_unused]] QStringList itemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts.append(box->itemText(i));
    }
    return texts;
}

struct SheetFixture : UiFixture {
    SheetRun run;
    TransactionEditForm* form = nullptr;

    // A confirmed transaction recorded through a user draft from the payload.
    Transaction recordPayload(const Json& payload) {
        DraftInput input;
        input.payload = payload;
        const QList<Draft> drafts = ledger->propose({input}, Source::manual, Actor::user);
        return ledger->commit(drafts.first().id);
    }

    void open(const Transaction& tx) {
        launchGuarded(window.get(), runSheet(window.get(), tx, &run));
        QTRY_VERIFY((form = openForm()));
    }

    // Presses 保存 and waits for the sheet to close; false when it stayed open.
    bool save() {
        click(form->saveButton());
        QElapsedTimer t;
        t.start();
        while (!run.done && t.elapsed() < 1000) {
            QTest::qWait(5);
        }
        return run.done;
    }

    qint64 drafts() { return count(u"SELECT COUNT(*) AS n FROM drafts"_s); }
};

Json expenseAt(const QString& when, std::optional<QString> merchant = std::nullopt) {
    Json p{{"type", "expense"},      {"amount_minor", 2800},  {"currency", "CNY"},
           {"account_id", "wechat"}, {"category_id", "food"}, {"occurred_at", toStd(when)}};
    if (merchant) {
        p["merchant"] = toStd(*merchant);
    }
    return p;
}

} // namespace

class TestUiTransactionSheet : public QObject {
    Q_OBJECT

private slots:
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
        QVERIFY(f.save());
        QVERIFY(!f.run.saved);
        QCOMPARE(f.drafts(), before);
    }

    // The recorded instant and offset stay, seconds included, unless a date or time is picked.
    void recordedTimeIsKeptUnlessPicked() {
        SheetFixture f;
        const Transaction tx = f.recordPayload(expenseAt(u"2024-05-14T12:00:30+09:00"_s, u"星巴克"_s));
        f.open(tx);
        QCOMPARE(f.form->dateButton()->text(), u"2024-05-14"_s);
        QCOMPARE(f.form->timeButton()->text(), u"12:00"_s); // the wall clock at the record's own offset
        f.form->merchantField()->setText(u"瑞幸"_s);
        QCOMPARE(dumpJson(*f.form->patch()), u"{\"merchant\":\"瑞幸\"}"_s);
        QVERIFY(f.save());
        QVERIFY(f.run.saved);
        const Transaction after = f.ledger->getTransaction(tx.id);
        QCOMPARE(after.merchant, u"瑞幸"_s);
        QCOMPARE(after.occurredAt, tx.occurredAt);
    }
};

} // namespace tavrin

QTEST_MAIN(tavrin::TestUiTransactionSheet)
#include "tst_ui_transaction_sheet.moc"
