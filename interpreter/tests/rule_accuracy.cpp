// Prints the rule interpreter's field-by-field accuracy on the everyday-sentence corpus.
//
//   tavrin_rule_accuracy [--misses] [corpus file]   the table (and every sentence with something wrong)
//   tavrin_rule_accuracy --say SENTENCE ...         the interpretation of each sentence, as JSON

#include "common/json.h"
#include "rule_corpus.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace tavrin;
using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const InterpretContext context = test::corpusContext();
    if (!args.isEmpty() && args.first() == u"--say") {
        for (const QString& sentence : args.mid(1)) {
            const InterpretResult r = RuleInterpreter().interpretSync(sentence, context);
            std::printf("%s\n%s\n", qPrintable(sentence), qPrintable(dumpJson(r.toJson(), 2)));
        }
        return 0;
    }
    const bool misses = args.removeAll(u"--misses"_s) > 0;
    const QString path = args.isEmpty() ? QStringLiteral(TAVRIN_CORPUS_FILE) : args.first();
    QString error;
    const QList<test::CorpusLine> corpus = test::readCorpus(path, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const test::Accuracy a = test::measure(corpus, context);
    if (misses) {
        for (const QString& m : a.misses) {
            std::printf("%s\n", qPrintable(m));
        }
        std::printf("\n");
    }
    std::printf("%d sentences, %d expected records\n%s", a.sentences, a.records, qPrintable(a.table()));
    return 0;
}
