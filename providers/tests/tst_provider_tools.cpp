/*
 * Table-driven QtTest cases check the provider helpers: pulling the first JSON object out of a
 * model reply, masking personal numbers and emails before text reaches a model, and deciding
 * whether an endpoint URL points at a local or private host. They also cover turning an error
 * response body into a short message, cutting long text, and the text forms of provider types and
 * exceptions. Each _data slot fills a table of named rows. Its paired slot fetches the columns and
 * compares one helper's result with the expected value.
 */
#include "common/json.h"
#include "providers/chat_provider.h"
#include "providers/provider_tools.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace tavrin {

class TestProviderTools : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs each name_data slot before the slot of the same name, then runs that slot once
    // per row the table holds.
    void extractJsonObject_data();
    void extractJsonObject();
    void redactForModel_data();
    void redactForModel();
    void isLocalEndpoint_data();
    void isLocalEndpoint();
    void providerErrorMessage_data();
    void providerErrorMessage();
    void shortened_data();
    void shortened();
    void textForms();
};

void TestProviderTools::extractJsonObject_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // compact JSON, or empty for none

    QTest::newRow("bare object") << u"{\"a\":1}"_s << u"{\"a\":1}"_s;
    QTest::newRow("prose around") << u"好的：{\"amount\":28,\"note\":\"午饭\"}。就这些"_s
                                  << u"{\"amount\":28,\"note\":\"午饭\"}"_s;
    QTest::newRow("json fence in prose") << u"Here you go:\n```json\n{\"a\": [1, 2]}\n```\nAnything else?"_s
                                         << u"{\"a\":[1,2]}"_s;
    QTest::newRow("untagged fence") << u"```\n{\"b\": true}\n```"_s << u"{\"b\":true}"_s;
    QTest::newRow("capital tag fence") << u"```JSON\n{\"c\": null}\n```"_s << u"{\"c\":null}"_s;
    // When a code fence is present only its content is searched, so a valid object after the fence
    // is ignored.
    QTest::newRow("fence wins over later text") << u"```\nno object\n``` {\"a\":1}"_s << QString();
    // A brace inside a quoted string does not close the object, and the trailing unmatched brace
    // is never reached.
    QTest::newRow("brace inside string") << u"{\"a\":\"}\",\"b\":2} tail }"_s << u"{\"a\":\"}\",\"b\":2}"_s;
    // The escaped quote keeps the scan inside the string, and the escaped backslash lets the next
    // quote end it, so the match stops at the real closing brace.
    QTest::newRow("escaped quote then brace") << uR"({"a":"x\"}","b":"\\"} more)"_s << uR"({"a":"x\"}","b":"\\"})"_s;
    QTest::newRow("nested") << u"{\"a\":{\"b\":[1,{\"c\":2}]}}"_s << u"{\"a\":{\"b\":[1,{\"c\":2}]}}"_s;
    // Comparing dumped text checks that parsing keeps the source key order instead of sorting
    // keys.
    QTest::newRow("key order kept") << u"{\"z\":1,\"a\":2}"_s << u"{\"z\":1,\"a\":2}"_s;
    QTest::newRow("never closed") << u"{\"a\": {\"b\": 1}"_s << QString();
    // Only the first candidate object is parsed; when it fails, the later valid one is not tried.
    QTest::newRow("broken first, valid later") << u"{\"a\":1,} {\"b\":2}"_s << QString();
    QTest::newRow("array only") << u"[1, 2, 3]"_s << QString();
    QTest::newRow("prose only") << u"没有识别到金额"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    // A number too large for a double makes the whole extraction fail.
    QTest::newRow("number out of range") << u"{\"amount\": 1e999}"_s << QString();
    // An ideographic space, a newline and a trailing byte-order mark around the object are
    // skipped.
    QTest::newRow("white space around") << u"\u3000\n {\"a\":\"\u00e9\"} \ufeff"_s << u"{\"a\":\"\u00e9\"}"_s;
}

void TestProviderTools::extractJsonObject() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<Json> found = tavrin::extractJsonObject(text);
    // An empty expected string means no object may be found, which also covers the empty input
    // row.
    if (expected.isEmpty()) {
        // On failure the message shows the object that was wrongly found.
        QVERIFY2(!found, qPrintable(found ? dumpJson(*found) : QString()));
    } else {
        QVERIFY(found);
        QCOMPARE(dumpJson(*found), expected);
    }
}

