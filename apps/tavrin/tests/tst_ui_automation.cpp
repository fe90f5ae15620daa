// The automation page over a real ledger and real settings in the real window.

#include "page_helpers.h"

#include "tavrin/pages/automation_page.h"
#include "tavrin/widgets/list_row.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>

using namespace Qt::StringLiterals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

// Converts the size from rows for the given prefix to int, to compare against plain literals.
int visibleRows(QWidget* page, const QString& prefix) {
    return int(rows(page, prefix).size());
}

// A confirmed expense that a payment notification made, at the given hour and minute of 2024-05-14.
Transaction notificationRecord(AppFixture& f, int minute, const QString& description = {}, int hour = 10) {
    // The amount in minor units is 1000 plus the minute, so minute 45 gives 1045 and shows as
    // -¥10.45. Hour and minute are zero-padded to two digits, so hour 9 and minute 5 give 09:05.
    // An empty description passes nullopt.
    return expense(f, 1000 + minute, u"food"_s,
                   u"2024-05-14T%1:%2:00+08:00"_s.arg(hour, 2, 10, QChar(u'0')).arg(minute, 2, 10, QChar(u'0')),
                   u"wechat"_s, u"CNY"_s, Source::notification,
                   description.isEmpty() ? std::nullopt : std::optional(description));
}

// Fills the new-template dialog and saves it.
void saveTemplate(AutomationPage* page, const QString& name, const QString& package,
                  const std::optional<QString>& pattern, int direction = 0, const QString& hint = {}) {
    // Opens the new-template dialog and requires that it came up modal.
    click(page->findChild<QPushButton*>(u"newTemplate"_s));
    QVERIFY(modal());
    field<QLineEdit>(u"templateName"_s)->setText(name);
    field<QLineEdit>(u"templatePackage"_s)->setText(package);
    // With no pattern given, the field is left as the dialog filled it, which saves the default
    // pattern.
    if (pattern) {
        field<QPlainTextEdit>(u"templatePattern"_s)->setPlainText(*pattern);
    }
    // In these tests, index 0 saves as expense, 1 as income, and 3 stores no direction.
    field<QComboBox>(u"templateDirection"_s)->setCurrentIndex(direction);
    field<QLineEdit>(u"templateAccountHint"_s)->setText(hint);
    QVERIFY(answerDialog(u"dialogOk"_s));
    // Lets the asynchronous save and the page refresh run before the caller checks anything.
    settle();
}

} // namespace

// Each slot builds its own UiFixture and pushes a fresh AutomationPage onto it, so no state
// carries over between slots.
class TestAutomationPage : public QObject {
    Q_OBJECT

private slots:

    // The switch shows the setting, disabled on this platform; choosing a mode saves it at once.
    void switchAndModes() {
        UiFixture f;
        auto* page = pushPage(f, new AutomationPage(*f.state));
        auto* sw = page->findChild<QAbstractButton*>(u"notificationSwitch"_s);
        // On this platform the notification switch is shown but disabled and off.
        QVERIFY(sw && !sw->isEnabled() && !sw->isChecked());
        QVERIFY(page->findChild<QRadioButton*>(u"mode_confirm"_s)->isChecked());
        click(page->findChild<QRadioButton*>(u"mode_smart"_s));
        // QTRY because choosing a mode saves asynchronously.
        QTRY_VERIFY(f.state->settings().automationMode == AutomationMode::smart);
        click(page->findChild<QRadioButton*>(u"mode_silent"_s));
        QTRY_VERIFY(f.state->settings().automationMode == AutomationMode::silent);
        // After the refresh, the silent radio is still checked, so the page rebuilds from the
        // saved settings.
        waitRefreshed(page);
        QVERIFY(page->findChild<QRadioButton*>(u"mode_silent"_s)->isChecked());
        // The access flag was asked on opening.
        QTRY_VERIFY(page->accessGranted().has_value());
    }

