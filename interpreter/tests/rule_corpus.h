#pragma once

// A corpus of everyday sentences with the records a user expects from them, and the field-by-field accuracy of the
// rule interpreter on it. Shared by the corpus test (which holds the accuracy to a floor) and the rule_accuracy
// tool (which prints the figures and, on request, every miss).
//
// One sentence a line: `sentence => expectation`; blank lines and lines starting with # are skipped. The
// expectation is one of the intents `chat`, `query`, `update`, `void`, or the expected records separated by " ; ",
// each `type amount category account date [@merchant]`:
//   - type: expense, income, transfer or refund; amount in yuan ("28", "4.5");
//   - category: a category id, or "-" for transfers and refunds;
//   - account: an account id, or "from>to" for a transfer, "?" standing for none;
//   - date: "MM-DD" of 2025 or "YYYY-MM-DD", the local date of occurrence;
//   - merchant: after "@"; a record without one expects none.

#include "common/json.h"
#include "interpreter/interpret_types.h"
#include "interpreter/rule/rule_interpreter.h"
#include "rule_fixture.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace tavrin::test {

// The context the corpus is read against: the default one with a credit card and a bank card besides.
inline InterpretContext corpusContext() {
    using namespace Qt::StringLiterals;
    InterpretContext c = defaultContext();
    c.accounts.append({u"credit"_s, u"信用卡"_s, u"CNY"_s, {}});
    c.accounts.append({u"bank"_s, u"银行卡"_s, u"CNY"_s, {}});
    return c;
}

struct ExpectedRecord {
    QString type;
    qint64 amountMinor = 0;
    QString category; // "-" for none
    QString account;  // "id" or "from>to", "?" for none
    QString date;     // yyyy-MM-dd
    QString merchant; // empty for none
};

struct CorpusLine {
    int lineNumber = 0;
    QString sentence;
    QString intent; // "proposeTransactions", "query", "proposeUpdate", "proposeVoid" or "chat"
    QList<ExpectedRecord> records;
};

// The fields of one proposed record, written the way the corpus writes them.
inline ExpectedRecord recordOf(const Json& payload) {
    using namespace Qt::StringLiterals;
    const auto text = [&](const char* key) {
        const auto it = payload.find(key);
        return it != payload.end() && it->is_string() ? fromStd(it->get<std::string>()) : u"?"_s;
    };
    ExpectedRecord r;
    r.type = text(payload_key::type);
    r.amountMinor = payload.value(payload_key::amountMinor, qint64{0});
    r.category = payload.contains(payload_key::categoryId) ? text(payload_key::categoryId) : u"-"_s;
    r.account = text(payload_key::accountId);
    if (payload.contains(payload_key::toAccountId)) {
        r.account += u'>' + text(payload_key::toAccountId);
    }
    r.date = text(payload_key::occurredAt).left(10);
    if (payload.contains(payload_key::merchant)) {
        r.merchant = text(payload_key::merchant);
    }
    return r;
}

inline QString describeRecord(const ExpectedRecord& r) {
    using namespace Qt::StringLiterals;
    QString s = r.type + u' ' + QString::number(double(r.amountMinor) / 100.0, 'f', 2) + u' ' + r.category + u' ' +
                r.account + u' ' + r.date;
    if (!r.merchant.isEmpty()) {
        s += u" @"_s + r.merchant;
    }
    return s;
}

// One corpus line (`sentence => expectation`), or nullopt with the reason in *error.
inline std::optional<CorpusLine> parseCorpusLine(const QString& line, int lineNumber, QString* error) {
    using namespace Qt::StringLiterals;
    const auto fail = [&](const QString& why) {
        *error = why;
        return std::optional<CorpusLine>{};
    };
    const qsizetype arrow = line.indexOf(u" => "_s);
    if (arrow < 0) {
        return fail(u"no \" => \""_s);
    }
    CorpusLine c;
    c.lineNumber = lineNumber;
    c.sentence = line.left(arrow).trimmed();
    const QString expectation = line.mid(arrow + 4).trimmed();
    if (expectation == u"chat") {
        c.intent = u"chat"_s;
    } else if (expectation == u"query") {
        c.intent = u"query"_s;
    } else if (expectation == u"update") {
        c.intent = u"proposeUpdate"_s;
    } else if (expectation == u"void") {
        c.intent = u"proposeVoid"_s;
    } else {
        c.intent = u"proposeTransactions"_s;
        for (const QString& part : expectation.split(u" ; "_s)) {
            const QStringList f = part.split(u' ', Qt::SkipEmptyParts);
            if (f.size() != 5 && f.size() != 6) {
                return fail(u"a record needs 5 or 6 fields: "_s + part);
            }
            ExpectedRecord r;
            r.type = f[0];
            bool ok = false;
            const double yuan = f[1].toDouble(&ok);
            if (!ok) {
                return fail(u"not an amount: "_s + f[1]);
            }
            r.amountMinor = qRound64(yuan * 100.0);
            r.category = f[2];
            r.account = f[3];
            r.date = f[4].size() == 5 ? u"2025-"_s + f[4] : f[4];
            if (f.size() == 6) {
                if (!f[5].startsWith(u'@')) {
                    return fail(u"a merchant starts with @: "_s + f[5]);
                }
                r.merchant = f[5].mid(1);
            }
            c.records.append(r);
        }
    }
    return c;
}

