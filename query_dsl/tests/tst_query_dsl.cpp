/*
 * Tests the query language's JSON forms: QueryDsl, QueryFilter, DateRange, QueryRow, QueryResult
 * and the enumerations. Most slots are data-driven. A _data slot lists JSON texts with the
 * expected value or error message, and the paired slot parses each text, runs the reader and
 * compares. Expected messages are built from the same key and suffix constants the readers use.
 * formatErrorOf and typeErrorOf tell the two error kinds apart, so a message that is right but
 * thrown as the wrong kind still fails. Several cases pin the order in which keys are read, since
 * the first failing key decides the message.
 */
#include "common/errors.h"
#include "common/json.h"
#include "ledger_core/models/enums.h"
#include "query_dsl/date_range.h"
#include "query_dsl/query_dsl.h"
#include "query_dsl/query_enums.h"
#include "query_dsl/query_filter.h"
#include "query_dsl/query_json_texts.h"
#include "query_dsl/query_result.h"
#include "query_dsl/query_row.h"

#include <QTest>

#include <limits>

using namespace tavrin;
using namespace tavrin::query_json;
using namespace Qt::StringLiterals;

// QTest prints these through toString found by argument-dependent lookup.
namespace tavrin {
// QTest frees the string it gets back with delete[], which is why the text is copied with qstrdup.
char* toString(Metric v) {
    return qstrdup(qPrintable(enumText(v)));
}
char* toString(GroupBy v) {
    return qstrdup(qPrintable(enumText(v)));
}
char* toString(TransactionType v) {
    // Types print by their stored database name, not by the enum identifier.
    return qstrdup(qPrintable(dbName(v)));
}
} // namespace tavrin

// Registering the metatypes lets QueryDsl and QueryFilter be data columns in addColumn and QFETCH.
Q_DECLARE_METATYPE(tavrin::QueryDsl)
Q_DECLARE_METATYPE(tavrin::QueryFilter)

namespace {

Json js(const char* text) {
    return parseJson(QByteArray(text));
}
QString dump(const Json& j) {
    return dumpJson(j);
}
// Joins a key and a suffix the same way the readers build their messages, so expected and actual
// messages match exactly.
QString msg(QLatin1StringView a, QLatin1StringView b) {
    return a + b;
}
// An unknown enum value is reported as the key, the shared unknown-value text, then the rejected
// text as written.
QString unknownValue(QLatin1StringView key, const QString& value) {
    return key + kUnknownValue + value;
}

// Prints a query as its JSON text for failure messages.
QString describe(const QueryDsl& q) {
    return dump(q.toJson());
}

// Runs f and returns the message of the FormatError it throws; fails the test on any other outcome.
template <typename F> QString formatErrorOf(F&& f) {
    try {
        f();
    } catch (const FormatError& e) {
        return e.message();
    } catch (const Error& e) {
        return u"<wrong kind> "_s + e.toString();
    }
    // Returning normally is turned into a text too, so a missing error also shows up as a message
    // mismatch.
    return u"<no error>"_s;
}

// Works the same way as formatErrorOf, but for TypeError, the error for a value of the wrong JSON
// kind.
template <typename F> QString typeErrorOf(F&& f) {
    try {
        f();
    } catch (const TypeError& e) {
        return e.message();
    } catch (const Error& e) {
        return u"<wrong kind> "_s + e.toString();
    }
    return u"<no error>"_s;
}

// Builds a filter from its four parts in the same order as QueryFilter's JSON keys.
QueryFilter filterOf(QStringList categories, QStringList accounts, std::optional<QString> merchant, QStringList tags) {
    QueryFilter f;
    f.categoryIds = std::move(categories);
    f.accountIds = std::move(accounts);
    f.merchantLike = std::move(merchant);
    f.tags = std::move(tags);
    return f;
}

} // namespace

class TestQueryDsl : public QObject {
    Q_OBJECT
private slots:
    // ---- the query JSON -------------------------------------------------------------------------------------

    void emptyObjectReadsAsDefaults() {
        // An empty object reads as every default: sum over expenses, no ranges, no grouping, an
        // empty filter, limit 20 and descending.
        const QueryDsl q = QueryDsl::fromJson(Json::object());
        QCOMPARE(q.metric, Metric::sum);
        QCOMPARE(q.type, QList<TransactionType>{TransactionType::expense});
        QVERIFY(!q.timeRange);
        QCOMPARE(q.groupBy, GroupBy::none);
        QVERIFY(q.filter == QueryFilter::empty());
        QVERIFY(!q.compareTo);
        QCOMPARE(q.limit, 20);
        QVERIFY(q.desc);
        // Comparing with a default-built QueryDsl checks that the reader's defaults and the
        // struct's defaults agree.
        QVERIFY(q == QueryDsl{});
        // Written back: only the keys that are always written, in their order.
        QCOMPARE(dump(q.toJson()), dump(js(R"({"metric":"sum","type":["expense"],"group_by":"none","limit":20,)"
                                           R"("order":"desc"})")));
    }

    void fullQueryIsWrittenInKeyOrder() {
        // Every optional part is set, so every key is written.
        QueryDsl q;
        q.metric = Metric::max;
        q.type = {TransactionType::income, TransactionType::refund};
        q.timeRange = DateRange{u"2025-03-01"_s, u"2025-03-31"_s};
        q.groupBy = GroupBy::merchant;
        q.filter = filterOf({u"food"_s}, {u"wechat"_s}, u"星巴克"_s, {u"出差"_s});
        q.compareTo = DateRange{u"2025-02-01"_s, u"2025-02-28"_s};
        q.limit = 5;
        // desc false is written as "asc"; order is always written, as one of the two texts.
        q.desc = false;
        // Both sides go through the same dump, so they differ only if the written content or key
        // order differs.
        QCOMPARE(dump(q.toJson()),
                 dump(js(R"({"metric":"max","type":["income","refund"],)"
                         R"("time_range":{"from":"2025-03-01","to":"2025-03-31"},"group_by":"merchant",)"
                         R"("filter":{"category_ids":["food"],"account_ids":["wechat"],"merchant_like":"星巴克",)"
                         R"("tags":["出差"]},"compare_to":{"from":"2025-02-01","to":"2025-02-28"},"limit":5,)"
                         R"("order":"asc"})")));
    }