void TestProviderTools::redactForModel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("id card") << u"身份证110101199003071234给你"_s << u"身份证[身份证]给你"_s;
    QTest::newRow("id card with X") << u"号码 11010119900307123X"_s << u"号码 [身份证]"_s;
    QTest::newRow("id card lower x") << u"11010120000229123x"_s << u"[身份证]"_s;
    // With month 13 the 18 digits are not an ID card but still meet the long-number rule; with a
    // trailing X they are not a pure digit run, so nothing changes.
    QTest::newRow("bad month is a number") << u"110101199013071234"_s << u"[编号]"_s;
    QTest::newRow("bad month with X stays") << u"11010119901307123X"_s << u"11010119901307123X"_s;
    QTest::newRow("mobile between Chinese") << u"电话13812345678谢谢"_s << u"电话[手机号]谢谢"_s;
    // Blanks or hyphens between the 3-4-4 groups still form one mobile number, and a +86 prefix is
    // left in place.
    QTest::newRow("mobile with blanks") << u"打给 138 1234 5678 吧"_s << u"打给 [手机号] 吧"_s;
    QTest::newRow("mobile with hyphens") << u"电话139-0000-1111。"_s << u"电话[手机号]。"_s;
    QTest::newRow("mobile with country code") << u"+86 158 8888 6666"_s << u"+86 [手机号]"_s;
    QTest::newRow("13 digits like a mobile") << u"1381234567890"_s << u"[编号]"_s;
    // In these rows a nine-digit run becomes the number placeholder while the eight-digit balance,
    // dates and decimals stay, so the cut lies between eight and nine digits.
    QTest::newRow("big amount") << u"买房花了150000000元"_s << u"买房花了[编号]元"_s;
    QTest::newRow("small amounts and dates stay")
        << u"2024-05-01 午饭 28.50 元，余额 12345678"_s << u"2024-05-01 午饭 28.50 元，余额 12345678"_s;
    QTest::newRow("card with blanks") << u"卡号 6222 0212 3456 7890"_s << u"卡号 [卡号]"_s;
    QTest::newRow("card with hyphens") << u"6222-0212-3456-7890"_s << u"[卡号]"_s;
    // Four separated groups of four make a card even when they start like a mobile; the same
    // sixteen digits without separators only meet the long-number rule.
    QTest::newRow("card starting like a mobile") << u"1381 2345 6789 0123"_s << u"[卡号]"_s;
    QTest::newRow("card without separators") << u"6222021234567890"_s << u"[编号]"_s;
    QTest::newRow("email") << u"发到 zhang.san+bill@example.com.cn 吧"_s << u"发到 [邮箱] 吧"_s;
    QTest::newRow("several") << u"13812345678 和 a@b.cn，卡 6222 0212 3456 7890"_s
                             << u"[手机号] 和 [邮箱]，卡 [卡号]"_s;
    // Only ASCII digits are matched, so full-width digits pass through.
    QTest::newRow("full-width digits stay") << u"１３８１２３４５６７８"_s << u"１３８１２３４５６７８"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestProviderTools::redactForModel() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(tavrin::redactForModel(text), expected);
}

void TestProviderTools::isLocalEndpoint_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("local");

    QTest::newRow("localhost") << u"http://localhost:11434/v1"_s << true;
    QTest::newRow("capitals") << u"http://LocalHost:8080"_s << true;
    QTest::newRow("loopback") << u"http://127.0.0.1:8000/v1"_s << true;
    QTest::newRow("ipv6 loopback") << u"http://[::1]:8080/v1"_s << true;
    // Without a scheme the text does not parse to this host, so it is not local.
    QTest::newRow("no scheme") << u"localhost:8080"_s << false;
    QTest::newRow("empty") << QString() << false;
    // The private ranges are 10/8, 127/8, 172.16 to 172.31 and 192.168; the neighbours 172.15,
    // 172.32 and 192.169 are public.
    QTest::newRow("10/8") << u"http://10.1.2.3:1234"_s << true;
    QTest::newRow("127/8") << u"http://127.8.9.10"_s << true;
    QTest::newRow("192.168") << u"http://192.168.1.5/v1"_s << true;
    QTest::newRow("172.16") << u"http://172.16.0.1"_s << true;
    QTest::newRow("172.31") << u"https://172.31.255.1"_s << true;
    QTest::newRow("172.32") << u"http://172.32.0.1"_s << false;
    QTest::newRow("172.15") << u"http://172.15.0.1"_s << false;
    QTest::newRow("192.169") << u"http://192.169.0.1"_s << false;
    // Name suffixes match case-insensitively and only at the end of the host, so
    // localhost.example.com is public.
    QTest::newRow(".lan") << u"http://nas.lan:8080"_s << true;
    QTest::newRow(".local") << u"http://Box.Local/v1"_s << true;
    QTest::newRow(".internal") << u"http://llm.internal"_s << true;
    QTest::newRow("public name") << u"https://api.openai.com/v1"_s << false;
    QTest::newRow("lookalike name") << u"http://localhost.example.com"_s << false;
    QTest::newRow("private-looking prefix of a name") << u"http://10.0.0.1.example.com"_s << false;
    QTest::newRow("other ipv6") << u"http://[fe80::1]"_s << false;
    // Among IPv6 hosts only ::1 counts; link-local and IPv4-mapped loopback are not local.
    QTest::newRow("mapped ipv6") << u"http://[::ffff:127.0.0.1]"_s << false;
    // The host a request goes to, not the text before it.
    QTest::newRow("octal first part is 8.0.0.1") << u"http://010.0.0.1/v1"_s << false;
    QTest::newRow("octal 0300.0250 is 192.168") << u"http://0300.0250.0.1"_s << true;
    QTest::newRow("short form 127.1") << u"http://127.1:8080"_s << true;
    QTest::newRow("hex loopback") << u"http://0x7f.0.0.1"_s << true;
    // A single number is the whole 32-bit address: 127 * 2^24 + 1 = 2130706433, which is
    // 127.0.0.1.
    QTest::newRow("one number is 127.0.0.1") << u"http://2130706433/"_s << true;
    QTest::newRow("one number is 8.8.8.8") << u"http://134744072/"_s << false;
    // The host is what follows the user info, and a fragment ends the authority, so local-looking
    // text in either place is ignored.
    QTest::newRow("user info before a public host") << u"http://127.0.0.1@example.com/"_s << false;
    QTest::newRow("local text after a fragment") << u"http://example.com#@127.0.0.1"_s << false;
    // A part above 255 turns the host into a name rather than an address.
    QTest::newRow("runs above 255 are a name") << u"http://10.999.0.1/"_s << false;
}

