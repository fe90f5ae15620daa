/*
 * Brings the application up in a fixed order and turns the first failure into a report instead of
 * a crash. Startup::run takes the ledger lock and opens the database, then builds the ledger,
 * secret and settings stores, notification source and AppState. It then loads settings, generates
 * recurring drafts, starts notifications and sharing, and creates the window. Each step's
 * exception goes to fail with that step's name. Startup owns the objects it creates, and its
 * destructor and fail release them window first. runApplication runs the start inside the event
 * loop and turns a failed start into a nonzero exit status.
 */
#include "tavrin/shell/startup_flow.h"

#include "tavrin/shell/tavrin_app.h"
#include "tavrin/startup.h"
#include "tavrin/widgets/guard_ui.h"

#include <QDir>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The project's own errors give their toString; any other exception gives its what() text read as
// UTF-8.
QString errorText(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e)) {
        return error->toString();
    }
    return QString::fromUtf8(e.what());
}

// Emits once, after the watched window painted for the first time.
class FirstFrameWatch : public QObject {
public:
    // Parented to the window, so it is deleted with the window even if it never fires.
    FirstFrameWatch(QWidget* window, std::function<void()> done) : QObject(window), m_done(std::move(done)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // m_done is moved out and cleared before anything else, so only the first paint triggers
        // the callback.
        if (event->type() == QEvent::Paint && m_done) {
            auto done = std::move(m_done);
            m_done = nullptr;
            watched->removeEventFilter(this);
            // After this paint has reached the screen.
            QTimer::singleShot(0, parent(), [done] { done(); });
        }
        // The event is always passed on, so the paint itself proceeds.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_done;
};

// The state may be gone by the time the launched task starts; the QPointer check makes the task do
// nothing then.
QCoro::Task<void> syncQuietly(QPointer<AppState> state) {
    if (state) {
        co_await state->syncNow();
    }
}

QCoro::Task<void> checkUpdateQuietly(QPointer<AppState> state) {
    if (state) {
        co_await state->checkUpdate(false);
    }
}

} // namespace

// Four parts, with blank lines between them: the failed step, the error, the database path and the
// untouched line.
QString StartupFailure::message() const {
    return StartupText::failedStep + step + u"\n\n"_s + StartupText::errorLine + error + u"\n\n"_s +
           StartupText::databaseLine + databasePath + u"\n"_s + StartupText::untouched;
}

