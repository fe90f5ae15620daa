/*
 * Table-driven checks of the common helpers: the regex wrapper and its named patterns, blank
 * trimming, rounding and checked 64-bit arithmetic, calendar normalization of out-of-range months
 * and days, and the JSON wrapper. The JSON tests hold parseJson, dumpJson and reparsedJson to what
 * the JSON library itself gives with error replacement. They add sameKinds to catch kind
 * differences that operator== hides. compactDumpIsTheLibrarys_data calls
 * reparsedJsonIsTheRoundTrip_data, so a new round-trip row also feeds the dump test.
 */
#include "common/dates.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/numbers.h"
#include "common/regex.h"
#include "common/text.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace tavrin;
using namespace Qt::StringLiterals;

// Lets QTest::addColumn<Json> and QFETCH carry JSON values from the data functions to the tests.
Q_DECLARE_METATYPE(tavrin::Json)

namespace {
// The test below expects each accessor defined here to hand back the same compiled object on every
// call, with ECMAScript meaning.
TAVRIN_PATTERN(blankPairRe, u"^a\\sb$")
TAVRIN_PATTERN(caselessRe, u"^amount$", QRegularExpression::CaseInsensitiveOption)
// Whether two values have the same shape with the same kind everywhere: an unsigned integer is not a signed one,
// nor a real, and compares equal to them.
bool sameKinds(const Json& a, const Json& b) {
    // Type and size are compared first, so the loops below can walk b in step with a without
    // running past its end.
    if (a.type() != b.type() || a.size() != b.size()) {
        return false;
    }
    if (a.is_object()) {
        // Pairs are compared by position, so the same keys in a different order fail.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
            if (x.key() != y.key() || !sameKinds(x.value(), y.value())) {
                return false;
            }
        }
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameKinds(a[i], b[i])) {
                return false;
            }
        }
    }
    // Scalars of one type pass here; their values are left to the callers' == and dump
    // comparisons.
    return true;
}

} // namespace

