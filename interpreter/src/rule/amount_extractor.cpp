#include "interpreter/rule/amount_extractor.h"

#include "common/numbers.h"
#include "common/regex.h"
#include "common/text.h"
#include "ledger_core/models/money.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The amount: an optional leading currency sign, the number (Arabic with thousands separators and decimals, or
// Chinese with an optional 点 fraction), a multiplier, a currency word and the spoken fraction 毛/角/分.
const QRegularExpression& numRe() {
    static const QRegularExpression re = ecmaRegex(
        u"(?:(?<cur1>¥|￥|\\$|€|£|rmb|RMB|usd|USD)\\s*)?"
        u"(?<num>\\d+(?:,\\d{3})*(?:\\.\\d+)?|[零〇一二两三四五六七八九十百千万]+(?:点[零〇一二两三四五六七八九]+)?)"
        // A Latin multiplier is no multiplier when a word goes on after it (「30 wechat」, 「20 wx」).
        u"\\s*(?<mult>[kKwW](?![A-Za-z])|[千万])?"
        u"\\s*(?<cur2>块钱|块|元|人民币|美元|美金|刀|日元|日币|港币|港元|欧元|英镑|rmb|RMB|usd|USD|jpy|JPY|hkd|HKD|eur|"
        u"EUR)?"
        u"(?<frac>[一二两三四五六七八九\\d]?毛[一二两三四五六七八九\\d]?(?:分)?"
        u"|[一二两三四五六七八九\\d]?角(?:[一二两三四五六七八九\\d]分)?"
        u"|[一二两三四五六七八九\\d]分)?"_s);
    return re;
}

// A unit after a number that makes it a count, time, date, floor, size or age rather than money. 支 before 付 is
// 支付宝 or 支付, not a count of things.
const QRegularExpression& notMoneyUnitRe() {
    static const QRegularExpression re = ecmaRegex(
        u"^\\s*(个|人|位|次|号|日|月|年|点|点半|分钟|小时|天|周|张|份|杯|件|斤|公斤|克|升|公里|km|米|折|%|％|楼|层|路|"
        u"号线|"
        u"寸|G|g|GB|M|MB|岁|星|颗|盒|包|瓶|罐|袋|支(?!付)|双|条|本|台|部|辆|套|间|倍|页|集|季|届|期|班|站|口|把|块钱的?人|人份)"_s);
    return re;
}

// A money verb right before a number.
const QRegularExpression& moneyVerbRe() {
    static const QRegularExpression re = ecmaRegex(u"(花了|花掉|花费|花|付了|付款|付|支付了|支付|消费了|消费|收了|收到|"
                                                   u"收入|到账|入账|赚了|赚|转了|转账|转|还了|还款|还|"
                                                   u"退了|退款|退|借了|借|充了|充值|充|存了|存|取了|取|买了|报销了|"
                                                   u"报销|发了|给了|给|出了|分摊|AA|各自|人均|打了|订了|交了|"
                                                   u"缴了|缴|扣了|扣)\\s*$"_s);
    return re;
}

// The day after a month (「3月5」).
const QRegularExpression& monthBeforeRe() {
    static const QRegularExpression re = ecmaRegex(u"(\\d|[一二三四五六七八九十]+)\\s*月\\s*$"_s);
    return re;
}

// The minutes of 「12:30」: a colon before ...
const QRegularExpression& colonBeforeRe() {
    static const QRegularExpression re = ecmaRegex(u"[:：]\\s*$"_s);
    return re;
}

// ... and one or two digits.
const QRegularExpression& oneOrTwoDigitsRe() {
    static const QRegularExpression re = ecmaRegex(u"^\\d{1,2}$"_s);
    return re;
}

// The hour of 「12:30」.
const QRegularExpression& colonAfterRe() {
    static const QRegularExpression re = ecmaRegex(u"^\\s*[:：]\\d"_s);
    return re;
}

// The 五 of 「三块五」 and the 5 of 「4块5」: one digit not followed by another numeral, a decimal point or a
// fraction word.
const QRegularExpression& tenthAfterKuaiRe() {
    static const QRegularExpression re =
        ecmaRegex(u"^([一二两三四五六七八九1-9])(?![\\d.零一二两三四五六七八九十百千万毛角分])"_s);
    return re;
}

