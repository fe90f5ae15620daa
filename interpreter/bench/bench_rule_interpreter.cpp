// Throughput of the rule interpreter on a corpus of varied sentences against a context as large as the
// application builds (300 memory entries, 200 categories), compared with a plain loop that only does the
// substring scans of that context which every sentence needs at the least.

#include "interpreter/interpret_types.h"
#include "interpreter/rule/category_chooser.h"
#include "interpreter/rule/rule_interpreter.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// A fixed large context: a clock at UTC+8, 5 accounts, 19 default categories, user subcategories
// up to 200 in all, 300 memory entries and 20 recent records.
InterpretContext largeContext() {
    InterpretContext c;
    c.now = QDateTime(QDate(2025, 3, 12), QTime(14, 37), QTimeZone(8 * 3600));
    // Matches the offset of now above: 8 * 60 = 480 minutes, the same as 8 * 3600 seconds.
    c.tzOffsetMinutes = 480;
    c.defaultCurrency = u"CNY"_s;
    c.defaultAccountId = u"wechat"_s;
    c.accounts = {{u"wechat"_s, u"微信"_s, u"CNY"_s, {}},
                  {u"alipay"_s, u"支付宝"_s, u"CNY"_s, {}},
                  {u"cash"_s, u"现金"_s, u"CNY"_s, {}},
                  {u"credit"_s, u"信用卡"_s, u"CNY"_s, {}},
                  {u"cmb"_s, u"招行储蓄卡"_s, u"CNY"_s, {}}};
    const QList<std::pair<QString, QString>> expense{
        {u"food"_s, u"餐饮"_s},         {u"transport"_s, u"交通"_s}, {u"housing"_s, u"住房"_s},
        {u"daily"_s, u"日用"_s},        {u"shopping"_s, u"购物"_s},  {u"entertainment"_s, u"娱乐"_s},
        {u"medical"_s, u"医疗"_s},      {u"education"_s, u"教育"_s}, {u"telecom"_s, u"通讯"_s},
        {u"travel"_s, u"旅行"_s},       {u"social"_s, u"人情"_s},    {u"pet"_s, u"宠物"_s},
        {u"other_expense"_s, u"其他"_s}};
    const QList<std::pair<QString, QString>> income{{u"salary"_s, u"工资"_s},   {u"bonus"_s, u"奖金"_s},
                                                    {u"parttime"_s, u"兼职"_s}, {u"investment_income"_s, u"投资收益"_s},
                                                    {u"gift"_s, u"礼金"_s},     {u"other_income"_s, u"其他"_s}};
    for (const auto& [id, name] : expense) {
        c.categories.append({id, name, u"expense"_s, std::nullopt, {}});
    }
    for (const auto& [id, name] : income) {
        c.categories.append({id, name, u"income"_s, std::nullopt, {}});
    }
    // 181 user subcategories under the expense defaults.
    const QStringList first{u"进口"_s, u"周末"_s, u"夜间"_s, u"家庭"_s, u"公司"_s,
                            u"孩子"_s, u"长辈"_s, u"朋友"_s, u"临时"_s, u"固定"_s};
    const QStringList second{u"水果"_s, u"零食"_s, u"网费"_s, u"药品"_s, u"玩具"_s, u"书籍"_s, u"油费"_s,
                             u"房租"_s, u"聚会"_s, u"礼品"_s, u"外卖"_s, u"咖啡"_s, u"车票"_s, u"衣物"_s,
                             u"家电"_s, u"花草"_s, u"课程"_s, u"保险"_s, u"会员"_s};
    int n = 0;
    for (const QString& a : first) {
        for (const QString& b : second) {
            // The break leaves only the inner loop. Each later pass breaks at once, so 181 of the
            // 190 pairs are added, with n running from 1 to 181.
            if (c.categories.size() >= 200) {
                break;
            }
            // Ids are padded to three digits, u001 to u181. The parent is expense[n % 12], so
            // index 12, other_expense, is never a parent.
            c.categories.append({u"u%1"_s.arg(++n, 3, 10, QChar(u'0')),
                                 a + b,
                                 u"expense"_s,
                                 expense[n % (expense.size() - 1)].first,
                                 {}});
        }
    }
    // 300 merchant memory entries.
    const QStringList where{u"楼下"_s,   u"公司旁"_s, u"学校门口"_s, u"小区"_s, u"地铁站"_s,
                            u"商场"_s,   u"街角"_s,   u"老街"_s,     u"东门"_s, u"西门"_s,
                            u"南广场"_s, u"北路"_s,   u"菜场"_s,     u"车站"_s, u"医院旁"_s};
    const QStringList shop{u"便利店"_s, u"面馆"_s,   u"水果店"_s, u"药房"_s,   u"咖啡馆"_s, u"书店"_s,  u"花店"_s,
                           u"超市"_s,   u"面包房"_s, u"烧烤"_s,   u"奶茶店"_s, u"宠物店"_s, u"网吧"_s,  u"理发店"_s,
                           u"洗衣店"_s, u"茶馆"_s,   u"麻辣烫"_s, u"快餐"_s,   u"饺子馆"_s, u"文具店"_s};
    const QStringList memoryCategories{u"daily"_s,     u"food"_s,   u"daily"_s,         u"medical"_s, u"food"_s,
                                       u"education"_s, u"social"_s, u"daily"_s,         u"food"_s,    u"food"_s,
                                       u"food"_s,      u"pet"_s,    u"entertainment"_s, u"daily"_s,   u"daily"_s,
                                       u"food"_s,      u"food"_s,   u"food"_s,          u"food"_s,    u"education"_s};
    for (const QString& w : where) {
        for (qsizetype s = 0; s < shop.size(); ++s) {
            // Every third entry, counted by entries already added, carries the cash account: 100
            // of the 300.
            const bool withAccount = (c.memory.size() % 3) == 0;
            c.memory.append(
                {w + shop[s], withAccount ? std::optional<QString>(u"cash"_s) : std::nullopt, memoryCategories[s]});
        }
    }
    for (int i = 0; i < 20; ++i) {
        // Amounts start at 1000 and grow by 700. Dates step back one day every three records: i =
        // 0 to 2 fall on the 12th, i = 18 and 19 on the 6th.
        c.recent.append({u"r%1"_s.arg(i), 1000 + 700 * i, u"CNY"_s, u"2025-03-%1"_s.arg(12 - i / 3, 2, 10, QChar(u'0')),
                         u"food"_s, u"午饭"_s});
    }
    return c;
}

