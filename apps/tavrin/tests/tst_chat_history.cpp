/*
 * Checks how chat messages turn into JSON and back. ChatHistory stores the whole message list as
 * one JSON array text under PrefKey::chatHistory in an INI settings file. Each test gets its own
 * file in a temporary directory, and the private helpers read or write that stored text directly
 * through QSettings to set up broken or odd histories. The tests pin the exact JSON text of each
 * message kind, the 200-message cap, the dropping of a single unreadable element while the rest
 * loads, and that other preference keys survive a save.
 */
#include "tavrin/chat/chat_history.h"
#include "tavrin/settings_store.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Builds a row whose key and label are the same text. Currency defaults to CNY, and valueMinor is
// in minor units, so 12850 is 128.50.
QueryRow row(const QString& label, qint64 valueMinor, qint64 count, const QString& currency = u"CNY"_s) {
    QueryRow r;
    r.key = label;
    r.label = label;
    r.currency = currency;
    r.valueMinor = valueMinor;
    r.count = count;
    return r;
}

// Lists the object's keys in iteration order. The tests compare that order, and they would fail if
// the Json type sorted keys instead of keeping insertion order.
QStringList keys(const Json& object) {
    QStringList out;
    for (const auto& [key, value] : object.items()) {
        out.append(fromStd(key));
    }
    return out;
}

// A May 2024 result grouped by category, with April as the comparison range. It has two rows, one
// comparison row, one transaction id as evidence and 5 matched transactions.
QueryResult sampleResult() {
    QueryResult result;
    result.query.timeRange = DateRange{u"2024-05-01"_s, u"2024-05-31"_s};
    result.query.compareTo = DateRange{u"2024-04-01"_s, u"2024-04-30"_s};
    result.query.groupBy = GroupBy::category;
    result.rows = {row(u"餐饮"_s, 12850, 4), row(u"交通"_s, 3600, 1)};
    result.compareRows = QList<QueryRow>{row(u"餐饮"_s, 9900, 3)};
    result.transactionIds = {u"01HX0000000000000000000001"_s};
    result.matchedCount = 5;
    return result;
}

} // namespace