// A Chinese numeral of two or more characters with a unit (十, 百, 千, 万) that closes the text or its clause after a
// word (「停车费 十五」, 「午饭二十八」) is the amount the sentence names, not a word. Alone (「两万」) it stays a
// word; 第 and 初 before it make it an ordinal or a day; a currency or fraction word before it leaves it to the amount
// it follows (「三块五百」).
const QRegularExpression& closingNumeralAfterRe() {
    static const QRegularExpression re = ecmaRegex(u"^(\\s*$|\\s*[，,。；;、！!？?]|\\s+\\S)"_s);
    return re;
}
const QRegularExpression& ordinalBeforeRe() {
    static const QRegularExpression re = ecmaRegex(u"(^|第|初|周|星期|礼拜|块|元|毛|角|分|[，,。；;、！!？?])\\s*$"_s);
    return re;
}

// What may follow a Chinese numeral after a money verb for it to count as an amount.
const QRegularExpression& verbChineseEndRe() {
    static const QRegularExpression re = ecmaRegex(u"^\\s*(元|块|毛|角|分|多|左右|$|[，,。；;、！!？?\\s])"_s);
    return re;
}

// A yuan word after a plain number.
const QRegularExpression& yuanAfterRe() {
    static const QRegularExpression re = ecmaRegex(u"^\\s*(块|元)"_s);
    return re;
}

const QRegularExpression& tenthsRe() {
    static const QRegularExpression re = ecmaRegex(u"([一二两三四五六七八九\\d])?(毛|角)"_s);
    return re;
}

const QRegularExpression& hundredthsRe() {
    static const QRegularExpression re = ecmaRegex(u"([一二两三四五六七八九\\d])分"_s);
    return re;
}

const QHash<QString, QString>& currencyWords() {
    static const QHash<QString, QString> table = {
        {u"元"_s, u"CNY"_s},   {u"块钱"_s, u"CNY"_s}, {u"块"_s, u"CNY"_s},   {u"¥"_s, u"CNY"_s},
        {u"￥"_s, u"CNY"_s},   {u"rmb"_s, u"CNY"_s},  {u"RMB"_s, u"CNY"_s},  {u"人民币"_s, u"CNY"_s},
        {u"美元"_s, u"USD"_s}, {u"美金"_s, u"USD"_s}, {u"刀"_s, u"USD"_s},   {u"$"_s, u"USD"_s},
        {u"usd"_s, u"USD"_s},  {u"USD"_s, u"USD"_s},  {u"日元"_s, u"JPY"_s}, {u"日币"_s, u"JPY"_s},
        {u"jpy"_s, u"JPY"_s},  {u"JPY"_s, u"JPY"_s},  {u"港币"_s, u"HKD"_s}, {u"港元"_s, u"HKD"_s},
        {u"hkd"_s, u"HKD"_s},  {u"HKD"_s, u"HKD"_s},  {u"欧元"_s, u"EUR"_s}, {u"eur"_s, u"EUR"_s},
        {u"EUR"_s, u"EUR"_s},  {u"€"_s, u"EUR"_s},    {u"英镑"_s, u"GBP"_s}, {u"£"_s, u"GBP"_s},
    };
    return table;
}

const QString kDefaultCurrency = u"CNY"_s;

// Value of a Chinese digit (零〇一二两三四五六七八九), or -1.
int chineseDigit(QChar c) {
    switch (c.unicode()) {
    case u'零':
    case u'〇':
        return 0;
    case u'一':
        return 1;
    case u'二':
    case u'两':
        return 2;
    case u'三':
        return 3;
    case u'四':
        return 4;
    case u'五':
        return 5;
    case u'六':
        return 6;
    case u'七':
        return 7;
    case u'八':
        return 8;
    case u'九':
        return 9;
    default:
        return -1;
    }
}

