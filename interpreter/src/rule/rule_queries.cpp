// Questions about the ledger: the question test and the query map of a question.

#include "common/json.h"
#include "common/regex.h"
#include "interpreter/rule/amount_extractor.h"
#include "interpreter/rule/date_extractor.h"
#include "interpreter/rule/rule_interpreter.h"
#include "query_dsl/query_enums.h"
#include "query_dsl/query_json_texts.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

#define TAVRIN_PATTERN(name, pattern)                                                                                  \
    const QRegularExpression& name() {                                                                                 \
        static const QRegularExpression re = ecmaRegex(pattern);                                                       \
        return re;                                                                                                     \
    }

// A balance, not the money-market fund 余额宝.
TAVRIN_PATTERN(balanceQuestionRe, u"余额(?!宝)")
// The metric, tried in this order.
TAVRIN_PATTERN(forecastRe, u"月底|预计|照这样|照现在|这个速度|这么花|花完|够不够|撑到|还能花")
// 余额宝 is a fund, not an account balance: 「余额宝收益多少」 asks for income.
TAVRIN_PATTERN(balanceRe, u"余额(?!宝)|还剩|还有多少钱|剩多少")
TAVRIN_PATTERN(countRe, u"几笔|几次|多少次|多少笔")
TAVRIN_PATTERN(maxRe, u"最大|最多的一笔|最贵")
TAVRIN_PATTERN(averageRe, u"平均")
// The type. 收益 (a fund's or deposit's yield) is income too.
TAVRIN_PATTERN(incomeRe, u"收入|赚了|进账|工资|收益")
TAVRIN_PATTERN(spendingRe, u"支出|花")
// The grouping, tried in this order.
TAVRIN_PATTERN(byCategoryRe, u"哪些|分别|各|占比|排名|分类|类别|花在哪|花在什么")
TAVRIN_PATTERN(byDayRe, u"每天|按天|每日")
TAVRIN_PATTERN(byMonthRe, u"每月|按月|每个月")
// A comparison with the period before.
TAVRIN_PATTERN(comparisonRe, u"比上|对比|比较|多花了|少花了|环比")
// What ends the period a comparison starts from: 「本月跟上月比」 is about this month.
TAVRIN_PATTERN(comparedWithRe, u"跟|和|与|同|比|较")
// A question without a query word names the ledger (「上个月的支出」) and a period or an asking word
// (「瞧瞧前天记了啥」).
TAVRIN_PATTERN(ledgerWordRe, u"支出|收入|消费|开销|花销|花费|账单|账目|的账|记账|记了|记的|流水|明细|花了|花的|进账")
TAVRIN_PATTERN(askWordRe, u"啥|什么|查|看看|瞧瞧|看下|看一下|列出|哪")
// A period and nothing else but particles: 「最近7天呢？」, 「上个月的?」.
TAVRIN_PATTERN(periodOnlyRe,
               u"^((最近|近|过去)?\\s*[\\d一二两三四五六七八九十]{0,3}\\s*(个月|天|周)|上个?月|这个?月|本月|"
               u"上周|这周|本周|今天|昨天|前天|今年|去年|\\d{4}\\s*年|[\\d一二三四五六七八九十]{1,2}\\s*月份?|"
               u"呢|吗|啊|呀|的|了|那|么|\\s|[?？])+$")

#undef TAVRIN_PATTERN

// Any one of these makes a sentence a question.
const QStringList& queryWords() {
    static const QStringList words{u"月底"_s,     u"预计"_s,   u"照这样"_s, u"照现在"_s,  u"够不够"_s, u"还能花"_s,
                                   u"多少"_s,     u"几笔"_s,   u"几次"_s,   u"统计"_s,    u"总共花"_s, u"一共花"_s,
                                   u"花了多少"_s, u"剩多少"_s, u"对比"_s,   u"比上"_s,    u"最多"_s,   u"最大"_s,
                                   u"哪些"_s,     u"哪个"_s,   u"平均"_s,   u"趋势"_s,    u"多久"_s,   u"还剩"_s,
                                   u"还有多少"_s, u"分别"_s,   u"各花"_s,   u"排名"_s,    u"占比"_s,   u"汇总"_s,
                                   u"总结"_s,     u"报告"_s,   u"分析"_s,   u"什么时候"_s};
    return words;
}

// The text with which a question that names no period is read: this month.
const QString kThisMonth = u"这个月"_s;
const QString kSpendingWord = u"花"_s;
// 余额宝 is a fund: its yield filters by no account.
const QString kFundWord = u"余额宝"_s;
// Whether a text names a period does not depend on the moment it is read at.
const QDateTime kAnyMoment(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);

bool matches(const QRegularExpression& re, const QString& text) {
    return re.match(text).hasMatch();
}

std::string key(QLatin1StringView k) {
    return std::string(k.data(), size_t(k.size()));
}