class TestChatHistory : public QObject {
    Q_OBJECT

private slots:
    // init runs before every test, so ++m_run gives each test a new file name and no test reads
    // what another one saved.
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(u"prefs-%1.ini"_s.arg(++m_run));
    }

    void messageForms_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("kind");
        // Each data row holds the exact compact JSON text. messageForms requires it to come back
        // character for character after parse and dump, so any change in key order or spacing
        // fails.
        QTest::newRow("user") << uR"({"t":"user","text":"午饭花了 28"})"_s << int(ChatMessageKind::user);
        // Markup-like text is stored verbatim, neither escaped nor stripped.
        QTest::newRow("text") << uR"({"t":"text","text":"<img src=x>"})"_s << int(ChatMessageKind::text);
        QTest::newRow("draft") << uR"({"t":"draft","group":"01HXGROUP","meta":"规则解析 · 未配置模型"})"_s
                               << int(ChatMessageKind::draft);
        // An empty text is still a valid text message.
        QTest::newRow("empty text") << uR"({"t":"text","text":""})"_s << int(ChatMessageKind::text);
    }
    // Each kind is written with its keys in their order and reads back as it was.
    void messageForms() {
        QFETCH(QString, stored);
        QFETCH(int, kind);
        const std::optional<ChatMessage> message = ChatMessage::fromJson(parseJson(stored));
        QVERIFY(message);
        QCOMPARE(int(message->kind()), kind);
        QCOMPARE(dumpJson(message->toJson()), stored);
    }

    // A stored answer shows the same figures after a restart: rows, comparison rows, evidence and range.
    void queryRoundTrip() {
        const ChatMessage written = ChatMessage::query(sampleResult(), u"规则解析"_s);
        const Json json = written.toJson();
        // A query message writes its keys in the order t, result, meta, and result holds the same
        // JSON as QueryResult::toJson.
        QCOMPARE(keys(json), QStringList({u"t"_s, u"result"_s, u"meta"_s}));
        QCOMPARE(fromStd(json["t"].get<std::string>()), ChatJson::query);
        QCOMPARE(dumpJson(json["result"]), dumpJson(sampleResult().toJson()));

        // Two separate ChatHistory objects share one path, so the load can only see what reached
        // the file.
        QVERIFY(ChatHistory(m_path).save({written}));
        const QList<ChatMessage> read = ChatHistory(m_path).load();
        QCOMPARE(read.size(), 1);
        QCOMPARE(read[0], written);
        // The optional comparison rows must come back present, holding the single April row.
        QCOMPARE(read[0].result()->matchedCount, 5);
        QCOMPARE(read[0].result()->compareRows->size(), 1);
        QCOMPARE(read[0].result()->query.timeRange->from, u"2024-05-01"_s);
    }

    void missingOrNullMetaIsEmpty_data() {
        QTest::addColumn<QString>("stored");
        // Both a missing meta and a JSON null meta read back as a null QString. An array meta
        // instead drops the whole message (see malformedElementDroppedAlone).
        QTest::newRow("draft without meta") << uR"({"t":"draft","group":"g1"})"_s;
        QTest::newRow("draft with null meta") << uR"({"t":"draft","group":"g1","meta":null})"_s;
    }
    void missingOrNullMetaIsEmpty() {
        QFETCH(QString, stored);
        const std::optional<ChatMessage> message = ChatMessage::fromJson(parseJson(stored));
        QVERIFY(message);
        QCOMPARE(message->groupId(), u"g1"_s);
        QCOMPARE(message->meta(), QString());
    }

    // Of 250 messages the newest 200 are kept, oldest first.
    void keepsTheNewest200() {
        QList<ChatMessage> messages;
        for (int i = 1; i <= 250; ++i) {
            messages.append(ChatMessage::text(QString::number(i)));
        }
        QVERIFY(ChatHistory(m_path).save(messages));
        const QList<ChatMessage> read = ChatHistory(m_path).load();
        QCOMPARE(read.size(), 200);
        // The cap keeps the last 200. Of messages 1 to 250, the first one kept is 250 − 200 + 1 =
        // 51.
        QCOMPARE(read.first().body(), u"51"_s);
        QCOMPARE(read.last().body(), u"250"_s);
        QCOMPARE(messages.size(), 250); // the list itself is not trimmed
    }

    void clearedStoresAnEmptyList() {
        QVERIFY(ChatHistory(m_path).save({ChatMessage::user(u"a"_s)}));
        // Saving an empty list writes the text "[]" rather than removing the key.
        QVERIFY(ChatHistory(m_path).save({}));
        QCOMPARE(storedText(), u"[]"_s);
        QVERIFY(ChatHistory(m_path).load().isEmpty());
    }

    // One element that does not read is dropped alone: the rest of the conversation loads and is written back at
    // the next save.
    void malformedElementDroppedAlone_data() {
        QTest::addColumn<QString>("bad");
        QTest::newRow("unknown kind") << uR"({"t":"photo","text":"x"})"_s;
        QTest::newRow("no kind") << uR"({"text":"x"})"_s;
        QTest::newRow("kind not a text") << uR"({"t":1,"text":"x"})"_s;
        QTest::newRow("user without text") << uR"({"t":"user"})"_s;
        QTest::newRow("text of wrong kind") << uR"({"t":"text","text":28})"_s;
        QTest::newRow("draft group missing") << uR"({"t":"draft","meta":"m"})"_s;
        QTest::newRow("meta of wrong kind") << uR"({"t":"draft","group":"g","meta":["m"]})"_s;
        // Here result is a JSON string that merely looks like an array, not an object.
        QTest::newRow("result not an object") << uR"({"t":"query","result":"[]","meta":"m"})"_s;
        // A well-formed element whose stored query has an unknown metric is dropped like any other
        // unreadable one.
        QTest::newRow("query no longer reads")
            << uR"({"t":"query","result":{"query":{"metric":"median"},"rows":[]},"meta":"m"})"_s;
        QTest::newRow("row of wrong kind")
            << uR"({"t":"query","result":{"query":{},"rows":[{"key":"k","label":1}]},"meta":"m"})"_s;
        // Elements that are not objects at all: a bare string and null.
        QTest::newRow("element not an object") << u"\"hello\""_s;
        QTest::newRow("null element") << u"null"_s;
    }
    void malformedElementDroppedAlone() {
        QFETCH(QString, bad);
        // The bad element sits between two good ones, so reading must go on past it.
        setStoredText(uR"([{"t":"user","text":"午饭花了 28"},)"_s + bad + uR"(,{"t":"text","text":"记下了"}])"_s);
        const QList<ChatMessage> read = ChatHistory(m_path).load();
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0], ChatMessage::user(u"午饭花了 28"_s));
        QCOMPARE(read[1], ChatMessage::text(u"记下了"_s));

        // Saving what was loaded rewrites the stored text without the bad element.
        QVERIFY(ChatHistory(m_path).save(read));
        QCOMPARE(storedText(), uR"([{"t":"user","text":"午饭花了 28"},{"t":"text","text":"记下了"}])"_s);
    }

    void unreadableHistoryGivesNothing_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"[{\"t\":"_s;
        QTest::newRow("an object") << uR"({"t":"user","text":"a"})"_s;
        QTest::newRow("a number") << u"28"_s;
        // A null QString as the stored value also loads as nothing.
        QTest::newRow("empty") << QString();
    }
    // Nothing is read, and the stored text stays as it was until the next save.
    void unreadableHistoryGivesNothing() {
        QFETCH(QString, stored);
        setStoredText(stored);
        QVERIFY(ChatHistory(m_path).load().isEmpty());
        // load never rewrites the stored text, so a broken history stays as it was until the next
        // save replaces it.
        QCOMPARE(storedText(), stored);
    }

    // With no file at the path at all, load returns an empty list.
    void absentHistoryGivesNothing() { QVERIFY(ChatHistory(m_path).load().isEmpty()); }

    // A row whose currency is outside the table has no decimal text; it is saved without one, and later saves go
    // on working.
    void rowOutsideCurrencyTableIsSavedWithoutValue() {
        QueryResult result = sampleResult();
        // XYZ is outside the currency table. This row and the matching comparison row are written
        // without the decimal "value" text but keep currency and value_minor.
        result.rows.append(row(u"旧币"_s, 500, 1, u"XYZ"_s));
        result.compareRows->append(row(u"旧币"_s, 100, 1, u"XYZ"_s));
        const ChatMessage odd = ChatMessage::query(result, u"规则解析"_s);

        const Json json = odd.toJson();
        const Json& rows = json["result"]["rows"];
        QCOMPARE(rows.size(), std::size_t(3));
        QVERIFY(rows[0].contains("value"));
        QVERIFY(!rows[2].contains("value"));
        QCOMPARE(dumpJson(rows[2]["currency"]), u"\"XYZ\""_s);
        QCOMPARE(rows[2]["value_minor"].get<qint64>(), 500);
        // Without value, the row holds exactly these five keys in this order.
        QCOMPARE(keys(rows[2]), QStringList({u"key"_s, u"label"_s, u"currency"_s, u"value_minor"_s, u"count"_s}));
        QVERIFY(!json["result"]["compare_rows"][1].contains("value"));

        QVERIFY(ChatHistory(m_path).save({odd, ChatMessage::text(u"later"_s)}));
        const QList<ChatMessage> read = ChatHistory(m_path).load();
        QCOMPARE(read.size(), 2);
        // The round trip still equals the original result, so the decimal text is not needed to
        // restore a row.
        QCOMPARE(*read[0].result(), result);
        QCOMPARE(read[1].body(), u"later"_s);
    }

    // Saving where no file can be written fails quietly and leaves nothing half-written.
    void unwritableFileFailsQuietly() {
        // A plain file takes the name that the path below needs as a folder, so nothing can be
        // created beneath it.
        QFile blocker(m_dir.filePath(u"not-a-folder"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const ChatHistory history(blocker.fileName() + u"/prefs.ini"_s);
        // save reports the failure by returning false, and load then finds nothing.
        QVERIFY(!history.save({ChatMessage::user(u"a"_s)}));
        QVERIFY(history.load().isEmpty());
    }

    // The history shares its file with the settings and leaves their keys alone.
    void otherPreferencesUntouched() {
        {
            // This QSettings ends with the block, before ChatHistory opens the same file, so the
            // value is written out first.
            QSettings prefs(m_path, QSettings::IniFormat);
            prefs.setValue(PrefKey::personaId, u"cat"_s);
        }
        QVERIFY(ChatHistory(m_path).save({ChatMessage::user(u"a"_s)}));
        const QSettings prefs(m_path, QSettings::IniFormat);
        QCOMPARE(prefs.value(PrefKey::personaId).toString(), u"cat"_s);
    }

private:
    // Each helper opens its own QSettings on the test's file. The writer's value is flushed when
    // its object goes out of scope at return.
    QString storedText() const {
        const QSettings prefs(m_path, QSettings::IniFormat);
        return prefs.value(PrefKey::chatHistory).toString();
    }
    void setStoredText(const QString& text) {
        QSettings prefs(m_path, QSettings::IniFormat);
        prefs.setValue(PrefKey::chatHistory, text);
    }

    // One temporary directory serves every test of this object and is removed when the object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_path;
    // Counts runs of init, to name each test's file.
    int m_run = 0;
};

} // namespace tavrin

// The test class sits inside namespace tavrin, so the macro takes its qualified name.
QTEST_GUILESS_MAIN(tavrin::TestChatHistory)
#include "tst_chat_history.moc"
