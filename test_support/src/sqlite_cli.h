#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace tavrin::test {

// Runs the sqlite3 command-line tool on a database file, feeding script on standard input, and returns what it
// printed (list mode, "|" between columns). The tool stops at the first failing statement ("-bail").
// Throws std::runtime_error when the tool is missing, fails or prints to standard error.
QString runSqliteCli(const QString& databasePath, const QString& script, const QStringList& options = {});

} // namespace tavrin::test
