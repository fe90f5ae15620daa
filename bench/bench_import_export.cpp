// Bill import, export and restore at the sizes that matter, each beside plain code doing the same work on the same
// data in the same run:
// - ParseBill: parseBillCsv of a generated payment-app export of 2,000 and of 20,000 lines, against a plain loop
//   that splits the same text into lines and cells, reads each amount with integer arithmetic and hashes the same
//   fingerprint text. The 20,000-line file must cost at most 12 times the 2,000-line one.
// - ImportPropose: parsing and proposing every row of such a file as one draft group (importedRowToDraft and
//   Ledger::propose with source import), for 2,000 and 20,000 lines; the 20,000-line file must cost at most 11 times
//   the 2,000-line one. Every import (and every anchor run) goes into a fresh ledger file.
// - ImportConfirm: the same, then Ledger::commitGroup of the group.
// - ImportAnchor: the floor of both. The sqlite3 program loads the same file into the same schema in one
//   transaction: .import of the data lines into a staging table, then INSERT ... SELECT of the rows the import and
//   its confirmation write for every row a payment succeeded for (draft and its audit row with the draft's JSON;
//   transaction, posting and change row with the transaction's JSON; the draft marked committed), the amount, the
//   instant and the JSON documents worked out in SQL. It leaves out what the ledger does beside: the bill's header
//   search and checks, duplicate lookups, validation, memory and the audit rows of the confirmation. The import must
//   cost at most 3 times this floor, and the import with its confirmation at most 5 times.
// - ExportJson: exportJsonString of a ledger of 100,000 transactions, against two plain queries (transactions and
//   postings) whose rows are built into the same JSON document by hand and written with the same indent.
// - ExportCsv: exportCsv of that ledger.
// - Restore: restoreFromJson of that ledger's document into a second file, against hand-written prepared statements
//   that empty the same tables and insert the same rows and change records, without the readers' checks, the
//   integrity check or the read-backs.
// The bill parses and the imports run five times each, and each figure is the fastest of its runs: one commit's
// flush to disk varies by tens of milliseconds, which a 2,000-row import would otherwise carry into the size ratio.
// The benchmarks run in the order they are listed, not interleaved: the export and restore benchmarks leave the
// heap holding and fragmented by a 100,000-transaction document, after which allocation-heavy work over 20,000 rows
// slows by up to half and work over 2,000 rows hardly at all, so a random order would put that into the size
// ratios. The rates and the ratios are printed at the end; the program fails when a size ratio or a ledger / plain
// ratio is above its limit.

#include "common/json.h"
#include "ledger_core/bill_import.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_export.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/occurred_at.h"
#include "ledger_core/models/ulid.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

constexpr int kSmallBill = 2000;
constexpr int kLargeBill = 20000;
constexpr double kSizeRatioLimit = 12.0;
constexpr double kImportSizeRatioLimit = 11.0;
constexpr double kImportAnchorRatioLimit = 3.0;
constexpr double kConfirmAnchorRatioLimit = 5.0;
// Each bill parse and import figure is the fastest of this many runs; each import goes into a fresh ledger file.
constexpr int kRepetitions = 5;
constexpr int kLedgerSize = 100000;
constexpr double kPlainRatioLimit = 4.0;
// The plain bill loop finds no header, tries no column candidates, runs no patterns and reads no times.
constexpr double kPlainParseRatioLimit = 6.0;
constexpr int kMerchants = 50;
constexpr int kChina = 480;

