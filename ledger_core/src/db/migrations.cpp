/*
 * The ledger's schema as numbered migration scripts, each a text of several SQL statements that
 * together build one version. migrations() maps each version to its script, and
 * LedgerDatabase::migrate() runs every version not yet recorded in schema_migrations, in ascending
 * key order, each in its own transaction scope. A script has no parameters, so it goes through the
 * script path of execute. The highest key is the version knownSchemaVersion() reports, so a new
 * schema step is a new key above 4 with its own script.
 */
#include "ledger_core/db/ledger_database.h"

// The schema is a file format: stored ledgers and restored files depend on every table, column, default,
// constraint and index below. A version that has shipped is never edited; changes go into a new version.

namespace tavrin {

namespace {

// Version 1 is the core ledger. Amounts are integers in minor units. Each transaction's money
// lives in postings, which are deleted with their transaction through ON DELETE CASCADE.
// categories.parent_id and transactions.refund_of_id point into their own tables, and the foreign
// keys are enforced because the connection turns foreign_keys on before migrating. audit_log keeps
// an AUTOINCREMENT seq for order beside a unique text id.
const char kVersion1[] = R"sql(CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  type TEXT NOT NULL,
  currency TEXT NOT NULL,
  initial_balance_minor INTEGER NOT NULL DEFAULT 0,
  institution TEXT,
  icon TEXT,
  is_archived INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE categories (
  id TEXT PRIMARY KEY,
  parent_id TEXT REFERENCES categories(id),
  kind TEXT NOT NULL,
  name TEXT NOT NULL,
  icon TEXT,
  is_default INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE transactions (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  occurred_at_ms INTEGER NOT NULL,
  tz_offset_min INTEGER NOT NULL,
  currency TEXT NOT NULL,
  merchant TEXT,
  description TEXT,
  category_id TEXT REFERENCES categories(id),
  tags TEXT NOT NULL DEFAULT '[]',
  source TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'confirmed',
  confidence REAL,
  refund_of_id TEXT REFERENCES transactions(id),
  recurring_id TEXT,
  event_fingerprint TEXT,
  metadata TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_tx_occurred ON transactions(occurred_at_ms);
CREATE INDEX idx_tx_status ON transactions(status);
CREATE INDEX idx_tx_fingerprint ON transactions(event_fingerprint);
CREATE INDEX idx_tx_category ON transactions(category_id);
CREATE TABLE postings (
  id TEXT PRIMARY KEY,
  transaction_id TEXT NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  amount_minor INTEGER NOT NULL
);
CREATE INDEX idx_posting_account ON postings(account_id);
CREATE INDEX idx_posting_tx ON postings(transaction_id);
CREATE TABLE drafts (
  id TEXT PRIMARY KEY,
  group_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  target_transaction_id TEXT,
  source TEXT NOT NULL,
  session_id TEXT,
  event_fingerprint TEXT,
  possible_duplicate_of TEXT,
  payload TEXT NOT NULL,
  interpreter TEXT,
  model_used TEXT,
  confidence REAL,
  missing_fields TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL DEFAULT 'pending',
  committed_transaction_id TEXT,
  created_at INTEGER NOT NULL,
  resolved_at INTEGER
);
CREATE INDEX idx_draft_status ON drafts(status);
CREATE INDEX idx_draft_group ON drafts(group_id);
CREATE INDEX idx_draft_fingerprint ON drafts(event_fingerprint);
CREATE TABLE audit_log (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  at INTEGER NOT NULL,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target_type TEXT NOT NULL,
  target_id TEXT NOT NULL,
  before_json TEXT,
  after_json TEXT,
  draft_id TEXT,
  model_used TEXT,
  interpreter TEXT,
  confirmed_by_user INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_audit_target ON audit_log(target_type, target_id);
CREATE TABLE events (
  id TEXT PRIMARY KEY,
  source TEXT NOT NULL,
  external_id TEXT,
  raw TEXT,
  fingerprint TEXT NOT NULL,
  received_at INTEGER NOT NULL,
  draft_id TEXT
);
CREATE INDEX idx_event_fingerprint ON events(fingerprint);
)sql";

// Version 2 adds memory_map, keyed by a text key. hits starts at 1 and corrections at 0 for a new
// row.
const char kVersion2[] = R"sql(CREATE TABLE memory_map (
  key TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  category_id TEXT,
  account_id TEXT,
  hits INTEGER NOT NULL DEFAULT 1,
  corrections INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// Version 3 adds recurring and budgets. next_due, last_generated and the budget dates are TEXT,
// while created_at and updated_at stay INTEGER, as in version 1. budgets.category_id is checked
// against categories like transactions.category_id.
const char kVersion3[] = R"sql(CREATE TABLE recurring (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  template TEXT NOT NULL,
  frequency TEXT NOT NULL,
  interval INTEGER NOT NULL DEFAULT 1,
  next_due TEXT NOT NULL,
  reminder_days_before INTEGER NOT NULL DEFAULT 0,
  auto_create INTEGER NOT NULL DEFAULT 1,
  is_active INTEGER NOT NULL DEFAULT 1,
  last_generated TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE budgets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  category_id TEXT REFERENCES categories(id),
  amount_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  period TEXT NOT NULL,
  start_date TEXT NOT NULL,
  end_date TEXT,
  alert_threshold REAL NOT NULL DEFAULT 0.8,
  is_active INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

// Version 4 adds the changes log, whose seq orders entries, and a key-value sync_state table. New
// rows default to origin 'local' and pushed 0, and idx_changes_pending indexes exactly that pair.
const char kVersion4[] = R"sql(CREATE TABLE changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  payload TEXT,
  at INTEGER NOT NULL,
  origin TEXT NOT NULL DEFAULT 'local',
  pushed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_changes_pending ON changes(origin, pushed);
CREATE INDEX idx_changes_entity ON changes(entity, entity_id);
CREATE TABLE sync_state (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

} // namespace

const std::map<int, QString>& LedgerDatabase::migrations() {
    // A function-local static, built once on first call. After that every caller gets the same
    // map, and the texts are converted from UTF-8 only once.
    static const std::map<int, QString> scripts{
        {1, QString::fromUtf8(kVersion1)},
        {2, QString::fromUtf8(kVersion2)},
        {3, QString::fromUtf8(kVersion3)},
        {4, QString::fromUtf8(kVersion4)},
    };
    // std::map keeps keys sorted, so iteration goes 1, 2, 3, 4 and the last key is the highest
    // version.
    return scripts;
}

} // namespace tavrin
