/*
 * Drives the draft group card and the draft edit sheet in a real window, then checks what they
 * show and what they hand back. CardPage behaves like a page that lists a group's drafts from the
 * ledger on each refresh: it creates the card once, then passes it fresh lists, and it records the
 * card's change and commit callbacks. CardFixture proposes payloads as one group, pushes such a
 * page and waits until the card is visible. The sheet tests instead run showDraftEditSheet in a
 * guarded coroutine and keep the edits it completes with. Helpers pick combo items the way a user
 * does, and the last data-driven case takes screenshots per theme.
 */
#include "ui_fixture.h"

#include "ledger_core/create_payload.h"
#include "tavrin/widgets/amount_field.h"
#include "tavrin/widgets/draft_edit_sheet.h"
#include "tavrin/widgets/draft_group_card.h"
#include "tavrin/widgets/edit_texts.h"
#include "tavrin/widgets/form_rows.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/theme.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

// The fixture's today (2024-05-15) at noon in Shanghai, and a day earlier.
const QString kToday = u"2024-05-15T12:00:00+08:00"_s;
// Used for the described draft in the screenshots, whose details show a date rather than the word
// for today.
const QString kMay3 = u"2024-05-03T09:30:00+08:00"_s;

// Builds an expense payload in CNY. Passing std::nullopt for amount, category or account leaves
// that key out entirely, so the ledger finds the field missing rather than null. The defaults make
// a complete draft of 2800 minor units, which is 28.00 in a two-decimal currency.
Json expense(std::optional<qint64> amount = 2800, std::optional<QString> category = u"food"_s,
             std::optional<QString> account = u"wechat"_s, const QString& when = kToday) {
    // type, currency and occurred_at are always set; only the three optional keys vary.
    Json p{{"type", "expense"}, {"currency", "CNY"}, {"occurred_at", toStd(when)}};
    if (amount) {
        p["amount_minor"] = *amount;
    }
    if (category) {
        p["category_id"] = toStd(*category);
    }
    if (account) {
        p["account_id"] = toStd(*account);
    }
    return p;
}

// A complete transfer of 10000 minor units, which is 100.00, from wechat to cash. It has
// to_account_id and no category_id.
Json transfer() {
    return Json{{"type", "transfer"},     {"amount_minor", 10000},   {"currency", "CNY"},
                {"account_id", "wechat"}, {"to_account_id", "cash"}, {"occurred_at", toStd(kToday)}};
}

// Sets only the payload and leaves every other field of the input at its default; the kind is not
// set here.
DraftInput create(const Json& payload) {
    DraftInput input;
    input.payload = payload;
    return input;
}

// Shows one card for a group as the pages do: the conversation hands it every draft of the group, the inbox only
// the pending ones; it hands fresh drafts after each change.
class CardPage : public Page {
public:
    // refresh adds the card into the scroll body made here, so m_rows must exist before any
    // refresh runs.
    CardPage(AppState& state, QString group, bool pendingOnly = false)
        : Page(state), m_group(std::move(group)), m_pendingOnly(pendingOnly) {
        addHeader(u"草稿"_s);
        m_rows = addScrollBody();
    }

    // Null until the first refresh. After that the same card stays for the page's life and only
    // receives new draft lists, which is what lets tests check that rows are redrawn in place.
    DraftGroupCard* card = nullptr;
    // Each count the card reports through its commit callback, in order. Tests compare the whole
    // list, so a second report would show up as a second element.
    QList<qsizetype> committed;
    // How often the card signalled a change. Each signal also schedules a page refresh, so the
    // count is already raised when that refresh runs.
    int changes = 0;

protected:
    // Reloads the group's drafts from the ledger. An inbox-style page gets pending ones only;
    // otherwise every status is loaded, since std::nullopt means no status filter. The first call
    // creates the card and later calls hand it the list.
    void refresh() override {
        const QList<Draft> drafts =
            state().ledger().listDrafts(m_pendingOnly ? std::optional(DraftStatus::pending) : std::nullopt, m_group);
        if (card == nullptr) {
            card = new DraftGroupCard(
                state(), drafts,
                [this] {
                    ++changes;
                    scheduleRefresh();
                },
                [this](qsizetype n) { committed.append(n); }, this);
            m_rows->addWidget(card);
            // Added once together with the card, so the stretch stays below it and keeps the card
            // at its natural height at the top.
            m_rows->addStretch(1);
        } else {
            // The existing card must take the new list itself; rows, open sheets and typed text
            // depend on it not being rebuilt.
            card->setDrafts(drafts);
        }
    }

private:
    QString m_group;
    bool m_pendingOnly;
    // Set in the constructor and used only by refresh.
    QVBoxLayout* m_rows;
};

// UiFixture plus the drafts under test and the page showing them. drafts keeps proposal order, so
// row(i) maps back to payload index i.
struct CardFixture : UiFixture {
    QList<Draft> drafts;
    CardPage* page = nullptr;

