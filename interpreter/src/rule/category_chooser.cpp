/*
 * Picks the category and the accounts that a short bookkeeping sentence names, by substring tests
 * against the interpretation context and fixed word tables. Each table in choice_tables is a
 * function-local static, built on its first call and returned by reference. categoryOf tries four
 * steps in order: merchant memory, context category names, keyword rows, then e-commerce words,
 * and uses shopIn to name a shop when the matching word is not a brand. accountsIn orders the
 * context accounts by accountPosition and drops repeated ids. indexOfWord keeps brand words with
 * digits at their ends from matching inside longer numbers.
 */
#include "interpreter/rule/category_chooser.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The expense category that e-commerce words fall back to.
const QString kShoppingCategoryId = u"shopping"_s;

} // namespace

namespace choice_tables {

// isBrandWord tests this list by exact equality and shopIn tests it by position. Many entries also
// appear as keywords in categoryKeywords, so a keyword match can carry its brand along as the
// merchant.
const QStringList& brandWords() {
    static const QStringList words{
        u"麦当劳"_s, u"肯德基"_s, u"星巴克"_s, u"瑞幸"_s, u"喜茶"_s, u"蜜雪冰城"_s, u"海底捞"_s, u"必胜客"_s,
        u"美团外卖"_s, u"饿了么"_s, u"滴滴"_s, u"淘宝"_s, u"京东"_s, u"拼多多"_s, u"盒马"_s, u"山姆"_s, u"网易云"_s,
        u"B站"_s, u"爱奇艺"_s, u"腾讯视频"_s, u"Steam"_s, u"曹操"_s,
        // Further brands users name every day.
        u"汉堡王"_s, u"库迪"_s, u"霸王茶姬"_s, u"茶百道"_s, u"奈雪"_s, u"塔斯汀"_s, u"Costa"_s, u"McDonald's"_s,
        u"KFC"_s, u"Starbucks"_s, u"全家"_s, u"罗森"_s, u"711"_s, u"7-11"_s, u"屈臣氏"_s, u"沃尔玛"_s, u"永辉"_s,
        u"优衣库"_s, u"宜家"_s, u"名创优品"_s, u"携程"_s, u"12306"_s};
    return words;
}

// Built once from brandWords. With the list above, it holds 711, 7-11 and 12306. QChar::isDigit
// counts any Unicode digit, not only ASCII ones.
const QStringList& brandWordsWithDigits() {
    static const QStringList words = [] {
        QStringList out;
        for (const QString& w : brandWords()) {
            if (std::any_of(w.cbegin(), w.cend(), [](QChar c) { return c.isDigit(); })) {
                out.append(w);
            }
        }
        return out;
    }();
    return words;
}

// Order matters only in step 4 of categoryOf, which returns the first listed word the text
// contains. shopIn goes by position in the text instead.
const QStringList& ecommerceWords() {
    static const QStringList words{u"淘宝"_s, u"京东"_s, u"拼多多"_s, u"天猫"_s, u"抖音商城"_s,
                                   u"闲鱼"_s, u"得物"_s, u"唯品会"_s, u"网购"_s};
    return words;
}

// A keyword beats the current best only when it is strictly longer, so earlier rows win ties. 红包
// and 压岁钱 sit in both the social and gift rows. Which row applies depends on which of those ids
// the context has for the asked type. Words of one character (球, 药, 书, 猫) match anywhere, and any
// longer word outranks them.
const QList<CategoryKeywords>& categoryKeywords() {
    static const QList<CategoryKeywords> rows{
        {u"food"_s,
         {u"吃饭"_s, u"午饭"_s, u"午餐"_s, u"晚饭"_s, u"晚餐"_s, u"早饭"_s, u"早餐"_s, u"早点"_s, u"夜宵"_s, u"宵夜"_s,
          u"外卖"_s, u"奶茶"_s, u"咖啡"_s, u"火锅"_s, u"烧烤"_s, u"餐厅"_s, u"饭店"_s, u"食堂"_s, u"包子"_s, u"盖饭"_s,
          u"米线"_s, u"面包"_s, u"便当"_s, u"快餐"_s, u"麻辣烫"_s, u"烤肉"_s, u"自助餐"_s, u"下午茶"_s, u"麦当劳"_s,
          u"肯德基"_s, u"星巴克"_s, u"瑞幸"_s, u"喜茶"_s, u"蜜雪冰城"_s, u"海底捞"_s, u"必胜客"_s, u"美团外卖"_s,
          u"饿了么"_s, u"聚餐"_s, u"请客吃"_s, u"下馆子"_s, u"小吃"_s, u"面条"_s, u"米饭"_s, u"炸鸡"_s, u"汉堡"_s,
          u"披萨"_s, u"寿司"_s, u"饮料"_s, u"零食"_s, u"吃了"_s, u"吃的"_s, u"喝了"_s, u"一顿"_s,
          // Breakfast foods, snacks, dishes, English words and further brands.
          u"豆浆"_s, u"油条"_s, u"煎饼"_s, u"肉夹馍"_s, u"粥"_s, u"饺子"_s, u"馄饨"_s, u"蛋糕"_s, u"甜品店"_s,
          u"甜品"_s, u"冰淇淋"_s, u"雪糕"_s, u"薯片"_s, u"螺蛳粉"_s, u"日料"_s, u"西餐"_s, u"牛排"_s, u"烤串"_s,
          u"黄焖鸡"_s, u"烤鱼"_s, u"酸菜鱼"_s, u"麻辣香锅"_s, u"炒饭"_s, u"盒饭"_s, u"拉面"_s, u"lunch"_s, u"Lunch"_s,
          u"dinner"_s, u"Dinner"_s, u"breakfast"_s, u"Breakfast"_s, u"coffee"_s, u"Coffee"_s, u"汉堡王"_s, u"库迪"_s,
          u"霸王茶姬"_s, u"茶百道"_s, u"奈雪"_s, u"塔斯汀"_s, u"Costa"_s, u"McDonald's"_s, u"KFC"_s, u"Starbucks"_s}},
        {u"transport"_s,
         {u"打车"_s,     u"滴滴"_s,   u"出租车"_s, u"地铁"_s,   u"公交"_s,   u"加油"_s, u"停车"_s,   u"修车"_s,
          u"汽车保养"_s, u"车险"_s,   u"违章"_s,   u"高铁"_s,   u"火车票"_s, u"机票"_s, u"动车"_s,   u"共享单车"_s,
          u"单车"_s,     u"骑车"_s,   u"过路费"_s, u"高速费"_s, u"车费"_s,   u"油费"_s, u"顺风车"_s, u"网约车"_s,
          u"曹操"_s,     u"公交卡"_s, u"充电桩"_s, u"ETC"_s,    u"洗车"_s,   u"保养"_s, u"火车"_s,   u"打的"_s,
          u"车位"_s,     u"号线"_s,   u"taxi"_s,   u"Taxi"_s,   u"12306"_s}},
        {u"housing"_s,
         {u"房租"_s, u"水费"_s, u"电费"_s, u"燃气费"_s, u"煤气费"_s, u"物业费"_s, u"房贷"_s, u"中介费"_s, u"押金"_s,
          u"水电"_s, u"取暖费"_s, u"暖气费"_s, u"物业"_s}},
        {u"daily"_s,
         {u"买菜"_s, u"超市"_s, u"日用品"_s, u"纸巾"_s, u"洗衣液"_s, u"沐浴露"_s, u"牙膏"_s, u"洗发水"_s, u"蔬菜"_s,
          u"水果"_s, u"便利店"_s, u"瓶水"_s, u"矿泉水"_s, u"饮用水"_s, u"生活用品"_s, u"卫生纸"_s, u"菜市场"_s,
          u"盒马"_s, u"山姆"_s, u"大米"_s, u"鸡蛋"_s, u"牛奶"_s, u"洗洁精"_s, u"垃圾袋"_s,
          // Haircuts, parcels and the everyday shops.
          u"买水"_s, u"牙刷"_s, u"理发"_s, u"剪头"_s, u"剪发"_s, u"头发"_s, u"洗头"_s, u"快递"_s, u"全家"_s, u"罗森"_s,
          u"711"_s, u"7-11"_s, u"屈臣氏"_s, u"沃尔玛"_s, u"永辉"_s}},
        {u"shopping"_s, {u"耳机"_s,   u"衣服"_s, u"鞋子"_s,   u"鞋"_s,   u"手机"_s,    u"电脑"_s,   u"包包"_s,
                         u"化妆品"_s, u"口红"_s, u"裤子"_s,   u"外套"_s, u"数码"_s,    u"键盘"_s,   u"鼠标"_s,
                         u"显示器"_s, u"手表"_s, u"护肤品"_s, u"面膜"_s, u"买了个"_s,  u"买了件"_s, u"买了双"_s,
                         u"买了台"_s, u"下单"_s, u"优衣库"_s, u"宜家"_s, u"名创优品"_s}},
        {u"entertainment"_s,
         {u"电影"_s,     u"游戏"_s,   u"KTV"_s,    u"唱歌"_s, u"视频会员"_s, u"网易云"_s, u"B站"_s,  u"爱奇艺"_s,
          u"腾讯视频"_s, u"演唱会"_s, u"剧本杀"_s, u"密室"_s, u"游乐园"_s,   u"桌游"_s,   u"台球"_s, u"健身"_s,
          u"游泳"_s,     u"球"_s,     u"皮肤"_s,   u"氪金"_s, u"充值游戏"_s, u"Steam"_s,  u"会员"_s}},
        {u"medical"_s,
         {u"医院"_s, u"买药"_s, u"药店"_s, u"挂号"_s, u"看病"_s, u"体检"_s, u"牙科"_s, u"诊所"_s, u"感冒药"_s,
          u"药费"_s, u"打针"_s, u"输液"_s, u"拔牙"_s, u"洗牙"_s, u"眼镜"_s, u"药房"_s, u"药"_s}},
        {u"education"_s,
         {u"课程"_s, u"买书"_s, u"培训"_s, u"网课"_s, u"学费"_s, u"考试费"_s, u"报名费"_s, u"教材"_s, u"书"_s, u"课"_s,
          u"学习"_s, u"训练营"_s, u"知识付费"_s}},
        {u"telecom"_s,
         {u"话费"_s, u"流量"_s, u"宽带"_s, u"手机费"_s, u"套餐"_s, u"充话费"_s, u"电话费"_s, u"流量包"_s, u"网费"_s}},
        {u"travel"_s,
         {u"酒店"_s, u"民宿"_s, u"旅游"_s, u"旅行"_s, u"景点"_s, u"签证"_s, u"出差"_s, u"度假"_s, u"露营"_s, u"门票"_s,
          u"携程"_s}},
        {u"social"_s,
         {u"红包"_s, u"礼物"_s, u"份子钱"_s, u"随礼"_s, u"结婚"_s, u"生日礼物"_s, u"人情"_s, u"请客"_s, u"送礼"_s,
          u"孝敬"_s, u"给爸妈"_s, u"给父母"_s, u"压岁钱"_s}},
        {u"pet"_s, {u"猫粮"_s, u"狗粮"_s, u"宠物"_s, u"猫砂"_s, u"猫"_s, u"狗"_s, u"铲屎"_s, u"宠物医院"_s, u"驱虫"_s}},
        {u"salary"_s, {u"工资"_s, u"薪水"_s, u"月薪"_s, u"发薪"_s, u"薪资"_s}},
        {u"bonus"_s, {u"奖金"_s, u"年终奖"_s, u"提成"_s, u"绩效奖"_s}},
        {u"parttime"_s, {u"兼职"_s, u"外快"_s, u"稿费"_s, u"接单"_s, u"私活"_s, u"打工"_s}},
        {u"investment_income"_s, {u"利息"_s, u"分红"_s, u"收益"_s, u"基金"_s, u"股票"_s, u"理财"_s, u"余额宝"_s}},
        {u"gift"_s, {u"礼金"_s, u"收红包"_s, u"压岁钱"_s, u"收了红包"_s, u"份子"_s, u"红包"_s}},
    };
    return rows;
}

// accountPosition uses a row when the account's name contains the row's key as a substring. For
// example, an account named 招行信用卡 contains the keys 招行 and 信用卡, so 招商银行, 招商 and 信用卡 all name it.
const QList<AccountAliases>& accountAliases() {
    static const QList<AccountAliases> rows{
        {u"微信"_s,
         {u"微信"_s, u"微信钱包"_s, u"微信支付"_s, u"wechat"_s, u"WeChat"_s, u"零钱"_s, u"零钱通"_s, u"wx"_s, u"WX"_s,
          u"vx"_s}},
        {u"支付宝"_s, {u"支付宝"_s, u"alipay"_s, u"Alipay"_s, u"余额宝"_s, u"zfb"_s, u"ZFB"_s}},
        {u"花呗"_s, {u"花呗"_s}},
        {u"白条"_s, {u"白条"_s, u"京东白条"_s}},
        {u"现金"_s, {u"现金"_s}},
        {u"信用卡"_s, {u"信用卡"_s}},
        {u"银行卡"_s, {u"银行卡"_s, u"储蓄卡"_s, u"借记卡"_s}},
        {u"工行"_s, {u"工行"_s, u"工商银行"_s, u"工商"_s}},
        {u"建行"_s, {u"建行"_s, u"建设银行"_s}},
        {u"招行"_s, {u"招行"_s, u"招商银行"_s, u"招商"_s}},
        {u"农行"_s, {u"农行"_s, u"农业银行"_s}},
        {u"中行"_s, {u"中行"_s, u"中国银行"_s}},
        {u"交行"_s, {u"交行"_s, u"交通银行"_s}},
        {u"邮储"_s, {u"邮储"_s, u"邮政"_s}},
        {u"浦发"_s, {u"浦发"_s}},
        {u"中信"_s, {u"中信"_s}},
        {u"民生"_s, {u"民生"_s}},
        {u"兴业"_s, {u"兴业"_s}},
        {u"光大"_s, {u"光大"_s}},
        {u"平安"_s, {u"平安"_s}},
        {u"云闪付"_s, {u"云闪付"_s}},
        {u"美团"_s, {u"美团月付"_s, u"月付"_s}},
        {u"公交卡"_s, {u"公交卡"_s, u"交通卡"_s}},
    };
    return rows;
}

} // namespace choice_tables