// ---- plain SQLite ----

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) : m_db(db) {
        check(db, sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr));
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& text(int i, const std::string& value) {
        check(m_db, sqlite3_bind_text(m_stmt, i, value.data(), int(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& text(int i, const QString& value) { return text(i, value.toStdString()); }
    Stmt& optText(int i, const Json& value) { return value.is_string() ? text(i, value.get<std::string>()) : null(i); }
    Stmt& integer(int i, qint64 value) {
        check(m_db, sqlite3_bind_int64(m_stmt, i, value));
        return *this;
    }
    Stmt& null(int i) {
        check(m_db, sqlite3_bind_null(m_stmt, i));
        return *this;
    }
    Stmt& real(int i, double value) {
        check(m_db, sqlite3_bind_double(m_stmt, i, value));
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(m_stmt);
        check(m_db, rc);
        return rc == SQLITE_ROW;
    }
    void run() {
        while (step()) {
        }
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    void reset() { sqlite3_reset(m_stmt); }
    std::string columnStd(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(m_stmt, i))) : std::string();
    }
    qint64 columnInt(int i) const { return sqlite3_column_int64(m_stmt, i); }
    double columnReal(int i) const { return sqlite3_column_double(m_stmt, i); }
    bool columnNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    Json columnJsonText(int i) const { return columnNull(i) ? Json(nullptr) : Json(columnStd(i)); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

sqlite3* openPlain(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot open the plain connection");
    }
    exec(db, "PRAGMA foreign_keys = ON;");
    return db;
}

// ---- bill files ----

// A payment-app export: a preamble, the header, `lines` data lines (one in twenty refunded and skipped) and a blank
// last line. `batch` makes every file's fingerprints its own.
QString billText(int lines, int batch) {
    QString text;
    text.reserve(lines * 120);
    text += u"微信支付账单明细,,,,,,,,,,\n起始时间：[2024-01-01 00:00:00] 终止时间：[2024-12-31 23:59:59],,,,,,,,,,\n"
            ",,,,,,,,,,\n"_s;
    text += u"交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n"_s;
    const qint64 start = 1704038400000; // 2024-01-01T00:00:00+08:00
    for (int i = 0; i < lines; ++i) {
        // The wall clock at +08:00, read from a UTC date-time moved by the offset.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 1500000 + kChina * 60000, Qt::UTC);
        const bool income = i % 9 == 0;
        text += at.toString(u"yyyy-MM-dd HH:mm:ss"_s);
        text += u",商户消费,\"商户"_s + QString::number(i % kMerchants) + u"\",\"批次"_s + QString::number(batch) +
                u" 第"_s + QString::number(i) + u"笔\","_s + (income ? u"收入"_s : u"支出"_s) + u",¥"_s +
                QString::number(1 + i % 500) + u'.' + QString::number(10 + i % 90) + u",零钱,"_s +
                (i % 20 == 7 ? u"已全额退款"_s : u"支付成功"_s) + u",\"42000"_s + QString::number(i) + u"\"\t,\"10"_s +
                QString::number(i) + u"\"\t,/\n"_s;
    }
    return text;
}

// The plain loop: lines, cells, the amount in minor units and the fingerprint text's hash, without header search,
// column candidates, regular expressions or time reading.
qint64 plainParse(const QString& text) {
    qint64 total = 0;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 4; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(u',');
        if (cells.size() < 11) {
            continue;
        }
        qint64 minor = 0;
        for (const QChar c : cells[5]) {
            if (c.isDigit()) {
                minor = minor * 10 + c.digitValue();
            }
        }
        const QString fingerprint = cells[0] + u'|' + cells[5] + u'|' + cells[2] + u'|' + cells[3];
        total += minor + BillImportDetail::hash(fingerprint).size();
    }
    return total;
}

// ---- the ledger files ----

struct Files {
    QTemporaryDir dir;
    std::unique_ptr<LedgerDatabase> importDb;
    std::unique_ptr<Ledger> import;
    std::unique_ptr<LedgerDatabase> sourceDb;
    std::unique_ptr<Ledger> source;
    sqlite3* sourcePlain = nullptr;
    std::unique_ptr<LedgerDatabase> targetDb;
    std::unique_ptr<Ledger> target;
    sqlite3* targetPlain = nullptr;
    std::unique_ptr<LedgerDatabase> plainTargetDb; // the plain restore's own file, migrated by the ledger
    sqlite3* plainTarget = nullptr;
    Json document;
};
Files* g = nullptr;
int g_batch = 0;

void seedAccounts(Ledger& ledger) {
    ledger.seedDefaultCategories();
    ledger.createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
    ledger.createAccount(u"CNY"_s, u"支付宝"_s, AccountType::eWallet, u"alipay"_s);
    ledger.createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s);
}

// 100,000 confirmed transactions over a year, one in ten a transfer with two legs, and a memory entry per merchant,
// written directly.
void seedLedger(sqlite3* db) {
    exec(db, "BEGIN IMMEDIATE;");
    Stmt tx(db, "INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
                "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,"
                "created_at,updated_at) VALUES (?,?,?,480,'CNY',?,?,?,?,'import','confirmed',0.6,NULL,NULL,?,"
                "'{\"import_line\":7}',?,?)");
    Stmt posting(db, "INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)");
    const qint64 start = 1704038400000;
    for (int i = 0; i < kLedgerSize; ++i) {
        const std::string id = Ulid::next().toStdString();
        const bool transfer = i % 10 == 0;
        const qint64 at = start + qint64(i) * 315000;
        tx.text(1, id).text(2, std::string(transfer ? "transfer" : "expense")).integer(3, at);
        if (transfer) {
            tx.null(4).null(5).null(6);
        } else {
            tx.text(4, u"商户"_s + QString::number(i % kMerchants)).text(5, u"第"_s + QString::number(i) + u"笔"_s);
            tx.text(6, std::string(i % 3 == 0 ? "shopping" : "food"));
        }
        tx.text(7, std::string(i % 7 == 0 ? "[\"报销\"]" : "[]"))
            .text(8, u"import:"_s + QString::number(i))
            .integer(9, at)
            .integer(10, at);
        tx.run();
        const qint64 amount = 100 + i % 5000;
        posting.text(1, Ulid::next()).text(2, id).text(3, std::string("wechat")).integer(4, -amount).run();
        if (transfer) {
            posting.text(1, Ulid::next()).text(2, id).text(3, std::string("alipay")).integer(4, amount).run();
        }
    }
    Stmt memory(db, "INSERT INTO memory_map(key,kind,category_id,account_id,hits,corrections,source,updated_at) "
                    "VALUES (?,'merchant',?,'wechat',?,0,'confirmed',?)");
    for (int m = 0; m < kMerchants; ++m) {
        memory.text(1, u"商户"_s + QString::number(m))
            .text(2, std::string(m % 3 == 0 ? "shopping" : "food"))
            .integer(3, 1 + m)
            .integer(4, start)
            .run();
    }
    exec(db, "COMMIT;");
    exec(db, "ANALYZE;");
}

// The 100,000-transaction ledger, its document and the two restore targets, made at the first benchmark that needs
// them (outside its timing), so that a filtered run of the import benchmarks does not pay for them.
void ensureLedgers() {
    Files& files = *g;
    if (files.source) {
        return;
    }
    const QString sourcePath = files.dir.filePath(u"source.db"_s);
    files.sourceDb = LedgerDatabase::open(sourcePath);
    files.source = std::make_unique<Ledger>(*files.sourceDb);
    seedAccounts(*files.source);
    files.sourcePlain = openPlain(sourcePath);
    seedLedger(files.sourcePlain);
    files.document = exportJson(*files.source);

    files.targetDb = LedgerDatabase::open(files.dir.filePath(u"target.db"_s));
    files.target = std::make_unique<Ledger>(*files.targetDb);
    const QString plainPath = files.dir.filePath(u"plain-target.db"_s);
    files.plainTargetDb = LedgerDatabase::open(plainPath);
    files.plainTarget = openPlain(plainPath);
}

// ---- ParseBill and ImportPropose ----

void parseLedger(benchmark::State& state) {
    const int lines = int(state.range(0));
    const QString text = billText(lines, 0);
    for (auto _ : state) {
        const QList<ImportedRow> rows = parseBillCsv(text, kChina);
        if (rows.size() != lines - lines / 20) {
            state.SkipWithError("wrong row count");
        }
        benchmark::DoNotOptimize(rows.constData());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

void parsePlain(benchmark::State& state) {
    const int lines = int(state.range(0));
    const QString text = billText(lines, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainParse(text));
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

// A fresh ledger file for every measurement: each import, at either size, goes into a ledger that holds only the
// default categories and accounts, so the 20,000-row figure is not also paying for the rows of earlier runs. The
// file of the previous measurement is removed. Returns the new file's path.
QString freshImportFile(const char* what, int lines) {
    static int made = 0;
    static QString previous;
    g->import.reset();
    g->importDb.reset();
    if (!previous.isEmpty()) {
        for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s}) {
            QFile::remove(previous + suffix);
        }
    }
    previous = g->dir.filePath(QString::fromLatin1(what) + QString::number(lines) + u"-"_s + QString::number(++made) +
                               u".db"_s);
    g->importDb = LedgerDatabase::open(previous);
    g->import = std::make_unique<Ledger>(*g->importDb);
    seedAccounts(*g->import);
    return previous;
}

void importPropose(benchmark::State& state, bool confirm) {
    const int lines = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        freshImportFile(confirm ? "confirm-" : "import-", lines);
        const QString text = billText(lines, ++g_batch);
        state.ResumeTiming();
        const QList<ImportedRow> rows = parseBillCsv(text, kChina);
        QList<DraftInput> inputs;
        inputs.reserve(rows.size());
        for (const ImportedRow& row : rows) {
            // Confirming needs a category, as the user would give one on the import page.
            const std::optional<QString> category =
                confirm ? std::optional(row.type == ImportType::income ? u"salary"_s : u"food"_s) : std::nullopt;
            inputs.append(importedRowToDraft(row, u"wechat"_s, category));
        }
        const QList<Draft> drafts = g->import->propose(inputs, Source::import_, Actor::user, u"import"_s);
        if (drafts.size() != rows.size()) {
            state.SkipWithError("rows were dropped");
        }
        if (confirm && g->import->commitGroup(drafts.first().groupId).size() != drafts.size()) {
            state.SkipWithError("not every draft was confirmed");
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

// The floor: the sqlite3 program loads the data lines into a staging table and writes the transaction and posting
// rows of the paid ones from it, in one transaction.
void importAnchor(benchmark::State& state) {
    const int lines = int(state.range(0));
    const QString csv = g->dir.filePath(u"bill.csv"_s);
    for (auto _ : state) {
        state.PauseTiming();
        const QString database = freshImportFile("anchor-", lines);
        g->import.reset();
        g->importDb.reset();
        const int batch = ++g_batch;
        QFile file(csv);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(billText(lines, batch).toUtf8()) < 0) {
            state.SkipWithError("cannot write the bill file");
            break;
        }
        file.close();
        const QString tag = QString::number(batch);
        const QString script =
            u".bail on\nBEGIN IMMEDIATE;\n"
            "CREATE TEMP TABLE staging(at TEXT, kind TEXT, party TEXT, goods TEXT, dir TEXT, amount TEXT, "
            "method TEXT, state TEXT, no TEXT, merchant_no TEXT, note TEXT);\n"
            // The export's cells are quoted with a tab after some closing quotes, which the CSV reader refuses:
            // the lines are split at commas as they are and the quotes and tabs trimmed below.
            ".mode ascii\n.separator , \"\\n\"\n.import --skip 4 '"_s +
            csv +
            u"' staging\n"
            // The paid rows with their ids, type, amount in minor units and instant worked out once.
            "CREATE TEMP TABLE paid AS SELECT rowid + 4 AS line, 'b"_s +
            tag +
            u":' || trim(no, '\"' || char(9)) AS id, CASE dir WHEN '收入' THEN 'income' ELSE 'expense' END AS "
            "type, CAST(ROUND(CAST(substr(amount, 2) AS REAL) * 100) AS INTEGER) AS minor, "
            "(unixepoch(at) - 28800) * 1000 AS ms, replace(at, ' ', 'T') || '.000+08:00' AS iso, trim(party, '\"') AS "
            "party, trim(goods, '\"') AS goods, "
            "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER) AS now FROM staging WHERE state = '支付成功';\n"
            // Proposing: a draft and its audit row per paid row.
            "INSERT INTO drafts(id,group_id,kind,target_transaction_id,source,session_id,event_fingerprint,"
            "possible_duplicate_of,payload,interpreter,model_used,confidence,missing_fields,status,created_at) "
            "SELECT 'd' || id, 'g"_s +
            tag +
            u"', 'create', NULL, 'import', NULL, 'import:' || id, NULL, json_object('type', type, 'amount_minor', "
            "minor, 'currency', 'CNY', 'account_id', 'wechat', 'category_id', CASE type WHEN 'income' THEN "
            "'salary' ELSE 'food' END, 'merchant', party, 'description', goods, 'occurred_at', iso, 'metadata', "
            "json_object('import_line', line)), 'import', NULL, 0.9, '[]', 'pending', now FROM paid;\n"
            "INSERT INTO audit_log(id,at,actor,action,target_type,target_id,before_json,after_json,draft_id,"
            "model_used,interpreter,confirmed_by_user) SELECT 'a' || d.id, d.created_at, 'user', 'draft.propose', "
            "'draft', d.id, NULL, json_object('id', d.id, 'group_id', d.group_id, 'kind', 'create', "
            "'target_transaction_id', NULL, 'source', 'import', 'session_id', NULL, 'event_fingerprint', "
            "d.event_fingerprint, 'possible_duplicate_of', NULL, 'payload', json(d.payload), 'interpreter', "
            "'import', 'model_used', NULL, 'confidence', 0.9, 'missing_fields', json('[]'), 'status', 'pending', "
            "'committed_transaction_id', NULL, 'created_at', strftime('%Y-%m-%dT%H:%M:%fZ', d.created_at / 1000.0, "
            "'unixepoch'), 'resolved_at', NULL), d.id, NULL, 'import', 0 FROM drafts d WHERE d.group_id = 'g"_s +
            tag +
            u"';\n"
            // Confirming: the transaction, its posting, its change row and the draft marked committed.
            "INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
            "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,"
            "created_at,updated_at) SELECT id, type, ms, 480, 'CNY', party, goods, CASE type WHEN 'income' THEN "
            "'salary' ELSE 'food' END, '[]', 'import', 'confirmed', 0.9, NULL, NULL, 'import:' || id, "
            "json_object('import_line', line), now, now FROM paid;\n"
            "INSERT INTO postings(id,transaction_id,account_id,amount_minor) SELECT 'p' || id, id, 'wechat', "
            "CASE type WHEN 'income' THEN minor ELSE -minor END FROM paid;\n"
            "INSERT INTO changes(entity,entity_id,deleted,payload,at,origin,pushed) SELECT 'transaction', id, 0, "
            "json_object('id', id, 'type', type, 'amount_minor', minor, 'currency', 'CNY', 'account_id', "
            "'wechat', 'category_id', CASE type WHEN 'income' THEN 'salary' ELSE 'food' END, 'merchant', party, "
            "'description', goods, 'occurred_at', iso, 'tags', json('[]'), 'refund_of_id', NULL, 'metadata', "
            "json_object('import_line', line), 'source', 'import', 'status', 'confirmed', 'confidence', 0.9, "
            "'recurring_id', NULL, 'event_fingerprint', 'import:' || id, 'postings', json_array(json_object('id', "
            "'p' || id, 'account_id', 'wechat', 'amount_minor', CASE type WHEN 'income' THEN minor ELSE -minor "
            "END))), now, 'local', 0 FROM paid;\n"
            "UPDATE drafts SET status = 'committed', committed_transaction_id = substr(id, 2), resolved_at = "
            "created_at WHERE group_id = 'g"_s +
            tag +
            u"';\n"
            "COMMIT;\n"_s;
        state.ResumeTiming();
        QProcess sqlite;
        sqlite.start(u"sqlite3"_s, {database});
        sqlite.write(script.toUtf8());
        sqlite.closeWriteChannel();
        if (!sqlite.waitForFinished(600000) || sqlite.exitStatus() != QProcess::NormalExit || sqlite.exitCode() != 0) {
            state.SkipWithError(("sqlite3 failed: " + sqlite.readAllStandardError().toStdString()).c_str());
            break;
        }
        state.PauseTiming();
        // Every paid row must have become a committed draft with its transaction and change row.
        sqlite3* check = openPlain(database);
        Stmt count(check, "SELECT (SELECT COUNT(*) FROM drafts WHERE group_id = ? AND status = 'committed'), "
                          "(SELECT COUNT(*) FROM changes c JOIN transactions t ON t.id = c.entity_id "
                          "JOIN drafts d ON d.committed_transaction_id = t.id WHERE d.group_id = ?1)");
        count.text(1, u"g"_s + tag);
        const bool written =
            count.step() && count.columnInt(0) == lines - lines / 20 && count.columnInt(1) == lines - lines / 20;
        count.reset();
        sqlite3_close(check);
        if (!written) {
            state.SkipWithError("sqlite3 did not write every row");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

void BM_ParseBill_plain(benchmark::State& state) {
    parsePlain(state);
}
void BM_ParseBill_ledger(benchmark::State& state) {
    parseLedger(state);
}
void BM_ImportPropose_ledger(benchmark::State& state) {
    importPropose(state, false);
}
void BM_ImportConfirm_ledger(benchmark::State& state) {
    importPropose(state, true);
}
void BM_ImportAnchor_sqlite3(benchmark::State& state) {
    importAnchor(state);
}

// ---- ExportJson and ExportCsv ----

std::string isoUtc(qint64 ms) {
    return isoUtcMillis(ms).toStdString();
}

// The transactions part of the document, by hand: the rows newest first, their postings from one query.
Json plainTransactions(sqlite3* db) {
    Stmt legs(db, "SELECT p.transaction_id, p.id, p.account_id, p.amount_minor FROM postings p "
                  "ORDER BY p.amount_minor, p.rowid");
    std::map<std::string, Json> postings;
    while (legs.step()) {
        postings[legs.columnStd(0)].push_back(
            Json{{"id", legs.columnStd(1)}, {"account_id", legs.columnStd(2)}, {"amount_minor", legs.columnInt(3)}});
    }
    legs.reset();
    Stmt rows(db, "SELECT id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,category_id,tags,source,"
                  "status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,created_at,updated_at "
                  "FROM transactions ORDER BY status, occurred_at_ms DESC, created_at DESC, rowid DESC");
    Json list = Json::array();
    while (rows.step()) {
        const std::string id = rows.columnStd(0);
        const Json& legsOf = postings[id];
        qint64 amount = 0;
        std::string account;
        std::string toAccount;
        for (const Json& leg : legsOf) {
            const qint64 a = leg["amount_minor"].get<qint64>();
            amount = std::max(amount, a < 0 ? -a : a);
            if (a < 0 && account.empty()) {
                account = leg["account_id"].get<std::string>();
            }
            if (a > 0 && toAccount.empty()) {
                toAccount = leg["account_id"].get<std::string>();
            }
        }
        const std::string type = rows.columnStd(1);
        Json t = Json::object();
        t["id"] = id;
        t["type"] = type;
        t["amount_minor"] = amount;
        t["currency"] = rows.columnStd(4);
        t["account_id"] = account;
        if (type == "transfer") {
            t["to_account_id"] = toAccount;
        }
        t["category_id"] = rows.columnJsonText(7);
        t["merchant"] = rows.columnJsonText(5);
        t["description"] = rows.columnJsonText(6);
        t["occurred_at"] =
            OccurredAt::fromMillis(rows.columnInt(2), int(rows.columnInt(3))).toIso8601String().toStdString();
        t["tags"] = Json::parse(rows.columnStd(8));
        t["refund_of_id"] = rows.columnJsonText(12);
        t["metadata"] = Json::parse(rows.columnStd(15));
        t["source"] = rows.columnStd(9);
        t["status"] = rows.columnStd(10);
        t["confidence"] = rows.columnNull(11) ? Json(nullptr) : Json(rows.columnReal(11));
        t["recurring_id"] = rows.columnJsonText(13);
        t["event_fingerprint"] = rows.columnJsonText(14);
        t["postings"] = legsOf;
        t["created_at"] = isoUtc(rows.columnInt(16));
        t["updated_at"] = isoUtc(rows.columnInt(17));
        list.push_back(std::move(t));
    }
    rows.reset();
    return list;
}

void BM_ExportJson_plain(benchmark::State& state) {
    ensureLedgers();
    for (auto _ : state) {
        Json doc = Json::object();
        doc["format"] = "tavrin-backup";
        doc["version"] = 1;
        doc["exported_at"] = isoUtc(QDateTime::currentMSecsSinceEpoch());
        doc["transactions"] = plainTransactions(g->sourcePlain);
        const std::string text = doc.dump(2);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * kLedgerSize);
}

void BM_ExportJson_ledger(benchmark::State& state) {
    ensureLedgers();
    for (auto _ : state) {
        const QString text = exportJsonString(*g->source);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetItemsProcessed(state.iterations() * kLedgerSize);
}

void BM_ExportCsv_ledger(benchmark::State& state) {
    ensureLedgers();
    for (auto _ : state) {
        const QString csv = exportCsv(*g->source);
        benchmark::DoNotOptimize(csv.constData());
    }
    state.SetItemsProcessed(state.iterations() * kLedgerSize);
}

// ---- Restore ----

void plainRestore(sqlite3* db, const Json& doc) {
    exec(db, "BEGIN IMMEDIATE;");
    // The same index the ledger's restore builds for the delete (refund_of_id has none of its own).
    exec(db, "CREATE INDEX plain_refund_of ON transactions(refund_of_id);");
    for (const char* table : {"postings", "transactions", "drafts", "events", "memory_map", "budgets", "recurring",
                              "categories", "accounts", "changes"}) {
        exec(db, (std::string("DELETE FROM ") + table).c_str());
    }
    exec(db, "DROP INDEX plain_refund_of;");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Stmt category(db,
                  "INSERT INTO categories(id,parent_id,kind,name,icon,is_default,sort_order) VALUES (?,?,?,?,?,?,?)");
    for (const Json& c : doc["categories"]) {
        category.text(1, c["id"].get<std::string>()).optText(2, c["parent_id"]).text(3, c["kind"].get<std::string>());
        category.text(4, c["name"].get<std::string>()).optText(5, c["icon"]).integer(6, c["is_default"].get<bool>());
        category.integer(7, c["sort_order"].get<qint64>()).run();
    }
    Stmt account(db, "INSERT INTO accounts(id,name,type,currency,initial_balance_minor,institution,icon,is_archived,"
                     "sort_order,created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (const Json& a : doc["accounts"]) {
        account.text(1, a["id"].get<std::string>()).text(2, a["name"].get<std::string>());
        account.text(3, a["type"].get<std::string>()).text(4, a["currency"].get<std::string>());
        account.integer(5, a["initial_balance_minor"].get<qint64>()).optText(6, a["institution"]).optText(7, a["icon"]);
        account.integer(8, a["is_archived"].get<bool>()).integer(9, a["sort_order"].get<qint64>());
        account.integer(10, now).integer(11, now).run();
    }
    Stmt tx(db, "INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
                "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,"
                "created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    Stmt posting(db, "INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)");
    Stmt change(db,
                "INSERT INTO changes(entity,entity_id,deleted,payload,at,origin,pushed) VALUES (?,?,0,?,?,'local',0)");
    for (const Json& t : doc["transactions"]) {
        const OccurredAt at = OccurredAt::parse(QString::fromStdString(t["occurred_at"].get<std::string>()));
        tx.text(1, t["id"].get<std::string>()).text(2, t["type"].get<std::string>());
        tx.integer(3, at.millis()).integer(4, at.offsetMinutes()).text(5, t["currency"].get<std::string>());
        tx.optText(6, t["merchant"]).optText(7, t["description"]).optText(8, t["category_id"]);
        tx.text(9, t["tags"].dump()).text(10, t["source"].get<std::string>()).text(11, t["status"].get<std::string>());
        tx.real(12, t["confidence"].get<double>()).optText(13, t["refund_of_id"]).optText(14, t["recurring_id"]);
        tx.optText(15, t["event_fingerprint"]).text(16, t["metadata"].dump());
        tx.integer(17, parseIsoMillis(QString::fromStdString(t["created_at"].get<std::string>())));
        tx.integer(18, parseIsoMillis(QString::fromStdString(t["updated_at"].get<std::string>()))).run();
        for (const Json& p : t["postings"]) {
            posting.text(1, p["id"].get<std::string>()).text(2, t["id"].get<std::string>());
            posting.text(3, p["account_id"].get<std::string>()).integer(4, p["amount_minor"].get<qint64>()).run();
        }
        change.text(1, std::string("transaction")).text(2, t["id"].get<std::string>()).text(3, t.dump());
        change.integer(4, now).run();
    }
    Stmt memory(db, "INSERT OR REPLACE INTO memory_map(key,kind,category_id,account_id,hits,corrections,source,"
                    "updated_at) VALUES (?,?,?,?,?,?,?,?)");
    for (const Json& m : doc["memory"]) {
        memory.text(1, m["key"].get<std::string>()).text(2, m["kind"].get<std::string>());
        memory.optText(3, m["category_id"]).optText(4, m["account_id"]).integer(5, m["hits"].get<qint64>());
        memory.integer(6, m["corrections"].get<qint64>()).text(7, m["source"].get<std::string>()).integer(8, now);
        memory.run();
    }
    exec(db, "COMMIT;");
}

void BM_Restore_plain(benchmark::State& state) {
    ensureLedgers();
    for (auto _ : state) {
        plainRestore(g->plainTarget, g->document);
    }
    state.SetItemsProcessed(state.iterations() * kLedgerSize);
}

void BM_Restore_ledger(benchmark::State& state) {
    ensureLedgers();
    for (auto _ : state) {
        if (restoreFromJson(*g->target, g->document) != kLedgerSize) {
            state.SkipWithError("wrong transaction count");
        }
    }
    state.SetItemsProcessed(state.iterations() * kLedgerSize);
}

// A run of the 2,000-row imports is ten imports one after the other (each into a fresh file), and its figure their
// mean, so that it covers about as long a stretch of the machine's time as one 20,000-row import. Otherwise the
// fastest of five runs of 70 ms would pick the quietest moments of the run for the small side of the size ratio,
// against the fastest of five runs of 700 ms for the large side.
void importRuns(benchmark::internal::Benchmark* b, int lines, int importsPerRun) {
    b->Arg(lines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(importsPerRun)->Repetitions(kRepetitions);
}
void smallImports(benchmark::internal::Benchmark* b) {
    importRuns(b, kSmallBill, kLargeBill / kSmallBill);
}
void largeImports(benchmark::internal::Benchmark* b) {
    importRuns(b, kLargeBill, 1);
}

BENCHMARK(BM_ParseBill_plain)
    ->Arg(kSmallBill)
    ->Arg(kLargeBill)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_ParseBill_ledger)
    ->Arg(kSmallBill)
    ->Arg(kLargeBill)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_ImportPropose_ledger)->Apply(smallImports);
BENCHMARK(BM_ImportPropose_ledger)->Apply(largeImports);
BENCHMARK(BM_ImportConfirm_ledger)->Apply(smallImports);
BENCHMARK(BM_ImportConfirm_ledger)->Apply(largeImports);
BENCHMARK(BM_ImportAnchor_sqlite3)->Apply(smallImports);
BENCHMARK(BM_ImportAnchor_sqlite3)->Apply(largeImports);
BENCHMARK(BM_ExportJson_plain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportJson_ledger)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportCsv_ledger)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Restore_plain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Restore_ledger)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's real time per iteration, by name and argument ("BM_ParseBill_ledger/20000"): the fastest
// of its repetitions, where it has several.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                const std::string name = baseName(run.benchmark_name());
                const double time = run.GetAdjustedRealTime();
                const auto kept = times.find(name);
                if (kept == times.end() || time < kept->second) {
                    times[name] = time;
                    rates[name] =
                        run.counters.count("items_per_second") ? double(run.counters.at("items_per_second")) : 0;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::map<std::string, double> rates;

private:
    // The name without the run settings ("/iterations:1", "/repeats:3", "/real_time").
    static std::string baseName(std::string name) {
        for (const char* setting : {"/iterations:", "/repeats:", "/real_time"}) {
            const auto at = name.find(setting);
            if (at != std::string::npos) {
                const auto end = name.find('/', at + 1);
                name.erase(at, end == std::string::npos ? std::string::npos : end - at);
            }
        }
        return name;
    }
};

bool compare(const RatioReporter& r, const std::string& over, const std::string& under, double limit,
             const char* what) {
    const auto a = r.times.find(over);
    const auto b = r.times.find(under);
    if (a == r.times.end() || b == r.times.end()) {
        return true; // filtered out
    }
    const double ratio = a->second / b->second;
    std::printf("  %-44s %9.1f ms / %9.1f ms = %5.2f (limit %.1f)%s\n", (over + " / " + what).c_str(), a->second,
                b->second, ratio, limit, ratio > limit ? "  OVER THE LIMIT" : "");
    return ratio <= limit;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Files files;
    g = &files;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRates:\n");
    for (const auto& [name, rate] : reporter.rates) {
        std::printf("  %-36s %12.0f items/s\n", name.c_str(), rate);
    }
    std::printf("\nRatios:\n");
    bool ok = true;
    const std::string small = "/" + std::to_string(kSmallBill);
    const std::string large = "/" + std::to_string(kLargeBill);
    ok &= compare(reporter, "BM_ParseBill_ledger" + large, "BM_ParseBill_ledger" + small, kSizeRatioLimit, "2,000");
    ok &= compare(reporter, "BM_ImportPropose_ledger" + large, "BM_ImportPropose_ledger" + small, kImportSizeRatioLimit,
                  "2,000");
    ok &= compare(reporter, "BM_ImportPropose_ledger" + large, "BM_ImportAnchor_sqlite3" + large,
                  kImportAnchorRatioLimit, "sqlite3");
    ok &= compare(reporter, "BM_ImportConfirm_ledger" + large, "BM_ImportAnchor_sqlite3" + large,
                  kConfirmAnchorRatioLimit, "sqlite3");
    ok &=
        compare(reporter, "BM_ParseBill_ledger" + large, "BM_ParseBill_plain" + large, kPlainParseRatioLimit, "plain");
    ok &= compare(reporter, "BM_ExportJson_ledger", "BM_ExportJson_plain", kPlainRatioLimit, "plain");
    ok &= compare(reporter, "BM_Restore_ledger", "BM_Restore_plain", kPlainRatioLimit, "plain");
    if (files.sourcePlain) {
        sqlite3_close(files.sourcePlain);
    }
    if (files.plainTarget) {
        sqlite3_close(files.plainTarget);
    }
    return ok ? 0 : 1;
}