    // Proposes the payloads as one group and shows its card.
    void show(const QList<Json>& payloads, bool pendingOnly = false) {
        QList<DraftInput> inputs;
        for (const Json& p : payloads) {
            inputs.append(create(p));
        }
        // All payloads go into a single propose call, which is what puts them in one group;
        // drafts.first().groupId then names it.
        drafts = ledger->propose(inputs, Source::chat);
        showGroup(pendingOnly);
    }
    // Shows the card of the group of drafts.first(); a card added to a shown page appears on the next turn.
    void showGroup(bool pendingOnly = false) {
        // The card is expected to exist right after push, but it becomes visible only after the
        // event loop turns, hence the retrying check.
        page = push(new CardPage(*state, drafts.first().groupId, pendingOnly));
        QVERIFY(page->card);
        QTRY_VERIFY(page->card->isVisible());
    }
    DraftGroupCard* card() const { return page->card; }
    // The row of the draft proposed from payloads[i].
    DraftRow* row(int i) const { return page->card->row(drafts[i].id); }
    // Waits for the page to have redrawn after n changes.
    void waitRedraw() {
        // Callers make their change first and then call this, so the refresh that change causes is
        // counted against the value read here.
        const int before = page->refreshCount();
        QTRY_VERIFY(page->refreshCount() > before);
    }
};

// The open draft edit form, when its sheet is shown.
DraftEditForm* openForm() {
    // Finds the form by its object name. It returns null once the sheet has closed, so tests use
    // it both to wait for the sheet and to check that it is still the same widget.
    return findWidget<DraftEditForm>(u"draftEditForm"_s);
}

// Runs the sheet over the draft and keeps what it completed with.
struct SheetRun {
    // Set only after the awaited sheet returns, so it marks that the sheet has completed.
    bool done = false;
    // What the sheet completed with. After a confirm the tests expect a value, which may be an
    // empty object.
    std::optional<Json> edits;
};

// Takes the draft by value, so the coroutine frame holds its own copy across the suspension. With
// no commit function given, confirming only returns the edits, which is why the sheet tests see
// the ledger unchanged.
QCoro::Task<void> runSheet(QWidget* context, Draft draft, SheetRun* run) {
    DraftCommitFn none;
    run->edits = co_await showDraftEditSheet(context, std::move(draft), std::move(none));
    run->done = true;
}

// Selects the item whose data equals id, then emits activated. setCurrentIndex alone emits only
// currentIndexChanged, so code that listens for a user's pick would miss it. A missing id fails
// with the id in the message.
void choose(QComboBox* box, const QString& id) {
    const int index = box->findData(id);
    QVERIFY2(index >= 0, qPrintable(id));
    box->setCurrentIndex(index);
    emit box->activated(index); // what a user's choice sends
}

// Collects every item's display text in order, including any trailing special item.
QStringList itemTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts.append(box->itemText(i));
    }
    return texts;
}

} // namespace

class TestUiDraftCard : public QObject {
    Q_OBJECT

private slots:
    // ---- The card ----

