#pragma once

#include "ledger_core/models/category.h"
#include "ledger_core/models/enums.h"
#include "tavrin/widgets/page.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

class SegmentedControl;

namespace CategoryText {
inline const QString title = QStringLiteral("分类");
inline const QString expenseTab = QStringLiteral("支出");
inline const QString incomeTab = QStringLiteral("收入");
inline const QString hint = QStringLiteral("点一个分类改名、换上级或删除；内置分类只能改上级。");
inline const QString newExpenseTitle = QStringLiteral("新支出分类");
inline const QString newIncomeTitle = QStringLiteral("新收入分类");
inline const QString name = QStringLiteral("名称");
inline const QString parent = QStringLiteral("上级分类");
inline const QString noParent = QStringLiteral("无（顶级）");
inline const QString remove = QStringLiteral("删除");
inline const QString cancel = QStringLiteral("取消");
inline const QString add = QStringLiteral("添加");
inline const QString save = QStringLiteral("保存");
} // namespace CategoryText

// One line of a category tab: the category and how deep it sits (0 for a top-level one).
struct CategoryLine {
    Category category;
    int depth = 0;
};

// The categories of one kind as the tab lists them: each top-level category in list order followed by all its
// descendants, depth first, children in list order. A category whose parent is missing (or of the other kind) and
// the members of a parent loop that a synchronised file may carry are listed at the top level after the rest, so
// every category stays reachable; none is listed twice.
QList<CategoryLine> categoryLines(const QList<Category>& categories);

// The parent choices of the category dialog: the top-level categories of the list (already of the dialog's kind),
// in list order, without the category itself; and the category's current parent when it is not among them (a
// category nested deeper keeps its parent unless the user picks another).
QList<Category> parentChoices(const QList<Category>& categories, const std::optional<Category>& existing);

// The category page: two tabs (expense, income) listing the category tree, a tap opens the category dialog
// (rename, move, delete), the add button a new category of the selected tab's kind. Rows are "category:<id>", the
// tab control "categoryTabs" (segments "segment0" for expense and "segment1" for income), the add button
// "addCategory"; the dialog's fields "categoryName", "categoryParent" and buttons "dialogOk", "dialogCancel",
// "categoryDelete".
class CategoriesPage : public Page {
    Q_OBJECT
public:
    explicit CategoriesPage(AppState& state, QWidget* parent = nullptr);

    // The ledger's English use names in a refusal, in Chinese ("category in use by transactions" reads
    // "还在被引用：交易"); any other text passes unchanged.
    static QString cn(const QString& text);

    CategoryKind selectedKind() const noexcept { return m_kind; }
    void selectKind(CategoryKind kind);

    // The category dialog for a new category of the kind (no existing) or for an existing one.
    QCoro::Task<void> editCategory(CategoryKind kind, std::optional<Category> existing);

protected:
    void refresh() override;

private:
    CategoryKind m_kind = CategoryKind::expense;
    SegmentedControl* m_tabs;
    QVBoxLayout* m_rows;
};

} // namespace tavrin