    void roundTrip_data() {
        QTest::addColumn<QueryDsl>("query");
        // The filters include an empty merchant text, which counts as content, alongside Chinese
        // text and a text with a space.
        const QList<QueryFilter> filters{
            QueryFilter::empty(),
            filterOf({u"food"_s, u"transport"_s}, {}, std::nullopt, {}),
            filterOf({}, {u"wechat"_s}, std::nullopt, {}),
            filterOf({}, {}, u""_s, {}),
            filterOf({}, {}, u"瑞幸 咖啡"_s, {}),
            filterOf({}, {}, std::nullopt, {u"报销"_s, u"travel"_s}),
            filterOf({u"food"_s}, {u"alipay"_s, u"cash"_s}, u"Luckin"_s, {u"午饭"_s}),
        };
        const QList<QList<TransactionType>> typeLists{
            {TransactionType::expense},
            {TransactionType::income, TransactionType::refund},
            {TransactionType::transfer, TransactionType::adjustment, TransactionType::expense},
        };
        // n selects the other fields by remainder, so each metric/grouping pair gets a different
        // mix. For example, n = 6 gets a time range (even), a comparison (a multiple of 3), limit
        // 500 (6 % 4 = 2) and descending (6 % 5 ≠ 0).
        int n = 0;
        for (Metric m : metricValues()) {
            for (GroupBy g : groupByValues()) {
                QueryDsl q;
                q.metric = m;
                q.groupBy = g;
                q.type = typeLists[n % typeLists.size()];
                q.filter = filters[n % filters.size()];
                if (n % 2 == 0) {
                    q.timeRange = DateRange{u"2025-03-01"_s, u"2025-03-31"_s};
                }
                if (n % 3 == 0) {
                    q.compareTo = DateRange{u"2025-02-01"_s, u"2025-02-28"_s};
                }
                // The limits include both bounds, 1 and 500, plus two ordinary values.
                q.limit = QList<int>{1, 20, 500, 37}[n % 4];
                q.desc = n % 5 != 0;
                QTest::addRow("%s/%s", qPrintable(enumText(m)), qPrintable(enumText(g))) << q;
                ++n;
            }
        }
        // Each filter is also tested alone on an otherwise default query.
        for (const QueryFilter& f : filters) {
            QueryDsl q;
            q.filter = f;
            QTest::addRow("filter %s", qPrintable(dump(f.toJson()))) << q;
        }
        QueryDsl sameDay;
        // A one-day range on a leap day must survive a round trip.
        sameDay.timeRange = DateRange{u"2024-02-29"_s, u"2024-02-29"_s};
        QTest::newRow("one-day range") << sameDay;
        QueryDsl oddDay;
        // Range texts are kept as written. A day past the month's end, valid in shape, reads back
        // unchanged and is not normalized.
        oddDay.timeRange = DateRange{u"2025-02-30"_s, u"2025-02-31"_s};
        QTest::newRow("day past the month's end kept as written") << oddDay;
    }
    void roundTrip() {
        QFETCH(QueryDsl, query);
        const Json written = query.toJson();
        const QueryDsl back = QueryDsl::fromJson(written);
        QVERIFY2(back == query, qPrintable(describe(back) + u" != "_s + describe(query)));
        // Also through stored text, as the conversation history keeps it.
        QVERIFY(QueryDsl::fromJson(parseJson(dumpJson(written, 2))) == query);
        // The re-written text is identical, so reading loses nothing that writing puts out.
        QCOMPARE(dump(back.toJson()), dump(written));
    }

