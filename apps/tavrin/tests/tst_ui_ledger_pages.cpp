// The account and category pages over a real ledger in the real window.

#include "page_helpers.h"

#include "ledger_core/budget_store.h"
#include "ledger_core/ledger_texts.h"
#include "ledger_core/memory_store.h"
#include "tavrin/pages/accounts_page.h"
#include "tavrin/pages/categories_page.h"
#include "tavrin/widgets/form_field.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/segmented_control.h"

#include <QComboBox>
#include <QLineEdit>

using namespace Qt::StringLiterals;
using namespace tavrin;
using namespace tavrin::test;

// Drives the accounts and categories pages through their rows and modal dialogs in the fixture's
// window, then checks both the widgets and the ledger. The row helper looks rows up by keys made
// of account: or category: followed by the id.
class TestLedgerPages : public QObject {
    Q_OBJECT

private slots:

    // ---- Accounts ----

    // No archived account, no heading; archiving every active account leaves the heading and the greyed rows.
    void archivedHeadingAndGreyedRows() {
        // The fixture's ledger starts with three active accounts, the last of them cash, so no
        // archived heading exists yet.
        UiFixture f;
        auto* page = pushPage(f, new AccountsPage(*f.state));
        QVERIFY(!page->findChild<QLabel*>(u"archivedHeading"_s));
        QCOMPARE(titles(rows(page, u"account:"_s)), (QStringList{u"微信"_s, u"支付宝"_s, u"现金"_s}));

        // Clicking a row opens its dialog, and the accountArchive button archives the account.
        // waitRefreshed then waits for the page to rebuild.
        click(row(page, u"account:cash"_s));
        QVERIFY(answerDialog(u"accountArchive"_s));
        waitRefreshed(page);
        QVERIFY(f.ledger->getAccount(u"cash"_s).isArchived);
        auto* heading = page->findChild<QLabel*>(u"archivedHeading"_s);
        QVERIFY(heading && heading->isVisible());
        QCOMPARE(heading->text(), AccountText::archivedHeading);
        const QList<ListRow*> listed = rows(page, u"account:"_s);
        // The titles keep their order because cash was already the last row; the check below puts
        // that row under the heading.
        QCOMPARE(titles(listed), (QStringList{u"微信"_s, u"支付宝"_s, u"现金"_s}));
        QVERIFY(listed.last()->mapTo(page, QPoint()).y() > heading->mapTo(page, QPoint()).y());

        // Changes made straight on the ledger are announced with notifyListeners, so the page gets
        // an announcement to refresh on.
        f.ledger->archiveAccount(u"wechat"_s);
        f.ledger->archiveAccount(u"alipay"_s);
        f.state->notifyListeners();
        waitRefreshed(page);
        heading = page->findChild<QLabel*>(u"archivedHeading"_s);
        QVERIFY(heading && heading->isVisible());
        // With every account archived, the heading stays and every row sits below it.
        for (ListRow* r : rows(page, u"account:"_s)) {
            QVERIFY(r->mapTo(page, QPoint()).y() > heading->mapTo(page, QPoint()).y());
        }
    }

    // A USD account shows its currency after the type and its balance in the USD form; CNY shows the type alone.
    void subtitlesAndBalances() {
        // Worked case: the USD card opens at 12345 minor units, and the expense of 2000 leaves
        // 10345, shown as 103.45 USD after the subtitle with type and currency.
        UiFixture f;
        const Account usd = f.ledger->createAccount(u"USD"_s, u"美元卡"_s, AccountType::bank, u"usd"_s, 12345);
        expense(f, 2000, u"food"_s, u"2024-05-14T12:00:00+08:00"_s, u"usd"_s, u"USD"_s);
        auto* page = pushPage(f, new AccountsPage(*f.state));
        ListRow* usdRow = row(page, u"account:usd"_s);
        QVERIFY(usdRow);
        QCOMPARE(usdRow->subtitle(), u"银行卡 · USD"_s);
        QCOMPARE(usdRow->findChild<QLabel*>(u"trailingText"_s)->text(), u"103.45 USD"_s);
        ListRow* wechat = row(page, u"account:wechat"_s);
        QCOMPARE(wechat->subtitle(), u"电子钱包"_s);
        // A CNY account shows a ¥ prefix with two decimals and a subtitle of the type alone.
        QCOMPARE(wechat->findChild<QLabel*>(u"trailingText"_s)->text(), u"¥0.00"_s);
        Q_UNUSED(usd);
    }