    // A name with blanks and a blank package: id "my_bank", any package, the pattern as typed.
    void savedTemplateIsTrimmedAndListed() {
        UiFixture f;
        auto* page = pushPage(f, new AutomationPage(*f.state));
        // The name and hint are trimmed and the blank package becomes an empty packages list. With
        // no pattern, direction index 0 and no confidence set, the stored template carries the
        // default pattern, expense and 0.9.
        saveTemplate(page, u"  my_bank "_s, u"   "_s, std::nullopt, 0, u" 招行 "_s);
        QTRY_COMPARE(f.state->settings().userTemplates.size(), 1);
        const Json& stored = f.state->settings().userTemplates.first();
        QCOMPARE(dumpJson(stored),
                 dumpJson(parseJson(
                     uR"j({"id":"my_bank","packages":[],"text_re":"已支付[¥￥]?(?<amount>\\d+(?:\\.\\d{1,2})?)",
                                             "direction":"expense","account_hint":"招行","confidence":0.9})j"_s)));
        waitRefreshed(page);
        ListRow* r = row(page, u"template:0"_s);
        QVERIFY(r);
        // An empty packages list is shown with the any-package text.
        QCOMPARE(r->title(), u"my_bank · 任意包"_s);
        QCOMPARE(r->subtitle(), AutomationText::defaultPattern + u" → expense · 招行"_s);
        // The matcher was rebuilt with it, ahead of the built-in templates.
        QCOMPARE(f.state->templateMatcher().templates().first().id(), u"my_bank"_s);
    }

    // A second template of the same name replaces the first and moves to the end; the delete icon removes it.
    void sameNameReplacesAndDeleteRemoves() {
        UiFixture f;
        auto* page = pushPage(f, new AutomationPage(*f.state));
        // The third save reuses name "a", so it replaces the first entry and moves to the end,
        // with direction index 3.
        saveTemplate(page, u"a"_s, u"com.a"_s, u"付(?<amount>\\d+)"_s);
        saveTemplate(page, u"b"_s, u"com.b"_s, u"收(?<amount>\\d+)"_s, 1);
        saveTemplate(page, u"a"_s, u"com.c"_s, u"扣(?<amount>\\d+)"_s, 3);
        QTRY_COMPARE(f.state->settings().userTemplates.size(), 2);
        waitRefreshed(page);
        QCOMPARE(row(page, u"template:0"_s)->title(), u"b · com.b"_s);
        QCOMPARE(row(page, u"template:0"_s)->subtitle(), u"收(?<amount>\\d+) → income"_s);
        QCOMPARE(row(page, u"template:1"_s)->title(), u"a · com.c"_s);
        // 按关键词判 stores no direction.
        QCOMPARE(row(page, u"template:1"_s)->subtitle(), u"扣(?<amount>\\d+) → 按关键词"_s);
        QVERIFY(!f.state->settings().userTemplates.last().contains("direction"));

        // Deleting row 0 removes "b", leaving the replaced "a".
        click(page->findChild<QToolButton*>(u"templateDelete:0"_s));
        QTRY_COMPARE(f.state->settings().userTemplates.size(), 1);
        QCOMPARE(fromStd(f.state->settings().userTemplates.first()["id"].get<std::string>()), u"a"_s);
    }

    void refusedTemplates_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("snack");
        // For a pattern that does not compile, the expected snack is the prefix followed by
        // QRegularExpression's own error text, computed here in the same way.
        QTest::newRow("unclosed parenthesis")
            << u"x"_s << u"(?<amount>\\d+"_s
            << AutomationText::badPatternPrefix + QRegularExpression(u"(?<amount>\\d+"_s).errorString();
        // A pattern without the named group amount is refused with the same message as a blank
        // name.
        QTest::newRow("no amount group") << u"x"_s << u"已支付(\\d+)"_s << AutomationText::needsNameAndAmount;
        QTest::newRow("blank name") << u"  "_s << u"(?<amount>\\d+)"_s << AutomationText::needsNameAndAmount;
    }