Json rangeJson(const DayRange& range) {
    Json out = Json::object();
    out[key(query_json::kFrom)] = toStd(range.from);
    out[key(query_json::kTo)] = toStd(range.to);
    return out;
}

} // namespace

bool RuleInterpreter::isQuery(const QString& text) const {
    // 余额 in a transfer (「余额转到银行卡500」) names the money moved, not a question.
    if ((matches(balanceQuestionRe(), text) && typeOf(text) != kTypeTransfer) || hasAny(text, queryWords())) {
        return true;
    }
    if (!extractAmounts(text).isEmpty()) {
        return false;
    }
    const bool namesPeriod = extractRange(text, kAnyMoment).has_value();
    const bool namesLedger = matches(ledgerWordRe(), text);
    // A closing question mark asks about the ledger only when the sentence names it, or a period and nothing else:
    // 「最近7天呢？」, not 「你叫什么名字？」 nor 「今天天气怎么样？」.
    if ((text.endsWith(u'?') || text.endsWith(u'？')) && (namesLedger || matches(periodOnlyRe(), text))) {
        return true;
    }
    // A comparison of periods (「这个月和上个月比较一下」).
    if (namesPeriod && matches(comparisonRe(), text)) {
        return true;
    }
    return namesLedger && (namesPeriod || matches(askWordRe(), text));
}

InterpretResult RuleInterpreter::query(const QString& text, const InterpretContext& context) const {
    const QDateTime now = context.wallNow();
    // extractRange always answers 「这个月」. A comparison is about the period named before what it is compared with
    // (「本月跟上月比」: this month), else the first the text names.
    const bool compares = matches(comparisonRe(), text);
    std::optional<DayRange> named;
    if (const QRegularExpressionMatch with = comparedWithRe().match(text); compares && with.hasMatch()) {
        named = extractRange(text.left(with.capturedStart()), now);
    }
    if (!named) {
        named = extractRange(text, now);
    }
    const DayRange range = named.value_or(extractRange(kThisMonth, now).value_or(DayRange{}));

    Metric metric = Metric::sum;
    if (matches(forecastRe(), text)) {
        metric = Metric::forecast;
    } else if (matches(balanceRe(), text) && !text.contains(kSpendingWord)) {
        metric = Metric::balance;
    } else if (matches(countRe(), text)) {
        metric = Metric::count;
    } else if (matches(maxRe(), text)) {
        metric = Metric::max;
    } else if (matches(averageRe(), text)) {
        metric = Metric::avg;
    }

    const QString type = matches(incomeRe(), text) && !matches(spendingRe(), text) ? kTypeIncome : kTypeExpense;
    // A brand asks about that merchant, not about the brand's category (「星巴克这个月花了多少」); the other words may
    // still name a category (「在淘宝买衣服花了多少」).
    std::optional<QString> merchant;
    QString rest = text;
    for (const QString& brand : choice_tables::brandWords()) {
        if (text.contains(brand)) {
            merchant = brand;
            rest.remove(brand);
            break;
        }
    }
    const std::optional<CategoryChoice> category = categoryOf(rest, context, type);
    // An account named in the question: 「支付宝里还剩多少」, 「微信本周消费了多少」.
    const QList<AccountRef> accounts = accountsIn(QString(text).remove(kFundWord), context);

    GroupBy groupBy = GroupBy::none;
    if (matches(byCategoryRe(), text)) {
        groupBy = GroupBy::category;
    } else if (matches(byDayRe(), text)) {
        groupBy = GroupBy::day;
    } else if (matches(byMonthRe(), text)) {
        groupBy = GroupBy::month;
    }

    std::optional<DayRange> compareTo;
    if (compares) {
        compareTo = previousPeriod(range);
    }

    Json map = Json::object();
    map[key(query_json::kMetric)] = toStd(jsonName(metric));
    map[key(query_json::kType)] = Json::array({toStd(type)});
    if (metric != Metric::balance) {
        map[key(query_json::kTimeRange)] = rangeJson(range);
    }
    map[key(query_json::kGroupBy)] = toStd(jsonName(groupBy));
    Json filter = Json::object();
    if (category) {
        filter[key(query_json::kCategoryIds)] = Json::array({toStd(category->categoryId)});
    }
    if (!accounts.isEmpty()) {
        filter[key(query_json::kAccountIds)] = Json::array({toStd(accounts.first().id)});
    }
    if (merchant) {
        filter[key(query_json::kMerchantLike)] = toStd(*merchant);
    }
    if (!filter.empty()) {
        map[key(query_json::kFilter)] = std::move(filter);
    }
    if (compareTo) {
        map[key(query_json::kCompareTo)] = rangeJson(*compareTo);
    }
    map[key(query_json::kLimit)] = kRuleQueryLimit;

    InterpretResult result;
    result.intent = Intent::query;
    result.query = std::move(map);
    result.interpreter = kRuleInterpreterName;
    return result;
}

} // namespace tavrin
