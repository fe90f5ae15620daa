// The records, home, budget and recurring-bill pages driven in the real window over a real ledger.

#include "ui_fixture.h"

#include "ledger_core/budget_store.h"
#include "ledger_core/recurring_store.h"
#include "tavrin/pages/budget_bar.h"
#include "tavrin/pages/budgets_page.h"
#include "tavrin/pages/home_page.h"
#include "tavrin/pages/inbox_page.h"
#include "tavrin/pages/ledger_page_texts.h"
#include "tavrin/pages/recurring_page.h"
#include "tavrin/pages/transactions_page.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/draft_group_card.h"
#include "tavrin/widgets/elided_label.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/switch_button.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/transaction_edit_sheet.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <ctime>

using namespace Qt::StringLiterals;

namespace tavrin {

using namespace test;

namespace {

// Commits one payload through a draft, as every write is.
Transaction commitPayload(AppFixture& f, Json payload, Source source = Source::manual) {
    // The proposal is made as the user actor with the given source, and only the first returned
    // draft is committed; the transaction that commit returns is handed back so later payloads can
    // point at it, as refunds do through refund_of_id.
    DraftInput input;
    input.payload = std::move(payload);
    const QList<Draft> drafts = f.ledger->propose({input}, source, Actor::user);
    return f.ledger->commit(drafts.first().id);
}

// A confirmed row written as a sync would write it (also dates ahead of the clock, which the ledger's own writes
// refuse).
void insertRow(AppFixture& f, const QString& id, const QString& when, qint64 signedAmount, const QString& type) {
    // Both rows are written by raw SQL, so no ledger rule runs: the row is fixed to CNY, category
    // food, source manual, status confirmed, and the occurred time is parsed twice, once for its
    // milliseconds and once for its offset in minutes.
    f.db->execute(u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,category_id,source,status,"
                  "created_at,updated_at) VALUES (?,?,?,?,'CNY','food','manual','confirmed',0,0)"_s,
                  {id, type, OccurredAt::parse(when).millis(), qint64(OccurredAt::parse(when).offsetMinutes())});
    // One posting on wechat carries the whole signed amount, so a spending row passes a negative
    // value (homeFigures passes -12000 for ¥120.00); the posting id is the transaction id with
    // "-p" appended.
    f.db->execute(u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,'wechat',?)"_s,
                  {QString(id + u"-p"_s), id, signedAmount});
}

// Amounts are in minor units, so expense(3000, ...) is shown as ¥30.00; the category defaults to
// food, which the pages show as 餐饮.
Json expense(qint64 amount, const char* when, const char* category = "food") {
    return Json{{"type", "expense"},      {"amount_minor", amount},  {"currency", "CNY"},
                {"account_id", "wechat"}, {"category_id", category}, {"occurred_at", when}};
}

// The widgets of that type and name the page shows now (rows retired by a refresh wait hidden for deletion).
template <typename T> QList<T*> shown(QWidget* in, const QString& name = {}) {
    QList<T*> found;
    // A widget counts as retired when it, or any ancestor up to the page, was hidden by an
    // explicit hide() call.
    const auto retired = [in](QWidget* w) {
        for (; w && w != in; w = w->parentWidget()) {
            // WA_WState_ExplicitShowHide tells an explicit hide() apart from a widget that has
            // simply never been shown, so rows on a page whose window is not on screen yet still
            // count as shown.
            if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                return true;
            }
        }
        return false;
    };
    // findChildren searches recursively, so rows nested at any depth under the page are found and
    // then filtered.
    for (T* w : in->findChildren<T*>(name)) {
        if (!retired(w)) {
            found.append(w);
        }
    }
    return found;
}

QString labelText(QWidget* in, const QString& name) {
    auto* label = in->findChild<QLabel*>(name);
    // A missing label yields "<no name>" instead of a null dereference, so a failed comparison
    // names the label that was absent.
    return label ? label->text() : u"<no "_s + name + u">"_s;
}

QColor textColor(QWidget* in, const QString& name) {
    auto* label = in->findChild<QLabel*>(name);
    // A missing label gives an invalid QColor, which never equals a theme colour, so the
    // comparison fails instead of crashing.
    if (!label) {
        return {};
    }
    // The style sheet only reaches the palette once the widget is polished; reading the palette
    // before that could return the default colour and not the themed one.
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

// The lines of a home section, as "lead | trail".
QStringList sectionLines(QWidget* page, const QString& section) {
    QStringList lines;
    auto* box = page->findChild<QWidget*>(section);
    if (!box) {
        return lines;
    }
    // Only direct children of the section box are lines; any child without both a lead and a trail
    // label, such as a heading, is skipped.
    for (QWidget* line : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* lead = line->findChild<ElidedLabel*>(u"lineLead"_s);
        auto* trail = line->findChild<QLabel*>(u"lineTrail"_s);
        if (lead && trail) {
            lines.append(lead->text() + u" | "_s + trail->text());
        }
    }
    return lines;
}

// The records list's lines: "day: <date> | <total>" and "<title> | <subtitle> | <amount>".
QStringList recordLines(TransactionsPage* page) {
    QStringList lines;
    RecordsModel* model = page->model();
    // The model mixes day headings with transaction rows, so each row's kind decides which roles
    // make up its text.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex i = model->index(row);
        if (model->kindAt(row) == RecordsModel::RowKind::day) {
            // A day heading has only a title and a trailing total; in dayTotalsAndTiles the
            // trailing text is empty for a day with no net spending, giving "day: 5月13日 | ".
            lines.append(u"day: "_s + i.data(RecordsModel::TitleRole).toString() + u" | "_s +
                         i.data(RecordsModel::TrailingRole).toString());
        } else {
            lines.append(i.data(RecordsModel::TitleRole).toString() + u" | "_s +
                         i.data(RecordsModel::SubtitleRole).toString() + u" | "_s +
                         i.data(RecordsModel::TrailingRole).toString());
        }
    }
    return lines;
}

template <typename P> P* tab(UiFixture& f, Tab which) {
    // The tab is selected first so the page is current; a page of another type casts to null and
    // is returned without any refresh.
    f.shell().selectTab(int(which));
    auto* page = qobject_cast<P*>(f.shell().tabPage(int(which)));
    if (page) {
        // The refresh is asked for and then settled, so rows written straight into the database
        // before this call are on the page when the test reads it.
        page->scheduleRefresh();
        settle();
    }
    return page;
}

// Saves the window in the default theme and in the cartoon one, then goes back.
void shoot(UiFixture& f, const QString& name) {
    // Pending refreshes finish before the first picture, so the default-theme shot shows the
    // current data.
    settle();
    f.screenshot(name + u"_glass"_s);
    Settings s = f.state->settings();
    const QString before = s.themeId;
    // Changing the theme redraws the page, so widget pointers taken before a shoot may no longer
    // be the ones on screen; recurringRowsAndSwitch fetches its rows again for that reason.
    s.themeId = u"cartoon"_s;
    f.save(s);
    settle(10);
    f.screenshot(name + u"_cartoon"_s);
    // The saved theme id is put back so later checks against the glass colours still hold.
    s.themeId = before;
    f.save(s);
    settle(10);
}

