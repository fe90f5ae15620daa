#pragma once

#include "common/json.h"
#include "interpreter/hybrid_interpreter.h"
#include "interpreter/interpret_types.h"
#include "interpreter/model/image_interpreter.h"
#include "ledger_core/bill_import.h"
#include "ledger_core/budget_store.h"
#include "ledger_core/ledger.h"
#include "notification_templates/template_matcher.h"
#include "persona/persona_pack.h"
#include "persona/persona_replier.h"
#include "providers/chat_provider.h"
#include "query_dsl/query_engine.h"
#include "query_dsl/query_result.h"
#include "tavrin/app_texts.h"
#include "tavrin/notifications/home_summary.h"
#include "tavrin/notifications/notification_ingest.h"
#include "tavrin/platform/platform_seams.h"
#include "tavrin/settings.h"
#include "tavrin/settings_store.h"
#include "tavrin/update/release_info.h"
#include "tavrin/update/update_check.h"

#include "query_dsl/anomalies.h"
#include "sync_client/sync_client.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavrin {

// A provider that cannot take pictures (or whose model cannot) may fail an image call with this.
class UnsupportedOperationError : public Error {
public:
    using Error::Error;
    QString kindName() const override { return QStringLiteral("UnsupportedError"); }
};

// What AppState::say answers. error carries the built-in answers and the soft failures; the conversation view
// shows it, when set, as the assistant's reply.
struct SayResult {
    QList<Draft> drafts;
    std::optional<QString> error;
    std::optional<QueryResult> query;
    InterpretResult result;
};

// What AppState::sayImage answers.
struct SayImageResult {
    QList<Draft> drafts;
    std::optional<QString> error;
    std::optional<QString> modelUsed;
};

// What AppState::importBillCsv answers, in this order: rows skipped as duplicates, drafts created, the error
// (a file without a bill header), rows with problems.
struct BillImportResult {
    qint64 skipped = 0;
    qint64 created = 0;
    std::optional<QString> error;
    qint64 problems = 0;

    bool operator==(const BillImportResult&) const = default;
};

// The one object through which the screens act on the system. It owns the query engine over the ledger and
// everything rebuilt from the settings (provider, interpreters, persona and replier, template matcher, sync
// client), and offers each user action as one operation. Every operation that changes what the screens show ends
// by emitting changed(). Lives on the user-interface thread.
class AppState : public QObject {
    Q_OBJECT
public:
    // How long the home summary waits after the last announcement.
    static constexpr int kHomeWidgetDelayMs = 1000;

    // The ledger, the settings store and the notification source are main's and must outlive the state; the
    // bridge may be null (it is on this desktop).
    AppState(Ledger& ledger, PlatformSettingsStore& settingsStore, AndroidNotificationSource& notificationSource,
             HomeWidgetBridge* homeWidgetBridge = nullptr, QObject* parent = nullptr);
    ~AppState() override;

    // ---- Fields ----
    Ledger& ledger() const noexcept { return m_ledger; }
    QueryEngine& queryEngine() noexcept { return m_queryEngine; }
    PlatformSettingsStore& settingsStore() const noexcept { return m_settingsStore; }
    AndroidNotificationSource& notificationSource() const noexcept { return m_notificationSource; }
    const TemplateMatcher& templateMatcher() const noexcept { return *m_templateMatcher; }
    const HybridInterpreter& interpreter() const noexcept { return *m_interpreter; }
    // None without a model.
    const VisionInterpreter* visionInterpreter() const noexcept { return m_visionInterpreter.get(); }
    // The chat provider built from the settings, none without a model.
    const std::shared_ptr<ChatProvider>& provider() const noexcept { return m_provider; }
    // None unless a sync server and its token are set.
    SyncClient* syncClient() const noexcept { return m_syncClient.get(); }
    const std::optional<QString>& syncStatus() const noexcept { return m_syncStatus; }
    // Subscribed to the live notifications (after startNotifications with notifications wanted).
    bool notificationsSubscribed() const noexcept { return m_notificationFeed->subscribed(); }
    const std::optional<SharedItem>& pendingShare() const noexcept { return m_shareInbox->pending(); }
    ShareSource& shareSource() noexcept { return m_shareSource; }
    const Settings& settings() const noexcept { return m_settings; }
    const PersonaPack& persona() const noexcept { return m_persona; }
    const PersonaReplier& replier() const noexcept { return *m_replier; }
    HomeWidgetBridge* homeWidgetBridge() const noexcept { return m_homeWidgetBridge; }
    // The release found by the update check and not skipped; set and cleared by the update operations.
    const std::optional<ReleaseInfo>& release() const noexcept { return m_updateChecker->release(); }
    bool updateSheetShown() const noexcept { return m_updateSheetShown; }
    void setUpdateSheetShown() noexcept { m_updateSheetShown = true; }

    // ---- Start ----
    // Seeds the default categories and, on a ledger without any account (archived ones included), the three CNY
    // accounts 微信, 支付宝 and 现金.
    void bootstrap();
    // The stored settings, then applies them.
    QCoro::Task<void> loadSettings();

    // ---- Settings ----
    // The value is in effect in memory at once; it is then stored and applied. When storing fails the failure
    // propagates, nothing is applied and nothing is announced.
    QCoro::Task<void> saveSettings(Settings settings);
    // A usable model endpoint is configured.
    bool hasModel() const;