QStringList corpus() {
    const QStringList items{
        u"午饭"_s,     u"打车"_s,           u"星巴克"_s,     u"买菜"_s,           u"房租"_s,         u"话费"_s,
        u"电影票"_s,   u"猫粮"_s,           u"淘宝买东西"_s, u"京东下单"_s,       u"看病挂号"_s,     u"地铁"_s,
        u"奶茶"_s,     u"加油"_s,           u"超市"_s,       u"买书"_s,           u"酒店"_s,         u"红包"_s,
        u"水电"_s,     u"健身"_s,           u"外卖"_s,       u"高铁票"_s,         u"洗衣液"_s,       u"耳机"_s,
        u"宽带"_s,     u"楼下便利店买水"_s, u"公司旁面馆"_s, u"学校门口奶茶店"_s, u"和同事吃火锅"_s, u"给孩子买玩具"_s,
        u"周末水果"_s, u"买了件外套"_s,     u"停车费"_s,     u"网课"_s,           u"随便买点东西"_s, u"演唱会门票"_s,
        u"体检"_s,     u"剧本杀"_s,         u"洗车"_s};
    const QStringList amounts{u"28"_s,      u"36元"_s,   u"¥12.5"_s,  u"二十八块"_s, u"三块五"_s,
                              u"1,200块"_s, u"花了45"_s, u"付了99"_s, u"15块钱"_s,   u"$5"_s,
                              u"两百"_s,    u"1.5k"_s,   u"8块5毛"_s};
    const QStringList prefixes{QString(),   u"昨天"_s, u"前天晚上"_s, u"上周三"_s,
                               u"3月5日"_s, u"早上"_s, u"今天中午"_s, u"三天前"_s};
    const QStringList suffixes{QString(), u"，微信付的"_s, u"，用支付宝"_s, u"，现金"_s, u"，信用卡"_s};
    QStringList out;
    // The four lists advance every 1, 3, 7 and 11 sentences, so combinations vary across the
    // corpus; for example, i = 22 takes item 22, amount 7, prefix 3 and suffix 2.
    for (int i = 0; i < 1040; ++i) {
        const QString& item = items[i % items.size()];
        const QString& amount = amounts[(i / 3) % amounts.size()];
        const QString& prefix = prefixes[(i / 7) % prefixes.size()];
        const QString& suffix = suffixes[(i / 11) % suffixes.size()];
        out.append(prefix + item + amount + suffix);
    }
    const QStringList special{u"收到工资8000"_s,         u"还信用卡500"_s,
                              u"从招商银行取了500"_s,    u"从支付宝转到微信200"_s,
                              u"淘宝退款50"_s,           u"聚餐一共300我付了100"_s,
                              u"聚餐300，我付了100"_s,   u"和朋友AA吃饭200"_s,
                              u"早上豆浆5块，地铁4块"_s, u"收到工资8000，然后买菜50"_s,
                              u"房东收了3000房租"_s,     u"早餐10，我花了20买书"_s,
                              u"AA吃饭200，打车30"_s,    u"晚上和同事吃火锅花了300，打车回家50，还有奶茶两杯30"_s,
                              u"刚才那笔删掉"_s,         u"那笔改成30"_s,
                              u"今天天气不错"_s,         u"跟老王借了300"_s,
                              u"卖了旧手机600"_s,        u"发了奖金5000，给爸妈转了2000"_s};
    for (int i = 0; i < 10; ++i) {
        // Ten copies of the 20 fixed sentences bring the corpus to 1040 + 200 = 1240 sentences.
        out.append(special);
    }
    return out;
}

