/*
 * Tests Ulid ids: 26 characters from the Crockford base-32 alphabet, whose first ten characters
 * encode the time in milliseconds and whose last sixteen are random. decodeTime reads the time
 * back from an id so that Ulid::next can be checked against the clock, and Ulid::at is checked
 * against fixed times.
 */
#include "ledger_core/models/ulid.h"

#include <QDateTime>
#include <QSet>
#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The 32 characters in value order, so a character's index is its digit value.
const QString kAlphabet = u"0123456789ABCDEFGHJKMNPQRSTVWXYZ"_s;

bool allFromAlphabet(const QString& id) {
    for (const QChar c : id) {
        if (!kAlphabet.contains(c)) {
            return false;
        }
    }
    return true;
}

// The milliseconds written in the first ten characters.
qint64 decodeTime(const QString& id) {
    qint64 t = 0;
    for (int i = 0; i < 10; ++i) {
        // Big-endian base 32, e.g. "000000001Z" gives 1 * 32 + 31 = 63.
        t = t * 32 + kAlphabet.indexOf(id.at(i));
    }
    return t;
}

} // namespace

class TestUlid : public QObject {
    Q_OBJECT
private slots:
    void alphabetIsCrockford() {
        QCOMPARE(QString::fromLatin1(Ulid::alphabet()), kAlphabet);
        for (const QChar c : {u'I', u'L', u'O', u'U'}) {
            QVERIFY(!kAlphabet.contains(c));
        }
    }

    void timePrefix_data() {
        QTest::addColumn<qint64>("millis");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("example") << qint64(1714537800000) << u"01HWS6N8A0"_s;
        QTest::newRow("epoch") << qint64(0) << u"0000000000"_s;
        QTest::newRow("one") << qint64(1) << u"0000000001"_s;
        QTest::newRow("31 and 32") << qint64(32 + 31) << u"000000001Z"_s;
        // Ten characters hold 50 bits, so the largest 48-bit time, 2^48 - 1, leaves only 7 in the
        // first character.
        QTest::newRow("largest 48-bit time") << qint64(281474976710655) << u"7ZZZZZZZZZ"_s;
        QTest::newRow("all 50 bits") << qint64((1LL << 50) - 1) << u"ZZZZZZZZZZ"_s;
    }
    void timePrefix() {
        QFETCH(qint64, millis);
        QFETCH(QString, prefix);
        const QString id = Ulid::at(millis);
        QCOMPARE(id.size(), 26);
        QCOMPARE(id.left(10), prefix);
        QVERIFY(allFromAlphabet(id));
    }

    void nextIsNowAndWellFormed() {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString id = Ulid::next();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(id.size(), 26);
        QVERIFY2(allFromAlphabet(id), qPrintable(id));
        // The decoded time lies between clock readings taken just before and just after the id was
        // made.
        QVERIFY(decodeTime(id) >= before);
        QVERIFY(decodeTime(id) <= after);
    }

    void sameMillisecondSharesPrefixOnly() {
        QSet<QString> ids;
        for (int i = 0; i < 1000; ++i) {
            const QString id = Ulid::at(1714537800000);
            QCOMPARE(id.left(10), u"01HWS6N8A0"_s);
            ids.insert(id);
        }
        // 80 random bits: a collision among a thousand would mean the random part is broken.
        QCOMPARE(ids.size(), 1000);
    }

    void laterMillisecondsSortLater() {
        // Since the time prefix has a fixed width and its alphabet is in ascending order,
        // comparing ids as text orders them by time, even across a second boundary.
        QVERIFY(Ulid::at(1714537800000) < Ulid::at(1714537800001));
        QVERIFY(Ulid::at(1714537800999) < Ulid::at(1714537801000));
    }

    void randomPartUsesWholeAlphabet() {
        // Each random character is uniform over 32 values: 2000 ids give 32000 draws, so every character
        // appears, and none takes far more than its share (expected 1000 each).
        QHash<QChar, int> counts;
        for (int i = 0; i < 2000; ++i) {
            const QString id = Ulid::next();
            for (int k = 10; k < 26; ++k) {
                ++counts[id.at(k)];
            }
        }
        QCOMPARE(counts.size(), 32);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            // 700 to 1300 allows a wide margin around the expected 1000 draws per character.
            QVERIFY2(it.value() > 700 && it.value() < 1300, qPrintable(QString(it.key())));
        }
    }
};

QTEST_GUILESS_MAIN(TestUlid)
#include "tst_ulid.moc"