    // ---- Reads ----
    QList<Draft> inbox();
    QList<Account> accounts();
    QList<Category> categories();
    QString accountName(const std::optional<QString>& id);
    QString categoryName(const std::optional<QString>& id);
    InterpretContext context();
    QList<Anomaly> anomaliesThisMonth();
    QList<BudgetStatus> budgetAlerts();
    // Today's local date by the ledger's clock, "yyyy-MM-dd".
    QString today() const;

    // ---- Writes (each announces after it succeeds) ----
    Transaction commit(const QString& draftId, const std::optional<Json>& edits = std::nullopt);
    QList<Transaction> commitGroup(const QString& groupId);
    void dismissGroup(const QString& groupId);
    // Proposed as an update draft by the user and committed at once; when the commit fails the draft stays pending
    // (announced, so the inbox shows it) and the failure propagates. voidTransaction likewise.
    Transaction updateTransaction(const QString& transactionId, const Json& patch);
    void voidTransaction(const QString& transactionId, const QString& reason);
    Account addAccount(const QString& name, AccountType type, const QString& currency, qint64 initialBalanceMinor);
    Category addCategory(CategoryKind kind, const QString& name);
    // The drafts of the recurring bills that have fallen due; announces only when there are some.
    qint64 generateRecurring();
    // Announces without changing anything.
    void touch();

    // ---- Conversation ----
    QCoro::Task<SayResult> say(QString text);
    QCoro::Task<SayImageResult> sayImage(QByteArray bytes, QString mediaType);

    // ---- Bill import ----
    // The file's bytes (UTF-8 or the GB18030 that payment apps export in) as pending drafts of one group.
    BillImportResult importBillCsv(const QByteArray& bytes);

    // ---- Sync and restore ----
    // One sync run; none without a configured server or when it fails with a SyncException (then the status
    // says why). Runs wait for one another, so only one talks to the server at a time.
    QCoro::Task<std::optional<SyncReport>> syncNow();
    // Replaces the ledger by a database file; waits for a running sync to end first. Returns the confirmed
    // transactions in it.
    QCoro::Task<qint64> restoreSqlite(QByteArray bytes);
    // Replaces the ledger by a JSON backup document; returns the transactions restored.
    qint64 restoreBackup(const Json& document);

    // ---- Notifications, shared items, home summary ----
    // 0 when notifications are not wanted; otherwise ingests what the source drains (the count) and subscribes
    // once to the live notifications.
    QCoro::Task<qint64> startNotifications();
    // The drafts proposed (committed or not by the automation mode); announces when there are some.
    qint64 ingestNotifications(const QList<NotificationEvent>& events);
    // The template matcher's reading of a text posed as a WeChat Pay notification posted now.
    Extraction tryTemplate(const QString& text);
    // The item the program was started with, then every shared item, becomes the pending one (announced).
    QCoro::Task<void> startShare();
    // The pending item, cleared, without an announcement.
    std::optional<SharedItem> takeShare();
    // Pushes the summary to the bridge; without one it does nothing. Never fails.
    QCoro::Task<void> pushHomeWidget();
    // Ends the notification subscription.
    void dispose();

    // ---- Update check ----
    // Where releases are looked up (the release server by default).
    void configureUpdates(UpdateConfig config);
    QCoro::Task<std::optional<ReleaseInfo>> checkUpdate(bool force = false);
    QCoro::Task<void> skipUpdate(QString version);

    // ---- Announcement ----
    // Emits changed() and, with a bridge, restarts the one-second timer of the home summary.
    void notifyListeners();

signals:
    void changed();

private:
    void apply();
    // The built-in answer of a sentence, none when it is not one of the four questions.
    std::optional<QString> builtinAnswer(const QString& text);
    std::optional<QString> fixedBillsAnswer(const QString& text);
    std::optional<QString> savingsAnswer(const QString& text);
    std::optional<QString> anomaliesAnswer(const QString& text);
    std::optional<QString> budgetAnswer(const QString& text);
    // Waits until no sync run or file restore holds the ledger, then holds it.
    QCoro::Task<void> acquireExclusive();
    void releaseExclusive();
    // Proposes one user edit and commits it.
    Transaction proposeAndCommit(DraftInput input);

signals:
    // Emitted (queued) when the exclusive hold is released.
    void exclusiveReleased();

private:
    Ledger& m_ledger;
    QueryEngine m_queryEngine;
    PlatformSettingsStore& m_settingsStore;
    AndroidNotificationSource& m_notificationSource;
    std::shared_ptr<const TemplateMatcher> m_templateMatcher;
    std::shared_ptr<const HybridInterpreter> m_interpreter;
    std::shared_ptr<const VisionInterpreter> m_visionInterpreter;
    std::shared_ptr<ChatProvider> m_provider;
    std::shared_ptr<SyncClient> m_syncClient;
    std::optional<QString> m_syncStatus;
    NotificationFeed* m_notificationFeed;
    ShareSource m_shareSource;
    ShareInbox* m_shareInbox;
    Settings m_settings;
    PersonaPack m_persona;
    std::shared_ptr<const PersonaReplier> m_replier;
    HomeWidgetBridge* m_homeWidgetBridge;
    IniUpdatePreferences m_updatePreferences;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    bool m_updateSheetShown = false;
    QTimer m_homeWidgetTimer;
    bool m_exclusiveHeld = false;
};

} // namespace tavrin