namespace {

// Exact equality: a keyword becomes the merchant only when it is itself a listed brand word.
bool isBrandWord(const QString& word) {
    return choice_tables::brandWords().contains(word);
}

// ASCII digits only, unlike the QChar::isDigit test in brandWordsWithDigits.
bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool containsWord(const QString& text, const QString& word) {
    return CategoryChooser::indexOfWord(text, word) >= 0;
}

// The brand or e-commerce word the text names first (the longer one at the same place), or nullopt.
std::optional<QString> shopIn(const QString& text) {
    std::optional<QString> best;
    qsizetype bestAt = -1;
    // Brand words are tried before e-commerce words, and a word replaces the best only at an
    // earlier position, or at the same position when it is longer. So on a full tie the brand word
    // found first stays. best is dereferenced only once bestAt >= 0, which means best has been
    // set.
    for (const QStringList* words : {&choice_tables::brandWords(), &choice_tables::ecommerceWords()}) {
        for (const QString& w : *words) {
            const qsizetype at = CategoryChooser::indexOfWord(text, w);
            if (at >= 0 && (bestAt < 0 || at < bestAt || (at == bestAt && w.size() > best->size()))) {
                best = w;
                bestAt = at;
            }
        }
    }
    return best;
}

} // namespace

// The digit-edge test applies to both neighbours, even when only one end of the word is a digit.
// For 711 in 「7110」: the match at 0 ends at 3, where '0' follows, so the search goes on from 1,
// finds nothing and returns -1.
qsizetype CategoryChooser::indexOfWord(const QString& text, const QString& word, qsizetype from) {
    const bool digitEdges = !word.isEmpty() && (isAsciiDigit(word.front()) || isAsciiDigit(word.back()));
    // Each retry starts one unit after the last hit, so overlapping occurrences are checked too.
    for (qsizetype at = text.indexOf(word, from); at >= 0; at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        const bool digitBefore = at > 0 && isAsciiDigit(text[at - 1]);
        const bool digitAfter = end < text.size() && isAsciiDigit(text[end]);
        if (!digitEdges || (!digitBefore && !digitAfter)) {
            return at;
        }
    }
    return -1;
}

