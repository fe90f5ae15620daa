// The rule interpreter on the everyday-sentence corpus: the accuracy it reaches is a floor that later changes may
// raise but not lower. tavrin_rule_accuracy --misses lists the sentences it gets wrong.

#include "rule_corpus.h"

#include <QTemporaryFile>
#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

const QString kCorpus = QStringLiteral(TAVRIN_FIXTURES_DIR "/everyday_sentences.txt");

// The figures reached on the corpus, as right answers out of the corpus's totals.
constexpr int kWholeRecordsRight = 381;
constexpr int kIntentsRight = 432;

} // namespace

class TestRuleCorpus : public QObject {
    Q_OBJECT
private slots:
    void corpusIsLargeAndReadable() {
        QString error;
        const QList<test::CorpusLine> corpus = test::readCorpus(kCorpus, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(corpus.size() >= 300);
    }

    void accuracyDoesNotFall() {
        QString error;
        const QList<test::CorpusLine> corpus = test::readCorpus(kCorpus, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const test::Accuracy a = test::measure(corpus, test::corpusContext());
        qInfo("\n%s", qPrintable(a.table()));
        QVERIFY2(a.wholeRight >= kWholeRecordsRight, qPrintable(a.misses.join(u'\n')));
        QVERIFY2(a.intentRight >= kIntentsRight, qPrintable(a.misses.join(u'\n')));
    }

    void readerRefusesMalformedLines_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("no arrow") << u"午饭28"_s;
        QTest::newRow("too few fields") << u"午饭28 => expense 28 food"_s;
        QTest::newRow("amount not a number") << u"午饭28 => expense abc food wechat 03-12"_s;
        QTest::newRow("merchant without @") << u"星巴克38 => expense 38 food wechat 03-12 星巴克"_s;
    }
    void readerRefusesMalformedLines() {
        QFETCH(QString, line);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(line.toUtf8());
        file.close();
        QString error;
        QVERIFY(test::readCorpus(file.fileName(), &error).isEmpty());
        QVERIFY2(error.contains(u":1:"_s), qPrintable(error));
    }

    void scoringCountsEachField() {
        // One sentence right in every field but the category, one missing its second record.
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("午饭28 => expense 28 transport wechat 03-12\n"
                   "# a comment\n\n"
                   "早饭10 => expense 10 food wechat 03-12 ; expense 5 food wechat 03-12\n"
                   "你好 => chat\n");
        file.close();
        QString error;
        const QList<test::CorpusLine> corpus = test::readCorpus(file.fileName(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(corpus.size(), 3);
        const test::Accuracy a = test::measure(corpus, test::corpusContext());
        QCOMPARE(a.sentences, 3);
        QCOMPARE(a.intentRight, 3);
        QCOMPARE(a.recordSentences, 2);
        QCOMPARE(a.countRight, 1);
        QCOMPARE(a.records, 3);
        QCOMPARE(a.amountRight, 2);
        QCOMPARE(a.categoryRight, 1);
        QCOMPARE(a.wholeRight, 1);
        QCOMPARE(a.misses.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRuleCorpus)
#include "tst_rule_corpus.moc"