// Clicks the records line showing this title and waits for the detail sheet.
QWidget* openDetail(TransactionsPage* page, const QString& title) {
    RecordsModel* model = page->model();
    // The first transaction row whose title matches is clicked; day headings are skipped even when
    // their title matches.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->kindAt(row) == RecordsModel::RowKind::transaction &&
            model->index(row).data(RecordsModel::TitleRole).toString() == title) {
            QListView* list = page->list();
            // Scrolling first puts the row in the viewport, so visualRect returns a rectangle the
            // click can land on.
            list->scrollTo(model->index(row));
            const QRect rect = list->visualRect(model->index(row));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
            break;
        }
    }
    // If no row matched, nothing was clicked and this loop just runs out its two seconds and
    // returns null, which the caller's QVERIFY reports.
    QWidget* sheet = nullptr;
    QElapsedTimer timer;
    timer.start();
    // The sheet is polled every 5 ms for up to 2000 ms because it opens after the click is
    // handled, not during it.
    while (!(sheet = findWidget<QWidget>(u"detailSheet"_s)) && timer.elapsed() < 2000) {
        QTest::qWait(5);
    }
    return sheet;
}

// Waits for the modal dialog of that object name.
QWidget* waitDialog(const QString& name) {
    QElapsedTimer timer;
    timer.start();
    // Only the active modal widget is checked, so a dialog of this name hidden behind another
    // modal one, such as a date picker, is not found.
    while (timer.elapsed() < 2000) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == name) {
            return modal;
        }
        QTest::qWait(5);
    }
    // After two seconds without a match the caller gets null and its QVERIFY fails.
    return nullptr;
}

} // namespace

// Each slot builds its own UiFixture, so every test starts from a new ledger and window; the dates
// in the expectations assume the fixture's clock stands at 2024-05-15.
class TestUiTabs : public QObject {
    Q_OBJECT

private slots:
    // ---- records ----

    void emptyPagesSayWhatBelongsThere() {
        UiFixture f;
        auto* records = tab<TransactionsPage>(f, Tab::records);
        QVERIFY(records);
        // A fresh ledger has no transactions, so the records page shows only its empty label.
        QVERIFY(records->emptyLabel()->isVisible());
        QCOMPARE(records->emptyLabel()->text(), RecordsText::empty);
        // Budgets and recurring bills are not tabs; they are opened as routes and their empty
        // labels are found by name.
        Page* budgets = f.open(Route::budgets);
        QCOMPARE(labelText(budgets, u"budgetsEmpty"_s), BudgetPageText::empty);
        Page* recurring = f.open(Route::recurring);
        QCOMPARE(labelText(recurring, u"recurringEmpty"_s), RecurringPageText::empty);
    }

    void dayTotalsAndTiles() {
        UiFixture f;
        // Seven transactions over four days set up each kind of day total: spending, spending with
        // a refund, income only, and a refund that cancels its expense.
        const Transaction lunch = commitPayload(f, expense(3000, "2024-05-14T12:00:00+08:00"));
        // The refund carries no category, yet its row reads 餐饮 in the expected lines, so it takes
        // its category from the lunch it points at.
        Json refund{{"type", "refund"},
                    {"amount_minor", 1000},
                    {"currency", "CNY"},
                    {"account_id", "wechat"},
                    {"refund_of_id", toStd(lunch.id)},
                    {"occurred_at", "2024-05-14T18:00:00+08:00"}};
        commitPayload(f, refund);
        commitPayload(f, Json{{"type", "income"},
                              {"amount_minor", 500000},
                              {"currency", "CNY"},
                              {"account_id", "alipay"},
                              {"category_id", "salary"},
                              {"occurred_at", "2024-05-13T09:00:00+08:00"}});
        const Transaction taxi = commitPayload(f, expense(1000, "2024-05-12T11:00:00+08:00", "transport"));
        commitPayload(f, Json{{"type", "refund"},
                              {"amount_minor", 1000},
                              {"currency", "CNY"},
                              {"account_id", "wechat"},
                              {"refund_of_id", toStd(taxi.id)},
                              {"occurred_at", "2024-05-12T12:00:00+08:00"}});
        // A transfer moves money between two of the user's accounts; it is listed but left out of
        // the day's spending total.
        commitPayload(f, Json{{"type", "transfer"},
                              {"amount_minor", 20000},
                              {"currency", "CNY"},
                              {"account_id", "wechat"},
                              {"to_account_id", "cash"},
                              {"occurred_at", "2024-05-15T08:00:00+08:00"}});
        Json chat = expense(2800, "2024-05-15T09:00:00+08:00");
        chat["description"] = "午饭";
        // A chat source adds 对话 to the row's subtitle, which manual rows do not have.
        commitPayload(f, chat, Source::chat);
        Json blank = expense(1500, "2024-05-15T07:00:00+08:00");
        // An empty description falls back to the category name as the title, giving "餐饮" in place
        // of a blank.
        blank["description"] = "";
        commitPayload(f, blank);

        auto* page = tab<TransactionsPage>(f, Tab::records);
        QVERIFY(page);
        // Today's total ¥43.00 is 28 + 15, leaving out the ¥200 transfer; on 5月14日 ¥20.00 is the
        // ¥30 lunch less its ¥10 refund; 5月12日 nets 10 - 10 = 0 and shows no total. Days run
        // newest first, and rows within a day by time, newest first.
        const QStringList expected{
            u"day: 今天 | 支出 ¥43.00"_s,          u"午饭 | 餐饮 · 微信 · 对话 | -¥28.00"_s,
            u"转账 | 微信 → 现金 | ¥200.00"_s,     u"餐饮 | 餐饮 · 微信 | -¥15.00"_s,
            u"day: 5月14日 | 支出 ¥20.00"_s,       u"餐饮 | 餐饮 · 微信 | +¥10.00"_s,
            u"餐饮 | 餐饮 · 微信 | -¥30.00"_s,     u"day: 5月13日 | "_s,
            u"工资 | 工资 · 支付宝 | +¥5000.00"_s, u"day: 5月12日 | "_s,
            u"交通 | 交通 · 微信 | +¥10.00"_s,     u"交通 | 交通 · 微信 | -¥10.00"_s,
        };
        QCOMPARE(recordLines(page), expected);
        // Screenshots come after the checks, so a failed comparison stops the test before any
        // picture is taken.
        shoot(f, u"records"_s);
    }

    // A record made at 23:30 at +08:00 stays under its own date while the machine is in another zone.
    void recordUnderItsOwnDateInAnotherZone() {
        // The old TZ value is kept so the process zone can be put back for the tests that follow.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        // tzset makes the C runtime read TZ again; without it the changed variable would not
        // affect local time conversions.
        tzset();
        {
            // The inner scope destroys the fixture and its window before the zone is restored.
            UiFixture f;
            commitPayload(f, expense(990, "2024-05-13T23:30:00+08:00"));
            auto* page = tab<TransactionsPage>(f, Tab::records);
            QVERIFY(page);
            // 990 minor units show as ¥9.90, and the day heading follows the record's own +08:00
            // date and not the machine's zone.
            QCOMPARE(recordLines(page).first(), u"day: 5月13日 | 支出 ¥9.90"_s);
        }
        qputenv("TZ", zone);
        tzset();
    }