class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void regexMatches_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("ideographic space is \\s") << u"^a\\sb$"_s << u"a\u3000b"_s << true;
        QTest::newRow("nbsp is \\s") << u"^a\\sb$"_s << u"a\u00a0b"_s << true;
        QTest::newRow("bom is \\s") << u"^\\s$"_s << u"\ufeff"_s << true;
        QTest::newRow("\\S refuses ideographic space") << u"^\\S$"_s << u"\u3000"_s << false;
        QTest::newRow("\\S takes Chinese") << u"^\\S+$"_s << u"午饭"_s << true;
        QTest::newRow("class with \\s") << u"^[\\s,]+$"_s << u"\u3000,"_s << true;
        // $ must not match before a final newline, which PCRE's default $ would allow.
        QTest::newRow("$ is end of text only") << u"^28$"_s << u"28\n"_s << false;
        QTest::newRow("$ at end") << u"元$"_s << u"28元"_s << true;
        QTest::newRow("multiline $ kept") << u"^28$"_s << u"28\nx"_s << false;
        QTest::newRow("\\d is ASCII") << u"^\\d$"_s << u"２"_s << false;
        QTest::newRow("\\w is ASCII") << u"^\\w$"_s << u"饭"_s << false;
        QTest::newRow("\\u escape") << u"^\\u5348$"_s << u"午"_s << true;
        QTest::newRow("dot refuses newline") << u"^a.b$"_s << u"a\rb"_s << false;
        QTest::newRow("dot takes Chinese") << u"^a.b$"_s << u"a饭b"_s << true;
        // An empty class can never match, so "a[]" must not be read as a class holding ].
        QTest::newRow("empty class matches nothing") << u"a[]"_s << u"a]"_s << false;
        QTest::newRow("[^] matches anything") << u"^a[^]b$"_s << u"a\nb"_s << true;
        QTest::newRow("escaped $ literal") << u"^\\$5$"_s << u"$5"_s << true;
        QTest::newRow("$ inside class literal") << u"^[$]$"_s << u"$"_s << true;
        QTest::newRow("named group and lookahead") << u"(?<n>\\d+)(?!元)"_s << u"12块"_s << true;
    }
    void regexMatches() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        const QRegularExpression re = ecmaRegex(pattern);
        // QVERIFY2 prints the compile error, so a row whose pattern fails to translate reports why
        // instead of looking like a plain no-match.
        QVERIFY2(re.isValid(), qPrintable(re.errorString()));
        QCOMPARE(re.match(text).hasMatch(), matches);
    }
    void regexMultiline() {
        const QRegularExpression re = ecmaRegex(u"^28$", QRegularExpression::MultilineOption);
        QVERIFY(re.match(u"x\n28\ny"_s).hasMatch());
    }
    void namedPatternIsCompiledOnceWithEcmaMeaning() {
        // Same address on both calls: the pattern is compiled once and shared.
        QCOMPARE(&blankPairRe(), &blankPairRe());
        QVERIFY(blankPairRe().match(u"a\u3000b"_s).hasMatch());
        // The trailing newline defeats $ here too.
        QVERIFY(!blankPairRe().match(u"a\u3000b\n"_s).hasMatch());
        QVERIFY(caselessRe().match(u"AMOUNT"_s).hasMatch());
    }
    void invalidPatternIsInvalid() { QVERIFY(!ecmaRegex(u"(unclosed").isValid()); }

    void trim_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << QString() << QString();
        // U+3000 counts as blank, so a text of blanks only trims to empty.
        QTest::newRow("blanks only") << u" \t\u3000 "_s << QString();
        QTest::newRow("bom kept out") << u"\ufeff午饭\u3000"_s << u"午饭"_s;
        QTest::newRow("inner kept") << u"  a b  "_s << u"a b"_s;
    }
    void trim() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(trimmed(in), out);
    }

    void rounding_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("half up") << 2.5 << qint64(3);
        // Halves move away from zero on both signs, so -2.5 gives -3, not -2.
        QTest::newRow("half down negative") << -2.5 << qint64(-3);
        QTest::newRow("below half") << 2849.4999 << qint64(2849);
    }
    void rounding() {
        QFETCH(double, x);
        QFETCH(qint64, expected);
        QCOMPARE(roundHalfAwayFromZero(x).value(), expected);
    }
    void roundingRefusesOutOfRange() {
        // 1e19 is beyond qint64's maximum of about 9.22e18, so no value is given rather than an
        // overflowed one; NaN and infinity are refused the same way.
        QVERIFY(!roundHalfAwayFromZero(1e19).has_value());
        QVERIFY(!roundHalfAwayFromZero(std::numeric_limits<double>::quiet_NaN()).has_value());
        QVERIFY(!roundHalfAwayFromZero(std::numeric_limits<double>::infinity()).has_value());
        QVERIFY(!checkedAdd(std::numeric_limits<qint64>::max(), 1).has_value());
        // min times -1 would be max + 1.
        QVERIFY(!checkedMul(std::numeric_limits<qint64>::min(), -1).has_value());
    }

    void normalized_data() {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("d");
        QTest::addColumn<QString>("iso");
        // Extra days roll into the next month: February 2024 has 29 days, so day 30 is March 1; in
        // 2025, with 28 days, it is March 2.
        QTest::newRow("feb 30 leap") << 2024 << 2 << 30 << u"2024-03-01"_s;
        QTest::newRow("feb 30 common") << 2025 << 2 << 30 << u"2025-03-02"_s;
        QTest::newRow("month 13") << 2024 << 13 << 1 << u"2025-01-01"_s;
        // Month 0 is December of the year before, and month -12 is thirteen months before January
        // 2024, December 2022.
        QTest::newRow("month 0") << 2024 << 0 << 15 << u"2023-12-15"_s;
        QTest::newRow("month -12") << 2024 << -12 << 1 << u"2022-12-01"_s;
        // Day 0 is the last day of the month before, and day -1 the day before that: January 2024,
        // day -1, is 2023-12-30.
        QTest::newRow("day 0") << 2024 << 3 << 0 << u"2024-02-29"_s;
        QTest::newRow("day -1") << 2024 << 1 << -1 << u"2023-12-30"_s;
    }
    void normalized() {
        QFETCH(int, y);
        QFETCH(int, m);
        QFETCH(int, d);
        QFETCH(QString, iso);
        QCOMPARE(isoDate(normalizedDate(y, m, d)), iso);
    }

    void jsonKeepsOrderAndKinds() {
        // 28 and 28.0 must stay different kinds through the round trip, and keys keep input order
        // rather than being sorted.
        const Json j = parseJson(QByteArray(R"({"b":28,"a":28.0,"c":"午饭"})"));
        QCOMPARE(dumpJson(j), uR"({"b":28,"a":28.0,"c":"午饭"})"_s);
        QVERIFY(j["b"].is_number_integer());
        QVERIFY(j["a"].is_number_float());
    }
    void jsonReplacesMalformedUtf8() {
        // An invalid byte is replaced with U+FFFD, not refused.
        const Json j = parseJson(QByteArray("{\"a\":\"x\xff\"}"));
        QCOMPARE(fromStd(j["a"].get<std::string>()), u"x\ufffd"_s);
    }
    void reparsedJsonIsTheRoundTrip_data() {
        QTest::addColumn<Json>("value");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // The int64 extremes catch any path that would send integers through double.
        QTest::newRow("integers") << Json{{"zero", 0},
                                          {"n", 28},
                                          {"max", std::numeric_limits<std::int64_t>::max()},
                                          {"minus", -1},
                                          {"min", std::numeric_limits<std::int64_t>::min()}};
        // uint64 max has no signed counterpart, so it must stay unsigned through the reparse.
        QTest::newRow("unsigned") << Json{{"u", std::uint64_t(7)}, {"max", std::numeric_limits<std::uint64_t>::max()}};
        QTest::newRow("reals") << Json::array({0.1, -0.0, 0.0, 1.0, 28.5, 1e23, 1e300, 9007199254740993.0,
                                               std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                               std::numeric_limits<double>::denorm_min(), -1.0 / 3});
        // Values with no JSON text form only have to end as parsing their dump makes them.
        QTest::newRow("reals not finite") << Json{{"nan", nan}, {"list", Json::array({inf, -inf, 1.5})}};
        QTest::newRow("nested") << Json{{"a", Json::array({Json{{"b", Json::array({1, -2, 3.0, nullptr})}}, true})},
                                        {"c", Json::object()},
                                        {"d", Json::array()},
                                        {"e", false}};
        QTest::newRow("texts") << Json{{"午饭", "28元"},
                                       {"controls", std::string("a\0b\x01\x1f\x7f\"\\/\n\t", 11)},
                                       {"astral", "\U0001F600\U0010FFFF"},
                                       {"bom and noncharacters", "\uFEFF\uFFFE\uFFFF"}};
        // Long enough to be scanned several bytes at a time, with what must be escaped or repaired past the first.
        QTest::newRow("long texts") << Json::array({"0123456789abcdef0123456789", "01234567\"9abcdef",
                                                    "0123456789abcde\\", "01234567午饭", "0123456789abcdefghijklm\x1f",
                                                    "01234567\x7f", "0123456789abcdef\xff"});
        // Rows with invalid UTF-8 expect reparsedJson to repair it just as dumping and parsing
        // again does.
        QTest::newRow("bad byte in text") << Json{{"a", "x\xff"}, {"n", 1}};
        QTest::newRow("lone continuation") << Json::array({"\x80", 2});
        QTest::newRow("overlong") << Json::array({"\xC0\xAF", "\xE0\x80\xAF", 3});
        QTest::newRow("surrogate") << Json::array({"\xED\xA0\x80", 4});
        QTest::newRow("truncated") << Json::array({"\xE5\x8D", 5});
        QTest::newRow("past U+10FFFF") << Json::array({"\xF4\x90\x80\x80", "\xF5\x80\x80\x80", 6});
        QTest::newRow("bad byte in key") << Json{{"k\xfe", 7}};
        // Both keys repair to the same text, so the three paths must agree on which value the
        // merged key keeps.
        QTest::newRow("keys repaired alike") << Json{{"a\xff", 1}, {"b", 2}, {"a\xfe", 3}};
        QTest::newRow("binary") << Json{{"bytes", Json::binary({1, 2, 3})}};
        QTest::newRow("empty map") << Json::object();
        QTest::newRow("empty list") << Json::array();
        QTest::newRow("lone integer") << Json(5);
        QTest::newRow("lone negative") << Json(-5);
        QTest::newRow("lone real not finite") << Json(nan);
        QTest::newRow("lone text") << Json("午饭");
        QTest::newRow("null") << Json(nullptr);
    }
    void reparsedJsonIsTheRoundTrip() {
        QFETCH(Json, value);
        // The reference is the slow path: dump to text, then parse again. reparsedJson must match
        // it both when walking the value alone and when also handed the UTF-8 dump.
        const Json expected = parseJson(dumpJson(value));
        const Json walked = reparsedJson(value);
        const Json withText = reparsedJson(value, dumpJsonUtf8(value));
        for (const Json* actual : {&walked, &withText}) {
            // Each comparison sees what the others miss. == treats 7 and 7u as equal, while
            // sameKinds does not. The dump text shows differences in how reals are written.
            QCOMPARE(dumpJson(*actual), dumpJson(expected));
            QVERIFY(sameKinds(*actual, expected));
            QVERIFY(*actual == expected);
        }
    }
    // The compact dump is written without the library's serializer; it must give the library's bytes.
    void compactDumpIsTheLibrarys_data() {
        // Reuses every round-trip row, then adds escapes and repairs deeper in the structure.
        reparsedJsonIsTheRoundTrip_data();
        QTest::newRow("escapes in keys and nested texts")
            << Json{{"a\"b", Json::array({"\\", "line\nbreak", "\b\f\r"})}, {"\x1b", "tab\there"}};
        QTest::newRow("repairs in keys and nested texts")
            << Json{{"ok", Json{{"\xC3", Json::array({"\xE4\xBD", "a\x80"
                                                                  "b"})}}},
                    {"\xF0\x9F\x98", "\"\xff\""}};
        QTest::newRow("binary inside") << Json::array({1, Json::binary({}), Json::binary({255}, 7)});
    }
    void compactDumpIsTheLibrarys() {
        QFETCH(Json, value);
        // The library's compact dump with non-ASCII written as UTF-8 and invalid bytes replaced;
        // both the byte dump and the QString dump must equal it.
        const std::string library = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        QCOMPARE(dumpJsonUtf8(value), QByteArray::fromStdString(library));
        QCOMPARE(dumpJson(value), QString::fromStdString(library));
    }

    // Well-formed text is parsed as it stands, the rest after repair; both must read as the repaired text does.
    void parseIsTheRepairedParse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray(R"({"a":[1,-2,3.5,"午饭"],"b":null})");
        QTest::newRow("escapes") << QByteArray("[\"\\u5348\\n\\\"\",{\"\\u0000\":true}]");
        QTest::newRow("bad byte") << QByteArray("{\"a\xff\":\"x\xfe\"}");
        QTest::newRow("surrogate bytes") << QByteArray("[\"\xED\xA0\x80\"]");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[1]");
        QTest::newRow("two byte order marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[1]");
        QTest::newRow("mark inside a text") << QByteArray("[\"\xEF\xBB\xBF\"]");
        QTest::newRow("nul byte") << QByteArray("[1]\0", 4);
        QTest::newRow("raw control in text") << QByteArray("[\"a\tb\"]");
        QTest::newRow("garbage") << QByteArray("{nope");
        QTest::newRow("too large") << QByteArray("[1e999]");
    }
    void parseIsTheRepairedParse() {
        QFETCH(QByteArray, text);
        std::optional<Json> expected;
        try {
            // The reference repairs the bytes through QString::fromUtf8, then parses with the
            // library; any library exception means the text must be refused.
            expected = Json::parse(QString::fromUtf8(text).toStdString());
        } catch (const Json::exception&) {
        }
        if (!expected) {
            // Refusal must come out as FormatError, not as the library's own exception type.
            QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(text));
            return;
        }
        const Json actual = parseJson(text);
        QCOMPARE(dumpJson(actual), dumpJson(*expected));
        QVERIFY(sameKinds(actual, *expected));
        QVERIFY(actual == *expected);
    }

    void toStdIsUtf8_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii id") << u"01HQZ8K3M2N4P5Q6R7S8T9V0W1"_s;
        QTest::newRow("chinese") << u"午饭 28元"_s;
        QTest::newRow("astral") << u"\U0001F600"_s;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
        QTest::newRow("nul inside") << QStringView(u"a\0b", 3).toString();
    }
    void toStdIsUtf8() {
        QFETCH(QString, text);
        // Must be byte for byte the UTF-8 Qt produces, which includes the lone surrogate and
        // embedded NUL rows.
        QCOMPARE(toStd(text), text.toUtf8().toStdString());
    }

    void jsonRefusesGarbage() {
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(QByteArray("{nope")));
        // An exponent too large for a double is refused like malformed text.
        QVERIFY_THROWS_EXCEPTION(FormatError, parseJson(QByteArray("[1e999]")));
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