    void completeDraftCanBeConfirmed() {
        CardFixture f;
        f.show({expense()});
        DraftRow* row = f.row(0);
        // 2800 minor units in CNY show as 28.00 after the currency sign. The details join
        // category, account and day with a middle dot.
        QCOMPARE(row->titleText(), u"支出 ¥28.00"_s);
        QCOMPARE(row->detailsText(), u"餐饮 · 微信 · 今天"_s);
        QCOMPARE(row->problemsText(), QString());
        // A pending, editable row shows a chevron; later tests expect a check once committed and a
        // cross once dismissed.
        QCOMPARE(row->mark(), DraftMark::chevron);
        QVERIFY(f.card()->hintLabel()->isHidden());
        QCOMPARE(f.card()->confirmButton()->text(), CardText::confirmOne);
        QVERIFY(f.card()->confirmButton()->isEnabled());
        QVERIFY(f.card()->committedLabel()->isHidden());

        click(f.card()->confirmButton());
        // A single-draft confirm reports a count of 1 exactly once and signals exactly one change.
        QTRY_COMPARE(f.page->committed, QList<qsizetype>{1});
        QCOMPARE(f.page->changes, 1);
        QTRY_COMPARE(row->mark(), DraftMark::check);
        // The row object must survive the refresh; only its mark changes.
        QCOMPARE(f.card()->row(f.drafts[0].id), row); // the same row, redrawn in place
        QVERIFY(!f.card()->dismissButton()->isVisible());
        QVERIFY(f.card()->committedLabel()->isVisible());
        QCOMPARE(f.card()->committedLabel()->text(), u"已记账 1 笔"_s);
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), 1);
    }

    void missingCategoryDisablesConfirm() {
        CardFixture f;
        f.show({expense(2800, std::nullopt)});
        DraftRow* row = f.row(0);
        // One missing field is enough to list it in the danger colour, to put the placeholder
        // where the category would be, to show the hint and to disable confirm for the whole
        // group.
        QCOMPARE(row->problemsText(), u"缺 分类"_s);
        QCOMPARE(row->problemsLabel()->palette().color(QPalette::WindowText), TavrinColors::of(row).danger);
        QCOMPARE(row->detailsText(), u"未分类 · 微信 · 今天"_s);
        QVERIFY(f.card()->hintLabel()->isVisible());
        QCOMPARE(f.card()->hintLabel()->text(), CardText::missingHint);
        QVERIFY(!f.card()->confirmButton()->isEnabled());
    }

    void rowTexts_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("problems"); // also checked against the draft's own problem fields

        // Transfer details show the source and target accounts joined by an arrow, then the day;
        // no problems.
        QTest::newRow("transfer") << dumpJson(transfer()) << u"转账 ¥100.00"_s << u"微信 → 现金 · 今天"_s << QString();
        // Without an amount, the title keeps the type with a question-marked amount, and the
        // problems name it.
        QTest::newRow("no amount") << dumpJson(expense(std::nullopt)) << u"支出 金额？"_s << u"餐饮 · 微信 · 今天"_s
                                   << u"缺 金额"_s;
        // 500000 minor units in CNY are 5000.00. A day other than today shows as a date, and the
        // description is appended as a fourth part.
        QTest::newRow("another day, a description")
            << u"{\"type\":\"income\",\"amount_minor\":500000,\"currency\":\"CNY\",\"account_id\":\"alipay\","
               "\"category_id\":\"salary\",\"occurred_at\":\"2024-05-03T09:30:00+08:00\",\"description\":\"五月\"}"_s
            << u"收入 ¥5000.00"_s << u"工资 · 支付宝 · 5月3日 · 五月"_s << QString();
        // With no occurred_at the day part is dropped, but the empty description still adds its
        // separator, so the text ends in one; the time is reported missing.
        QTest::newRow("an empty description still shows its separator")
            << u"{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"CNY\",\"account_id\":\"wechat\","
               "\"category_id\":\"food\",\"description\":\"\"}"_s
            << u"支出 ¥1.00"_s << u"餐饮 · 微信 · "_s << u"缺 时间"_s;
        // Only an unparseable time is given. The title falls back to the expense label, the
        // details to the uncategorised placeholder and a dash, and five fields are missing, with
        // type shown as its raw key because it has no label.
        QTest::newRow("nothing known, type absent") << u"{\"occurred_at\":\"not a time\"}"_s << u"支出 金额？"_s
                                                    << u"未分类 · —"_s << u"缺 type、币种、金额、账户、时间"_s;
        // A currency missing from the decimals table shows the raw minor units followed by its
        // code, and the ledger flags the currency itself.
        QTest::newRow("a currency outside the table")
            << u"{\"type\":\"expense\",\"amount_minor\":2850,\"currency\":\"XYZ\",\"account_id\":\"wechat\","
               "\"category_id\":\"food\",\"occurred_at\":\"2024-05-15T12:00:00+08:00\"}"_s
            << u"支出 2850 XYZ"_s << u"餐饮 · 微信 · 今天"_s << u"缺 币种"_s;
        // KWD has three decimals, so 100 minor units read 0.100. Ids the ledger does not know are
        // shown verbatim and flagged as missing.
        QTest::newRow("unknown ids show as themselves")
            << u"{\"type\":\"expense\",\"amount_minor\":100,\"currency\":\"KWD\",\"account_id\":\"gone\","
               "\"category_id\":\"nope\",\"occurred_at\":\"2024-05-15T12:00:00+08:00\"}"_s
            << u"支出 0.100 KWD"_s << u"nope · gone · 今天"_s << u"缺 账户、分类"_s;
    }

    void rowTexts() {
        QFETCH(QString, payload);
        QFETCH(QString, title);
        QFETCH(QString, details);
        QFETCH(QString, problems);

        CardFixture f;
        f.show({parseJson(payload)});
        QCOMPARE(f.row(0)->titleText(), title);
        QCOMPARE(f.row(0)->detailsText(), details);
        // Every problem field of the draft is named, in the order the ledger found them.
        QStringList labels;
        // Rebuilds the expected line from the draft's own missingFields, so the row must name each
        // one in the ledger's order. Keys without a label fall back to the key itself.
        for (const QString& key : f.drafts[0].missingFields) {
            static const QHash<QString, QString> names{
                {u"account_id"_s, u"账户"_s},  {u"category_id"_s, u"分类"_s}, {u"amount_minor"_s, u"金额"_s},
                {u"occurred_at"_s, u"时间"_s}, {u"currency"_s, u"币种"_s},    {u"to_account_id"_s, u"转入账户"_s}};
            labels.append(names.value(key, key));
        }
        QCOMPARE(f.row(0)->problemsText(), labels.isEmpty() ? QString() : u"缺 "_s + labels.join(u"、"_s));
        // Both the rebuilt text and the table's text must match, which ties each table row to the
        // ledger's own checks.
        QCOMPARE(f.row(0)->problemsText(), problems);
    }

    void possibleDuplicateShowsInDanger() {
        CardFixture f;
        DraftInput first = create(expense());
        // The same fingerprint proposed twice from notifications makes the second draft a possible
        // duplicate of the first.
        first.eventFingerprint = u"fp-1"_s;
        f.ledger->propose({first}, Source::notification);
        DraftInput again = first;
        // Only the second proposal becomes f.drafts, so showGroup shows the duplicate's own group.
        f.drafts = f.ledger->propose({again}, Source::notification);
        QVERIFY(f.drafts.first().possibleDuplicateOf);
        f.showGroup();
        QCOMPARE(f.row(0)->problemsText(), CardText::possibleDuplicate);
        QCOMPARE(f.row(0)->problemsLabel()->palette().color(QPalette::WindowText), TavrinColors::of(f.row(0)).danger);
        // A duplicate alone does not hold the confirm back.
        QVERIFY(f.card()->confirmButton()->isEnabled());
    }

    void missingFieldsAndDuplicateJoin() {
        CardFixture f;
        DraftInput first = create(expense(2800, std::nullopt));
        first.eventFingerprint = u"fp-2"_s;
        f.ledger->propose({first}, Source::notification);
        // Reusing the same input, so the same fingerprint, gives a draft with both a missing
        // category and the duplicate flag. The card joins them with a middle dot, missing fields
        // first.
        f.drafts = f.ledger->propose({first}, Source::notification);
        f.showGroup();
        QCOMPARE(f.row(0)->problemsText(), u"缺 分类 · 疑似重复"_s);
    }

    void updateAndVoidRows() {
        CardFixture f;
        // A committed transaction for the update and void drafts to target.
        const Transaction tx = f.record(2800);
        DraftInput update;
        update.kind = DraftKind::update;
        update.targetTransactionId = tx.id;
        // A null category_id is listed like any other change. The details spell out each key and
        // its new value, with null written as is.
        update.payload = Json{{"amount_minor", 3000}, {"category_id", nullptr}, {"merchant", "星巴克"}};
        DraftInput voiding;
        voiding.kind = DraftKind::void_;
        voiding.targetTransactionId = tx.id;
        voiding.payload = Json{{"reason", "记错了"}};
        // One propose call puts both in one group, so the card counts two drafts and shows the
        // plural confirm label.
        f.drafts = f.ledger->propose({update, voiding}, Source::chat);
        f.showGroup();
        QCOMPARE(f.row(0)->titleText(), CardText::updateTitle);
        QCOMPARE(f.row(0)->detailsText(), u"amount_minor → 3000，category_id → null，merchant → 星巴克"_s);
        QCOMPARE(f.row(1)->titleText(), CardText::voidTitle);
        QCOMPARE(f.row(1)->detailsText(), u"记错了"_s);
        // Update rows are not editable, so tapping one must open no sheet.
        QVERIFY(!f.row(0)->editable());
        QCOMPARE(f.card()->confirmButton()->text(), CardText::confirmAll);
        // Tapping an update opens nothing.
        click(f.row(0));
        // Gives a sheet, if one were opening, time to appear before checking that none did.
        settle();
        QVERIFY(!openForm());
    }

    void confirmCountsWhatTheGroupCommitted_data() {
        QTest::addColumn<int>("committedBefore"); // drafts of the group committed alone first
        QTest::addColumn<qsizetype>("reported");
        QTest::newRow("two pending") << 0 << qsizetype(2);
        // With one of three committed earlier, confirming the remaining two reports 3: the card
        // reports what the whole group has committed, not just this click.
        QTest::newRow("one committed earlier, two pending") << 1 << qsizetype(3);
    }

    void confirmCountsWhatTheGroupCommitted() {
        QFETCH(int, committedBefore);
        QFETCH(qsizetype, reported);

        CardFixture f;
        QList<Json> payloads{expense(1000), expense(2000)};
        // A third draft is added only so it can be committed alone before the group confirm.
        if (committedBefore > 0) {
            payloads.append(expense(3000));
        }
        f.show(payloads);
        if (committedBefore > 0) {
            // Committed outside the card. waitRedraw lets the page hand the card the updated list
            // before the click.
            f.state->commit(f.drafts[2].id);
            f.waitRedraw();
        }
        QCOMPARE(f.card()->confirmButton()->text(), CardText::confirmAll);
        click(f.card()->confirmButton());
        QTRY_COMPARE(f.page->committed, QList<qsizetype>{reported});
        QTRY_COMPARE(f.card()->committedLabel()->text(), u"已记账 %1 笔"_s.arg(reported));
        // The ledger holds exactly as many transactions as were reported.
        QCOMPARE(f.ledger->listTransactions(kAllRows).size(), reported);
    }

    void refusedGroupCommitKeepsTheGroup() {
        CardFixture f;
        f.show({expense(1000), expense(2000, u"food"_s, u"alipay"_s)});
        // Archiving after the proposal leaves both drafts checked as complete, so confirm is
        // enabled, but the ledger then refuses the group commit.
        f.ledger->archiveAccount(u"alipay"_s); // after the drafts were checked
        click(f.card()->confirmButton());
        // The ledger's error text reaches the user verbatim as a snackbar.
        QTRY_COMPARE(f.snacks().lastText(), u"account_id: account is archived"_s);
        // A refused commit still signals one change but reports no count; both drafts stay pending
        // and nothing is written.
        QCOMPARE(f.page->changes, 1);
        QVERIFY(f.page->committed.isEmpty());
        QVERIFY(f.ledger->listTransactions(kAllRows).isEmpty());
        QCOMPARE(f.ledger->listDrafts(DraftStatus::pending).size(), 2);
        QVERIFY(f.card()->confirmButton()->isVisible());
    }

    void dismissedGroupShowsCrosses() {
        CardFixture f;
        f.show({expense(1000), expense(2000, std::nullopt)});
        // Dismissing covers every row, complete or not: each gets a cross, both actions and the
        // committed label hide, and titles turn muted.
        click(f.card()->dismissButton());
        QTRY_COMPARE(f.row(0)->mark(), DraftMark::cross);
        QCOMPARE(f.row(1)->mark(), DraftMark::cross);
        // One change for the whole group, not one per draft.
        QCOMPARE(f.page->changes, 1);
        QVERIFY(!f.card()->confirmButton()->isVisible());
        QVERIFY(!f.card()->dismissButton()->isVisible());
        QVERIFY(!f.card()->committedLabel()->isVisible());
        QCOMPARE(f.row(0)->titleLabel()->palette().color(QPalette::WindowText), TavrinColors::of(f.row(0)).muted);
        // Resolved rows open nothing.
        click(f.row(1));
        settle();
        QVERIFY(!openForm());
        QCOMPARE(f.ledger->listDrafts(DraftStatus::dismissed).size(), 2);
    }

    void inboxCardLosesCommittedRows() {
        CardFixture f;
        // A pending-only page, like the inbox.
        f.show({expense(1000), expense(2000)}, true);
        QCOMPARE(f.card()->rows().size(), 2);
        // The next pending-only list lacks the committed draft, so setDrafts must drop its row
        // rather than mark it. With one row left, the label turns singular.
        f.state->commit(f.drafts[0].id);
        QTRY_COMPARE(f.card()->rows().size(), 1);
        QCOMPARE(f.card()->rows().first()->draft().id, f.drafts[1].id);
        QCOMPARE(f.card()->confirmButton()->text(), CardText::confirmOne);
    }

    // Completing the one incomplete draft of two in the sheet commits it alone; the card then shows its check mark
    // and "确认" for the other one.
    void completingADraftInTheSheetCommitsItAlone() {
        CardFixture f;
        f.show({expense(1000), expense(2000, u"food"_s, std::nullopt)});
        // One incomplete draft disables confirm for both.
        QVERIFY(!f.card()->confirmButton()->isEnabled());
        QCOMPARE(f.card()->confirmButton()->text(), CardText::confirmAll);
        DraftRow* incomplete = f.row(1);
        QCOMPARE(incomplete->problemsText(), u"缺 账户"_s);
        click(incomplete);
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        choose(form->accountBox(), u"cash"_s);
        click(form->confirmButton());
        QTRY_VERIFY(!openForm());
        // The sheet's commit covers only the edited draft and reports a count of 1 through the
        // card's callback.
        QTRY_COMPARE(f.page->committed, QList<qsizetype>{1});
        QTRY_COMPARE(incomplete->mark(), DraftMark::check);
        QCOMPARE(f.row(0)->mark(), DraftMark::chevron);
        QCOMPARE(f.card()->confirmButton()->text(), CardText::confirmOne);
        QVERIFY(f.card()->confirmButton()->isEnabled());
        // The committed draft points at its transaction, whose account is the one picked in the
        // sheet; the other draft stays pending.
        const Transaction tx = f.ledger->getTransaction(*f.ledger->getDraft(f.drafts[1].id).committedTransactionId);
        QCOMPARE(tx.accountId(), u"cash"_s);
        QCOMPARE(f.ledger->getDraft(f.drafts[0].id).status, DraftStatus::pending);
    }

    // A refused commit from the sheet keeps the sheet open with what the user typed; it closes once the commit
    // succeeds. A refresh of the page while the sheet is open keeps the row and the sheet.
    void refusedSheetCommitKeepsTheTyping() {
        CardFixture f;
        f.show({expense(2000, u"food"_s, std::nullopt)});
        DraftRow* row = f.row(0);
        click(row);
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        form->descriptionField()->setText(u"和同事午饭"_s);
        // In CNY this is 3650 minor units, checked on the final transaction.
        form->amountField()->setText(u"36.5"_s);

        f.state->touch(); // something else changed meanwhile: the page hands the card fresh drafts
        f.waitRedraw();
        // setDrafts must keep both the row and its open sheet, or the typing would be lost.
        QCOMPARE(f.card()->row(f.drafts[0].id), row);
        QCOMPARE(openForm(), form);

        click(form->confirmButton());
        // The account is still missing, so the ledger refuses, its message is shown and the sheet
        // keeps the typed values.
        QTRY_COMPARE(f.snacks().lastText(), u"missing fields: account_id"_s);
        QCOMPARE(openForm(), form);
        QCOMPARE(form->descriptionField()->text(), u"和同事午饭"_s);
        QCOMPARE(form->amountField()->text(), u"36.5"_s);
        QCOMPARE(f.ledger->getDraft(f.drafts[0].id).status, DraftStatus::pending);
        QVERIFY(f.page->committed.isEmpty());

        // With an account picked, the same sheet commits and closes, and the typed values land on
        // the transaction.
        choose(form->accountBox(), u"alipay"_s);
        click(form->confirmButton());
        QTRY_VERIFY(!openForm());
        QTRY_COMPARE(f.page->committed, QList<qsizetype>{1});
        const Draft done = f.ledger->getDraft(f.drafts[0].id);
        QCOMPARE(done.status, DraftStatus::committed);
        const Transaction tx = f.ledger->getTransaction(*done.committedTransactionId);
        QCOMPARE(tx.amountMinor(), 3650);
        QCOMPARE(tx.description, u"和同事午饭"_s);
        QTRY_COMPARE(row->mark(), DraftMark::check);
    }

    void dismissedSheetCommitsNothing() {
        CardFixture f;
        f.show({expense()});
        click(f.row(0));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        // Escape closes the sheet without confirming: no commit, no change signalled, and the
        // draft stays pending.
        QTest::keyClick(form->window(), Qt::Key_Escape);
        QTRY_VERIFY(!openForm());
        settle();
        QVERIFY(f.page->committed.isEmpty());
        QCOMPARE(f.page->changes, 0);
        QCOMPARE(f.ledger->getDraft(f.drafts[0].id).status, DraftStatus::pending);
    }

    // ---- The draft edit sheet ----

    void untouchedSheetReturnsNoEdits() {
        UiFixture f;
        const Draft draft = f.ledger->propose({create(expense())}, Source::chat).first();
        SheetRun run;
        // The window is both the guard's context and the sheet's parent context.
        launchGuarded(f.window.get(), runSheet(f.window.get(), draft, &run));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        // 2800 minor units show as 28.00, and the field label carries the currency code.
        QCOMPARE(form->amountField()->text(), u"28.00"_s);
        QCOMPARE(fieldLabelOf(form->amountField())->text(), u"金额（CNY）"_s);
        QCOMPARE(form->categoryBox()->currentData().toString(), u"food"_s);
        QCOMPARE(form->accountBox()->currentData().toString(), u"wechat"_s);
        QCOMPARE(fieldLabelOf(form->accountBox())->text(), SheetText::account);
        // An expense has no target account box.
        QVERIFY(!form->targetBox());
        // The category list ends with the item that creates a new category.
        QCOMPARE(form->categoryBox()->itemText(form->categoryBox()->count() - 1), DraftSheetText::newCategoryItem);
        click(form->confirmButton());
        QTRY_VERIFY(run.done);
        QVERIFY(run.edits);
        // Confirming with nothing changed yields an empty object, not a null result.
        QCOMPARE(dumpJson(*run.edits), u"{}"_s);
        QCOMPARE(f.ledger->getDraft(draft.id).status, DraftStatus::pending); // the sheet itself writes nothing
    }

    void amountIsReadInTheDraftsCurrency_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("minor"); // -1: refused with "金额格式不对"

        // Blanks are trimmed and the comma is dropped: 1234.5 in CNY is 123450 minor units.
        QTest::newRow("blanks and a thousands separator") << u"CNY"_s << u" 1,234.5 "_s << qint64(123450);
        QTest::newRow("three decimals in CNY") << u"CNY"_s << u"12.345"_s << qint64(-1);
        // CNY allows two decimals, so 12.345 is refused there, but in KWD, with three decimals, it
        // is 12345 minor units.
        QTest::newRow("three decimals in KWD") << u"KWD"_s << u"12.345"_s << qint64(12345);
        QTest::newRow("letters") << u"CNY"_s << u"12元"_s << qint64(-1);
        QTest::newRow("two points") << u"CNY"_s << u"1.2.3"_s << qint64(-1);
        QTest::newRow("empty") << u"CNY"_s << QString() << qint64(-1);
        // JPY has no decimals, so any fraction is refused.
        QTest::newRow("no decimals in JPY") << u"JPY"_s << u"1.5"_s << qint64(-1);
        // Outside the table the typed digits are taken as minor units as they stand.
        QTest::newRow("outside the table: minor units") << u"XYZ"_s << u"2850"_s << qint64(2850);
        QTest::newRow("outside the table: empty") << u"XYZ"_s << QString() << qint64(-1);
    }

    void amountIsReadInTheDraftsCurrency() {
        QFETCH(QString, currency);
        QFETCH(QString, typed);
        QFETCH(qint64, minor);

        UiFixture f;
        // No amount, so the field must start empty.
        Json payload = expense(std::nullopt);
        payload["currency"] = toStd(currency);
        const Draft draft = f.ledger->propose({create(payload)}, Source::chat).first();
        SheetRun run;
        launchGuarded(f.window.get(), runSheet(f.window.get(), draft, &run));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        QCOMPARE(form->amountField()->text(), QString());
        QCOMPARE(fieldLabelOf(form->amountField())->text(), u"金额（"_s + currency + u"）"_s);
        form->amountField()->setText(typed);
        click(form->confirmButton());
        if (minor < 0) {
            // A refusal shows the bad-amount snackbar and keeps the sheet open and unconfirmed
            // with the text untouched.
            QTRY_COMPARE(f.snacks().currentText(), SheetText::badAmount);
            settle();
            QVERIFY(!run.done);
            QCOMPARE(openForm(), form);
            QCOMPARE(form->amountField()->text(), typed);
            return;
        }
        QTRY_VERIFY(run.done);
        QCOMPARE(run.edits->at("amount_minor").get<qint64>(), minor);
    }

    // A draft in a currency the table lacks starts with its minor units, and its field takes digits only.
    void amountOutsideTheTableIsTypedAsMinorUnits() {
        UiFixture f;
        Json payload = expense(2850);
        payload["currency"] = "XYZ";
        const Draft draft = f.ledger->propose({create(payload)}, Source::chat).first();
        SheetRun run;
        launchGuarded(f.window.get(), runSheet(f.window.get(), draft, &run));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        // With no known decimals, 2850 minor units show unchanged.
        QCOMPARE(form->amountField()->text(), u"2850"_s);
        form->amountField()->setFocus();
        form->amountField()->selectAll();
        // Typing over the selection: the point and the letter are rejected, so 12.5x leaves 125.
        QTest::keyClicks(form->amountField(), u"12.5x"_s);
        QCOMPARE(form->amountField()->text(), u"125"_s);
        click(form->confirmButton());
        QTRY_VERIFY(run.done);
        QCOMPARE(dumpJson(*run.edits), u"{\"amount_minor\":125}"_s);
    }

    void fieldsFollowTheType_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("category");
        QTest::addColumn<bool>("target");
        QTest::newRow("income") << u"income"_s << true << false;
        QTest::newRow("refund") << u"refund"_s << false << false;
        QTest::newRow("adjustment") << u"adjustment"_s << false << false;
        // Income keeps a category box; refund and adjustment have none; transfer has none but
        // gains a target account box.
        QTest::newRow("transfer") << u"transfer"_s << false << true;
    }

    void fieldsFollowTheType() {
        QFETCH(QString, type);
        QFETCH(bool, category);
        QFETCH(bool, target);

        UiFixture f;
        Json payload = expense(500, u"food"_s);
        payload["type"] = toStd(type);
        if (type == u"income") {
            // An income draft needs an income category, so salary replaces food.
            payload["category_id"] = "salary";
        }
        const Draft draft = f.ledger->propose({create(payload)}, Source::chat).first();
        SheetRun run;
        launchGuarded(f.window.get(), runSheet(f.window.get(), draft, &run));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        QCOMPARE(form->categoryBox() != nullptr, category);
        QCOMPARE(form->targetBox() != nullptr, target);
        QCOMPARE(fieldLabelOf(form->accountBox())->text(), target ? SheetText::sourceAccount : SheetText::account);
        if (target) {
            QCOMPARE(fieldLabelOf(form->targetBox())->text(), SheetText::targetAccount);
            // Picking a target makes it the only edit of a transfer.
            choose(form->targetBox(), u"cash"_s);
        }
        if (category) {
            // Income categories only, then the new-category item.
            QCOMPARE(itemTexts(form->categoryBox()).first(), u"工资"_s);
            QVERIFY(!itemTexts(form->categoryBox()).contains(u"餐饮"_s));
        }
        click(form->confirmButton());
        QTRY_VERIFY(run.done);
        // A refund or adjustment keeps the expense category it has: no edit of it.
        QCOMPARE(dumpJson(*run.edits), target ? u"{\"to_account_id\":\"cash\"}"_s : u"{}"_s);
    }

    void categoryOfTheWrongKindCountsAsNone() {
        UiFixture f;
        // salary is an income category on an expense draft.
        const Draft draft = f.ledger->propose({create(expense(2800, u"salary"_s))}, Source::chat).first();
        SheetRun run;
        launchGuarded(f.window.get(), runSheet(f.window.get(), draft, &run));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        // The box shows no selection and the form reports no category.
        QCOMPARE(form->categoryBox()->currentIndex(), -1);
        QVERIFY(!form->category());
        click(form->confirmButton());
        QTRY_VERIFY(run.done);
        // Confirming untouched still writes category_id as null, clearing the mismatched value.
        QCOMPARE(dumpJson(*run.edits), u"{\"category_id\":null}"_s);
    }

    void changedValuesMakeTheEdits() {
        UiFixture f;
        Json payload = expense(2800, u"food"_s);
        payload["description"] = "午饭";
        const Draft draft = f.ledger->propose({create(payload)}, Source::chat).first();
        SheetRun run;
        launchGuarded(f.window.get(), runSheet(f.window.get(), draft, &run));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        QCOMPARE(form->descriptionField()->text(), u"午饭"_s);
        form->descriptionField()->setText(u"  "_s); // emptied: kept as an empty text
        form->amountField()->setText(u"30"_s);
        choose(form->categoryBox(), u"transport"_s);
        choose(form->accountBox(), u"alipay"_s);
        click(form->confirmButton());
        QTRY_VERIFY(run.done);
        // Only changed fields appear: 30 becomes 3000, both picks, and the two-space description
        // trimmed to an empty string.
        QCOMPARE(
            dumpJson(*run.edits),
            u"{\"amount_minor\":3000,\"category_id\":\"transport\",\"account_id\":\"alipay\",\"description\":\"\"}"_s);
    }

    void newCategoryCancelledKeepsTheChoice() {
        UiFixture f;
        const Draft draft = f.ledger->propose({create(expense())}, Source::chat).first();
        SheetRun run;
        launchGuarded(f.window.get(), runSheet(f.window.get(), draft, &run));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        // Counted first to prove that cancelling creates nothing.
        const qsizetype before = f.ledger->listCategories().size();
        // Picking the special item opens the new-category dialog, whose title follows the draft's
        // type.
        choose(form->categoryBox(), DraftSheetText::newCategoryValue);
        QTRY_VERIFY(findWidget<QDialog>(u"newCategoryDialog"_s));
        auto* dialog = findWidget<QDialog>(u"newCategoryDialog"_s);
        QCOMPARE(dialog->windowTitle(), DraftSheetText::newExpenseCategory);
        QTRY_VERIFY(dialog->findChild<QLineEdit*>(u"dialogInput"_s)->hasFocus());
        dialog->findChild<QLineEdit*>(u"dialogInput"_s)->setText(u"宠物"_s);
        QVERIFY(answerDialog(u"dialogCancel"_s));
        QTRY_VERIFY(!findWidget<QDialog>(u"newCategoryDialog"_s));
        settle();
        // After cancel the box must return to the previous choice rather than stay on the special
        // item.
        QCOMPARE(form->category(), std::optional<QString>(u"food"_s));
        QCOMPARE(form->categoryBox()->currentData().toString(), u"food"_s);
        QCOMPARE(f.ledger->listCategories().size(), before);

        // A blank name is the same as cancelling.
        choose(form->categoryBox(), DraftSheetText::newCategoryValue);
        QTRY_VERIFY(findWidget<QDialog>(u"newCategoryDialog"_s));
        // A name of only spaces trims to empty and acts like cancel, even through the OK button.
        findWidget<QDialog>(u"newCategoryDialog"_s)->findChild<QLineEdit*>(u"dialogInput"_s)->setText(u"   "_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        settle();
        QCOMPARE(form->category(), std::optional<QString>(u"food"_s));
        QCOMPARE(f.ledger->listCategories().size(), before);
    }

    void newCategoryIsMadeAndChosen_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::newRow("expense") << u"expense"_s << DraftSheetText::newExpenseCategory;
        QTest::newRow("income") << u"income"_s << DraftSheetText::newIncomeCategory;
    }

    void newCategoryIsMadeAndChosen() {
        QFETCH(QString, type);
        QFETCH(QString, title);

        UiFixture f;
        Json payload = expense(2800, std::nullopt);
        payload["type"] = toStd(type);
        const Draft draft = f.ledger->propose({create(payload)}, Source::chat).first();
        SheetRun run;
        launchGuarded(f.window.get(), runSheet(f.window.get(), draft, &run));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        choose(form->categoryBox(), DraftSheetText::newCategoryValue);
        QTRY_VERIFY(findWidget<QDialog>(u"newCategoryDialog"_s));
        auto* dialog = findWidget<QDialog>(u"newCategoryDialog"_s);
        QCOMPARE(dialog->windowTitle(), title);
        auto* input = dialog->findChild<QLineEdit*>(u"dialogInput"_s);
        QCOMPARE(input->placeholderText(), DraftSheetText::categoryNameHint);
        // Surrounding spaces are trimmed from the stored name.
        input->setText(u" 宠物 "_s);
        QTest::keyClick(input, Qt::Key_Return); // Enter submits
        // Creating the category is asynchronous, so wait until the form reports a choice.
        QTRY_VERIFY(form->category());
        const std::optional<Category> made = f.ledger->category(*form->category());
        QVERIFY(made);
        QCOMPARE(made->name, u"宠物"_s);
        // The new category's kind follows the draft's type, and it is made at the top level.
        QCOMPARE(dbName(made->kind), type);
        QVERIFY(!made->parentId);
        QTRY_COMPARE(form->categoryBox()->currentData().toString(), made->id);
        click(form->confirmButton());
        QTRY_VERIFY(run.done);
        // The edits carry only the new id.
        QCOMPARE(dumpJson(*run.edits), u"{\"category_id\":\""_s + made->id + u"\"}"_s);
    }

    // ---- Screenshots ----

    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("glass") << u"glass"_s;
        QTest::newRow("cartoon") << u"cartoon"_s;
    }

    void screenshots() {
        QFETCH(QString, theme);
        CardFixture f;
        Settings s = f.state->settings();
        s.themeId = theme;
        // Saving the settings applies the theme before the card is built.
        f.save(s);
        Json described = expense(3650, u"food"_s, u"wechat"_s, kMay3);
        described["description"] = "和同事午饭，AA 制";
        // One incomplete expense, a transfer and a dated draft with a description cover the main
        // row variants.
        f.show({expense(2800, std::nullopt), transfer(), described});
        settle();
        f.screenshot(u"draft_card_"_s + theme);

        // Opens the sheet for the incomplete row so it can be captured too.
        click(f.row(0));
        DraftEditForm* form = nullptr;
        QTRY_VERIFY((form = openForm()));
        settle();
        f.screenshot(u"draft_edit_sheet_"_s + theme);
        QTest::keyClick(form->window(), Qt::Key_Escape);
        QTRY_VERIFY(!openForm());

        // Committing the transfer and then dismissing the group leaves one checked row and the
        // rest crossed for the resolved capture.
        f.state->commit(f.drafts[1].id);
        f.waitRedraw();
        f.state->dismissGroup(f.drafts.first().groupId);
        f.waitRedraw();
        f.screenshot(u"draft_card_resolved_"_s + theme);
    }
};

} // namespace tavrin

// Supplies main, creating the application object the widgets need, then runs each private slot
// with its data rows.
QTEST_MAIN(tavrin::TestUiDraftCard)
#include "tst_ui_draft_card.moc"