void TestProviderTools::isLocalEndpoint() {
    QFETCH(QString, url);
    QFETCH(bool, local);
    QCOMPARE(tavrin::isLocalEndpoint(url), local);
}

void TestProviderTools::providerErrorMessage_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");

    // 500 characters exceed the limit; the expected result keeps 300 and adds an ellipsis.
    const QString longText(500, u'a');
    const QString cut = QString(300, u'a') + u"…"_s;
    QTest::newRow("error object") << u"{\"error\":{\"message\":\"Invalid API key\",\"type\":\"auth\"}}"_s
                                  << u"Invalid API key"_s;
    QTest::newRow("error text") << u"{\"error\":\"rate limited\"}"_s << u"rate limited"_s;
    QTest::newRow("message") << u"{\"message\":\"模型不存在\"}"_s << u"模型不存在"_s;
    QTest::newRow("detail") << u"{\"detail\":\"Not Found\"}"_s << u"Not Found"_s;
    // The error object is used only when it carries a message; otherwise the top-level message
    // field is taken.
    QTest::newRow("error object without message falls to message")
        << u"{\"error\":{\"code\":5},\"message\":\"fallback\"}"_s << u"fallback"_s;
    // Non-string detail or error values are skipped, and the whole body is returned.
    QTest::newRow("detail list is passed over")
        << u"{\"detail\":[{\"msg\":\"x\"}]}"_s << u"{\"detail\":[{\"msg\":\"x\"}]}"_s;
    QTest::newRow("numeric error is passed over") << u"{\"error\":42}"_s << u"{\"error\":42}"_s;
    QTest::newRow("json array") << u"[\"x\"]"_s << u"[\"x\"]"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("plain text long") << longText << cut;
    QTest::newRow("long message") << (u"{\"error\":{\"message\":\""_s + longText + u"\"}}"_s) << cut;
    // The limit counts the raw body: the six characters before the value plus 294 letters make 300
    // before the ellipsis.
    QTest::newRow("long JSON without message")
        << (u"{\"x\":\""_s + longText + u"\"}"_s) << (u"{\"x\":\""_s + QString(294, u'a') + u"…"_s);
    // A short body that is not JSON is returned unchanged.
    QTest::newRow("html") << u"<html>502 Bad Gateway</html>"_s << u"<html>502 Bad Gateway</html>"_s;
}

void TestProviderTools::providerErrorMessage() {
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(tavrin::providerErrorMessage(body), expected);
}

void TestProviderTools::shortened_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("300 stays") << QString(300, u'x') << QString(300, u'x');
    QTest::newRow("301 is cut") << QString(301, u'x') << QString(300, u'x') + kEllipsis;
    // The count is in UTF-16 units, and each of these characters is one unit.
    QTest::newRow("Chinese counts one each") << QString(301, u'字') << QString(300, u'字') + kEllipsis;
    QTest::newRow("empty") << QString() << QString();
}

void TestProviderTools::shortened() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(tavrin::shortened(text), expected);
}

void TestProviderTools::textForms() {
    QCOMPARE(toString(ProviderType::openaiCompat), u"ProviderType.openaiCompat"_s);
    QCOMPARE(toString(ProviderType::anthropic), u"ProviderType.anthropic"_s);
    QCOMPARE(ProviderException(u"Invalid key"_s, 401).toString(), u"ProviderException(401): Invalid key"_s);
    // A missing status code prints as null.
    QCOMPARE(ProviderException(u"timeout after 8s"_s).toString(), u"ProviderException(null): timeout after 8s"_s);
    const ProviderException e(u"empty content"_s);
    // Read through an Error reference, the kind name and the UTF-8 what text still give the
    // exception's own name and message.
    const Error& base = e;
    QCOMPARE(base.kindName(), u"ProviderException"_s);
    QCOMPARE(QString::fromUtf8(base.what()), u"empty content"_s);
}

} // namespace tavrin

// Builds main around a core application without a GUI.
QTEST_GUILESS_MAIN(tavrin::TestProviderTools)
#include "tst_provider_tools.moc"