Startup::Startup(StartupOptions options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

Startup::~Startup() {
    // The window first, then the state, the sources and the ledger it uses.
    m_window.reset();
    m_state.reset();
}

// Releases everything from the window down to the lock, in dependency order, so the database lock
// is freed before the failure is reported. m_failure keeps the details after the objects are gone.
// The report goes to the caller's callback when one is given, otherwise to the dialog.
void Startup::fail(const QString& step, const QString& error) {
    m_failure = StartupFailure{step, error, m_databasePath};
    m_window.reset();
    m_state.reset();
    m_ledger.reset();
    m_database.reset();
    m_lock.reset();
    if (m_options.reportFailure) {
        m_options.reportFailure(*m_failure);
    } else {
        showStartupFailureDialog(*m_failure);
    }
}

QCoro::Task<bool> Startup::run() {
    // The Startup may be destroyed while run is suspended. self then becomes null, and the checks
    // after each await stop without touching members.
    QPointer<Startup> self(this);
    // 2. The ledger file: the folder (created when missing), the path remembered, the lock, open and migrate.
    try {
        if (m_options.dataFolder.isEmpty()) {
            m_databasePath = ledgerDatabasePath();
        } else {
            if (!QDir().mkpath(m_options.dataFolder)) {
                throw StateError(u"cannot create the folder "_s + m_options.dataFolder);
            }
            m_databasePath = QDir(m_options.dataFolder).filePath(kDatabaseFileName);
        }
        // The path is set before locking, so every later failure report can name it.
        rememberDatabasePath(m_databasePath);
        m_lock = std::make_unique<QLockFile>(m_databasePath + u".lock"_s);
        // A stale time of 0 means an existing lock is never treated as stale. tryLock(0) returns
        // at once, so a second instance fails immediately instead of waiting.
        m_lock->setStaleLockTime(0);
        if (!m_lock->tryLock(0)) {
            // LockFailedError means another process holds the lock; any other error means the lock
            // file could not be created.
            const bool held = m_lock->error() == QLockFile::LockFailedError;
            m_lock.reset();
            fail(StartupText::stepOpen, held ? StartupText::heldByAnother : StartupText::noLockFile);
            co_return false;
        }
        m_database = LedgerDatabase::open(m_databasePath);
    } catch (const std::exception& e) {
        fail(StartupText::stepOpen, errorText(e));
        co_return false;
    }

    // 3. The ledger with its clock. 4. No home-screen bridge here. 5. Settings store, notification source, state.
    try {
        m_ledger = std::make_unique<Ledger>(*m_database,
                                            m_options.clock ? m_options.clock : Ledger::Clock(&Ledger::systemNow));
        SecretStore* secrets = m_options.secrets;
        // An injected secret store is only borrowed. Otherwise the keychain store is created and
        // owned in m_ownSecrets.
        if (!secrets) {
            m_ownSecrets = std::make_unique<KeychainSecretStore>();
            secrets = m_ownSecrets.get();
        }
        m_settingsStore = std::make_unique<PlatformSettingsStore>(
            m_options.preferencesPath.isEmpty() ? defaultPreferencesPath() : m_options.preferencesPath, *secrets);
        m_notifications = std::make_unique<AndroidNotificationSource>();
        m_state = std::make_unique<AppState>(*m_ledger, *m_settingsStore, *m_notifications, nullptr);
        // 6. Default categories and, on a ledger without accounts, the three accounts.
        m_state->bootstrap();
    } catch (const std::exception& e) {
        fail(StartupText::stepBootstrap, errorText(e));
        co_return false;
    }

    // 7. Load and apply the settings.
    std::optional<QString> settingsError;
    try {
        co_await m_state->loadSettings();
    } catch (const std::exception& e) {
        // Only the text is recorded here. fail is called after the self check, so a destroyed
        // Startup is never touched.
        settingsError = errorText(e);
    }
    if (!self) {
        co_return false;
    }
    if (settingsError) {
        fail(StartupText::stepSettings, *settingsError);
        co_return false;
    }

    // 8. Drafts for the recurring bills that fell due.
    try {
        m_state->generateRecurring();
    } catch (const std::exception& e) {
        fail(StartupText::stepRecurring, errorText(e));
        co_return false;
    }

    // 9. Notifications, then shared items.
    std::optional<QString> sourcesError;
    try {
        co_await m_state->startNotifications();
        // Sharing starts only if the Startup survived the notification await.
        if (self) {
            co_await m_state->startShare();
        }
    } catch (const std::exception& e) {
        sourcesError = errorText(e);
    }
    if (!self) {
        co_return false;
    }
    if (sourcesError) {
        fail(StartupText::stepSources, *sourcesError);
        co_return false;
    }

    // 10. The window, in the application font.
    try {
        // The font is applied only when the application object is a QApplication.
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            applyApplicationFont(*app);
        }
        // The one locale the toolkit's own texts and formats use.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_window = std::make_unique<TavrinApp>(*m_state, m_options.windowSettings);
        // The watch is owned by the window. firstFrame is emitted only while the Startup still
        // exists.
        new FirstFrameWatch(m_window.get(), [self] {
            if (self) {
                emit self->firstFrame();
            }
        });
        if (m_options.showWindow) {
            m_window->show();
        }
    } catch (const std::exception& e) {
        fail(StartupText::stepWindow, errorText(e));
        co_return false;
    }

    // 11. Without waiting: sync, the home summary, the update check (each handles its own failures).
    if (m_options.startBackground) {
        // The tasks are launched with the window as their context. They hold the state through a
        // QPointer, so each does nothing if the state is gone before it runs.
        QPointer<AppState> state(m_state.get());
        launchGuarded(m_window.get(), syncQuietly(state));
        launchGuarded(m_window.get(), m_state->pushHomeWidget());
        launchGuarded(m_window.get(), checkUpdateQuietly(state));
    }
    co_return true;
}

void showStartupFailureDialog(const StartupFailure& failure) {
    // Keeps closing the dialog from ending the application on its own; the finished handler below
    // ends it with status 1.
    QApplication::setQuitOnLastWindowClosed(false);
    auto* box = new QMessageBox(QMessageBox::Critical, StartupText::dialogTitle, failure.message(), QMessageBox::Ok);
    box->setObjectName(u"startupFailure"_s);
    // Plain text, so error text containing characters like < is shown literally instead of as
    // markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, qApp, [] { QCoreApplication::exit(1); });
    box->open();
}

void applyApplicationFont(QApplication& app) {
    // If this family is missing, the sans-serif style hint guides the fallback font.
    QFont font(u"Noto Sans CJK SC"_s);
    font.setPixelSize(14);
    font.setStyleHint(QFont::SansSerif);
    app.setFont(font);
}

int runApplication() {
    applyApplicationNames();
    QApplication::setApplicationDisplayName(WindowText::title);
    // Window settings go in their own window.ini in the config folder. This object lives on
    // runApplication's stack for the whole exec.
    QSettings windowSettings(
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(u"window.ini"_s),
        QSettings::IniFormat);
    StartupOptions options;
    options.windowSettings = &windowSettings;
    Startup startup(std::move(options));
    // For the start-up benchmark: report the first frame on standard output and end there.
    if (QCoreApplication::arguments().contains(kExitAfterFirstFrame)) {
        QObject::connect(&startup, &Startup::firstFrame, qApp, [] {
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    bool started = false;
    bool finished = false;
    // started and finished live in this frame, which outlives exec, so the task can set them at
    // any point while the loop runs.
    auto task = [&]() -> QCoro::Task<void> {
        started = co_await startup.run();
        finished = true;
    };
    launchGuarded(nullptr, task());
    const int status = QApplication::exec();
    // finished without started means run reported a failure, and a zero status is turned into 1.
    // If the loop ended before run finished, the status is returned as it is.
    if (finished && !started) {
        return status == 0 ? 1 : status;
    }
    return status;
}

} // namespace tavrin
