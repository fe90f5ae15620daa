#pragma once

#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "tavrin/app_state.h"
#include "tavrin/platform/platform_seams.h"
#include "tavrin/secret_store.h"
#include "tavrin/settings_store.h"

#include <QApplication>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class TavrinApp;

namespace StartupText {
inline const QString dialogTitle = QStringLiteral("木栖无法启动");
inline const QString failedStep = QStringLiteral("启动失败的步骤：");
inline const QString errorLine = QStringLiteral("原因：");
inline const QString databaseLine = QStringLiteral("账本文件：");
inline const QString untouched = QStringLiteral("账本文件没有被改动。");
inline const QString stepOpen = QStringLiteral("打开账本");
inline const QString stepBootstrap = QStringLiteral("准备账本");
inline const QString stepSettings = QStringLiteral("读取设置");
inline const QString stepRecurring = QStringLiteral("生成周期账单");
inline const QString stepSources = QStringLiteral("启动通知与分享");
inline const QString stepWindow = QStringLiteral("打开窗口");
inline const QString heldByAnother = QStringLiteral("另一个木栖正在使用这个账本，请先关闭它。");
inline const QString noLockFile = QStringLiteral("无法在账本所在的文件夹里创建锁文件。");
} // namespace StartupText

// A start-up step before the window that failed.
struct StartupFailure {
    QString step;
    QString error;
    QString databasePath;

    // The dialog's text: the step, the error and the database path.
    QString message() const;
};

struct StartupOptions {
    // The application-support folder; empty: the platform's (created when missing).
    QString dataFolder;
    // The ledger's clock; none: the system clock.
    Ledger::Clock clock;
    // The secure store; none: the platform keychain.
    SecretStore* secrets = nullptr;
    // The preferences file; empty: the default one.
    QString preferencesPath;
    // Where the window remembers its size; none: not remembered.
    QSettings* windowSettings = nullptr;
    // Step 11 (sync, home summary, update check), started without waiting.
    bool startBackground = true;
    bool showWindow = true;
    // How a failure is shown; none: a dialog that ends the program with status 1 when closed.
    std::function<void(const StartupFailure&)> reportFailure;
};

// The program's start, in order: the ledger file (locked against a second 木栖, opened, migrated), the ledger with
// the clock, the settings store and the notification source, the state, bootstrap, the settings, the due recurring
// bills, notifications and share, the window; then sync, the home summary and the update check without waiting.
// A step before the window that fails is reported (step, error, database path) and nothing after it runs; the
// ledger file is left as it is. Owns everything it made, for the life of the program.
class Startup : public QObject {
    Q_OBJECT
public:
    explicit Startup(StartupOptions options, QObject* parent = nullptr);
    ~Startup() override;

    // True when the window is up; false after a reported failure.
    QCoro::Task<bool> run();

    const std::optional<StartupFailure>& failure() const noexcept { return m_failure; }
    const QString& databasePath() const noexcept { return m_databasePath; }
    AppState* state() const noexcept { return m_state.get(); }
    TavrinApp* window() const noexcept { return m_window.get(); }
    LedgerDatabase* database() const noexcept { return m_database.get(); }

signals:
    // The window showed its first frame.
    void firstFrame();

private:
    void fail(const QString& step, const QString& error);

    StartupOptions m_options;
    QString m_databasePath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<LedgerDatabase> m_database;
    std::unique_ptr<Ledger> m_ledger;
    std::unique_ptr<SecretStore> m_ownSecrets;
    std::unique_ptr<PlatformSettingsStore> m_settingsStore;
    std::unique_ptr<AndroidNotificationSource> m_notifications;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<TavrinApp> m_window;
    std::optional<StartupFailure> m_failure;
};

// The default failure report: a modal message box (plain text) opened without a nested loop; closing it ends the
// event loop with status 1.
void showStartupFailureDialog(const StartupFailure& failure);

// The command-line option that makes the program print "first-frame" and exit once its window has drawn (used by
// the start-up benchmark).
inline const QString kExitAfterFirstFrame = QStringLiteral("--exit-after-first-frame");

// main's body after the application object: the names, the start (with the application font), the event loop.
int runApplication();

// The application font, set explicitly so every machine draws the same: Noto Sans CJK SC at 14 px.
void applyApplicationFont(QApplication& app);

} // namespace tavrin
