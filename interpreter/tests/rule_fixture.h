#pragma once

// A small interpretation context like the one the application builds on a fresh ledger: the three default CNY
// accounts (微信 first, and the default), the nineteen default categories, no memory and no recent records, at
// the fixed moment Wednesday 2025-03-12 14:37 at +08:00.

#include "interpreter/interpret_types.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace tavrin::test {

inline QDateTime fixedNow() {
    return QDateTime(QDate(2025, 3, 12), QTime(14, 37), QTimeZone(8 * 3600));
}

inline QList<AccountRef> defaultAccounts() {
    using namespace Qt::StringLiterals;
    return {
        {u"wechat"_s, u"微信"_s, u"CNY"_s, {}},
        {u"alipay"_s, u"支付宝"_s, u"CNY"_s, {}},
        {u"cash"_s, u"现金"_s, u"CNY"_s, {}},
    };
}

inline QList<CategoryRef> defaultCategories() {
    using namespace Qt::StringLiterals;
    const auto expense = [](const QString& id, const QString& name) {
        return CategoryRef{id, name, u"expense"_s, std::nullopt, {}};
    };
    const auto income = [](const QString& id, const QString& name) {
        return CategoryRef{id, name, u"income"_s, std::nullopt, {}};
    };
    return {
        expense(u"food"_s, u"餐饮"_s),
        expense(u"transport"_s, u"交通"_s),
        expense(u"housing"_s, u"住房"_s),
        expense(u"daily"_s, u"日用"_s),
        expense(u"shopping"_s, u"购物"_s),
        expense(u"entertainment"_s, u"娱乐"_s),
        expense(u"medical"_s, u"医疗"_s),
        expense(u"education"_s, u"教育"_s),
        expense(u"telecom"_s, u"通讯"_s),
        expense(u"travel"_s, u"旅行"_s),
        expense(u"social"_s, u"人情"_s),
        expense(u"pet"_s, u"宠物"_s),
        expense(u"other_expense"_s, u"其他"_s),
        income(u"salary"_s, u"工资"_s),
        income(u"bonus"_s, u"奖金"_s),
        income(u"parttime"_s, u"兼职"_s),
        income(u"investment_income"_s, u"投资收益"_s),
        income(u"gift"_s, u"礼金"_s),
        income(u"other_income"_s, u"其他"_s),
    };
}

inline InterpretContext defaultContext() {
    using namespace Qt::StringLiterals;
    InterpretContext c;
    c.now = fixedNow();
    c.tzOffsetMinutes = 480;
    c.defaultCurrency = u"CNY"_s;
    c.defaultAccountId = u"wechat"_s;
    c.accounts = defaultAccounts();
    c.categories = defaultCategories();
    return c;
}

} // namespace tavrin::test
