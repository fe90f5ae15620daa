/*
 * Runs the sqlite3 tool as a child process, writes the whole script to its standard input and
 * collects what it prints. A missing tool, a failed start, a run longer than sixty seconds, an
 * abnormal or nonzero exit, or any text on standard error each end in std::runtime_error.
 */
#include "test_support/sqlite_cli.h"

#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace tavrin::test {

QString runSqliteCli(const QString& databasePath, const QString& script, const QStringList& options) {
    const QString program = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (program.isEmpty()) {
        throw std::runtime_error("the sqlite3 command-line tool is missing (scripts/install-deps.sh installs it)");
    }
    QProcess process;
    process.start(program, QStringList{u"-bail"_s, u"-batch"_s} + options + QStringList{databasePath});
    if (!process.waitForStarted()) {
        throw std::runtime_error("cannot start sqlite3: " + process.errorString().toStdString());
    }
    process.write(script.toUtf8());
    // Closing standard input ends the script; without it the tool would keep waiting for input
    // until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error("sqlite3 did not finish");
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !err.isEmpty()) {
        throw std::runtime_error("sqlite3 failed on " + databasePath.toStdString() + ": " + err.toStdString());
    }
    return out;
}

} // namespace tavrin::test