    void refusedTemplates() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(QString, snack);
        UiFixture f;
        auto* page = pushPage(f, new AutomationPage(*f.state));
        saveTemplate(page, name, QString(), pattern);
        // QTRY because the snack appears after the dialog's handling completes; nothing may be
        // stored.
        QTRY_COMPARE(f.snacks().lastText(), snack);
        QVERIFY(f.state->settings().userTemplates.isEmpty());
    }

    // Templates edited by hand show "—" where a value is not of its kind; the page and the matcher go on.
    void handEditedTemplatesShowDashes() {
        UiFixture f;
        // Four hand-made entries: one without an id, one whose fields have the wrong JSON types, a
        // bare number, and one valid template.
        f.save(f.state->settings().copyWith(
            {.userTemplates =
                 QList<Json>{parseJson(uR"j({"text_re":"付(?<amount>\\d+)"})j"_s),
                             parseJson(uR"j({"id":"n","packages":"com.x","text_re":5,"direction":7})j"_s),
                             parseJson(u"42"_s), parseJson(uR"j({"id":"ok","text_re":"扣(?<amount>\\d+)"})j"_s)}}));
        auto* page = pushPage(f, new AutomationPage(*f.state));
        // The page must render these without a failed refresh, showing dashes instead of failing.
        QCOMPARE(page->failedRefreshCount(), 0);
        QCOMPARE(row(page, u"template:0"_s)->title(), u"— · 任意包"_s);
        QCOMPARE(row(page, u"template:0"_s)->subtitle(), u"付(?<amount>\\d+) → 按关键词"_s);
        QCOMPARE(row(page, u"template:1"_s)->title(), u"n · —"_s);
        QCOMPARE(row(page, u"template:1"_s)->subtitle(), u"— → —"_s);
        QCOMPARE(row(page, u"template:2"_s)->title(), u"— · —"_s);
        QCOMPARE(row(page, u"template:3"_s)->title(), u"ok · 任意包"_s);
        // Only the one that reads reaches the matcher, ahead of the built-in ones.
        QCOMPARE(f.state->templateMatcher().templates().first().id(), u"ok"_s);
        // The valid template from the list, built into the matcher, matches this text.
        QCOMPARE(f.state->tryTemplate(u"扣12"_s).template_, u"ok"_s);
        // The broken one without an id can be deleted.
        click(page->findChild<QToolButton*>(u"templateDelete:0"_s));
        // Deleting row 0, which has no id, still works and leaves three entries.
        QTRY_COMPARE(f.state->settings().userTemplates.size(), 3);
    }

    void testerLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        // The placeholder text parses through the built-in wechat_pay template; only the part
        // before the percentage is fixed.
        QTest::newRow("placeholder") << AutomationText::testerPlaceholder
                                     << u"支出 ¥19.90 · 瑞幸咖啡 · 模板 wechat_pay · 置信 "_s;
        // The marketing row expects the ignored result, and text without an amount expects the
        // incomplete result.
        QTest::newRow("marketing") << u"【优惠】领取红包，满100减20，点击查看"_s << AutomationText::ignoredResult;
        QTest::newRow("no amount") << u"你好"_s << AutomationText::incompleteResult;
    }

    void testerLines() {
        QFETCH(QString, text);
        QFETCH(QString, start);
        UiFixture f;
        auto* page = pushPage(f, new AutomationPage(*f.state));
        page->findChild<QPlainTextEdit*>(u"testerInput"_s)->setPlainText(text);
        click(page->findChild<QPushButton*>(u"testerParse"_s));
        const QString shown = visible<QLabel>(page, u"testerResult"_s)->text();
        QVERIFY2(shown.startsWith(start), qPrintable(shown));
        // Only a matched line ends in the confidence label; its value must be whole digits
        // followed by a percent sign.
        if (start.endsWith(u"置信 "_s)) {
            QVERIFY(QRegularExpression(u"置信 \\d+%$"_s).match(shown).hasMatch());
        }
        // What was typed survives an announcement.
        f.state->notifyListeners();
        // The refresh that follows the announcement must leave the typed input in place.
        waitRefreshed(page);
        QCOMPARE(page->findChild<QPlainTextEdit*>(u"testerInput"_s)->toPlainText(), text);
    }

    void testerLineConfidenceRounds_data() {
        QTest::addColumn<double>("confidence");
        QTest::addColumn<QString>("expected");
        // Confidence is shown as a whole percentage: 0.925 shows 93%, 0.5 shows 50% and 0.005
        // shows 1%. 500 minor units show as ¥5.00.
        QTest::newRow("0.925") << 0.925 << u"收入 ¥5.00 · 模板 t · 置信 93%"_s;
        QTest::newRow("0.5") << 0.5 << u"收入 ¥5.00 · 模板 t · 置信 50%"_s;
        QTest::newRow("0.005") << 0.005 << u"收入 ¥5.00 · 模板 t · 置信 1%"_s;
    }

    void testerLineConfidenceRounds() {
        QFETCH(double, confidence);
        QFETCH(QString, expected);
        Extraction e;
        e.template_ = u"t"_s;
        e.direction = kDirectionIncome.toString();
        e.amountMinor = 500;
        e.confidence = confidence;
        QCOMPARE(testerLine(e), expected);
    }

    // Twenty of 25 notification records are listed; one older than the newest 200 transactions is not.
    void recordsAmongTheNewest() {
        UiFixture f;
        // This record at 10:00, followed by 200 records at 11:00, falls outside the newest 200, so
        // the page lists no notification record.
        notificationRecord(f, 0, u"最老的一笔"_s);
        for (int i = 0; i < 200; ++i) {
            f.record(100, u"food"_s, u"2024-05-14T11:00:00+08:00"_s);
        }
        auto* page = pushPage(f, new AutomationPage(*f.state));
        QCOMPARE(visibleRows(page, u"record:"_s), 0);
        QVERIFY(visible<QLabel>(page, u"noRecords"_s));

        QList<Transaction> made;
        for (int i = 1; i <= 25; ++i) {
            // These 25 are stamped 12:21 to 12:45. Only 20 are listed, with a hint, and the newest
            // carries 1045 minor units.
            made.append(notificationRecord(f, 20 + i, {}, 12));
        }
        f.state->notifyListeners();
        waitRefreshed(page);
        QCOMPARE(visibleRows(page, u"record:"_s), 20);
        QVERIFY(visible<QLabel>(page, u"recordsHint"_s));
        QVERIFY(!visible<QLabel>(page, u"noRecords"_s));
        ListRow* newest = row(page, u"record:"_s + made.last().id);
        QVERIFY(newest);
        QCOMPARE(newest->title(), u"餐饮"_s);
        QCOMPARE(newest->subtitle(), u"2024-05-14 · 餐饮 · 微信"_s);
        QCOMPARE(newest->findChild<QLabel*>(u"trailingText"_s)->text(), u"-¥10.45"_s);
        QVERIFY(!row(page, u"record:"_s + made.first().id)); // the 21st newest
    }

    // A long press asks first; cancelling keeps the record, confirming voids it with the reason.
    void longPressVoidsAfterAsking() {
        // Looked up by the transaction id, the row shows the description as its title.
        UiFixture f;
        const Transaction t = notificationRecord(f, 5, u"瑞幸咖啡"_s);
        auto* page = pushPage(f, new AutomationPage(*f.state));
        ListRow* r = row(page, u"record:"_s + t.id);
        QVERIFY(r);
        QCOMPARE(r->title(), u"瑞幸咖啡"_s);
        longPress(r);
        QWidget* dialog = modal();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), AutomationText::voidQuestion);
        QVERIFY(answerDialog(u"dialogCancel"_s));
        // Cancelling leaves the transaction confirmed.
        QCOMPARE(f.ledger->getTransaction(t.id).status, TransactionStatus::confirmed);

        longPress(row(page, u"record:"_s + t.id));
        QVERIFY(answerDialog(u"dialogOk"_s));
        // Confirming voids it; the void reason is recorded in the payload of a committed draft.
        QTRY_COMPARE(f.ledger->getTransaction(t.id).status, TransactionStatus::void_);
        QCOMPARE(f.snacks().lastText(), AutomationText::voided);
        const QList<Draft> drafts = f.ledger->listDrafts(DraftStatus::committed);
        QCOMPARE(fromStd(drafts.first().payload["reason"].get<std::string>()), AutomationText::voidReason);
        waitRefreshed(page);
        QVERIFY(!row(page, u"record:"_s + t.id));
    }

    void screenshotsInTwoThemes_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("glass") << u"glass"_s;
        QTest::newRow("ink") << u"ink"_s;
    }

    // Takes screenshots of the top of the page, the page scrolled to the bottom, and the open
    // dialog, in each theme. The dialog is cancelled at the end so no modal is left open.
    void screenshotsInTwoThemes() {
        QFETCH(QString, theme);
        UiFixture f;
        f.save(f.state->settings().copyWith(
            {.themeId = theme,
             .userTemplates = QList<Json>{parseJson(
                 uR"j({"id":"my_bank","packages":["com.cmbchina"],"text_re":"消费(?<amount>\\d+)元","direction":"expense","account_hint":"招行","confidence":0.9})j"_s)}}));
        notificationRecord(f, 5, u"瑞幸咖啡"_s);
        notificationRecord(f, 30);
        auto* page = pushPage(f, new AutomationPage(*f.state));
        page->findChild<QPlainTextEdit*>(u"testerInput"_s)->setPlainText(AutomationText::testerPlaceholder);
        click(page->findChild<QPushButton*>(u"testerParse"_s));
        settle();
        f.screenshot(u"automation_"_s + theme);
        // The scroll is applied only if the page holds a scroll area.
        if (QScrollArea* scroll = page->findChild<QScrollArea*>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
        settle();
        f.screenshot(u"automation_bottom_"_s + theme);
        click(page->findChild<QPushButton*>(u"newTemplate"_s));
        QVERIFY(modal());
        settle();
        f.screenshot(u"automation_dialog_"_s + theme);
        QVERIFY(answerDialog(u"dialogCancel"_s));
    }
};

// QTEST_MAIN rather than the GUI-less form, because these tests create widgets and dialogs.
QTEST_MAIN(TestAutomationPage)
#include "tst_ui_automation.moc"
