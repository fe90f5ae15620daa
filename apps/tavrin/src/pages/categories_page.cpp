/*
 * Builds the category page and the pure helpers it relies on. `categoryLines` flattens a category
 * list into an indented, depth-first tree. `parentChoices` lists the valid parents for the dialog,
 * and `cn` rewrites the ledger's English refusal phrases. The page shows expense and income tabs.
 * `refresh` turns each line into a row whose click starts the `editCategory` coroutine. That
 * coroutine awaits the dialog, reads the fields, then deletes, creates or updates through the
 * ledger and notifies listeners; ledger errors become snacks.
 */
#include "tavrin/pages/categories_page.h"

#include "common/text.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/ledger_exception.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/form_field.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/segmented_control.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/typo.h"

#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QSet>

#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// A row is indented by its depth times this value: a depth-2 row gets a left margin of 80.
constexpr int kIndentPerLevel = 40;
constexpr int kEditIconSize = 18;

// The ledger's phrases and their Chinese texts, replaced in this order.
const QList<std::pair<QString, QString>>& useTranslations() {
    // The table is a function-local static, so it is built once on first use. `cn` applies its
    // replacements in this order.
    static const QList<std::pair<QString, QString>> table{
        {u"category in use by"_s, u"还在被引用："_s},
        {u"transactions"_s, u"交易"_s},
        {u"subcategories"_s, u"子分类"_s},
        {u"budgets"_s, u"预算"_s},
        {u"memory"_s, u"记忆"_s},
        {u"recurring"_s, u"周期账单"_s},
        {u"default categories cannot be deleted"_s, u"内置分类不能删"_s},
    };
    return table;
}

int tabId(CategoryKind kind) {
    // Expense maps to segment 0 and every other kind to 1. The tab click handler maps 0 back to
    // expense.
    return kind == CategoryKind::expense ? 0 : 1;
}

} // namespace

QList<CategoryLine> categoryLines(const QList<Category>& categories) {
    // All ids are collected first, so a parent reference can be checked against this list alone.
    QSet<QString> ids;
    for (const Category& c : categories) {
        ids.insert(c.id);
    }
    QHash<QString, QList<const Category*>> children;
    QList<const Category*> roots;
    for (const Category& c : categories) {
        // A category hangs under its parent only when that parent is in this list and is not
        // itself. Example: A (no parent), B (parent A), C (parent X, absent) gives roots A and C,
        // and B as A's child.
        if (c.parentId && ids.contains(*c.parentId) && *c.parentId != c.id) {
            children[*c.parentId].append(&c);
        } else {
            roots.append(&c);
        }
    }
    QList<CategoryLine> lines;
    QSet<QString> listed;
    // Depth first with an explicit stack, so a deep chain cannot exhaust the call stack.
    auto walk = [&](const Category* root) {
        QList<std::pair<const Category*, int>> stack{{root, 0}};
        while (!stack.isEmpty()) {
            // The stack is last in, first out, so a category's children are visited before its
            // later siblings.
            const auto [category, depth] = stack.takeLast();
            // The `listed` set keeps any category from appearing twice and ends the walk when a
            // parent chain loops.
            if (listed.contains(category->id)) {
                continue;
            }
            listed.insert(category->id);
            lines.append({*category, depth});
            const QList<const Category*>& kids = children.value(category->id);
            // Children are pushed in reverse so the first child is popped first, which keeps list
            // order.
            for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
                stack.append({*it, depth + 1});
            }
        }
    };
    for (const Category* root : roots) {
        walk(root);
    }
    // What no top-level category reaches sits in a parent loop: list it from the top, once.
    for (const Category& c : categories) {
        if (!listed.contains(c.id)) {
            walk(&c);
        }
    }
    return lines;
}