    void reads_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QueryDsl>("expected");
        // Builds a default query and applies one change, so each row states only how it differs
        // from the defaults.
        auto with = [](auto set) {
            QueryDsl q;
            set(q);
            return q;
        };
        // When "type" is absent, "types" is used as an alternative key.
        QTest::newRow("types when type is absent") << u"{\"types\":[\"income\",\"refund\"]}"_s << with([](QueryDsl& q) {
            q.type = {TransactionType::income, TransactionType::refund};
        });
        // A null "type" counts as absent, so "types" is read.
        QTest::newRow("types when type is null") << u"{\"type\":null,\"types\":[\"transfer\"]}"_s
                                                 << with([](QueryDsl& q) { q.type = {TransactionType::transfer}; });
        // When both keys are present, "type" is used and "types" is ignored.
        QTest::newRow("type wins over types") << u"{\"type\":[\"income\"],\"types\":[\"refund\"]}"_s
                                              << with([](QueryDsl& q) { q.type = {TransactionType::income}; });
        // A single text is read as a one-element list.
        QTest::newRow("single type text")
            << u"{\"type\":\"income\"}"_s << with([](QueryDsl& q) { q.type = {TransactionType::income}; });
        // Every known key set to null reads as its default.
        QTest::newRow("all null") << u"{\"metric\":null,\"type\":null,\"types\":null,\"time_range\":null,"
                                     "\"group_by\":null,\"filter\":null,\"compare_to\":null,\"limit\":null,"
                                     "\"order\":null}"_s
                                  << QueryDsl{};
        // The limit is truncated toward zero and then held in 1 to 500. For example, 12.9 gives
        // 12, 0.9 gives 0 then 1, -7 gives 1, and 9999 gives 500.
        QTest::newRow("limit 0 is 1") << u"{\"limit\":0}"_s << with([](QueryDsl& q) { q.limit = 1; });
        QTest::newRow("limit negative is 1") << u"{\"limit\":-7}"_s << with([](QueryDsl& q) { q.limit = 1; });
        QTest::newRow("limit 9999 is 500") << u"{\"limit\":9999}"_s << with([](QueryDsl& q) { q.limit = 500; });
        QTest::newRow("limit 12.9 is 12") << u"{\"limit\":12.9}"_s << with([](QueryDsl& q) { q.limit = 12; });
        QTest::newRow("limit 0.9 is 1") << u"{\"limit\":0.9}"_s << with([](QueryDsl& q) { q.limit = 1; });
        QTest::newRow("limit 500 kept") << u"{\"limit\":500}"_s << with([](QueryDsl& q) { q.limit = 500; });
        // Reals far outside the integer range still clamp to a bound instead of failing.
        QTest::newRow("limit huge real") << u"{\"limit\":1e300}"_s << with([](QueryDsl& q) { q.limit = 500; });
        QTest::newRow("limit huge negative real") << u"{\"limit\":-1e300}"_s << with([](QueryDsl& q) { q.limit = 1; });
        // An unsigned value beyond the signed 64-bit range also clamps to 500.
        QTest::newRow("limit beyond 64 bits")
            << u"{\"limit\":18446744073709551615}"_s << with([](QueryDsl& q) { q.limit = 500; });
        // Only the exact text "desc" keeps descending order. Any other text, including "DESC", and
        // any other kind, such as true, reads as ascending.
        QTest::newRow("order asc") << u"{\"order\":\"asc\"}"_s << with([](QueryDsl& q) { q.desc = false; });
        QTest::newRow("order other text") << u"{\"order\":\"DESC\"}"_s << with([](QueryDsl& q) { q.desc = false; });
        QTest::newRow("order not a text") << u"{\"order\":true}"_s << with([](QueryDsl& q) { q.desc = false; });
        QTest::newRow("order desc") << u"{\"order\":\"desc\"}"_s << QueryDsl{};
        // A filter whose members are all null equals the empty filter, so the query compares equal
        // to the default.
        QTest::newRow("filter of nulls is the empty filter")
            << u"{\"filter\":{\"category_ids\":null,\"account_ids\":null,\"merchant_like\":null,\"tags\":null}}"_s
            << QueryDsl{};
        // An empty merchant text is kept as a present, empty value, which is different from no
        // merchant filter at all.
        QTest::newRow("empty merchant text is a filter")
            << u"{\"filter\":{\"merchant_like\":\"\"}}"_s
            << with([](QueryDsl& q) { q.filter.merchantLike = QString(); });
        // A comparison range whose two texts are both empty reads as no comparison. The same
        // object under time_range fails the shape check instead.
        QTest::newRow("comparison of empty texts is none")
            << u"{\"time_range\":{\"from\":\"2025-03-01\",\"to\":\"2025-03-31\"},\"compare_to\":{\"from\":\"\","
               "\"to\":\"\"}}"_s
            << with([](QueryDsl& q) {
                   q.timeRange = DateRange{u"2025-03-01"_s, u"2025-03-31"_s};
               });
        // Keys the reader does not know are ignored without error.
        QTest::newRow("unknown keys ignored")
            << u"{\"explain\":\"x\",\"metric\":\"count\"}"_s << with([](QueryDsl& q) { q.metric = Metric::count; });
        // The shape check only looks at digits and dashes. 30 February passes and is kept as
        // written.
        QTest::newRow("nonexistent day passes the shape test")
            << u"{\"time_range\":{\"from\":\"2025-02-30\",\"to\":\"2025-03-01\"}}"_s << with([](QueryDsl& q) {
                   q.timeRange = DateRange{u"2025-02-30"_s, u"2025-03-01"_s};
               });
    }
    void reads() {
        QFETCH(QString, json);
        QFETCH(QueryDsl, expected);
        QueryDsl q;
        // Catching Error turns an unexpected throw into a test failure that shows the error's
        // text.
        try {
            q = QueryDsl::fromJson(parseJson(json));
        } catch (const Error& e) {
            QFAIL(qPrintable(e.toString()));
        }
        QVERIFY2(q == expected, qPrintable(describe(q) + u" != "_s + describe(expected)));
    }

    void formatErrorsNameTheKey_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        // A non-text metric is a FormatError here, not a TypeError as the wrong kind is for
        // time_range.
        QTest::newRow("metric not a text") << u"{\"metric\":1}"_s << msg(kMetric, kMustBeString);
        QTest::newRow("metric unknown") << u"{\"metric\":\"median\"}"_s << unknownValue(kMetric, u"median"_s);
        // Enum names are case-sensitive.
        QTest::newRow("metric is case-sensitive") << u"{\"metric\":\"Sum\"}"_s << unknownValue(kMetric, u"Sum"_s);
        // The enumText form (prefix plus name) is only for printing. In JSON it is an unknown
        // value.
        QTest::newRow("metric in text form")
            << u"{\"metric\":\"Metric.sum\"}"_s << unknownValue(kMetric, u"Metric.sum"_s);
        QTest::newRow("group_by not a text") << u"{\"group_by\":3}"_s << msg(kGroupBy, kMustBeString);
        QTest::newRow("group_by unknown") << u"{\"group_by\":\"week\"}"_s << unknownValue(kGroupBy, u"week"_s);
        QTest::newRow("group_by unknown Chinese") << u"{\"group_by\":\"分类\"}"_s << unknownValue(kGroupBy, u"分类"_s);
        // An empty list is refused under either key, with the same message.
        QTest::newRow("type empty") << u"{\"type\":[]}"_s << QString(kTypeMustNotBeEmpty);
        QTest::newRow("types empty") << u"{\"types\":[]}"_s << QString(kTypeMustNotBeEmpty);
        QTest::newRow("type of numbers") << u"{\"type\":[1]}"_s << msg(kType, kMustBeListOfStrings);
        QTest::newRow("type mixed") << u"{\"type\":[\"expense\",null]}"_s << msg(kType, kMustBeListOfStrings);
        QTest::newRow("type number") << u"{\"type\":5}"_s << msg(kType, kMustBeListOfStrings);
        // Errors under "types" are reported with the key "type".
        QTest::newRow("types object") << u"{\"types\":{}}"_s << msg(kType, kMustBeListOfStrings);
        // A start after the end is an order error, which is a separate message from a shape error.
        QTest::newRow("range order") << u"{\"time_range\":{\"from\":\"2025-03-12\",\"to\":\"2025-03-01\"}}"_s
                                     << QString(kRangeOrder);
        QTest::newRow("range short month")
            << u"{\"time_range\":{\"from\":\"2025-3-1\",\"to\":\"2025-03-31\"}}"_s << QString(kRangeShape);
        // A missing range end is a shape error, not a type error.
        QTest::newRow("range to missing") << u"{\"time_range\":{\"from\":\"2025-03-01\"}}"_s << QString(kRangeShape);
        QTest::newRow("range number") << u"{\"time_range\":{\"from\":20250301,\"to\":\"2025-03-31\"}}"_s
                                      << QString(kRangeShape);
        // Empty texts in time_range fail the shape check, unlike an all-empty compare_to.
        QTest::newRow("range empty texts") << u"{\"time_range\":{\"from\":\"\",\"to\":\"\"}}"_s << QString(kRangeShape);
        QTest::newRow("range with time") << u"{\"time_range\":{\"from\":\"2025-03-01T00:00\",\"to\":\"2025-03-31\"}}"_s
                                         << QString(kRangeShape);
        // The whole text must have the day shape, so a trailing newline fails.
        QTest::newRow("range trailing newline")
            << u"{\"time_range\":{\"from\":\"2025-03-01\\n\",\"to\":\"2025-03-31\"}}"_s << QString(kRangeShape);
        // Only ASCII digits pass; full-width digits fail.
        QTest::newRow("range full-width digits")
            << u"{\"time_range\":{\"from\":\"２０２５-03-01\",\"to\":\"2025-03-31\"}}"_s << QString(kRangeShape);
        // compare_to is checked by the same range code, so its errors carry the same messages,
        // which name time_range.
        QTest::newRow("comparison order names time_range")
            << u"{\"compare_to\":{\"from\":\"2025-03-12\",\"to\":\"2025-03-01\"}}"_s << QString(kRangeOrder);
        QTest::newRow("comparison shape names time_range")
            << u"{\"compare_to\":{\"from\":\"2025/03/01\",\"to\":\"2025-03-31\"}}"_s << QString(kRangeShape);
        // Only both texts empty means no comparison; one empty text is a shape error.
        QTest::newRow("comparison with one empty text")
            << u"{\"compare_to\":{\"from\":\"\",\"to\":\"2025-03-31\"}}"_s << QString(kRangeShape);
        QTest::newRow("comparison empty object") << u"{\"compare_to\":{}}"_s << QString(kRangeShape);
        QTest::newRow("filter categories text")
            << u"{\"filter\":{\"category_ids\":\"food\"}}"_s << msg(kFilterCategoryIds, kMustBeListOfStrings);
        QTest::newRow("filter accounts numbers")
            << u"{\"filter\":{\"account_ids\":[1,2]}}"_s << msg(kFilterAccountIds, kMustBeListOfStrings);
        QTest::newRow("filter tags text")
            << u"{\"filter\":{\"tags\":\"x\"}}"_s << msg(kFilterTags, kMustBeListOfStrings);
        // The first failing key in reading order decides.
        QTest::newRow("metric before type")
            << u"{\"type\":[],\"metric\":\"median\"}"_s << unknownValue(kMetric, u"median"_s);
        QTest::newRow("type before time_range")
            << u"{\"time_range\":{\"from\":\"x\",\"to\":\"y\"},\"type\":[]}"_s << QString(kTypeMustNotBeEmpty);
        QTest::newRow("time_range before group_by")
            << u"{\"group_by\":1,\"time_range\":{\"from\":\"x\",\"to\":\"y\"}}"_s << QString(kRangeShape);
        QTest::newRow("group_by before filter")
            << u"{\"filter\":{\"tags\":1},\"group_by\":1}"_s << msg(kGroupBy, kMustBeString);
        QTest::newRow("filter before compare_to")
            << u"{\"compare_to\":{\"from\":\"x\"},\"filter\":{\"tags\":1}}"_s << msg(kFilterTags, kMustBeListOfStrings);
        QTest::newRow("categories before accounts") << u"{\"filter\":{\"account_ids\":1,\"category_ids\":1}}"_s
                                                    << msg(kFilterCategoryIds, kMustBeListOfStrings);
        QTest::newRow("compare_to before limit")
            << u"{\"limit\":\"x\",\"compare_to\":{\"from\":\"x\"}}"_s << QString(kRangeShape);
    }
    void formatErrorsNameTheKey() {
        QFETCH(QString, json);
        QFETCH(QString, message);
        // The text is parsed before the lambda, so a failure in parseJson cannot be mistaken for
        // the reader's error.
        const Json j = parseJson(json);
        QCOMPARE(formatErrorOf([&] { QueryDsl::fromJson(j); }), message);
    }

    void typeErrors_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        // A range that is not an object is a TypeError, not a shape error.
        QTest::newRow("time_range text") << u"{\"time_range\":\"2025-03\"}"_s << msg(kTimeRange, kMustBeObject);
        QTest::newRow("time_range list") << u"{\"time_range\":[\"2025-03-01\",\"2025-03-31\"]}"_s
                                         << msg(kTimeRange, kMustBeObject);
        QTest::newRow("compare_to text") << u"{\"compare_to\":\"上个月\"}"_s << msg(kCompareTo, kMustBeObject);
        // An empty text under compare_to is still the wrong kind. Only an object with two empty
        // texts means no comparison.
        QTest::newRow("compare_to empty text") << u"{\"compare_to\":\"\"}"_s << msg(kCompareTo, kMustBeObject);
        QTest::newRow("filter list") << u"{\"filter\":[]}"_s << msg(kFilter, kMustBeObject);
        // merchant_like accepts a text or null, and nothing else.
        QTest::newRow("merchant_like number")
            << u"{\"filter\":{\"merchant_like\":5}}"_s << msg(kFilterMerchantLike, kMustBeStringOrNull);
        QTest::newRow("merchant_like list")
            << u"{\"filter\":{\"merchant_like\":[\"x\"]}}"_s << msg(kFilterMerchantLike, kMustBeStringOrNull);
        // A numeric text is not converted; the limit must be a JSON number.
        QTest::newRow("limit text") << u"{\"limit\":\"20\"}"_s << msg(kLimit, kMustBeNumber);
        QTest::newRow("limit boolean") << u"{\"limit\":true}"_s << msg(kLimit, kMustBeNumber);
        // A top level that is not an object is reported under the key "query".
        QTest::newRow("query is a list") << u"[]"_s << msg(kQuery, kMustBeObject);
        QTest::newRow("query is a text") << u"\"sum\""_s << msg(kQuery, kMustBeObject);
    }
    void typeErrors() {
        QFETCH(QString, json);
        QFETCH(QString, message);
        const Json j = parseJson(json);
        QCOMPARE(typeErrorOf([&] { QueryDsl::fromJson(j); }), message);
    }

    void limitNaNIsNoNumber() {
        Json j = Json::object();
        // NaN is refused as not a number.
        j["limit"] = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(typeErrorOf([&] { QueryDsl::fromJson(j); }), msg(kLimit, kMustBeNumber));
        // Infinity passes the number check and clamps to the upper limit.
        j["limit"] = std::numeric_limits<double>::infinity();
        QCOMPARE(QueryDsl::fromJson(j).limit, QueryDsl::kMaxLimit);
    }

    void unknownTypeNameIsAFormatErrorNamingTheKey_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        QTest::newRow("in a list") << u"{\"type\":[\"expense\",\"food\"]}"_s << u"food"_s;
        QTest::newRow("single text") << u"{\"type\":\"支出\"}"_s << u"支出"_s;
        // The key is named "type" even when the bad name came from "types". Matching is
        // case-sensitive.
        QTest::newRow("under types") << u"{\"types\":[\"Income\"]}"_s << u"Income"_s;
        // An empty name is reported with nothing after the unknown-value text.
        QTest::newRow("empty name") << u"{\"type\":[\"\"]}"_s << QString();
        // Only the stored name is accepted, not the enum's identifier in the code.
        QTest::newRow("enum value name, not the stored one") << u"{\"type\":\"void_\"}"_s << u"void_"_s;
    }
    void unknownTypeNameIsAFormatErrorNamingTheKey() {
        QFETCH(QString, json);
        QFETCH(QString, name);
        const Json j = parseJson(json);
        try {
            QueryDsl::fromJson(j);
            QFAIL("no error");
        } catch (const FormatError& e) {
            QCOMPARE(e.message(), unknownValue(kType, name));
        }
    }

    void typeErrorComesInReadingOrder() {
        // A bad metric (format) is found before a wrongly kinded time_range (type), which is found before a
        // bad group_by.
        QCOMPARE(formatErrorOf([] { QueryDsl::fromJson(js(R"({"time_range":"x","metric":2})")); }),
                 msg(kMetric, kMustBeString));
        // time_range is read before group_by, so its TypeError wins over the bad group_by.
        QCOMPARE(typeErrorOf([] { QueryDsl::fromJson(js(R"({"group_by":2,"time_range":"x"})")); }),
                 msg(kTimeRange, kMustBeObject));
        // An unknown type name stops the read before the range is looked at.
        QVERIFY_THROWS_EXCEPTION(FormatError, QueryDsl::fromJson(js(R"({"time_range":"x","type":["food"]})")));
    }

    void filterWriting() {
        // The empty filter writes as {}, and a query with an empty filter leaves "filter" out.
        QVERIFY(QueryFilter::empty().isEmpty());
        QCOMPARE(dump(QueryFilter::empty().toJson()), u"{}"_s);
        QueryDsl q;
        QVERIFY(!q.toJson().contains("filter"));
        // An empty merchant text is content: it is written, and the query carries the filter.
        q.filter.merchantLike = QString();
        QVERIFY(!q.filter.isEmpty());
        QCOMPARE(dump(q.toJson()["filter"]), dump(js(R"({"merchant_like":""})")));
        // The present, empty merchant text survives a round trip through the query.
        QVERIFY(QueryDsl::fromJson(q.toJson()).filter.merchantLike.has_value());
        // Filter keys come in their order, empty lists left out.
        const QueryFilter f = filterOf({}, {u"cash"_s}, std::nullopt, {u"a"_s});
        // Filter keys whose list is empty are left out when writing.
        QCOMPARE(dump(f.toJson()), dump(js(R"({"account_ids":["cash"],"tags":["a"]})")));
    }

    void filterReadingAlone() {
        // Read on its own, a filter that is not an object is reported under "filter".
        QCOMPARE(typeErrorOf([] { QueryFilter::fromJson(js("[]")); }), msg(kFilter, kMustBeObject));
        // An empty tags list reads as no tags, and an absent merchant_like stays nullopt.
        const QueryFilter f = QueryFilter::fromJson(js(R"({"tags":[],"category_ids":["food","食品"]})"));
        QCOMPARE(f.categoryIds, (QStringList{u"food"_s, u"食品"_s}));
        QVERIFY(f.tags.isEmpty());
        QVERIFY(!f.merchantLike);
    }

    // ---- ranges and their days ------------------------------------------------------------------------------

    void rangeReadingKeepsTexts() {
        // Reading keeps both texts as written. Days past the month's end are not turned into real
        // days here.
        const DateRange r = DateRange::fromJson(js(R"({"from":"2025-02-30","to":"2025-02-31"})"));
        QCOMPARE(r.from, u"2025-02-30"_s);
        QCOMPARE(r.to, u"2025-02-31"_s);
        QCOMPARE(dump(r.toJson()), dump(js(R"({"from":"2025-02-30","to":"2025-02-31"})")));
        // A range that is not an object is reported under "time_range" even when read directly.
        QCOMPARE(typeErrorOf([] { DateRange::fromJson(js("\"2025-03\"")); }), msg(kTimeRange, kMustBeObject));
    }

    // parseRangeDate rolls overflowing months and days forward. For example, 2025-02-30 is 28
    // February plus two days, which is 2 March. Day 0 is the previous month's last day, month 13
    // is January of the next year, and month 0 is December of the year before.
    void rangeDays_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        QTest::newRow("ordinary") << u"2025-03-12"_s << QDate(2025, 3, 12);
        QTest::newRow("30 February runs into March") << u"2025-02-30"_s << QDate(2025, 3, 2);
        QTest::newRow("30 February of a leap year") << u"2024-02-30"_s << QDate(2024, 3, 1);
        QTest::newRow("31 April") << u"2025-04-31"_s << QDate(2025, 5, 1);
        QTest::newRow("day 0 is the month before's last") << u"2025-03-00"_s << QDate(2025, 2, 28);
        QTest::newRow("month 13") << u"2025-13-01"_s << QDate(2026, 1, 1);
        QTest::newRow("month 0") << u"2025-00-10"_s << QDate(2024, 12, 10);
        QTest::newRow("day 99") << u"2025-12-99"_s << QDate(2026, 3, 9);
        // Year 0000 becomes QDate year -1, because QDate has no year 0. Month 0 then steps back to
        // December of -2, and day 0 to 30 November of -2.
        QTest::newRow("all zeros") << u"0000-00-00"_s << QDate(-2, 11, 30);
        QTest::newRow("year 0000") << u"0000-03-01"_s << QDate(-1, 3, 1);
        QTest::newRow("year 0001") << u"0001-01-01"_s << QDate(1, 1, 1);
        // Month 99 is 9999 plus 8 years and 3 months, which is March 10007. Day 99 of March is 99
        // − 31 − 30 − 31 = 7 June.
        QTest::newRow("largest text") << u"9999-99-99"_s << QDate(10007, 6, 7);
    }
    void rangeDays() {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        const QDate got = parseRangeDate(text);
        // Every shape-valid text, however odd, gives a valid QDate.
        QVERIFY(got.isValid());
        QCOMPARE(got, day);
    }

    void rangeDayRefusesOtherShapes_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("short month") << u"2025-3-01"_s;
        QTest::newRow("slashes") << u"2025/03/01"_s;
        QTest::newRow("sign") << u"+025-03-01"_s;
        QTest::newRow("Chinese") << u"2025年3月1日"_s;
    }
    void rangeDayRefusesOtherShapes() {
        QFETCH(QString, text);
        QVERIFY(!isRangeDateShape(text));
        // The shape check and the parser agree: each refused text is a FormatError with the shape
        // message.
        QCOMPARE(formatErrorOf([&] { parseRangeDate(text); }), QString(kRangeShape));
    }

    void normalizedRange_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("normalFrom");
        QTest::addColumn<QString>("normalTo");
        QTest::newRow("real days unchanged")
            << u"2025-03-01"_s << u"2025-03-31"_s << u"2025-03-01"_s << u"2025-03-31"_s;
        // Normalizing replaces each text with its real day, so the end 2025-02-30 becomes
        // 2025-03-02.
        QTest::newRow("end of February written as 30th")
            << u"2025-02-01"_s << u"2025-02-30"_s << u"2025-02-01"_s << u"2025-03-02"_s;
        // The start is normalized on its own and not reordered, so the range can end up running
        // backwards.
        QTest::newRow("start past month end runs backwards")
            << u"2025-02-30"_s << u"2025-03-01"_s << u"2025-03-02"_s << u"2025-03-01"_s;
        // Normalized days are held to four-digit years, from 0000-01-01 to 9999-12-31, even though
        // parseRangeDate itself goes beyond.
        QTest::newRow("clamped to four-digit years")
            << u"0000-00-00"_s << u"9999-99-99"_s << u"0000-01-01"_s << u"9999-12-31"_s;
    }
    void normalizedRange() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, normalFrom);
        QFETCH(QString, normalTo);
        const DateRange r{from, to};
        const DateRange n = r.normalized();
        QCOMPARE(n.from, normalFrom);
        QCOMPARE(n.to, normalTo);
        // firstDay and lastDay parse the raw texts and are not affected by normalizing.
        QCOMPARE(r.firstDay(), parseRangeDate(from));
        QCOMPARE(r.lastDay(), parseRangeDate(to));
    }

    void rangeBuiltInCodeWithBadTextFailsAsFormatError() {
        // A range built in code skips fromJson's checks, so a bad text fails only when a day is
        // asked for.
        const DateRange r{u"2025-3"_s, u"2025-03-31"_s};
        QCOMPARE(formatErrorOf([&] { r.firstDay(); }), QString(kRangeShape));
        QCOMPARE(formatErrorOf([&] { r.normalized(); }), QString(kRangeShape));
    }

    // ---- rows and results -----------------------------------------------------------------------------------

    void rowWrittenWithDecimalValue_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<qint64>("valueMinor");
        QTest::addColumn<QString>("value");
        // The decimal text follows the currency's minor digits: two for CNY, none for JPY and
        // three for KWD.
        QTest::newRow("CNY") << u"CNY"_s << qint64(2850) << u"28.50"_s;
        QTest::newRow("negative CNY") << u"CNY"_s << qint64(-5) << u"-0.05"_s;
        QTest::newRow("zero") << u"CNY"_s << qint64(0) << u"0.00"_s;
        QTest::newRow("JPY") << u"JPY"_s << qint64(1234) << u"1234"_s;
        QTest::newRow("KWD") << u"KWD"_s << qint64(1234) << u"1.234"_s;
    }
    void rowWrittenWithDecimalValue() {
        QFETCH(QString, currency);
        QFETCH(qint64, valueMinor);
        QFETCH(QString, value);
        // Member order for aggregate initialization: key, label, currency, valueMinor, count,
        // transactionId.
        QueryRow row{u"all"_s, u"合计"_s, currency, valueMinor, 2, std::nullopt};
        const Json j = row.toJson();
        QCOMPARE(dump(j), dump(Json{{"key", "all"},
                                    {"label", "合计"},
                                    {"currency", toStd(currency)},
                                    {"value_minor", valueMinor},
                                    {"value", toStd(value)},
                                    {"count", 2}}));
        // value_minor is written as a JSON integer, not as a real.
        QVERIFY(j["value_minor"].is_number_integer());
        QVERIFY(QueryRow::fromJson(j) == row);
    }

    void rowReading() {
        // 2850.9 is truncated to 2850, an absent count reads as 0, and the "value" text is
        // ignored.
        const QueryRow row = QueryRow::fromJson(
            js(R"({"key":"food","label":"餐饮","currency":"CNY","value_minor":2850.9,"value":"ignored"})"));
        QCOMPARE(row.valueMinor, qint64(2850));
        QCOMPARE(row.count, qint64(0));
        QVERIFY(!row.transactionId);
        const QueryRow withId{u"x"_s, u"x"_s, u"USD"_s, 100, 3, u"01J0000000000000000000000A"_s};
        // transaction_id is the last key written, and only when set.
        QCOMPARE(dump(withId.toJson()).endsWith(u"\"transaction_id\":\"01J0000000000000000000000A\"}"_s), true);
        QVERIFY(QueryRow::fromJson(withId.toJson()) == withId);
        // The stored decimal value plays no part in reading.
        Json j = withId.toJson();
        // Replacing "value" with an unrelated number changes nothing after reading.
        j["value"] = 7;
        QVERIFY(QueryRow::fromJson(j) == withId);
    }

    void rowTypeErrors_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an object") << u"[1]"_s << msg(kRow, kMustBeObject);
        // A missing required key gives the same message as the wrong kind.
        QTest::newRow("key missing") << u"{\"label\":\"a\",\"currency\":\"CNY\",\"value_minor\":1}"_s
                                     << msg(kKey, kMustBeString);
        QTest::newRow("label number") << u"{\"key\":\"a\",\"label\":1,\"currency\":\"CNY\",\"value_minor\":1}"_s
                                      << msg(kLabel, kMustBeString);
        // Null is not a text, so a null currency fails.
        QTest::newRow("currency null") << u"{\"key\":\"a\",\"label\":\"a\",\"currency\":null,\"value_minor\":1}"_s
                                       << msg(kCurrency, kMustBeString);
        QTest::newRow("value_minor missing")
            << u"{\"key\":\"a\",\"label\":\"a\",\"currency\":\"CNY\"}"_s << msg(kValueMinor, kMustBeNumber);
        QTest::newRow("value_minor text")
            << u"{\"key\":\"a\",\"label\":\"a\",\"currency\":\"CNY\",\"value_minor\":\"28.50\"}"_s
            << msg(kValueMinor, kMustBeNumber);
        // The optional keys are checked for kind when present.
        QTest::newRow("count text")
            << u"{\"key\":\"a\",\"label\":\"a\",\"currency\":\"CNY\",\"value_minor\":1,\"count\":\"2\"}"_s
            << msg(kCount, kMustBeNumber);
        QTest::newRow("transaction_id number")
            << u"{\"key\":\"a\",\"label\":\"a\",\"currency\":\"CNY\",\"value_minor\":1,\"transaction_id\":5}"_s
            << msg(kTransactionId, kMustBeString);
    }
    void rowTypeErrors() {
        QFETCH(QString, json);
        QFETCH(QString, message);
        const Json j = parseJson(json);
        QCOMPARE(typeErrorOf([&] { QueryRow::fromJson(j); }), message);
    }

    void rowValueBeyond64BitsIsRefused() {
        // A number too large for 64 bits is a FormatError out-of-range error, not a TypeError.
        const Json j = js(R"({"key":"a","label":"a","currency":"CNY","value_minor":1e30})");
        QCOMPARE(formatErrorOf([&] { QueryRow::fromJson(j); }), msg(kValueMinor, kOutOfRange));
    }

    void resultRoundTrip_data() {
        QTest::addColumn<bool>("withComparison");
        QTest::newRow("with comparison rows") << true;
        QTest::newRow("without comparison rows") << false;
    }
    void resultRoundTrip() {
        QFETCH(bool, withComparison);
        QueryResult r;
        // Grouping by category, with a row whose key is empty and in another currency, checks that
        // empty keys and mixed currencies round-trip.
        r.query.groupBy = GroupBy::category;
        r.query.timeRange = DateRange{u"2025-03-01"_s, u"2025-03-31"_s};
        r.rows = {QueryRow{u"food"_s, u"餐饮"_s, u"CNY"_s, 4000, 2, std::nullopt},
                  QueryRow{u""_s, u"未分类"_s, u"USD"_s, 150, 1, std::nullopt}};
        if (withComparison) {
            // A comparison range and its rows are set together in the case with comparison rows.
            r.query.compareTo = DateRange{u"2025-02-01"_s, u"2025-02-28"_s};
            r.compareRows = QList<QueryRow>{QueryRow{u"food"_s, u"餐饮"_s, u"CNY"_s, 3000, 1, std::nullopt}};
        }
        r.transactionIds = {u"01JA"_s, u"01JB"_s, u"01JC"_s};
        r.matchedCount = 3;

        const Json j = r.toJson();
        QStringList keys;
        // Iterating the written object checks the key order, not just which keys are present.
        for (auto it = j.begin(); it != j.end(); ++it) {
            keys << fromStd(it.key());
        }
        if (withComparison) {
            QCOMPARE(keys, (QStringList{kQuery, kRows, kCompareRows, kEvidence}));
        } else {
            QCOMPARE(keys, (QStringList{kQuery, kRows, kEvidence}));
        }
        QCOMPARE(dump(j["evidence"]), dump(js(R"({"transaction_ids":["01JA","01JB","01JC"],"matched_count":3})")));
        QCOMPARE(dump(j["query"]), dump(r.query.toJson()));

        // Reading back from indented text shows the stored form survives formatting.
        const QueryResult back = QueryResult::fromJson(parseJson(dumpJson(j, 2)));
        QVERIFY(back == r);
        // The optional comparison comes back exactly as set, not filled in with an empty list.
        QCOMPARE(back.compareRows.has_value(), withComparison);
    }

    void resultEmptyComparisonRowsStayAList() {
        QueryResult r;
        // A set but empty comparison stays set after a round trip.
        r.compareRows = QList<QueryRow>{};
        const Json j = r.toJson();
        QVERIFY(j.contains("compare_rows"));
        const QueryResult back = QueryResult::fromJson(j);
        QVERIFY(back.compareRows.has_value());
        QVERIFY(back.compareRows->isEmpty());
    }

    void resultReadingDefaults() {
        // A null compare_rows reads as no comparison. "{}" as the query reads as every default,
        // and absent evidence gives no ids and a count of 0.
        const QueryResult r = QueryResult::fromJson(js(R"({"query":{},"compare_rows":null})"));
        QVERIFY(r.query == QueryDsl{});
        QVERIFY(r.rows.isEmpty());
        QVERIFY(!r.compareRows);
        QVERIFY(r.transactionIds.isEmpty());
        QCOMPARE(r.matchedCount, qint64(0));
        // Evidence with only a count gives no ids, and the count 250.9 is truncated to 250.
        const QueryResult truncated = QueryResult::fromJson(js(R"({"query":{},"evidence":{"matched_count":250.9}})"));
        QCOMPARE(truncated.matchedCount, qint64(250));
        QVERIFY(truncated.transactionIds.isEmpty());
    }

    void resultTypeErrors_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not an object") << u"[]"_s << msg(kResult, kMustBeObject);
        QTest::newRow("query missing") << u"{\"rows\":[]}"_s << msg(kQuery, kMustBeObject);
        QTest::newRow("query a list") << u"{\"query\":[]}"_s << msg(kQuery, kMustBeObject);
        QTest::newRow("evidence a list") << u"{\"query\":{},\"evidence\":[]}"_s << msg(kEvidence, kMustBeObject);
        // Evidence is kind-checked before the query, so it is the one reported.
        QTest::newRow("evidence checked before query")
            << u"{\"query\":1,\"evidence\":1}"_s << msg(kEvidence, kMustBeObject);
        QTest::newRow("rows an object") << u"{\"query\":{},\"rows\":{}}"_s << msg(kRows, kMustBeList);
        // A list member that is not an object is reported under "rows".
        QTest::newRow("row not an object") << u"{\"query\":{},\"rows\":[1]}"_s << msg(kRows, kMustBeListOfObjects);
        // Errors inside a row come out under the row's own key, not under "rows".
        QTest::newRow("row lacks key") << u"{\"query\":{},\"rows\":[{\"label\":\"a\"}]}"_s << msg(kKey, kMustBeString);
        QTest::newRow("compare rows text")
            << u"{\"query\":{},\"compare_rows\":\"none\"}"_s << msg(kCompareRows, kMustBeList);
        // rows is read before compare_rows.
        QTest::newRow("rows before compare rows")
            << u"{\"query\":{},\"compare_rows\":1,\"rows\":1}"_s << msg(kRows, kMustBeList);
        QTest::newRow("ids an object") << u"{\"query\":{},\"evidence\":{\"transaction_ids\":{}}}"_s
                                       << msg(kEvidenceTransactionIds, kMustBeList);
        QTest::newRow("id a number") << u"{\"query\":{},\"evidence\":{\"transaction_ids\":[\"a\",2]}}"_s
                                     << msg(kEvidenceTransactionIds, kMustBeListOfStrings);
        // compare_rows is read before the evidence ids, even though evidence's own kind was
        // checked earlier.
        QTest::newRow("compare rows before ids")
            << u"{\"query\":{},\"compare_rows\":1,\"evidence\":{\"transaction_ids\":1}}"_s
            << msg(kCompareRows, kMustBeList);
        QTest::newRow("matched count text")
            << u"{\"query\":{},\"evidence\":{\"matched_count\":\"3\"}}"_s << msg(kEvidenceMatchedCount, kMustBeNumber);
        // Within evidence, the ids are read before matched_count.
        QTest::newRow("ids before matched count")
            << u"{\"query\":{},\"evidence\":{\"matched_count\":\"3\",\"transaction_ids\":1}}"_s
            << msg(kEvidenceTransactionIds, kMustBeList);
    }
    void resultTypeErrors() {
        QFETCH(QString, json);
        QFETCH(QString, message);
        const Json j = parseJson(json);
        QCOMPARE(typeErrorOf([&] { QueryResult::fromJson(j); }), message);
    }

    void storedResultWhoseQueryNoLongerReadsFails() {
        const Json j = js(R"({"query":{"metric":"median"},"rows":[],"evidence":{"transaction_ids":[],)"
                          R"("matched_count":0}})");
        // A stored result whose query uses a metric that is no longer known fails with the query
        // reader's FormatError. The error is not turned into a TypeError.
        QCOMPARE(formatErrorOf([&] { QueryResult::fromJson(j); }), unknownValue(kMetric, u"median"_s));
        // An unknown type name in the stored query fails the same way.
        QVERIFY_THROWS_EXCEPTION(FormatError, QueryResult::fromJson(js(R"({"query":{"type":"food"}})")));
    }

    // ---- enumerations ---------------------------------------------------------------------------------------

    void enumTextForms() {
        // Six metrics and seven groupings, with sum listed first and currency last. roundTrip_data
        // depends on these lists to cover every pair.
        QCOMPARE(metricValues().size(), 6);
        QCOMPARE(groupByValues().size(), 7);
        QCOMPARE(metricValues().first(), Metric::sum);
        QCOMPARE(groupByValues().last(), GroupBy::currency);
        // enumText is the prefix joined to the JSON name, the printed form that the readers refuse
        // as a value.
        QCOMPARE(enumText(Metric::forecast), QString(kMetricTextPrefix + jsonName(Metric::forecast)));
        QCOMPARE(enumText(GroupBy::day), QString(kGroupByTextPrefix + jsonName(GroupBy::day)));
    }
};

QTEST_GUILESS_MAIN(TestQueryDsl)
#include "tst_query_dsl.moc"