    // An empty shown value marks a row where nothing may be created and the snack text must match
    // instead.
    void newAccount_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("shown"); // the new row's balance, empty when nothing is created
        QTest::addColumn<QString>("snack");
        QTest::newRow("empty balance is zero") << u"招行"_s << u"CNY"_s << u"  "_s << u"¥0.00"_s << QString();
        QTest::newRow("negative CNY") << u"信用卡"_s << u"CNY"_s << u"-200"_s << u"¥-200.00"_s << QString();
        // JPY allows no decimal places, so 100.5 is refused with a FormatException, while 1500 is
        // shown with no decimals.
        QTest::newRow("yen takes no decimals") << u"日元"_s << u"JPY"_s << u"100.5"_s << QString()
                                               << u"FormatException: 100.5 exceeds JPY precision (0)"_s;
        QTest::newRow("yen whole") << u"日元"_s << u"JPY"_s << u"1500"_s << u"1500 JPY"_s << QString();
        QTest::newRow("blank name") << u"  "_s << u"CNY"_s << u"1"_s << QString()
                                    << u"ValidationException: name: required"_s;
        QTest::newRow("not a number") << u"钱包"_s << u"CNY"_s << u"abc"_s << QString()
                                      << u"FormatException: invalid money text: abc"_s;
    }

    // Checks the dialog's defaults first: its title, focus on the name field, bank type, ten
    // currencies and a balance of 0. Then it fills in the row's values and submits.
    void newAccount() {
        QFETCH(QString, name);
        QFETCH(QString, currency);
        QFETCH(QString, balance);
        QFETCH(QString, shown);
        QFETCH(QString, snack);
        UiFixture f;
        auto* page = pushPage(f, new AccountsPage(*f.state));
        click(page->findChild<QToolButton*>(u"addAccount"_s));
        QWidget* dialog = modal();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), AccountText::newAccountTitle);
        auto* nameField = field<QLineEdit>(u"accountName"_s);
        QCOMPARE(dialog->focusWidget(), nameField);
        QCOMPARE(field<QComboBox>(u"accountType"_s)->currentText(), u"银行卡"_s);
        QCOMPARE(field<QComboBox>(u"accountCurrency"_s)->count(), 10);
        QCOMPARE(field<QLineEdit>(u"accountBalance"_s)->text(), u"0"_s);
        nameField->setText(name);
        auto* currencies = field<QComboBox>(u"accountCurrency"_s);
        currencies->setCurrentIndex(currencies->findText(currency));
        field<QLineEdit>(u"accountBalance"_s)->setText(balance);
        QVERIFY(answerDialog(u"dialogOk"_s));
        waitRefreshed(page);
        // Passing true lists archived accounts too, so the count covers every account.
        const QList<Account> accounts = f.ledger->listAccounts(true);
        if (shown.isEmpty()) {
            QCOMPARE(accounts.size(), 3);
            QCOMPARE(f.snacks().lastText(), snack);
            return;
        }
        QCOMPARE(accounts.size(), 4);
        // The new account is expected last in the listing, which is how the test finds it.
        const Account& made = accounts.last();
        QCOMPARE(made.currency, currency);
        QCOMPARE(made.type, AccountType::bank);
        ListRow* madeRow = row(page, u"account:"_s + made.id);
        QVERIFY(madeRow);
        QCOMPARE(madeRow->findChild<QLabel*>(u"trailingText"_s)->text(), shown);
    }

    // Cancelling the new-account dialog creates nothing.
    void newAccountCancelled() {
        // Cancelling after typing a name still leaves the three seeded accounts.
        UiFixture f;
        auto* page = pushPage(f, new AccountsPage(*f.state));
        click(page->findChild<QToolButton*>(u"addAccount"_s));
        field<QLineEdit>(u"accountName"_s)->setText(u"招行"_s);
        QVERIFY(answerDialog(u"dialogCancel"_s));
        QCOMPARE(f.ledger->listAccounts(true).size(), 3);
    }

    // With confirmed transactions the balance field carries the note; the opening balance still changes, and the
    // shown balance moves by the same amount.
    void currencyNoteAndOpeningBalance() {
        // The recorded expense of 2800 minor units lands on the first account and shows as
        // ¥-28.00.
        UiFixture f;
        f.record(2800, u"food"_s);
        auto* page = pushPage(f, new AccountsPage(*f.state));
        QCOMPARE(row(page, u"account:wechat"_s)->findChild<QLabel*>(u"trailingText"_s)->text(), u"¥-28.00"_s);

        // An account with no transactions carries no currency note in its dialog.
        click(row(page, u"account:alipay"_s));
        QVERIFY(modal());
        QVERIFY(!modal()->findChild<QLabel*>(u"fieldNote"_s));
        QVERIFY(answerDialog(u"dialogCancel"_s));

        // With a transaction, the dialog carries the currencyLocked note and a balance caption
        // naming CNY. It has no currency combo, but it does offer archiving.
        click(row(page, u"account:wechat"_s));
        QWidget* dialog = modal();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"微信"_s);
        auto* note = dialog->findChild<QLabel*>(u"fieldNote"_s);
        QVERIFY(note);
        QCOMPARE(note->text(), AccountText::currencyLocked);
        QStringList captions;
        for (auto* caption : dialog->findChildren<QLabel*>(u"fieldCaption"_s)) {
            captions.append(caption->text());
        }
        QVERIFY(captions.contains(u"期初余额（CNY）"_s));
        QVERIFY(!dialog->findChild<QComboBox*>(u"accountCurrency"_s));
        QVERIFY(dialog->findChild<QAbstractButton*>(u"accountArchive"_s));
        QCOMPARE(field<QLineEdit>(u"accountBalance"_s)->text(), u"0.00"_s);
        // Worked case: an opening balance of 100 is stored as 10000 minor units. The row shows
        // 10000 minus 2800, which is ¥72.00, the name is saved trimmed, and the currency stays
        // CNY.
        field<QLineEdit>(u"accountBalance"_s)->setText(u"100"_s);
        field<QLineEdit>(u"accountName"_s)->setText(u"  微信钱包 "_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        waitRefreshed(page);
        const Account saved = f.ledger->getAccount(u"wechat"_s);
        QCOMPARE(saved.initialBalanceMinor, 10000);
        QCOMPARE(saved.name, u"微信钱包"_s);
        QCOMPARE(saved.currency, u"CNY"_s);
        QCOMPARE(row(page, u"account:wechat"_s)->findChild<QLabel*>(u"trailingText"_s)->text(), u"¥72.00"_s);
    }

    // Archiving greys the account under the heading; its dialog then offers 恢复, which brings it back.
    void archiveAndRestore() {
        // An archived account moves to the last row. Its dialog swaps the archive button for
        // accountUnarchive, and restoring it removes the heading and brings back the original
        // order.
        UiFixture f;
        auto* page = pushPage(f, new AccountsPage(*f.state));
        click(row(page, u"account:alipay"_s));
        QVERIFY(answerDialog(u"accountArchive"_s));
        waitRefreshed(page);
        QVERIFY(f.ledger->getAccount(u"alipay"_s).isArchived);
        QCOMPARE(titles(rows(page, u"account:"_s)).last(), u"支付宝"_s);

        click(row(page, u"account:alipay"_s));
        QVERIFY(modal());
        QVERIFY(!modal()->findChild<QAbstractButton*>(u"accountArchive"_s));
        QVERIFY(answerDialog(u"accountUnarchive"_s));
        waitRefreshed(page);
        QVERIFY(!f.ledger->getAccount(u"alipay"_s).isArchived);
        QVERIFY(!page->findChild<QLabel*>(u"archivedHeading"_s));
        QCOMPARE(titles(rows(page, u"account:"_s)), (QStringList{u"微信"_s, u"支付宝"_s, u"现金"_s}));
    }

    // An account archived while its dialog was open: the refusal shows in its text form and nothing changes.
    void archiveOfAnArchivedAccountIsRefused() {
        // The account is archived behind the open dialog. Pressing archive then shows the
        // InvalidStateException name and the ledger's message in the snack.
        UiFixture f;
        auto* page = pushPage(f, new AccountsPage(*f.state));
        click(row(page, u"account:cash"_s));
        QVERIFY(modal());
        f.ledger->archiveAccount(u"cash"_s);
        QVERIFY(answerDialog(u"accountArchive"_s));
        QTRY_COMPARE(f.snacks().lastText(), u"InvalidStateException: "_s + LedgerText::accountAlreadyArchived);
    }

    // ---- Categories ----

    void cnTranslatesTheLedgersWords_data() {
        // cn turns the ledger's English list of uses into Chinese, one word for each use, and
        // translates the built-in refusal. Any other text, and empty text, passes through
        // unchanged.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("transactions and budgets")
            << u"category in use by transactions, budgets"_s << u"还在被引用： 交易, 预算"_s;
        QTest::newRow("every use") << u"category in use by transactions, subcategories, budgets, memory, recurring"_s
                                   << u"还在被引用： 交易, 子分类, 预算, 记忆, 周期账单"_s;
        QTest::newRow("built-in") << u"default categories cannot be deleted"_s << u"内置分类不能删"_s;
        QTest::newRow("other text") << u"name: required"_s << u"name: required"_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void cnTranslatesTheLedgersWords() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(CategoriesPage::cn(text), expected);
    }

    // Deleting a category still in use names every use in Chinese, in the ledger's order, and deletes nothing.
    void deleteInUseNamesTheUses_data() {
        // The uses are given out of order, but the snack lists them in the ledger's fixed order:
        // transactions, subcategories, budgets, memory, recurring.
        QTest::addColumn<QStringList>("uses");
        QTest::addColumn<QString>("snack");
        QTest::newRow("transactions and budgets")
            << QStringList{u"budgets"_s, u"transactions"_s} << u"还在被引用： 交易, 预算"_s;
        QTest::newRow("subcategories, memory, recurring")
            << QStringList{u"recurring"_s, u"subcategories"_s, u"memory"_s} << u"还在被引用： 子分类, 记忆, 周期账单"_s;
    }

    // Each named use is set up against the new category; memory and recurring are written as raw
    // rows. After the refused delete the category must still exist.
    void deleteInUseNamesTheUses() {
        QFETCH(QStringList, uses);
        QFETCH(QString, snack);
        UiFixture f;
        const Category coffee = f.ledger->createCategory(CategoryKind::expense, u"咖啡"_s, std::nullopt);
        for (const QString& use : uses) {
            if (use == u"transactions"_s) {
                f.record(1500, coffee.id);
            } else if (use == u"budgets"_s) {
                f.ledger->budgets().create(
                    {.amountMinor = 50000, .categoryId = coffee.id, .name = u"咖啡"_s, .startDate = u"2024-05-01"_s});
            } else if (use == u"subcategories"_s) {
                f.ledger->createCategory(CategoryKind::expense, u"拿铁"_s, coffee.id);
            } else if (use == u"memory"_s) {
                f.db->execute(u"INSERT INTO memory_map(key,kind,category_id,source,updated_at) "
                              "VALUES ('merchant:瑞幸','merchant',?,'learned',0)"_s,
                              {coffee.id});
            } else if (use == u"recurring"_s) {
                // The recurring row points at the category only through category_id inside its
                // JSON template.
                f.db->execute(u"INSERT INTO recurring(id,name,template,frequency,next_due,created_at,updated_at) "
                              "VALUES ('r1','咖啡月卡',?,'monthly','2024-06-01',0,0)"_s,
                              {QString(u"{\"category_id\":\""_s + coffee.id + u"\"}"_s)});
            }
        }
        auto* page = pushPage(f, new CategoriesPage(*f.state));
        click(row(page, u"category:"_s + coffee.id));
        QVERIFY(answerDialog(u"categoryDelete"_s));
        QTRY_COMPARE(f.snacks().lastText(), snack);
        QVERIFY(f.ledger->category(coffee.id));
    }

    // A category the user made is deleted from its dialog.
    void deleteUnusedCategory() {
        // A category with no uses is deleted, and its row is gone after the refresh.
        UiFixture f;
        const Category coffee = f.ledger->createCategory(CategoryKind::expense, u"咖啡"_s, std::nullopt);
        auto* page = pushPage(f, new CategoriesPage(*f.state));
        click(row(page, u"category:"_s + coffee.id));
        QVERIFY(answerDialog(u"categoryDelete"_s));
        waitRefreshed(page);
        QVERIFY(!f.ledger->category(coffee.id));
        QVERIFY(!row(page, u"category:"_s + coffee.id));
    }

    // A built-in category has no edit icon and no delete button, but can be renamed and moved under another.
    void builtInCategoryIsRenamedAndMovedNotDeleted() {
        // The built-in food category has no edit icon, and its dialog has no delete and a save
        // button. Renaming it and choosing shopping as its parent saves both, and the row's depth
        // becomes 1.
        UiFixture f;
        const Category coffee = f.ledger->createCategory(CategoryKind::expense, u"咖啡"_s, std::nullopt);
        auto* page = pushPage(f, new CategoriesPage(*f.state));
        QVERIFY(!row(page, u"category:food"_s)->findChild<QLabel*>(u"categoryEditIcon"_s));
        QVERIFY(row(page, u"category:"_s + coffee.id)->findChild<QLabel*>(u"categoryEditIcon"_s));

        click(row(page, u"category:food"_s));
        QWidget* dialog = modal();
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QAbstractButton*>(u"categoryDelete"_s));
        QCOMPARE(dialog->findChild<QAbstractButton*>(u"dialogOk"_s)->text(), CategoryText::save);
        field<QLineEdit>(u"categoryName"_s)->setText(u"吃饭"_s);
        auto* parent = field<QComboBox>(u"categoryParent"_s);
        QCOMPARE(parent->itemText(0), CategoryText::noParent);
        parent->setCurrentIndex(parent->findData(u"shopping"_s));
        QVERIFY(answerDialog(u"dialogOk"_s));
        waitRefreshed(page);
        const Category food = *f.ledger->category(u"food"_s);
        QCOMPARE(food.name, u"吃饭"_s);
        QCOMPARE(food.parentId, std::optional(u"shopping"_s));
        QCOMPARE(row(page, u"category:food"_s)->property("depth").toInt(), 1);
    }

    // The parent choices: 无（顶级） first, then the top-level categories of the kind, never the category itself nor
    // one that has a parent.
    void parentChoices() {
        // The first entry is the no-parent item with no data. After it come the expense categories
        // without a parent, in the ledger's order and without the category itself. The child latte
        // and the income category salary are both left out.
        UiFixture f;
        const Category coffee = f.ledger->createCategory(CategoryKind::expense, u"咖啡"_s, std::nullopt);
        const Category latte = f.ledger->createCategory(CategoryKind::expense, u"拿铁"_s, coffee.id);
        auto* page = pushPage(f, new CategoriesPage(*f.state));
        click(row(page, u"category:"_s + coffee.id));
        auto* parent = field<QComboBox>(u"categoryParent"_s);
        QVERIFY(parent);
        QCOMPARE(parent->itemText(0), CategoryText::noParent);
        QVERIFY(!parent->itemData(0).isValid());
        QStringList offered;
        for (int i = 1; i < parent->count(); ++i) {
            offered.append(parent->itemData(i).toString());
        }
        QVERIFY(!offered.contains(coffee.id));
        QVERIFY(!offered.contains(latte.id));
        QVERIFY(!offered.contains(u"salary"_s)); // income is the other tab's
        QStringList expected;
        for (const Category& c : f.ledger->listCategories(CategoryKind::expense)) {
            if (!c.parentId && c.id != coffee.id) {
                expected.append(c.id);
            }
        }
        QCOMPARE(offered, expected);
        QVERIFY(answerDialog(u"dialogCancel"_s));
    }

    // 无（顶级） makes a subcategory top-level.
    void noParentMakesTopLevel() {
        // Choosing index 0, the entry without data, clears the parent, and the row's depth drops
        // from 1 to 0.
        UiFixture f;
        const Category latte = f.ledger->createCategory(CategoryKind::expense, u"拿铁"_s, u"food"_s);
        auto* page = pushPage(f, new CategoriesPage(*f.state));
        QCOMPARE(row(page, u"category:"_s + latte.id)->property("depth").toInt(), 1);
        click(row(page, u"category:"_s + latte.id));
        auto* parent = field<QComboBox>(u"categoryParent"_s);
        QCOMPARE(parent->currentData().toString(), u"food"_s);
        parent->setCurrentIndex(0);
        QVERIFY(answerDialog(u"dialogOk"_s));
        waitRefreshed(page);
        QCOMPARE(f.ledger->category(latte.id)->parentId, std::nullopt);
        QCOMPARE(row(page, u"category:"_s + latte.id)->property("depth").toInt(), 0);
    }

    // A top-level category with children moved under another keeps its children, which stay listed one step
    // deeper and can still be renamed (keeping their parent), moved and deleted.
    void thirdLevelStaysListedAndEditable() {
        // Moving a category that has a child under food keeps the child, so there are three
        // levels. Each row is listed right after its parent, and the child sits at depth 2.
        UiFixture f;
        const Category coffee = f.ledger->createCategory(CategoryKind::expense, u"咖啡"_s, std::nullopt);
        const Category latte = f.ledger->createCategory(CategoryKind::expense, u"拿铁"_s, coffee.id);
        auto* page = pushPage(f, new CategoriesPage(*f.state));
        click(row(page, u"category:"_s + coffee.id));
        auto* parent = field<QComboBox>(u"categoryParent"_s);
        parent->setCurrentIndex(parent->findData(u"food"_s));
        QVERIFY(answerDialog(u"dialogOk"_s));
        waitRefreshed(page);
        QCOMPARE(f.ledger->category(coffee.id)->parentId, std::optional(u"food"_s));
        QCOMPARE(f.ledger->category(latte.id)->parentId, std::optional(coffee.id));
        ListRow* latteRow = row(page, u"category:"_s + latte.id);
        QVERIFY(latteRow);
        QCOMPARE(latteRow->property("depth").toInt(), 2);
        const QStringList order = titles(rows(page, u"category:"_s));
        QCOMPARE(order.indexOf(u"咖啡"_s), order.indexOf(u"餐饮"_s) + 1);
        QCOMPARE(order.indexOf(u"拿铁"_s), order.indexOf(u"咖啡"_s) + 1);

        // Renamed: the parent shown and kept is its own, though it is not a top-level category.
        click(latteRow);
        parent = field<QComboBox>(u"categoryParent"_s);
        QCOMPARE(parent->currentData().toString(), coffee.id);
        field<QLineEdit>(u"categoryName"_s)->setText(u"燕麦拿铁"_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        waitRefreshed(page);
        QCOMPARE(f.ledger->category(latte.id)->name, u"燕麦拿铁"_s);
        QCOMPARE(f.ledger->category(latte.id)->parentId, std::optional(coffee.id));

        click(row(page, u"category:"_s + latte.id));
        QVERIFY(answerDialog(u"categoryDelete"_s));
        waitRefreshed(page);
        QVERIFY(!f.ledger->category(latte.id));
    }

    // Categories a synchronised file may carry: a missing parent and a parent loop are still listed, once each.
    void orphansAndLoopsAreListedOnce() {
        // Builds a bare category whose name is its id, with only the parent set.
        const auto cat = [](const QString& id, const std::optional<QString>& parent) {
            Category c;
            c.id = id;
            c.name = id;
            c.parentId = parent;
            return c;
        };
        // Worked case: a, b and c chain to depths 0, 1 and 2. x, whose parent is missing, and
        // self, its own parent, are listed at depth 0. The loop l1 and l2 lists l1 at 0 and l2
        // under it at 1, each only once.
        const QList<CategoryLine> lines =
            categoryLines({cat(u"a"_s, std::nullopt), cat(u"b"_s, u"a"_s), cat(u"c"_s, u"b"_s), cat(u"x"_s, u"gone"_s),
                           cat(u"l1"_s, u"l2"_s), cat(u"l2"_s, u"l1"_s), cat(u"self"_s, u"self"_s)});
        QStringList shown;
        for (const CategoryLine& line : lines) {
            shown.append(line.category.id + u":"_s + QString::number(line.depth));
        }
        QCOMPARE(shown, (QStringList{u"a:0"_s, u"b:1"_s, u"c:2"_s, u"x:0"_s, u"self:0"_s, u"l1:0"_s, u"l2:1"_s}));
    }

    // Add on the income tab opens 新收入分类 and makes an income category; a blank name is dropped silently.
    void addFollowsTheTab() {
        // Segment 1 switches to income, which lists salary but not food. Adding there opens the
        // income title. A blank name writes no audit row and shows no snack, and the padded name
        // is saved trimmed as a top-level income category.
        UiFixture f;
        auto* page = pushPage(f, new CategoriesPage(*f.state));
        click(page->findChild<SegmentedControl*>(u"categoryTabs"_s)->segment(1));
        waitRefreshed(page);
        QCOMPARE(page->selectedKind(), CategoryKind::income);
        QVERIFY(row(page, u"category:salary"_s));
        QVERIFY(!row(page, u"category:food"_s));

        const qint64 audits = f.count(u"SELECT COUNT(*) AS n FROM audit_log"_s);
        click(page->findChild<QToolButton*>(u"addCategory"_s));
        QVERIFY(modal());
        QCOMPARE(modal()->windowTitle(), CategoryText::newIncomeTitle);
        QCOMPARE(modal()->findChild<QAbstractButton*>(u"dialogOk"_s)->text(), CategoryText::add);
        field<QLineEdit>(u"categoryName"_s)->setText(u"   "_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        settle();
        QCOMPARE(f.count(u"SELECT COUNT(*) AS n FROM audit_log"_s), audits);
        QVERIFY(f.snacks().lastText().isEmpty());

        click(page->findChild<QToolButton*>(u"addCategory"_s));
        field<QLineEdit>(u"categoryName"_s)->setText(u" 奖金 "_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        waitRefreshed(page);
        const QList<Category> income = f.ledger->listCategories(CategoryKind::income);
        const auto made =
            std::find_if(income.begin(), income.end(), [](const Category& c) { return c.name == u"奖金"_s; });
        QVERIFY(made != income.end());
        QVERIFY(!made->parentId);
        QVERIFY(row(page, u"category:"_s + made->id));
    }

    // A blank name for an existing category shows the ledger's message alone.
    void blankNameOfAnExistingCategory() {
        // A blank name for an existing category shows the ledger's message with no exception-class
        // prefix, and the old name is kept.
        UiFixture f;
        auto* page = pushPage(f, new CategoriesPage(*f.state));
        click(row(page, u"category:food"_s));
        field<QLineEdit>(u"categoryName"_s)->setText(u" "_s);
        QVERIFY(answerDialog(u"dialogOk"_s));
        QTRY_COMPARE(f.snacks().lastText(), u"name: required"_s);
        QCOMPARE(f.ledger->category(u"food"_s)->name, u"餐饮"_s);
    }

    // ---- Screenshots ----

    void screenshotsInTwoThemes_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("glass") << u"glass"_s;
        QTest::newRow("ink") << u"ink"_s;
    }

    // copyWith changes only the theme. The accounts page, with an archived account and a credit
    // card opening below zero, and the categories page, with three levels, are each captured with
    // and without their dialog. The accounts page is popped before the categories page is pushed.
    void screenshotsInTwoThemes() {
        QFETCH(QString, theme);
        UiFixture f;
        f.save(f.state->settings().copyWith({.themeId = theme}));
        f.ledger->createAccount(u"USD"_s, u"美元卡"_s, AccountType::bank, u"usd"_s, 12345);
        f.ledger->createAccount(u"CNY"_s, u"招商银行信用卡"_s, AccountType::creditCard, u"cmb"_s, -20000);
        f.ledger->archiveAccount(u"cash"_s);
        f.record(2800, u"food"_s);
        auto* accounts = pushPage(f, new AccountsPage(*f.state));
        settle();
        f.screenshot(u"accounts_"_s + theme);
        click(row(accounts, u"account:wechat"_s));
        QVERIFY(modal());
        settle();
        f.screenshot(u"accounts_dialog_"_s + theme);
        QVERIFY(answerDialog(u"dialogCancel"_s));
        f.navigator().pop();
        settle();

        const Category coffee = f.ledger->createCategory(CategoryKind::expense, u"咖啡"_s, u"food"_s);
        f.ledger->createCategory(CategoryKind::expense, u"拿铁"_s, coffee.id);
        f.ledger->createCategory(CategoryKind::expense, u"宠物医院"_s, std::nullopt);
        auto* categories = pushPage(f, new CategoriesPage(*f.state));
        settle();
        f.screenshot(u"categories_"_s + theme);
        click(row(categories, u"category:"_s + coffee.id));
        QVERIFY(modal());
        settle();
        f.screenshot(u"categories_dialog_"_s + theme);
        QVERIFY(answerDialog(u"dialogCancel"_s));
    }
};

QTEST_MAIN(TestLedgerPages)
#include "tst_ui_ledger_pages.moc"