QList<Category> parentChoices(const QList<Category>& categories, const std::optional<Category>& existing) {
    QList<Category> choices;
    // There is nothing extra to offer when the category is new or has no parent.
    bool parentOffered = !existing || !existing->parentId;
    for (const Category& c : categories) {
        // Only top-level categories are offered, and a category can never be its own parent.
        if (c.parentId || (existing && c.id == existing->id)) {
            continue;
        }
        choices.append(c);
        // The `||` short-circuits, so `*existing->parentId` is read only while `parentOffered` is
        // false. That state requires both an existing category and a parent.
        parentOffered = parentOffered || c.id == *existing->parentId;
    }
    // A deeper parent is appended at the end so the combo box can preselect it. A parent missing
    // from this list is not added.
    if (!parentOffered) {
        for (const Category& c : categories) {
            if (c.id == *existing->parentId) {
                choices.append(c);
                break;
            }
        }
    }
    return choices;
}

// Every phrase is replaced wherever it occurs, case-sensitively. For example, "category in use by
// budgets" becomes "还在被引用：预算".
QString CategoriesPage::cn(const QString& text) {
    QString out = text;
    for (const auto& [phrase, chinese] : useTranslations()) {
        out.replace(phrase, chinese);
    }
    return out;
}

CategoriesPage::CategoriesPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"categoriesPage"_s);
    HeaderBar* header = addHeader(CategoryText::title);
    QToolButton* add = header->addAction(u"addCategory"_s, Icons::icon(Icons::add, colors().ink), CategoryText::add);
    // `m_kind` is read when the button is clicked, so the new category takes the kind of the tab
    // shown at that moment.
    connect(add, &QToolButton::clicked, this, [this] { launchGuarded(this, editCategory(m_kind, std::nullopt)); });
    m_tabs = new SegmentedControl(this);
    m_tabs->setObjectName(u"categoryTabs"_s);
    m_tabs->addSegment(tabId(CategoryKind::expense), CategoryText::expenseTab);
    m_tabs->addSegment(tabId(CategoryKind::income), CategoryText::incomeTab);
    m_tabs->setCurrentId(tabId(m_kind));
    m_tabs->setContentsMargins(16, 4, 16, 4);
    connect(m_tabs, &SegmentedControl::idClicked, this,
            [this](int id) { selectKind(id == 0 ? CategoryKind::expense : CategoryKind::income); });
    pageLayout()->addWidget(m_tabs);
    m_rows = addScrollBody(0, QMargins(8, 4, 8, 24));
}

void CategoriesPage::selectKind(CategoryKind kind) {
    m_tabs->setCurrentId(tabId(kind));
    // The control is always synced, but a refresh is scheduled only when the kind really changes.
    // A second click on the same tab does no work.
    if (kind != m_kind) {
        m_kind = kind;
        scheduleRefresh();
    }
}

void CategoriesPage::refresh() {
    clearRows(m_rows);
    const TavrinColors c = colors();
    // The kind is copied so each row's lambda keeps the kind its row was built for, even if the
    // tab changes first.
    const CategoryKind kind = m_kind;
    for (const CategoryLine& line : categoryLines(state().ledger().listCategories(kind))) {
        auto* row = new ListRow(line.category.name);
        row->setObjectName(u"category:"_s + line.category.id);
        // Depth and density are set as dynamic properties on the row, next to the margin-based
        // indent.
        row->setProperty("depth", line.depth);
        row->setContentsMargins(kIndentPerLevel * line.depth, 0, 0, 0);
        if (line.depth > 0) {
            row->setProperty("dense", true);
            row->setMinimumHeight(36);
            row->setMaximumHeight(40);
        }
        // The edit mark appears only on top-level custom categories, yet every row can be clicked.
        if (line.depth == 0 && !line.category.isDefault) {
            auto* icon = new QLabel;
            icon->setObjectName(u"categoryEditIcon"_s);
            icon->setPixmap(Icons::materialPixmap(Icons::Glyph::edit, c.muted, kEditIconSize));
            icon->setFixedSize(kEditIconSize, kEditIconSize);
            row->setTrailing(icon);
        }
        connect(row, &ListRow::clicked, this,
                [this, kind, category = line.category] { launchGuarded(this, editCategory(kind, category)); });
        m_rows->addWidget(row);
    }
    // The hint follows the last row, and the stretch keeps all rows pinned to the top.
    QLabel* hint = Typo::label(CategoryText::hint, TypoRole::bodySmall, nullptr, true);
    hint->setObjectName(u"categoryHint"_s);
    hint->setContentsMargins(16, 12, 16, 0);
    m_rows->addWidget(hint);
    m_rows->addStretch(1);
}