// Uses plain indexOf rather than indexOfWord, so digit edges are not checked for account words.
// Empty names or aliases are skipped.
qsizetype CategoryChooser::accountPosition(const QString& text, const AccountRef& account) {
    qsizetype best = -1;
    const auto consider = [&](const QString& word) {
        if (word.isEmpty()) {
            return;
        }
        const qsizetype at = text.indexOf(word);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
        }
    };
    consider(account.name);
    for (const QString& alias : account.aliases) {
        consider(alias);
    }
    // The row whose key equals the name is one of the rows whose key the name contains; the position is the same
    // whichever order the words are tried in.
    if (!account.name.isEmpty()) {
        for (const AccountAliases& row : choice_tables::accountAliases()) {
            if (account.name.contains(row.key)) {
                for (const QString& word : row.words) {
                    consider(word);
                }
            }
        }
    }
    return best;
}

std::optional<CategoryChoice> CategoryChooser::categoryOf(const QString& text, const InterpretContext& context,
                                                          const QString& type) {
    // 1. Merchant memory: the longest key the text contains; only that key is considered.
    const MemoryHint* memoryHit = nullptr;
    // A key is skipped unless it is strictly longer than the current hit, so the first of several
    // equal-length keys wins. When the longest contained key has no categoryId, or its category is
    // missing or of another type, shorter keys are not tried and the search falls through to step
    // 2.
    for (const MemoryHint& entry : context.memory) {
        if (entry.key.isEmpty() || (memoryHit && entry.key.size() <= memoryHit->key.size())) {
            continue;
        }
        if (text.contains(entry.key)) {
            memoryHit = &entry;
        }
    }
    if (memoryHit && memoryHit->categoryId) {
        const CategoryRef* category = catRef(context, *memoryHit->categoryId);
        if (category && category->type == type) {
            // The memory key itself becomes the merchant, and the entry's accountId comes along.
            return CategoryChoice{memoryHit->accountId, category->id, memoryHit->key};
        }
    }

    // 2. Category names (aliases first, then the name); the longest wins, earlier categories on ties.
    std::optional<QString> best;
    qsizetype bestLength = 0;
    std::optional<QString> merchant;
    QSet<QString> idsOfType;
    // Names and aliases are tested with QString::contains, not indexOfWord, so a name with digits
    // can match inside a number. idsOfType collects every id of the asked type; steps 3 and 4 use
    // it as their filter.
    for (const CategoryRef& category : context.categories) {
        if (category.type != type) {
            continue;
        }
        idsOfType.insert(category.id);
        const auto consider = [&](const QString& word) {
            if (word.size() > bestLength && text.contains(word)) {
                best = category.id;
                bestLength = word.size();
            }
        };
        for (const QString& alias : category.aliases) {
            consider(alias);
        }
        consider(category.name);
    }

    // 3. Keywords of the rows whose category the context has with this type; a longer word is needed to beat a
    // name or an earlier row.
    for (const CategoryKeywords& row : choice_tables::categoryKeywords()) {
        // Table rows map only onto context categories whose ids are exactly the row's categoryId.
        if (!idsOfType.contains(row.categoryId)) {
            continue;
        }
        for (const QString& word : row.keywords) {
            if (word.size() > bestLength && containsWord(text, word)) {
                best = row.categoryId;
                bestLength = word.size();
                // The merchant is reset on every new winner, so a brand from a shorter earlier
                // match does not stick. In 「星巴克买咖啡」 the word 咖啡 (2) wins first with no merchant,
                // then 星巴克 (3) wins with itself as the merchant.
                merchant = isBrandWord(word) ? std::optional<QString>(word) : std::nullopt;
            }
        }
    }

    // 4. Online shopping, for expenses that nothing else named.
    if (!best && type == kTypeExpense && idsOfType.contains(kShoppingCategoryId)) {
        for (const QString& word : choice_tables::ecommerceWords()) {
            if (text.contains(word)) {
                return CategoryChoice{std::nullopt, kShoppingCategoryId, word};
            }
        }
    }

    if (!best) {
        return std::nullopt;
    }
    if (!merchant) {
        merchant = shopIn(text); // 「在优衣库买了条裤子」: 裤子 names the category, 优衣库 the shop
    }
    return CategoryChoice{std::nullopt, *best, merchant};
}