// A Chinese digit, else an ASCII digit; -1 for anything else.
int anyDigit(QStringView s) {
    if (s.size() != 1) {
        return -1;
    }
    const int d = chineseDigit(s.front());
    if (d >= 0) {
        return d;
    }
    const char16_t u = s.front().unicode();
    return u >= u'0' && u <= u'9' ? int(u - u'0') : -1;
}

// The spoken fraction of a captured 毛/角/分 group, in tenths and hundredths of the major unit.
struct SpokenFraction {
    int tenths = 0;     // 毛 and 角 (1 when no count is said)
    int hundredths = 0; // 分
};

SpokenFraction parseFrac(QStringView frac) {
    SpokenFraction out;
    const QRegularExpressionMatch t = tenthsRe().match(frac);
    if (t.hasMatch()) {
        const int d = anyDigit(t.capturedView(1));
        out.tenths = d >= 0 ? d : 1;
    }
    const QRegularExpressionMatch h = hundredthsRe().match(frac);
    if (h.hasMatch()) {
        const int d = anyDigit(h.capturedView(1));
        out.hundredths = d >= 0 ? d : 0;
    }
    return out;
}

// The end of a text that holds everything the suffix patterns (money verb, 「3月」, colon) can match: the trailing
// white space and up to four other characters, twice. Keeps each test independent of the length of the text.
QStringView suffixWindow(QStringView before) {
    qsizetype i = before.size();
    for (int round = 0; round < 2; ++round) {
        while (i > 0 && isEcmaSpace(before[i - 1])) {
            --i;
        }
        for (int n = 0; n < 4 && i > 0 && !isEcmaSpace(before[i - 1]); ++n) {
            --i;
        }
    }
    return before.mid(i);
}

constexpr qint64 kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int kNanoDigits = 9;
constexpr qint64 kNano = 1000000000;

// A non-negative decimal: whole + 0.digits.
struct Decimal {
    qint64 whole = 0;
    QString digits; // ASCII fraction digits
};

// value × 10^shift + hundredths × 10^(factorDigits - 2), to the nearest integer (halves away from zero) when it lies
// within 0.000001 of it; nullopt when it does not, or when it does not fit a qint64. Works on the decimal digits
// exactly, so no double rounding or overflow can creep in.
std::optional<qint64> exactMinorUnits(const Decimal& value, int shift, int hundredths, int factorDigits) {
    std::optional<qint64> units = checkedMul(value.whole, kPow10[shift]);
    qint64 head = 0;
    for (int i = 0; i < shift; ++i) {
        head = head * 10 + (i < value.digits.size() ? value.digits[i].unicode() - u'0' : 0);
    }
    if (units) {
        units = checkedAdd(*units, head);
    }
    qint64 nano = 0;
    for (int i = 0; i < kNanoDigits; ++i) {
        const qsizetype at = shift + i;
        nano = nano * 10 + (at < value.digits.size() ? value.digits[at].unicode() - u'0' : 0);
    }
    bool sticky = false;
    for (qsizetype at = shift + kNanoDigits; at < value.digits.size(); ++at) {
        sticky = sticky || value.digits[at] != u'0';
    }
    if (hundredths != 0) {
        if (factorDigits >= 2) {
            if (units) {
                units = checkedAdd(*units, hundredths * kPow10[factorDigits - 2]);
            }
        } else {
            nano += hundredths * kPow10[kNanoDigits + factorDigits - 2];
            if (nano >= kNano && units) {
                units = checkedAdd(*units, nano / kNano);
            }
            nano %= kNano;
        }
    }
    if (!units) {
        return std::nullopt;
    }
    // Distance to the nearest integer at most 0.000001 (1000 nano units).
    const bool nearLower = nano < 1000 || (nano == 1000 && !sticky);
    const bool nearUpper = nano >= 999999000;
    if (!nearLower && !nearUpper) {
        return std::nullopt;
    }
    if (nano >= kNano / 2) {
        return checkedAdd(*units, 1);
    }
    return units;
}