QCoro::Task<void> CategoriesPage::editCategory(CategoryKind kind, std::optional<Category> existing) {
    // The page may be gone once the dialog returns; `self` is checked before any ledger write.
    QPointer<CategoriesPage> self(this);
    // Parent choices are read from the ledger each time the dialog opens, limited to this kind.
    const QList<Category> choices = parentChoices(state().ledger().listCategories(kind), existing);
    const QString title = existing                        ? existing->name
                          : kind == CategoryKind::expense ? CategoryText::newExpenseTitle
                                                          : CategoryText::newIncomeTitle;
    QPointer<ActionDialog> dialog = new ActionDialog(this, title);
    auto* name = new QLineEdit(existing ? existing->name : QString());
    name->setObjectName(u"categoryName"_s);
    auto* parent = new QComboBox;
    parent->setObjectName(u"categoryParent"_s);
    parent->addItem(CategoryText::noParent, QVariant());
    for (const Category& c : choices) {
        parent->addItem(c.name, c.id);
    }
    // `findData` returns -1 when the current parent is not among the items. `std::max` then falls
    // back to index 0, which means no parent.
    const int current = existing && existing->parentId ? parent->findData(*existing->parentId) : 0;
    parent->setCurrentIndex(std::max(current, 0));
    dialog->body()->addWidget(new FormField(CategoryText::name, name));
    dialog->body()->addWidget(new FormField(CategoryText::parent, parent));

    // The buttons record which one closed the dialog. Cancel leaves the string empty, and an empty
    // string means nothing is written.
    auto action = std::make_shared<QString>();
    // Only an existing category that is not built in gets a delete button.
    if (existing && !existing->isDefault) {
        QPushButton* remove = dialog->addButton(u"categoryDelete"_s, CategoryText::remove, true);
        remove->setStyleSheet(u"QPushButton { color: %1; }"_s.arg(cssColor(colors().danger)));
        connect(remove, &QPushButton::clicked, dialog, [action] { *action = u"delete"_s; });
    }
    dialog->addButton(u"dialogCancel"_s, CategoryText::cancel, false);
    QPushButton* save = dialog->addButton(u"dialogOk"_s, existing ? CategoryText::save : CategoryText::add, true);
    connect(save, &QPushButton::clicked, dialog, [action] { *action = u"save"_s; });
    if (!existing) {
        name->setFocus();
    }

    // The dialog is held by a `QPointer`, so its destruction during the await makes it null here.
    const int result = co_await dialog->run();
    if (!dialog) {
        co_return;
    }
    // The field values are read before `deleteLater` schedules the dialog and its children for
    // deletion.
    const QString nameText = trimmed(name->text());
    const QVariant chosen = parent->currentData();
    dialog->deleteLater();
    if (result != QDialog::Accepted || action->isEmpty() || !self || self->isClosed()) {
        co_return;
    }
    // The "no parent" item's invalid `QVariant` becomes `nullopt`; any other item becomes its id
    // string.
    const std::optional<QString> parentId = chosen.isValid() ? std::optional(chosen.toString()) : std::nullopt;
    try {
        // After the await, the ledger is reached through `self`, which was checked above.
        Ledger& ledger = self->state().ledger();
        if (*action == u"delete"_s) {
            ledger.deleteCategory(existing->id);
        } else if (!existing) {
            if (nameText.isEmpty()) {
                co_return; // a new category without a name is dropped without a word
            }
            ledger.createCategory(kind, nameText, parentId);
        } else {
            // Along with the id and the optional parent id, this passes a flag that is true when
            // "no parent" was chosen.
            ledger.updateCategory(existing->id, !parentId, nameText, parentId);
        }
        self->state().notifyListeners();
    } catch (const InvalidStateException& e) {
        // This refusal's message goes through `cn`; any other `LedgerException` is shown
        // unchanged.
        self->snack(cn(e.message()));
    } catch (const LedgerException& e) {
        self->snack(e.message());
    }
}

} // namespace tavrin