QList<AccountRef> CategoryChooser::accountsIn(const QString& text, const InterpretContext& context) {
    struct Found {
        qsizetype position;
        const AccountRef* account;
    };
    QList<Found> found;
    for (const AccountRef& account : context.accounts) {
        const qsizetype position = accountPosition(text, account);
        // Accounts the text does not name are dropped here.
        if (position >= 0) {
            found.append({position, &account});
        }
    }
    // A stable sort keeps the context order for accounts first named at the same position.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.position < b.position; });
    QList<AccountRef> result;
    // When the context holds two accounts with the same id, only the one named earliest in the
    // text is kept. The pointers stored in found point into context.accounts and are only used
    // before the function returns.
    QSet<QString> seen;
    for (const Found& f : found) {
        if (!seen.contains(f.account->id)) {
            seen.insert(f.account->id);
            result.append(*f.account);
        }
    }
    return result;
}

// Linear scan; with duplicate ids, the first category wins.
const CategoryRef* CategoryChooser::catRef(const InterpretContext& context, const QString& categoryId) {
    for (const CategoryRef& category : context.categories) {
        if (category.id == categoryId) {
            return &category;
        }
    }
    return nullptr;
}

std::optional<QString> CategoryChooser::categoryName(const InterpretContext& context, const QString& categoryId) {
    const CategoryRef* category = catRef(context, categoryId);
    if (!category) {
        return std::nullopt;
    }
    return category->name;
}

} // namespace tavrin