// The corpus lines, or an error text naming the first line that cannot be read.
inline QList<CorpusLine> readCorpus(const QString& path, QString* error) {
    using namespace Qt::StringLiterals;
    QList<CorpusLine> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = u"cannot open "_s + path;
        return {};
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const std::optional<CorpusLine> c = parseCorpusLine(line, int(i + 1), error);
        if (!c) {
            *error = path + u':' + QString::number(i + 1) + u": "_s + *error;
            return {};
        }
        out.append(*c);
    }
    return out;
}

// Right answers per field. Records are compared in order; an expected record the interpreter did not propose is
// wrong in every field.
struct Accuracy {
    int sentences = 0;
    int intentRight = 0;
    int recordSentences = 0; // sentences that expect records
    int countRight = 0;
    int records = 0; // expected records
    int typeRight = 0;
    int amountRight = 0;
    int categoryRight = 0;
    int accountRight = 0;
    int dateRight = 0;
    int merchantRight = 0;
    int wholeRight = 0;
    QStringList misses; // one line per sentence with anything wrong

    static double share(int right, int of) { return of == 0 ? 1.0 : double(right) / double(of); }
    double wholeRecord() const { return share(wholeRight, records); }

    QString table() const {
        using namespace Qt::StringLiterals;
        const auto row = [](const QString& name, int right, int of) -> QString {
            return name.leftJustified(14) + QString::number(100.0 * share(right, of), 'f', 1).rightJustified(6) +
                   u" %  ("_s + QString::number(right) + u'/' + QString::number(of) + u")\n"_s;
        };
        return row(u"intent"_s, intentRight, sentences) + row(u"count"_s, countRight, recordSentences) +
               row(u"type"_s, typeRight, records) + row(u"amount"_s, amountRight, records) +
               row(u"category"_s, categoryRight, records) + row(u"account"_s, accountRight, records) +
               row(u"date"_s, dateRight, records) + row(u"merchant"_s, merchantRight, records) +
               row(u"whole record"_s, wholeRight, records);
    }
};

inline Accuracy measure(const QList<CorpusLine>& corpus, const InterpretContext& context) {
    using namespace Qt::StringLiterals;
    Accuracy a;
    const RuleInterpreter rules;
    for (const CorpusLine& line : corpus) {
        const InterpretResult result = rules.interpretSync(line.sentence, context);
        const QString intent = intentName(result.intent);
        ++a.sentences;
        bool allRight = intent == line.intent;
        a.intentRight += intent == line.intent ? 1 : 0;
        QList<ExpectedRecord> got;
        if (result.intent == Intent::proposeTransactions) {
            for (const DraftCandidate& d : result.drafts) {
                got.append(recordOf(d.payload));
            }
        }
        if (line.intent == u"proposeTransactions") {
            ++a.recordSentences;
            const bool countRight = got.size() == line.records.size();
            a.countRight += countRight ? 1 : 0;
            allRight = allRight && countRight;
            for (qsizetype i = 0; i < line.records.size(); ++i) {
                const ExpectedRecord& want = line.records[i];
                ++a.records;
                if (i >= got.size()) {
                    allRight = false;
                    continue;
                }
                const ExpectedRecord& g = got[i];
                const bool type = g.type == want.type;
                const bool amount = g.amountMinor == want.amountMinor;
                const bool category = g.category == want.category;
                const bool account = g.account == want.account;
                const bool date = g.date == want.date;
                const bool merchant = g.merchant == want.merchant;
                a.typeRight += type;
                a.amountRight += amount;
                a.categoryRight += category;
                a.accountRight += account;
                a.dateRight += date;
                a.merchantRight += merchant;
                const bool whole = type && amount && category && account && date && merchant;
                a.wholeRight += whole;
                allRight = allRight && whole;
            }
        }
        if (!allRight) {
            QStringList wanted;
            for (const ExpectedRecord& r : line.records) {
                wanted.append(describeRecord(r));
            }
            QStringList gotten;
            for (const ExpectedRecord& r : got) {
                gotten.append(describeRecord(r));
            }
            a.misses.append(QString::number(line.lineNumber) + u": "_s + line.sentence + u"\n    want "_s +
                            line.intent + u' ' + wanted.join(u" ; "_s) + u"\n    got  "_s + intent + u' ' +
                            gotten.join(u" ; "_s));
        }
    }
    return a;
}

} // namespace tavrin::test