const InterpretContext& context() {
    // A function-local static builds the context once, on first use; main's printout triggers it,
    // so the build happens before either benchmark runs.
    static const InterpretContext c = largeContext();
    return c;
}

const QStringList& sentences() {
    static const QStringList s = corpus();
    return s;
}

void BM_RuleInterpreter(benchmark::State& state) {
    const RuleInterpreter rules;
    const InterpretContext& c = context();
    const QStringList& corpus = sentences();
    qint64 drafts = 0;
    for (auto _ : state) {
        for (const QString& sentence : corpus) {
            const InterpretResult r = rules.interpretSync(sentence, c);
            // Summing the drafts keeps the result in use; drafts_per_pass divides the sum by
            // iterations to give drafts per whole corpus pass.
            drafts += r.drafts.size();
            // Keeps the compiler from dropping the call whose result would otherwise go unused.
            benchmark::DoNotOptimize(r.drafts.constData());
        }
    }
    // One item per sentence makes items_per_second a count of sentences per second, which
    // SummaryReporter reads.
    state.SetItemsProcessed(state.iterations() * corpus.size());
    state.counters["sentences"] = double(corpus.size());
    state.counters["drafts_per_pass"] = double(drafts) / double(state.iterations());
}
BENCHMARK(BM_RuleInterpreter)->Unit(benchmark::kMillisecond);

// The floor: per sentence, one pass of plain substring tests over the memory keys, the category names, the keyword
// table and the account names, the scans that the interpreter repeats per clause and per candidate.
void BM_PlainScan(benchmark::State& state) {
    const InterpretContext& c = context();
    const QStringList& corpus = sentences();
    qint64 found = 0;
    for (auto _ : state) {
        for (const QString& sentence : corpus) {
            for (const MemoryHint& m : c.memory) {
                found += sentence.contains(m.key);
            }
            for (const CategoryRef& cat : c.categories) {
                found += sentence.contains(cat.name);
            }
            // The keyword table is scanned in full per sentence, like the context lists.
            for (const CategoryKeywords& row : choice_tables::categoryKeywords()) {
                for (const QString& w : row.keywords) {
                    found += sentence.contains(w);
                }
            }
            for (const AccountRef& a : c.accounts) {
                found += sentence.contains(a.name);
            }
        }
        // Makes the running count observable, so the scans cannot be optimized away.
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * corpus.size());
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

// Prints what the console reporter prints and keeps each benchmark's sentences per second for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perSecond;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            // Only per-iteration runs are kept, not aggregates from repetitions, and a later run
            // with the same function name overwrites an earlier one.
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
                perSecond[run.run_name.function_name] = it->second.value;
            }
        }
        // Forwarding after collecting leaves the console output unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Any flag the benchmark library did not consume ends the program with 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::printf("corpus: %lld sentences; context: %lld memory entries, %lld categories, %lld accounts\n",
                static_cast<long long>(sentences().size()), static_cast<long long>(context().memory.size()),
                static_cast<long long>(context().categories.size()), static_cast<long long>(context().accounts.size()));
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looked up by function name, so a filter that skips a benchmark drops its summary line.
    const auto rules = reporter.perSecond.find("BM_RuleInterpreter");
    const auto plain = reporter.perSecond.find("BM_PlainScan");
    if (rules != reporter.perSecond.end()) {
        std::printf("rule interpreter: %.0f sentences per second\n", rules->second);
    }
    // rules > 0 keeps the ratio from dividing by zero. Time per sentence is the inverse of
    // sentences per second, so plain over rules is the slowdown; for example, 100000 / 2000 prints
    // 50.0x.
    if (rules != reporter.perSecond.end() && plain != reporter.perSecond.end() && rules->second > 0) {
        std::printf("plain scan: %.0f sentences per second; the interpreter takes %.1fx its time\n", plain->second,
                    plain->second / rules->second);
    }
    benchmark::Shutdown();
    return 0;
}
