/*
 * The fixed list of built-in categories, each an id, a kind, a display name and a sort order,
 * which seeding writes in the order listed. Expense and income number their sort orders
 * separately, each from 1. Each kind's catch-all "other_" entry takes 99, so it sorts last within
 * its kind.
 */
#include "ledger_core/default_categories.h"

using namespace Qt::StringLiterals;

namespace tavrin {

const QList<DefaultCategory>& defaultCategories() {
    // Built once on first call. The two "other_" entries share one display name and are told apart
    // by kind and id.
    static const QList<DefaultCategory> table{
        {u"food"_s, CategoryKind::expense, u"餐饮"_s, 1},
        {u"transport"_s, CategoryKind::expense, u"交通"_s, 2},
        {u"housing"_s, CategoryKind::expense, u"住房"_s, 3},
        {u"daily"_s, CategoryKind::expense, u"日用"_s, 4},
        {u"shopping"_s, CategoryKind::expense, u"购物"_s, 5},
        {u"entertainment"_s, CategoryKind::expense, u"娱乐"_s, 6},
        {u"medical"_s, CategoryKind::expense, u"医疗"_s, 7},
        {u"education"_s, CategoryKind::expense, u"教育"_s, 8},
        {u"telecom"_s, CategoryKind::expense, u"通讯"_s, 9},
        {u"travel"_s, CategoryKind::expense, u"旅行"_s, 10},
        {u"social"_s, CategoryKind::expense, u"人情"_s, 11},
        {u"pet"_s, CategoryKind::expense, u"宠物"_s, 12},
        {u"other_expense"_s, CategoryKind::expense, u"其他"_s, 99},
        {u"salary"_s, CategoryKind::income, u"工资"_s, 1},
        {u"bonus"_s, CategoryKind::income, u"奖金"_s, 2},
        {u"parttime"_s, CategoryKind::income, u"兼职"_s, 3},
        {u"investment_income"_s, CategoryKind::income, u"投资收益"_s, 4},
        {u"gift"_s, CategoryKind::income, u"礼金"_s, 5},
        {u"other_income"_s, CategoryKind::income, u"其他"_s, 99},
    };
    return table;
}

} // namespace tavrin