// The number of a match as whole part and fraction digits; nullopt when it cannot be read (or does not fit).
std::optional<Decimal> readNumber(QStringView num) {
    Decimal out;
    const char16_t first = num.front().unicode();
    if (first >= u'0' && first <= u'9') {
        QString plain = num.toString();
        plain.remove(u',');
        const qsizetype dot = plain.indexOf(u'.');
        bool ok = false;
        out.whole = QStringView(plain).left(dot < 0 ? plain.size() : dot).toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
        if (dot >= 0) {
            out.digits = plain.mid(dot + 1);
        }
        return out;
    }
    const qsizetype dot = num.indexOf(u'点');
    const std::optional<qint64> whole = parseChineseInt(dot < 0 ? num : num.left(dot));
    if (!whole) {
        return std::nullopt;
    }
    out.whole = *whole;
    if (dot >= 0) {
        for (QChar c : num.mid(dot + 1)) {
            const int d = chineseDigit(c);
            if (d < 0) {
                out.digits.clear();
                break;
            }
            out.digits.append(QChar(u'0' + d));
        }
    }
    return out;
}

bool hasChineseUnit(QStringView num) {
    return num.contains(u'十') || num.contains(u'百') || num.contains(u'千') || num.contains(u'万');
}

bool isPositive(const Decimal& value) {
    if (value.whole > 0) {
        return true;
    }
    for (QChar c : value.digits) {
        if (c != u'0') {
            return true;
        }
    }
    return false;
}

} // namespace

QString AmountHit::toString() const {
    return u"AmountHit("_s + QString::number(amountMinor) + u' ' + currency + u" @"_s + QString::number(start) + u'-' +
           QString::number(end) + u' ' + kind + u')';
}

std::optional<qint64> parseChineseInt(QStringView text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qint64 total = 0;
    qint64 section = 0;
    qint64 pending = 0;
    qint64 lastUnit = 0;
    bool sawZero = false;
    bool fits = true;
    const auto add = [&fits](qint64 a, qint64 b) {
        const std::optional<qint64> r = checkedAdd(a, b);
        fits = fits && r.has_value();
        return r.value_or(0);
    };
    const auto mul = [&fits](qint64 a, qint64 b) {
        const std::optional<qint64> r = checkedMul(a, b);
        fits = fits && r.has_value();
        return r.value_or(0);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const int digit = chineseDigit(c);
        if (digit >= 0) {
            if (digit == 0) {
                sawZero = true;
            }
            pending = digit;
            continue;
        }
        qint64 unit = 0;
        switch (c.unicode()) {
        case u'万':
            total = add(total, mul(add(pending, section), 10000));
            section = 0;
            lastUnit = 10000;
            pending = 0;
            continue;
        case u'十':
            unit = 10;
            break;
        case u'百':
            unit = 100;
            break;
        case u'千':
            unit = 1000;
            break;
        default:
            return std::nullopt;
        }
        if (pending == 0 && (i == 0 || unit == 10)) {
            pending = 1; // 「十五」, 「百」
        }
        section = add(section, pending * unit);
        lastUnit = unit;
        pending = 0;
    }
    qint64 rest = add(pending, section);
    if (pending != 0 && lastUnit >= 100 && !sawZero) {
        // 「三百五」: the trailing digit counts one unit below the last one.
        rest = add(section, pending * (lastUnit / 10));
    }
    const qint64 value = add(rest, total);
    if (!fits) {
        return std::nullopt;
    }
    return value;
}