    void detailSheetAndVoid() {
        UiFixture f;
        Json coffee = expense(3200, "2024-05-14T15:04:00+08:00");
        coffee["description"] = "咖啡";
        // The merchant holds markup on purpose; the check below expects it shown literally.
        coffee["merchant"] = "<b>星巴克</b>";
        const Transaction tx = commitPayload(f, coffee, Source::notification);
        auto* page = tab<TransactionsPage>(f, Tab::records);
        QWidget* sheet = openDetail(page, u"咖啡"_s);
        QVERIFY(sheet);
        QCOMPARE(labelText(sheet, u"detailAmount"_s), u"-¥32.00"_s);
        QStringList values;
        for (QLabel* value : sheet->findChildren<QLabel*>(u"detailValue"_s)) {
            // Every detail value is plain text, so markup coming from a payload is shown as
            // characters and never rendered.
            QCOMPARE(value->textFormat(), Qt::PlainText);
            values.append(value->text());
        }
        // The values follow the sheet's order: type, category, account, local time, merchant,
        // description, then the source 通知 for a notification.
        QCOMPARE(values, (QStringList{u"支出"_s, u"餐饮"_s, u"微信"_s, u"2024-05-14 15:04"_s, u"<b>星巴克</b>"_s,
                                      u"咖啡"_s, u"通知"_s}));
        shoot(f, u"records_detail"_s);

        // Cancelling the void dialog changes nothing.
        click(findWidget<QPushButton>(u"detailVoid"_s));
        QWidget* dialog = waitDialog(u"voidDialog"_s);
        QVERIFY(dialog);
        // The reason field starts filled with 记错了.
        QCOMPARE(dialog->findChild<QLineEdit*>(u"voidReason"_s)->text(), u"记错了"_s);
        QVERIFY(answerDialog(u"dialogCancel"_s));
        QVERIFY(findWidget<QWidget>(u"detailSheet"_s));
        // After a cancel the sheet stays open and the transaction is still confirmed.
        QVERIFY(f.ledger->getTransaction(tx.id).status == TransactionStatus::confirmed);

        // An emptied reason records 记错了.
        click(findWidget<QPushButton>(u"detailVoid"_s));
        dialog = waitDialog(u"voidDialog"_s);
        QVERIFY(dialog);
        // A reason of only spaces counts as empty, so the committed void draft carries 记错了 in its
        // place.
        dialog->findChild<QLineEdit*>(u"voidReason"_s)->setText(u"  "_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        // A successful void closes the detail sheet.
        QTRY_VERIFY(!findWidget<QWidget>(u"detailSheet"_s));
        QVERIFY(f.ledger->getTransaction(tx.id).status == TransactionStatus::void_);
        const Draft voidDraft = f.ledger->listDrafts(DraftStatus::committed).first();
        QCOMPARE(dumpJson(voidDraft.payload["reason"]), u"\"记错了\""_s);
        // A voided transaction leaves the records list, so the model counts no transactions.
        QTRY_COMPARE(page->model()->transactionCount(), 0);
    }

    // A refused void leaves the sheet open with the ledger's message, and its waiting draft shows at once.
    void refusedVoidWaitsInTheInbox() {
        UiFixture f;
        Json lunch = expense(3000, "2024-05-14T12:00:00+08:00");
        lunch["description"] = "午饭";
        const Transaction tx = commitPayload(f, lunch);
        // A confirmed refund against the lunch is what makes the ledger refuse to void it.
        commitPayload(f, Json{{"type", "refund"},
                              {"amount_minor", 1000},
                              {"currency", "CNY"},
                              {"account_id", "wechat"},
                              {"refund_of_id", toStd(tx.id)},
                              {"occurred_at", "2024-05-14T18:00:00+08:00"}});
        auto* page = tab<TransactionsPage>(f, Tab::records);
        QVERIFY(openDetail(page, u"午饭"_s));
        click(findWidget<QPushButton>(u"detailVoid"_s));
        QVERIFY(waitDialog(u"voidDialog"_s));
        QVERIFY(answerDialog(u"dialogOk"_s));
        // The refusal reaches the user as a snack carrying the ledger's message.
        QTRY_COMPARE(f.snacks().lastText(), u"transaction has confirmed refunds; void them first"_s);
        QVERIFY(findWidget<QWidget>(u"detailSheet"_s));
        // The void draft is not thrown away; it waits in the inbox, which the shell's badge
        // counts.
        QCOMPARE(f.state->inbox().size(), 1);
        QTRY_COMPARE(f.shell().badgeCount(), 1);
        auto* inbox = qobject_cast<InboxPage*>(f.shell().tabPage(int(Tab::inbox)));
        f.shell().selectTab(int(Tab::inbox));
        QTRY_COMPARE(inbox->cards().size(), 1);
        // The waiting card's first row names the action, 作废交易, not the transaction it concerns.
        QCOMPARE(inbox->cards()[0]->rows().first()->titleText(), u"作废交易"_s);
    }

    void editFromTheDetailSheet() {
        UiFixture f;
        Json lunch = expense(3000, "2024-05-14T12:00:00+08:00");
        lunch["description"] = "午饭";
        const Transaction tx = commitPayload(f, lunch);
        auto* page = tab<TransactionsPage>(f, Tab::records);
        QVERIFY(openDetail(page, u"午饭"_s));
        click(findWidget<QPushButton>(u"detailEdit"_s));
        TransactionEditForm* form = nullptr;
        // The edit form opens after the click is handled, so it is polled for instead of looked up
        // once.
        QTRY_VERIFY((form = findWidget<TransactionEditForm>(u"transactionEditForm"_s)));
        // The amount is typed in major units: "35" is saved as 3500 minor units.
        form->amountField()->setText(u"35"_s);
        click(findWidget<QPushButton>(u"txSave"_s));
        QTRY_VERIFY(!findWidget<QWidget>(u"detailSheet"_s));
        QCOMPARE(f.ledger->getTransaction(tx.id).amountMinor(), 3500);
        // Row 0 is the day heading, so the edited transaction is the row at index 1.
        QTRY_COMPARE(recordLines(page).at(1), u"午饭 | 餐饮 · 微信 | -¥35.00"_s);
    }

    // ---- inbox ----

    void inboxGroupsNewestFirst() {
        UiFixture f;
        auto* inbox = tab<InboxPage>(f, Tab::inbox);
        QVERIFY(inbox);
        QVERIFY(inbox->emptyLabel()->isVisible());
        QCOMPARE(inbox->emptyLabel()->text(), InboxText::empty);

        // Each call to propose makes one group, so the two calls below give two inbox cards, one
        // with two rows and one with one.
        const auto propose = [&](QList<qint64> amounts) {
            QList<DraftInput> inputs;
            for (qint64 amount : amounts) {
                DraftInput input;
                input.payload = expense(amount, "2024-05-15T09:00:00+08:00");
                inputs.append(input);
            }
            return f.ledger->propose(inputs, Source::chat);
        };
        const QList<Draft> older = propose({1100, 1200});
        // The clock is fixed: the newer group's drafts are made a second later by hand.
        const QList<Draft> newer = propose({2100});
        // The cards sort newest group first; the 1000 bump on created_at makes that order certain
        // instead of a tie under the fixed clock.
        f.db->execute(u"UPDATE drafts SET created_at = created_at + 1000 WHERE group_id = ?"_s,
                      {newer.first().groupId});
        // The update bypassed the ledger, so touch tells the app state the data changed and the
        // inbox rebuilds.
        f.state->touch();
        QTRY_COMPARE(inbox->cards().size(), 2);
        QVERIFY(!inbox->emptyLabel()->isVisible());
        QCOMPARE(inbox->cards()[0]->groupId(), newer.first().groupId);
        QCOMPARE(inbox->cards()[1]->groupId(), older.first().groupId);
        QCOMPARE(inbox->cards()[1]->rows().size(), 2);
        // A card holding more than one draft labels its button 全部确认.
        QCOMPARE(inbox->cards()[1]->confirmButton()->text(), u"全部确认"_s);
        QTRY_VERIFY(inbox->cards()[1]->isVisible());
        shoot(f, u"inbox"_s);

        // Confirming a card commits its group; the card goes and the other stays.
        DraftGroupCard* kept = inbox->cards()[0];
        // Confirming the older card commits both of its drafts, giving two transactions, while the
        // newer card's draft still waits and keeps the badge at 1.
        click(inbox->cards()[1]->confirmButton());
        QTRY_COMPARE(inbox->cards().size(), 1);
        // The remaining card is the same widget object, so a commit removes only the card it
        // concerns and the other one is not rebuilt.
        QCOMPARE(inbox->cards()[0], kept);
        QCOMPARE(f.ledger->listTransactions(10).size(), 2);
        QTRY_COMPARE(f.shell().badgeCount(), 1);
        // Dismissing the last card empties the inbox and brings its empty label back.
        click(kept->dismissButton());
        QTRY_VERIFY(inbox->emptyLabel()->isVisible());
        QCOMPARE(inbox->cards().size(), 0);
    }

    // ---- one bad row never stops a page ----

    void damagedRowsShowWhatTheyCan() {
        // The window is shown by hand below, after the damaged rows are in place.
        UiFixture f(false);
        // Rows a restore or a sync can bring: no postings, a currency outside the table, a budget start that
        // does not read.
        f.db->execute(u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,description,"
                      "category_id,source,status,created_at,updated_at) VALUES "
                      "('bare','expense',?,480,'CNY','无分录','food','manual','confirmed',0,0),"
                      "('odd','expense',?,480,'XYZ','怪币',NULL,'import','confirmed',1,1)"_s,
                      {OccurredAt::parse(u"2024-05-14T10:00:00+08:00"_s).millis(),
                       OccurredAt::parse(u"2024-05-14T09:00:00+08:00"_s).millis()});
        f.db->execute(
            u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES ('p','odd','wechat',-1234)"_s);
        // The start date "5月1日" does not parse as a date, while "2024-05-01" does, so one budget
        // is unreadable and one is fine.
        f.ledger->budgets().create({100, std::nullopt, u"坏的"_s, BudgetPeriod::monthly, u"5月1日"_s});
        f.ledger->budgets().create({100, std::nullopt, u"好的"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        settle();

        auto* home = tab<HomePage>(f, Tab::home);
        QVERIFY(home);
        // The damaged rows must not make a page refresh fail; each page's failed refresh count
        // stays 0.
        QCOMPARE(home->failedRefreshCount(), 0);
        QStringList latest;
        for (auto* tile : shown<ListRow>(home, u"transactionTile"_s)) {
            latest.append(tile->title() + u" | "_s + tile->subtitle());
        }
        // Without postings the account reads —; a NULL category reads 未分类 and the import source
        // adds 导入.
        QCOMPARE(latest, (QStringList{u"无分录 | 餐饮 · —"_s, u"怪币 | 未分类 · 微信 · 导入"_s}));
        QVERIFY(home->findChild<QLabel*>(u"budgetUnreadable"_s));
        // The unreadable budget is shown as a label naming the budget and the parse error, and not
        // as a bar.
        QCOMPARE(home->findChild<QLabel*>(u"budgetUnreadable"_s)->text(),
                 u"「坏的」的周期读不出：FormatException: invalid date: 5月1日"_s);

        auto* records = tab<TransactionsPage>(f, Tab::records);
        QCOMPARE(records->failedRefreshCount(), 0);
        // The posting-less row shows -¥0.00; the XYZ amount is printed as raw minor units beside
        // its code, while the day total reads ¥12.34.
        QCOMPARE(recordLines(records), (QStringList{u"day: 5月14日 | 支出 ¥12.34"_s, u"无分录 | 餐饮 · — | -¥0.00"_s,
                                                    u"怪币 | 未分类 · 微信 · 导入 | -1234 XYZ"_s}));

        Page* budgets = f.open(Route::budgets);
        QCOMPARE(budgets->failedRefreshCount(), 0);
        QVERIFY(budgets->findChild<QLabel*>(u"budgetUnreadable"_s));
        // Only the readable budget becomes a bar; the unreadable one appears as its label.
        QCOMPARE(shown<BudgetBar>(budgets).size(), 1);
        shoot(f, u"budgets_damaged"_s);
    }

    // ---- home ----

    void homeOfAnEmptyLedger() {
        UiFixture f;
        auto* home = tab<HomePage>(f, Tab::home);
        QVERIFY(home);
        // With no transactions every figure is ¥0.00.
        QCOMPARE(labelText(home, u"homeBalance"_s), u"¥0.00"_s);
        QCOMPARE(labelText(home, u"statSpent"_s), u"¥0.00"_s);
        QCOMPARE(labelText(home, u"statIncome"_s), u"¥0.00"_s);
        QCOMPARE(labelText(home, u"statNet"_s), u"¥0.00"_s);
        // A zero net is drawn in the ink colour; homeFigures shows a negative net in danger.
        QCOMPARE(textColor(home, u"statNet"_s), themeById(u"glass"_s).colors.ink);
        QVERIFY(home->talkButton()->isVisible());
        // Each section is left out when it has nothing to show, not drawn empty.
        for (const char* section : {"budgetSection", "anomalySection", "upcomingSection", "latestSection"}) {
            QVERIFY2(!home->findChild<QWidget*>(QString::fromLatin1(section)), section);
        }
        // The header names the month of the fixed clock.
        QCOMPARE(home->findChild<QLabel*>(u"headerTitle"_s)->text(), u"5 月"_s);

        click(home->talkButton());
        QTRY_COMPARE(f.shell().currentTab(), int(Tab::chat));
    }

    void homeFigures() {
        UiFixture f;
        // The USD account's opening balance and the archived account's 777700 are both absent from
        // the CNY balance checked below.
        f.state->addAccount(u"美元卡"_s, AccountType::bank, u"USD"_s, 100000);
        const Account old = f.state->addAccount(u"旧卡"_s, AccountType::bank, u"CNY"_s, 777700);
        f.ledger->archiveAccount(old.id);
        // 2024-05-31 is ahead of the fixed clock, which the ledger refuses, so this row is written
        // raw; it still counts in May's spending.
        insertRow(f, u"last-day"_s, u"2024-05-31T23:00:00+08:00"_s, -12000, u"expense"_s);
        commitPayload(f, Json{{"type", "income"},
                              {"amount_minor", 10000},
                              {"currency", "CNY"},
                              {"account_id", "alipay"},
                              {"category_id", "salary"},
                              {"occurred_at", "2024-05-02T09:00:00+08:00"}});
        QList<Account> accounts = f.ledger->listAccounts(false);
        const QString usd = accounts.last().id;
        commitPayload(f, Json{{"type", "expense"},
                              {"amount_minor", 5000},
                              {"currency", "USD"},
                              {"account_id", toStd(usd)},
                              {"category_id", "food"},
                              {"occurred_at", "2024-05-10T09:00:00+08:00"}});
        // This April expense counts in the balance but not in May's figures.
        commitPayload(f, expense(9900, "2024-04-30T23:00:00+08:00")); // last month
        auto* home = tab<HomePage>(f, Tab::home);
        QCOMPARE(labelText(home, u"homeBalance"_s), u"¥-119.00"_s); // -120 + 100 - 99
        // May's spending is the ¥120.00 row alone; the USD 50.00 expense is not added to the CNY
        // total.
        QCOMPARE(labelText(home, u"statSpent"_s), u"¥120.00"_s);
        QCOMPARE(labelText(home, u"statIncome"_s), u"¥100.00"_s);
        // The net is ¥100 income less ¥120 spent, -20, and a negative net takes the danger colour.
        QCOMPARE(labelText(home, u"statNet"_s), u"¥-20.00"_s);
        QCOMPARE(textColor(home, u"statNet"_s), themeById(u"glass"_s).colors.danger);
        QCOMPARE(textColor(home, u"statIncome"_s), themeById(u"glass"_s).colors.income);
        // Four tiles: the raw May 31 row, the income, the USD expense and the April expense.
        QCOMPARE(shown<ListRow>(home, u"transactionTile"_s).size(), 4);

        // Equal income and spending: ¥0.00 in the text colour.
        commitPayload(f, Json{{"type", "income"},
                              {"amount_minor", 2000},
                              {"currency", "CNY"},
                              {"account_id", "alipay"},
                              {"category_id", "salary"},
                              {"occurred_at", "2024-05-03T09:00:00+08:00"}});
        // The new income comes through the ledger, yet touch is called so the home page refreshes
        // before the poll.
        f.state->touch();
        // ¥120 income against ¥120 spent gives a net of zero.
        QTRY_COMPARE(labelText(home, u"statNet"_s), u"¥0.00"_s);
        QCOMPARE(textColor(home, u"statNet"_s), themeById(u"glass"_s).colors.ink);
    }

    void homeSections() {
        UiFixture f;
        // A baseline of twenty meals of about 10.00 in the 90 days before, then four large ones this month.
        for (int i = 0; i < 20; ++i) {
            commitPayload(
                f, expense(1000 + i, qPrintable(u"2024-04-%1T12:00:00+08:00"_s.arg(i + 1, 2, 10, QLatin1Char('0')))));
        }
        // These go on May 1 to 4 as ¥35, ¥80, ¥60 and ¥120; all four count as anomalies, and ¥35,
        // the smallest, is the one the home section leaves out.
        const qint64 big[] = {3500, 8000, 6000, 12000};
        int day = 1;
        for (qint64 amount : big) {
            Json meal = expense(amount, qPrintable(u"2024-05-%1T12:00:00+08:00"_s.arg(day, 2, 10, QLatin1Char('0'))));
            if (amount == 8000) {
                meal["description"] = "聚餐";
            }
            commitPayload(f, meal);
            ++day;
        }
        // ¥255 of May meals puts the food budget at 255% of its ¥100 limit, while 全部 stands near
        // 2.5% of ¥10000; only 吃饭 is expected in the section.
        f.ledger->budgets().create({10000, u"food"_s, u"吃饭"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        f.ledger->budgets().create({1000000, std::nullopt, u"全部"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        const auto bill = [&](const char* name, const char* due) {
            NewRecurring rule;
            rule.firstDue = QString::fromLatin1(due);
            rule.name = QString::fromUtf8(name);
            rule.template_ = Json{{"type", "expense"},
                                  {"amount_minor", 300000},
                                  {"currency", "CNY"},
                                  {"account_id", "wechat"},
                                  {"category_id", "housing"}};
            f.ledger->recurring().create(rule);
        };
        // Only the first two dues are expected under upcoming, so 05-22 falls inside the window
        // and 05-23 outside it.
        bill("房租", "2024-05-15");
        bill("会员", "2024-05-22");
        bill("话费", "2024-05-23");

        auto* home = tab<HomePage>(f, Tab::home);
        const QStringList anomalies = sectionLines(home, u"anomalySection"_s);
        QCOMPARE(anomalies.size(), 3);
        // Highest ratio first; the fourth, the smallest of them, is left out.
        const QRegularExpression line(u"^(.+) \\| (¥[0-9.]+) · ([0-9]+\\.[0-9])×$"_s);
        QStringList leads;
        double previous = 1e9;
        for (const QString& text : anomalies) {
            const QRegularExpressionMatch m = line.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            leads.append(m.captured(1) + u" "_s + m.captured(2));
            QVERIFY(m.captured(3).toDouble() <= previous);
            previous = m.captured(3).toDouble();
        }
        // The state's own list is the reference; its first three, in the order it returns them,
        // must match the three shown.
        const QList<Anomaly> all = f.state->anomaliesThisMonth();
        QCOMPARE(all.size(), 4);
        QStringList expected;
        for (const Anomaly& a : all.mid(0, 3)) {
            // localDate is "YYYY-MM-DD", so mid(5,2) is the month and mid(8,2) the day, giving
            // "05/02" for May 2.
            const QString date = a.transaction.occurredAt.localDate();
            expected.append((a.transaction.description ? *a.transaction.description : u"餐饮"_s) + u" · "_s +
                            date.mid(5, 2) + u"/"_s + date.mid(8, 2) + u" "_s +
                            fmtMoney(a.transaction.amountMinor(), u"CNY"_s));
        }
        QCOMPARE(leads, expected);
        QVERIFY(leads.contains(u"聚餐 · 05/02 ¥80.00"_s));
        QCOMPARE(sectionLines(home, u"upcomingSection"_s),
                 (QStringList{u"房租 | 05/15 · ¥3000.00"_s, u"会员 | 05/22 · ¥3000.00"_s}));
        const QList<BudgetBar*> bars = home->findChild<QWidget*>(u"budgetSection"_s)->findChildren<BudgetBar*>();
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars.first()->status().budget.name, u"吃饭"_s);
        // Twenty-four transactions exist but the latest section holds five tiles.
        QCOMPARE(shown<ListRow>(home, u"transactionTile"_s).size(), 5);
        shoot(f, u"home"_s);
    }

    // ---- budgets ----

    void budgetBarsAndColours() {
        UiFixture f;
        f.ledger->budgets().create({10000, u"food"_s, u"吃饭"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        f.ledger->budgets().create({10000, u"transport"_s, u"交通"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        f.ledger->budgets().create({10000, u"shopping"_s, u"购物"_s, BudgetPeriod::monthly, u"2024-05-01"_s});
        // The weekly budget starts on Monday 2024-05-13, so its period is that week.
        f.ledger->budgets().create({10000, u"daily"_s, u"日用"_s, BudgetPeriod::weekly, u"2024-05-13"_s});
        commitPayload(f, expense(10000, "2024-05-03T12:00:00+08:00", "food"));
        // ¥125 against ¥100: the bar is capped at 1.0 and the overrun appears as 已超 ¥25.00.
        commitPayload(f, expense(12500, "2024-05-03T12:00:00+08:00", "transport"));
        // The bag is bought in April, outside May's period; its refund on May 4 counts in May.
        const Transaction bag = commitPayload(f, expense(3000, "2024-04-28T12:00:00+08:00", "shopping"));
        commitPayload(f, Json{{"type", "refund"},
                              {"amount_minor", 3000},
                              {"currency", "CNY"},
                              {"account_id", "wechat"},
                              {"category_id", "shopping"},
                              {"refund_of_id", toStd(bag.id)},
                              {"occurred_at", "2024-05-04T12:00:00+08:00"}});
        commitPayload(f, expense(2500, "2024-05-14T12:00:00+08:00", "daily"));
        Page* page = f.open(Route::budgets);
        const QList<BudgetBar*> bars = shown<BudgetBar>(page);
        QCOMPARE(bars.size(), 4);
        const TavrinColors colors = themeById(u"glass"_s).colors;
        const QColor primary = ThemeScope::of(page)->theme().scheme.primary;
        QCOMPARE(bars[0]->bar()->fraction(), 1.0);
        // Exactly at the limit the bar takes the warning colour, while over the limit it takes
        // danger.
        QCOMPARE(bars[0]->bar()->color(), colors.warning);
        QVERIFY(bars[0]->periodLabel()->text().endsWith(u"还剩 ¥0.00"_s));
        QCOMPARE(bars[0]->amountsLabel()->text(), u"¥100.00 / ¥100.00"_s);
        QCOMPARE(bars[1]->bar()->fraction(), 1.0);
        QCOMPARE(bars[1]->bar()->color(), colors.danger);
        QVERIFY(bars[1]->periodLabel()->text().endsWith(u"已超 ¥25.00"_s));
        QCOMPARE(bars[2]->bar()->fraction(), 0.0);
        QCOMPARE(bars[2]->bar()->color(), primary);
        // The May refund lowers shopping spend to -¥30, so the bar is empty in the primary colour
        // and ¥100 + ¥30 = ¥130.00 is left.
        QCOMPARE(bars[2]->periodLabel()->text(), u"2024-05-01 至 2024-05-31 · 还剩 ¥130.00"_s);
        // ¥25 of ¥100 in the week gives 0.25.
        QCOMPARE(bars[3]->bar()->fraction(), 0.25);
        QCOMPARE(bars[3]->periodLabel()->text(), u"2024-05-13 至 2024-05-19 · 还剩 ¥75.00"_s);
        QColor track = ThemeScope::of(page)->theme().scheme.outlineVariant;
        // The track is the scheme's outlineVariant at half alpha.
        track.setAlphaF(0.5);
        QCOMPARE(bars[3]->bar()->trackColor(), track);
        // An inactive budget (from a sync) is not listed.
        Json inactive = BudgetStore::toJson(f.ledger->budgets().list().first());
        inactive["id"] = "off";
        inactive["is_active"] = false;
        f.ledger->budgets().upsertRaw(inactive);
        f.state->touch();
        settle();
        // The page refreshed after touch still lists four bars.
        QCOMPARE(shown<BudgetBar>(page).size(), 4);
        shoot(f, u"budgets"_s);
    }

    void newBudgetFailures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("snack");
        // Zero and negative limits pass parsing and are refused by the store's amount check.
        QTest::newRow("zero") << u"吃饭"_s << u"0"_s << u"ValidationException: amount_minor: must be > 0"_s;
        QTest::newRow("negative") << u"吃饭"_s << u"-5"_s << u"ValidationException: amount_minor: must be > 0"_s;
        // CNY has two decimal places, so a third is refused while the text is parsed.
        QTest::newRow("three decimals") << u"吃饭"_s << u"12.345"_s
                                        << u"FormatException: 12.345 exceeds CNY precision (2)"_s;
        QTest::newRow("not money") << u"吃饭"_s << u"abc"_s << u"FormatException: invalid money text: abc"_s;
        QTest::newRow("blank name") << u"  "_s << u"500"_s << u"ValidationException: name: required"_s;
        // The amount is read before the store checks the name.
        QTest::newRow("blank name, bad amount")
            << u""_s << u"1.234"_s << u"FormatException: 1.234 exceeds CNY precision (2)"_s;
    }

    // Every case must end with the snack's message and no budget stored.
    void newBudgetFailures() {
        QFETCH(QString, name);
        QFETCH(QString, limit);
        QFETCH(QString, snack);
        UiFixture f;
        Page* page = f.open(Route::budgets);
        // The add button is found by name on the page and opens the budget dialog modally.
        click(page->findChild<QToolButton*>(u"addBudget"_s));
        QWidget* dialog = waitDialog(u"budgetDialog"_s);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(u"budgetName"_s)->setText(name);
        dialog->findChild<QLineEdit*>(u"budgetLimit"_s)->setText(limit);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(f.snacks().lastText(), snack);
        QVERIFY(f.ledger->budgets().list(false).isEmpty());
    }

    void newBudgetAndDeletion() {
        UiFixture f;
        Page* page = f.open(Route::budgets);
        click(page->findChild<QToolButton*>(u"addBudget"_s));
        QWidget* dialog = waitDialog(u"budgetDialog"_s);
        QVERIFY(dialog);
        auto* scope = dialog->findChild<QComboBox*>(u"budgetScope"_s);
        // The scope list opens with 全部支出, meaning no category, followed by the categories, food
        // first.
        QCOMPARE(scope->itemText(0), u"全部支出"_s);
        QCOMPARE(scope->itemText(1), u"餐饮"_s);
        auto* period = dialog->findChild<QComboBox*>(u"budgetPeriod"_s);
        QCOMPARE(period->currentText(), u"每月"_s);
        // Surrounding spaces in both fields are trimmed, and the comma grouping in " 1,200.5 " is
        // accepted, giving 120050 minor units.
        dialog->findChild<QLineEdit*>(u"budgetName"_s)->setText(u" 早餐 "_s);
        dialog->findChild<QLineEdit*>(u"budgetLimit"_s)->setText(u" 1,200.5 "_s);
        scope->setCurrentIndex(1);
        period->setCurrentIndex(period->findText(u"每季"_s));
        f.screenshot(u"budgets_new_glass"_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(shown<BudgetBar>(page).size(), 1);
        const Budget made = f.ledger->budgets().list().first();
        QCOMPARE(made.name, u"早餐"_s);
        QCOMPARE(made.amountMinor, 120050);
        QCOMPARE(made.categoryId, std::optional<QString>(u"food"_s));
        QVERIFY(made.period == BudgetPeriod::quarterly);
        // The start date saved is 2024-05-01, the first of the fixed clock's month.
        QCOMPARE(made.startDate, u"2024-05-01"_s);

        // Cancelling the delete dialog keeps it; confirming deletes it.
        longPress(shown<BudgetBar>(page).first());
        QVERIFY(answerDialog(u"dialogCancel"_s));
        QCOMPARE(f.ledger->budgets().list().size(), 1);
        longPress(shown<BudgetBar>(page).first());
        QWidget* confirm = QApplication::activeModalWidget();
        // The first read of the active modal widget may run before the dialog opens, so it is
        // polled again until non-null.
        QTRY_VERIFY((confirm = QApplication::activeModalWidget()));
        // The confirmation must show some text in its first label.
        QCOMPARE(confirm->findChild<QLabel*>()->text().isEmpty(), false);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_VERIFY(f.ledger->budgets().list().isEmpty());
        // With the last budget gone, the empty label comes back.
        QTRY_COMPARE(labelText(page, u"budgetsEmpty"_s), BudgetPageText::empty);
    }

    // A budget a sync removed while its delete dialog was open: the ledger's message, nothing else.
    void deletingAVanishedBudget() {
        UiFixture f;
        const Budget b =
            f.ledger->budgets().create({10000, std::nullopt, u"全部"_s, BudgetPeriod::weekly, u"2024-05-13"_s});
        Page* page = f.open(Route::budgets);
        longPress(shown<BudgetBar>(page).first());
        QTRY_VERIFY(QApplication::activeModalWidget());
        // The budget disappears under the open dialog, the way a sync would remove it.
        f.ledger->budgets().deleteRaw(b.id);
        // The changes table is counted before confirming so the test can prove the failed delete
        // wrote nothing.
        const qint64 changes = f.count(u"SELECT COUNT(*) AS n FROM changes"_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        // The snack carries the store's not-found message with the budget id.
        QTRY_COMPARE(f.snacks().lastText(), u"budget not found: "_s + b.id);
        QCOMPARE(f.count(u"SELECT COUNT(*) AS n FROM changes"_s), changes);
    }

    // ---- recurring bills ----

    void recurringRowsAndSwitch() {
        UiFixture f;
        // A default Recurring turned to JSON gives a full row that upsertRaw takes; only the
        // fields below are changed.
        Json rent = Recurring{}.toJson();
        rent["id"] = "rent";
        rent["name"] = "房租";
        rent["template"] = Json{{"type", "expense"},
                                {"amount_minor", 300000},
                                {"currency", "CNY"},
                                {"account_id", "wechat"},
                                {"category_id", "housing"}};
        rent["frequency"] = "monthly";
        rent["interval"] = 2;
        rent["next_due"] = "2024-06-01";
        f.ledger->recurring().upsertRaw(rent);
        Json gym = rent;
        gym["id"] = "gym";
        gym["name"] = "健身";
        gym["interval"] = 1;
        gym["frequency"] = "weekly";
        gym["next_due"] = "2024-05-20";
        // The gym rule has a null account and a category id, "gone", that no category has.
        gym["template"] = Json{{"type", "expense"},
                               {"amount_minor", 9900},
                               {"currency", "CNY"},
                               {"account_id", nullptr},
                               {"category_id", "gone"}};
        f.ledger->recurring().upsertRaw(gym);

        Page* page = f.open(Route::recurring);
        QList<ListRow*> rows = shown<ListRow>(page, u"recurringRow"_s);
        QCOMPARE(rows.size(), 2);
        // The rows come in next-due order: gym on 05-20 before rent on 06-01.
        QCOMPARE(rows[0]->title(), u"健身"_s);
        // An unknown category is shown by its raw id and a null account as —.
        QCOMPARE(rows[0]->subtitle(), u"每周 · 下次 2024-05-20 · gone · —"_s);
        // An interval of 2 shows as ×2 after the frequency name.
        QCOMPARE(rows[1]->subtitle(), u"每月 ×2 · 下次 2024-06-01 · 住房 · 微信"_s);
        QCOMPARE(rows[1]->findChild<QLabel*>(u"recurringAmount"_s)->text(), u"¥3000.00"_s);
        shoot(f, u"recurring"_s);

        // Turning a rule off greys its name, keeps it listed, and it makes no drafts.
        rows = shown<ListRow>(page, u"recurringRow"_s); // the theme change redrew the page
        // The switch writes to the ledger at once; the poll waits for the rule to be inactive.
        click(rows[1]->findChild<Switch*>(u"recurringActive"_s));
        QTRY_VERIFY(!f.ledger->recurring().get(u"rent"_s).isActive);
        settle();
        rows = shown<ListRow>(page, u"recurringRow"_s);
        QCOMPARE(rows.size(), 2);
        QVERIFY(!rows[1]->findChild<Switch*>(u"recurringActive"_s)->isChecked());
        rows[0]->titleLabel()->ensurePolished();
        rows[1]->titleLabel()->ensurePolished();
        // An inactive rule keeps its row, with its title in the muted colour, while the active gym
        // row keeps ink.
        QCOMPARE(rows[1]->titleLabel()->palette().color(QPalette::WindowText), themeById(u"glass"_s).colors.muted);
        QCOMPARE(rows[0]->titleLabel()->palette().color(QPalette::WindowText), themeById(u"glass"_s).colors.ink);

        // A rule a sync removed meanwhile: the ledger's message.
        f.ledger->recurring().deleteRaw(u"gym"_s);
        click(rows[0]->findChild<Switch*>(u"recurringActive"_s));
        QTRY_COMPARE(f.snacks().lastText(), u"recurring not found: gym"_s);
    }

    void newRecurringBill_data() {
        QTest::addColumn<QString>("due");
        QTest::addColumn<int>("drafts");
        // The fixed clock is 2024-05-15, so "due today" makes one draft on saving and a date ahead
        // makes none.
        QTest::newRow("due today") << u"2024-05-15"_s << 1;
        QTest::newRow("ahead") << u"2024-06-03"_s << 0;
        // The back-dated rule expects three drafts, fewer than the five monthly dues from 01-15 to
        // 05-15.
        QTest::newRow("four months back") << u"2024-01-15"_s << 3;
    }

    void newRecurringBill() {
        QFETCH(QString, due);
        QFETCH(int, drafts);
        UiFixture f;
        Page* page = f.open(Route::recurring);
        click(page->findChild<QToolButton*>(u"addRecurring"_s));
        QWidget* dialog = waitDialog(u"recurringDialog"_s);
        QVERIFY(dialog);
        // A new rule defaults to housing, the wechat account, monthly, and a first due of today.
        QCOMPARE(dialog->findChild<QComboBox*>(u"recurringCategory"_s)->currentText(), u"住房"_s);
        QCOMPARE(dialog->findChild<QComboBox*>(u"recurringAccount"_s)->currentText(), u"微信"_s);
        QCOMPARE(dialog->findChild<QComboBox*>(u"recurringFrequency"_s)->currentText(), u"每月"_s);
        auto* first = dialog->findChild<QPushButton*>(u"recurringFirstDue"_s);
        QCOMPARE(first->text(), u"首次到期 2024-05-15"_s);
        dialog->findChild<QLineEdit*>(u"recurringName"_s)->setText(u"房租"_s);
        dialog->findChild<QLineEdit*>(u"recurringAmountField"_s)->setText(u"3000"_s);
        // Any other date is picked through the date dialog, which opens modally over the bill
        // dialog.
        if (due != u"2024-05-15"_s) {
            click(first);
            QWidget* picker = nullptr;
            // The picker is a second modal widget; it must be active and not the bill dialog
            // before its calendar is set.
            QTRY_VERIFY((picker = QApplication::activeModalWidget()) && picker != dialog);
            picker->findChild<QCalendarWidget*>(u"datePickerCalendar"_s)
                ->setSelectedDate(QDate::fromString(due, u"yyyy-MM-dd"_s));
            QVERIFY(answerDialog(u"dialogOk"_s));
            QTRY_COMPARE(first->text(), u"首次到期 "_s + due);
        }
        // Once the picker closes, the bill dialog must be the active modal again before its OK is
        // pressed.
        QTRY_COMPARE(QApplication::activeModalWidget(), dialog);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(shown<ListRow>(page, u"recurringRow"_s).size(), 1);
        const Recurring rule = f.ledger->recurring().list().first();
        // The saved template holds the dialog's choices and uses the bill's name as the
        // description.
        QCOMPARE(dumpJson(rule.template_), u"{\"type\":\"expense\",\"amount_minor\":300000,\"currency\":\"CNY\","
                                           "\"account_id\":\"wechat\",\"category_id\":\"housing\","
                                           "\"description\":\"房租\"}"_s);
        QCOMPARE(f.state->inbox().size(), drafts);
        if (drafts == 0) {
            // With no drafts made yet, the row's next due is the chosen first due.
            QVERIFY(shown<ListRow>(page, u"recurringRow"_s).first()->subtitle().contains(u" · 下次 "_s + due));
        }
    }

    void newRecurringIncomeWithoutCategoriesOrAccounts() {
        UiFixture f;
        // A restored ledger without income categories (the built-in ones cannot be deleted from the screens).
        f.db->execute(u"DELETE FROM categories WHERE kind = 'income'"_s);
        for (const Account& a : f.ledger->listAccounts(false)) {
            // Archiving every account leaves the dialog with no account to offer.
            f.ledger->archiveAccount(a.id);
        }
        Page* page = f.open(Route::recurring);
        click(page->findChild<QToolButton*>(u"addRecurring"_s));
        QWidget* dialog = waitDialog(u"recurringDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QComboBox*>(u"recurringAccount"_s)->count(), 0);
        // segment1 is the dialog's second type segment; the saved template shows it selects
        // income.
        click(dialog->findChild<QPushButton*>(u"segment1"_s));
        QCOMPARE(dialog->findChild<QComboBox*>(u"recurringCategory"_s)->count(), 0);
        dialog->findChild<QLineEdit*>(u"recurringName"_s)->setText(u"工资"_s);
        dialog->findChild<QLineEdit*>(u"recurringAmountField"_s)->setText(u"100"_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(f.ledger->recurring().list().size(), 1);
        const Json templ = f.ledger->recurring().list().first().template_;
        QCOMPARE(dumpJson(templ["type"]), u"\"income\""_s);
        // With empty lists the rule is still saved, with a null category and a null account.
        QVERIFY(templ["category_id"].is_null());
        QVERIFY(templ["account_id"].is_null());
    }

    void newRecurringFailures() {
        UiFixture f;
        Page* page = f.open(Route::recurring);
        click(page->findChild<QToolButton*>(u"addRecurring"_s));
        QWidget* dialog = waitDialog(u"recurringDialog"_s);
        QVERIFY(dialog);
        // Only an amount is set, so the name is missing.
        dialog->findChild<QLineEdit*>(u"recurringAmountField"_s)->setText(u"30"_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(f.snacks().lastText(), u"ValidationException: name: required"_s);
        // The add button is clicked again, since the failed save leaves no dialog to reuse.
        click(page->findChild<QToolButton*>(u"addRecurring"_s));
        dialog = waitDialog(u"recurringDialog"_s);
        dialog->findChild<QLineEdit*>(u"recurringName"_s)->setText(u"话费"_s);
        // An amount written in Chinese numerals is not money text to the parser.
        dialog->findChild<QLineEdit*>(u"recurringAmountField"_s)->setText(u"三十"_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(f.snacks().lastText(), u"FormatException: invalid money text: 三十"_s);
        QVERIFY(f.ledger->recurring().list(false).isEmpty());
    }

    void deletingRecurringBills() {
        UiFixture f;
        NewRecurring rule;
        rule.firstDue = u"2024-05-15"_s;
        rule.name = u"房租"_s;
        // The template has no account or category, and the first due is today.
        rule.template_ = Json{{"type", "expense"}, {"amount_minor", 300000}, {"currency", "CNY"}};
        const Recurring made = f.ledger->recurring().create(rule);
        // Generating now makes today's draft, which must outlive the rule.
        f.state->generateRecurring();
        Page* page = f.open(Route::recurring);
        longPress(shown<ListRow>(page, u"recurringRow"_s).first());
        QWidget* confirm = nullptr;
        QTRY_VERIFY((confirm = QApplication::activeModalWidget()));
        QStringList texts;
        // Every label in the confirmation is gathered so the check can find both lines in any
        // order.
        for (QLabel* l : confirm->findChildren<QLabel*>()) {
            texts.append(l->text());
        }
        QVERIFY2(texts.contains(u"删除「房租」？"_s) && texts.contains(u"已生成的记录不受影响。"_s),
                 qPrintable(texts.join(u'|')));
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_VERIFY(f.ledger->recurring().list(false).isEmpty());
        // Deleting a rule keeps the drafts it already made.
        QCOMPARE(f.state->inbox().size(), 1); // its draft stays

        // Deleting one a sync removed meanwhile shows the ledger's message.
        f.ledger->recurring().upsertRaw(made.toJson());
        f.state->touch();
        QTRY_COMPARE(shown<ListRow>(page, u"recurringRow"_s).size(), 1);
        longPress(shown<ListRow>(page, u"recurringRow"_s).first());
        QTRY_VERIFY(QApplication::activeModalWidget());
        // The rule vanishes while its delete dialog is open, as a sync could do.
        f.ledger->recurring().deleteRaw(made.id);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(f.snacks().lastText(), u"recurring not found: "_s + made.id);
    }
};

} // namespace tavrin

// QTEST_MAIN creates the QApplication the window and widgets need, then runs every private slot of
// the test class.
QTEST_MAIN(tavrin::TestUiTabs)
#include "tst_ui_tabs.moc"