QList<AmountHit> extractAmounts(const QString& text) {
    QList<AmountHit> hits;
    const QStringView whole(text);
    QRegularExpressionMatchIterator it = numRe().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QStringView num = m.capturedView(u"num");
        if (num.isEmpty()) {
            continue;
        }
        const QStringView mult = m.capturedView(u"mult");
        const QStringView cur1 = m.capturedView(u"cur1");
        const QStringView cur2 = m.capturedView(u"cur2");
        const QStringView frac = m.capturedView(u"frac");
        const QStringView before = whole.left(m.capturedStart());
        const QStringView after = whole.mid(m.capturedEnd());
        const QStringView beforeTail = suffixWindow(before);

        // Counts, times, dates, floors and sizes are no money unless a currency or a fraction word says so.
        if (cur1.isEmpty() && cur2.isEmpty() && frac.isEmpty()) {
            if (notMoneyUnitRe().match(after).hasMatch()) {
                continue;
            }
            if (mult.isEmpty() && monthBeforeRe().match(beforeTail).hasMatch()) {
                continue;
            }
            if (colonBeforeRe().match(beforeTail).hasMatch() && oneOrTwoDigitsRe().match(num).hasMatch()) {
                continue;
            }
            if (colonAfterRe().match(after).hasMatch()) {
                continue;
            }
        }

        const bool arabic = num.front().unicode() >= u'0' && num.front().unicode() <= u'9';
        const std::optional<Decimal> value = readNumber(num);
        if (!value) {
            continue;
        }
        int multDigits = 0;
        if (mult == u"k" || mult == u"K" || mult == u"千") {
            multDigits = 3;
        } else if (mult == u"w" || mult == u"W" || mult == u"万") {
            multDigits = 4;
        }

        // A bare 「五毛」/「三角」 counts tenths: the number is the count of 毛 or 角, not whole yuan.
        const bool countsTenths =
            cur2.isEmpty() && mult.isEmpty() && !frac.isEmpty() && (frac.front() == u'毛' || frac.front() == u'角');
        int hundredths = 0;
        if (!frac.isEmpty()) {
            const SpokenFraction f = parseFrac(frac);
            hundredths = countsTenths ? f.hundredths : f.tenths * 10 + f.hundredths;
        }

        qsizetype end = m.capturedEnd();
        if (cur2 == u"块" && frac.isEmpty()) {
            const QRegularExpressionMatch tenth = tenthAfterKuaiRe().match(after);
            // An ASCII digit that is itself a count (「3块5个」) is no tenth.
            if (tenth.hasMatch() && !notMoneyUnitRe().match(after.mid(tenth.capturedLength(1))).hasMatch()) {
                hundredths += anyDigit(tenth.capturedView(1)) * 10;
                end += tenth.capturedLength(1);
            }
        }

        QString currency;
        QString kind;
        if (!cur1.isEmpty() || !cur2.isEmpty()) {
            currency = currencyWords().value((!cur1.isEmpty() ? cur1 : cur2).toString(), kDefaultCurrency);
            kind = kAmountKindExplicit;
        } else {
            currency = kDefaultCurrency;
            if (!frac.isEmpty()) {
                kind = kAmountKindExplicit;
            } else if (moneyVerbRe().match(beforeTail).hasMatch()) {
                kind = kAmountKindVerb;
            } else if (yuanAfterRe().match(after).hasMatch()) {
                kind = kAmountKindExplicit;
            } else {
                kind = kAmountKindBare;
            }
        }

        if (!isPositive(*value) && hundredths == 0) {
            continue;
        }

        // Bare Chinese numbers are words (「三个人」, 「一起」), not amounts.
        if (!arabic) {
            const bool closesClause = (kind == kAmountKindBare || kind == kAmountKindVerb) && num.size() >= 2 &&
                                      hasChineseUnit(num) && closingNumeralAfterRe().match(after).hasMatch() &&
                                      !ordinalBeforeRe().match(beforeTail).hasMatch();
            if (kind == kAmountKindBare && !closesClause) {
                continue;
            }
            if (kind == kAmountKindVerb && !closesClause && !verbChineseEndRe().match(after).hasMatch()) {
                continue;
            }
        }

        const int factorDigits = (currency == u"JPY" || currency == u"KRW") ? 0 : 2;
        const int shift = multDigits + factorDigits - (countsTenths ? 1 : 0);
        const std::optional<qint64> minor = exactMinorUnits(*value, shift, hundredths, factorDigits);
        // Too many decimals for the currency (「1.234元」), beyond the largest amount the ledger reads, or rounding
        // to nothing: no amount.
        if (!minor || *minor <= 0 || *minor > kMaxAmountMinor) {
            continue;
        }
        // The 5 of 「4块5」 was read as the tenths of the amount before it.
        if (!hits.isEmpty() && m.capturedStart() < hits.last().end) {
            continue;
        }
        hits.append(AmountHit{*minor, currency, m.capturedStart(), end, kind});
    }
    return hits;
}

} // namespace tavrin
