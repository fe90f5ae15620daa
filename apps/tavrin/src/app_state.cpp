/*
 * Builds and runs the application state: construction, settings, ledger reads and writes,
 * notifications, shared items, the home summary and the update check, all over a ledger passed in
 * by reference. apply() rebuilds the provider, interpreters, persona replier, template matcher and
 * sync client from m_settings after each load or save. It swaps in fresh shared pointers, so work
 * already holding an old object keeps it. Reads go to the ledger, and writes end with
 * notifyListeners(). That emits changed() and, with a home widget bridge, restarts a single-shot
 * timer, so a burst of changes pushes the home summary once.
 */
#include "tavrin/app_state.h"

#include "common/async.h"
#include "common/dates.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/ulid.h"
#include "ledger_core/recurring_store.h"
#include "providers/anthropic_provider.h"
#include "providers/openai_compat_provider.h"
#include "tavrin/builtin_answers.h"

#include <QDateTime>

#include <chrono>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// How many memory entries and recent transactions an interpretation sees.
constexpr qint64 kContextMemoryLimit = 300;
constexpr qint64 kContextRecentLimit = 20;

} // namespace

// ---- Construction ----

AppState::AppState(Ledger& ledger, PlatformSettingsStore& settingsStore, AndroidNotificationSource& notificationSource,
                   HomeWidgetBridge* homeWidgetBridge, QObject* parent)
    : QObject(parent), m_ledger(ledger), m_queryEngine(ledger), m_settingsStore(settingsStore),
      m_notificationSource(notificationSource), m_templateMatcher(std::make_shared<const TemplateMatcher>()),
      m_interpreter(std::make_shared<const HybridInterpreter>(std::make_shared<const RuleInterpreter>(), nullptr,
                                                              kRuleConfidenceThreshold)),
      m_settings(defaultSettings()), m_persona(personaById(kDefaultPersonaId)),
      m_replier(std::make_shared<const PersonaReplier>(m_persona, nullptr, kPersonaReplyTimeout)),
      m_homeWidgetBridge(homeWidgetBridge), m_updatePreferences(settingsStore.preferencesPath()) {
    // Each batch of events the feed delivers goes through ingestNotifications, so it meets the
    // current template matcher and announces when drafts result.
    m_notificationFeed = new NotificationFeed(
        m_notificationSource, [this](const QList<NotificationEvent>& events) { return ingestNotifications(events); },
        this);
    m_shareInbox = new ShareInbox(
        m_shareSource, [this] { notifyListeners(); }, this);
    // m_updateChecker is still null here, so this call creates the checker; release() and
    // checkUpdate() dereference it and rely on this.
    configureUpdates(UpdateConfig{});
    // A single-shot timer plus the restart in notifyListeners debounces: ten announcements within
    // a second give one push, one second after the last.
    m_homeWidgetTimer.setSingleShot(true);
    m_homeWidgetTimer.setInterval(kHomeWidgetDelayMs);
    connect(&m_homeWidgetTimer, &QTimer::timeout, this, [this] { pushHomeWidget(); });
}

AppState::~AppState() {
    // The feed is created in the constructor, so it is never null here.
    dispose();
}

void AppState::bootstrap() {
    m_ledger.seedDefaultCategories();
    // listAccounts(true) counts archived accounts too, so a ledger with only archived accounts
    // gets no defaults. Categories are seeded before this test on every call.
    if (!m_ledger.listAccounts(true).isEmpty()) {
        return;
    }
    // Each default account opens at a zero balance in the default currency with a fixed id from
    // AppText.
    m_ledger.createAccount(kDefaultCurrency, AppText::wechatAccountName, AccountType::eWallet, AppText::wechatAccountId,
                           0);
    m_ledger.createAccount(kDefaultCurrency, AppText::alipayAccountName, AccountType::eWallet, AppText::alipayAccountId,
                           0);
    m_ledger.createAccount(kDefaultCurrency, AppText::cashAccountName, AccountType::cash, AppText::cashAccountId, 0);
}

QCoro::Task<void> AppState::loadSettings() {
    const LifetimeGuard alive(this);
    auto loading = m_settingsStore.load();
    // m_settings changes only once the load succeeds; a failing load propagates before apply()
    // runs.
    m_settings = co_await alive(std::move(loading));
    apply();
}

// ---- Settings ----

QCoro::Task<void> AppState::saveSettings(Settings settings) {
    const LifetimeGuard alive(this);
    m_settings = settings;
    auto saving = m_settingsStore.save(std::move(settings));
    co_await alive(std::move(saving));
    apply();
}

bool AppState::hasModel() const {
    return m_settings.providerConfig().has_value();
}

void AppState::apply() {
    // A draft interpretation already running keeps the interpreter (and provider) it started with: they are shared.
    std::shared_ptr<ChatProvider> provider;
    // A config whose type is not anthropic is served by the OpenAI-compatible provider; with no
    // config the provider stays null.
    if (const auto config = m_settings.providerConfig()) {
        if (config->type == ProviderType::anthropic) {
            provider = std::make_shared<AnthropicProvider>(*config);
        } else {
            provider = std::make_shared<OpenAICompatProvider>(*config);
        }
    }
    m_provider = provider;

    std::shared_ptr<const LLMInterpreter> llm;
    if (provider) {
        llm = std::make_shared<const LLMInterpreter>(provider, kLlmTimeout);
    }
    // A null llm gives the same rules-only hybrid interpreter as the constructor's.
    m_interpreter = std::make_shared<const HybridInterpreter>(std::make_shared<const RuleInterpreter>(), llm,
                                                              kRuleConfidenceThreshold);
    m_visionInterpreter = provider ? std::make_shared<const VisionInterpreter>(provider, kVisionTimeout) : nullptr;

    std::optional<PersonaPack> custom;
    // A stored custom pack is used only when it is a JSON object whose id equals the selected
    // persona id. Picking a built-in persona therefore ignores the stored pack without deleting
    // it.
    if (m_settings.customPersona && m_settings.customPersona->is_object() &&
        jsonTextOrNone(*m_settings.customPersona, "id") == m_settings.personaId) {
        try {
            custom = PersonaPack::fromJson(*m_settings.customPersona);
        } catch (const Error&) {
            // The settings page stores only packs that read; one that no longer does gives the built-in choice.
        }
    }
    m_persona = custom ? *custom : personaById(m_settings.personaId);
    // The replier is built with the same provider, or with a null one when no model is configured.
    m_replier = std::make_shared<const PersonaReplier>(m_persona, provider, kPersonaReplyTimeout);

    m_templateMatcher = std::make_shared<const TemplateMatcher>(readUserTemplates(m_settings.userTemplates));

    // syncConfigured() is relied on to mean both syncUrl and syncToken hold values, since both are
    // dereferenced.
    m_syncClient = m_settings.syncConfigured()
                       ? std::make_shared<SyncClient>(m_ledger, SyncConfig{*m_settings.syncUrl, *m_settings.syncToken})
                       : nullptr;
    notifyListeners();
}

// ---- Reads ----

QList<Draft> AppState::inbox() {
    return m_ledger.listDrafts(DraftStatus::pending);
}

QList<Account> AppState::accounts() {
    return m_ledger.listAccounts(false);
}

QList<Category> AppState::categories() {
    return m_ledger.listCategories();
}

QString AppState::accountName(const std::optional<QString>& id) {
    if (!id) {
        return AppText::noAccount;
    }
    const auto account = m_ledger.account(*id);
    // An id with no account is shown as itself; a missing id shows the no-account text.
    return account ? account->name : *id;
}

QString AppState::categoryName(const std::optional<QString>& id) {
    if (!id) {
        return AppText::uncategorized;
    }
    const auto category = m_ledger.category(*id);
    return category ? category->name : *id;
}

InterpretContext AppState::context() {
    InterpretContext context;
    const QList<Account> accounts = this->accounts();
    const QDateTime now = m_ledger.clock()().toLocalTime();
    context.now = now;
    // offsetFromUtc is in seconds, e.g. UTC+8 gives 28800 / 60 = 480 minutes.
    context.tzOffsetMinutes = now.offsetFromUtc() / 60;
    context.defaultCurrency = kDefaultCurrency;
    // The first listed account is the default; with no accounts the default stays none.
    if (!accounts.isEmpty()) {
        context.defaultAccountId = accounts.first().id;
    }
    for (const Account& account : accounts) {
        context.accounts.append(AccountRef{account.id, account.name, account.currency, {}});
    }
    for (const Category& category : categories()) {
        context.categories.append(
            CategoryRef{category.id, category.name, dbName(category.kind), category.parentId, {}});
    }
    // Entries sharing a key collapse into one hint. The search is linear over at most 300 entries.
    for (const MemoryEntry& entry : m_ledger.memory().all(kContextMemoryLimit)) {
        auto it = std::find_if(context.memory.begin(), context.memory.end(),
                               [&](const MemoryHint& hint) { return hint.key == entry.key; });
        if (it != context.memory.end()) {
            it->accountId = entry.accountId; // the later entry of a shared key wins
            it->categoryId = entry.categoryId;
        } else {
            context.memory.append(MemoryHint{entry.key, entry.accountId, entry.categoryId});
        }
    }
    // Only the newest 20 transactions are passed, as amount in minor units, currency, local date,
    // category and description.
    for (const Transaction& tx : m_ledger.listTransactions(kContextRecentLimit)) {
        context.recent.append(RecentTransaction{tx.id, tx.amountMinor(), tx.currency, tx.occurredAt.localDate(),
                                                tx.categoryId, tx.description});
    }
    return context;
}

QList<Anomaly> AppState::anomaliesThisMonth() {
    return anomaliesOfMonth(m_ledger, today());
}

QList<BudgetStatus> AppState::budgetAlerts() {
    // A budget whose period does not read (a restored row) is left out rather than hiding every other alert.
    QList<BudgetStatus> alerts;
    for (const BudgetStatusEntry& entry : m_ledger.budgets().statusEntries(today())) {
        if (entry.status && entry.status->overAlert()) {
            alerts.append(*entry.status);
        }
    }
    return alerts;
}

QString AppState::today() const {
    return isoDate(m_ledger.clock()().toLocalTime().date());
}

// ---- Writes ----

Transaction AppState::commit(const QString& draftId, const std::optional<Json>& edits) {
    Transaction tx = m_ledger.commit(draftId, edits);
    notifyListeners();
    return tx;
}

QList<Transaction> AppState::commitGroup(const QString& groupId) {
    QList<Transaction> committed = m_ledger.commitGroup(groupId);
    notifyListeners();
    return committed;
}

void AppState::dismissGroup(const QString& groupId) {
    // The list read gives the newest 200 at a time; a large import group takes several rounds, until none is
    // pending. Each draft goes in its own transaction, so a failure stops the rest but keeps what was dismissed
    // before it: that is announced before the failure goes on, and the inbox shows what is left.
    try {
        // Each pass re-reads the group, because one read returns at most 200 drafts; the loop
        // stops when a read comes back empty.
        for (QList<Draft> pending = m_ledger.listDrafts(DraftStatus::pending, groupId); !pending.isEmpty();
             pending = m_ledger.listDrafts(DraftStatus::pending, groupId)) {
            for (const Draft& draft : pending) {
                m_ledger.dismiss(draft.id);
            }
        }
    } catch (...) {
        notifyListeners();
        throw;
    }
    notifyListeners();
}

Transaction AppState::proposeAndCommit(DraftInput input) {
    const QList<Draft> drafts = m_ledger.propose({input}, Source::manual, Actor::user);
    // An empty result means the ledger proposed nothing, so there is no draft to commit.
    if (drafts.isEmpty()) {
        throw StateError(u"the edit was not proposed"_s);
    }
    // A separate transaction: when the commit fails, the proposed draft waits in the inbox. That is a change the
    // screens must show at once (the inbox and its badge), so it is announced before the failure goes on.
    try {
        // A successful commit is not announced here; updateTransaction and voidTransaction
        // announce after this returns.
        return m_ledger.commit(drafts.first().id);
    } catch (...) {
        notifyListeners();
        throw;
    }
}

Transaction AppState::updateTransaction(const QString& transactionId, const Json& patch) {
    DraftInput input;
    input.kind = DraftKind::update;
    input.targetTransactionId = transactionId;
    input.payload = patch;
    Transaction tx = proposeAndCommit(std::move(input));
    notifyListeners();
    return tx;
}

void AppState::voidTransaction(const QString& transactionId, const QString& reason) {
    DraftInput input;
    input.kind = DraftKind::void_;
    input.targetTransactionId = transactionId;
    // The reason is converted to a standard string before it is stored in the JSON payload.
    input.payload = Json{{AppText::reasonKey, toStd(reason)}};
    proposeAndCommit(std::move(input));
    notifyListeners();
}

Account AppState::addAccount(const QString& name, AccountType type, const QString& currency,
                             qint64 initialBalanceMinor) {
    // Each new account gets a fresh Ulid as its id.
    Account account = m_ledger.createAccount(currency, name, type, Ulid::next(), initialBalanceMinor);
    notifyListeners();
    return account;
}

Category AppState::addCategory(CategoryKind kind, const QString& name) {
    // A category added here never has a parent.
    Category category = m_ledger.createCategory(kind, name, std::nullopt);
    notifyListeners();
    return category;
}

qint64 AppState::generateRecurring() {
    const QDateTime now = m_ledger.clock()().toLocalTime();
    // Due drafts are found against today's local date and the local offset in minutes, as in
    // context().
    const QList<Draft> drafts = m_ledger.recurring().generateDue(isoDate(now.date()), now.offsetFromUtc() / 60);
    if (!drafts.isEmpty()) {
        notifyListeners();
    }
    return drafts.size();
}

void AppState::touch() {
    notifyListeners();
}

// ---- Home summary ----

QCoro::Task<void> AppState::pushHomeWidget() {
    // The summary is passed as a callable, so tavrin::pushHomeWidget decides whether it is built
    // at all.
    co_await tavrin::pushHomeWidget(m_homeWidgetBridge, [this] {
        return homeSummary(m_ledger, m_queryEngine, m_ledger.clock()().toLocalTime().date(),
                           [this](const std::optional<QString>& id) { return categoryName(id); });
    });
}

// ---- Notifications and shared items ----

QCoro::Task<qint64> AppState::startNotifications() {
    co_return co_await m_notificationFeed->start(m_settings.notificationsWanted);
}

qint64 AppState::ingestNotifications(const QList<NotificationEvent>& events) {
    // The local copy keeps this matcher alive for the whole ingestion, even if apply() replaces
    // m_templateMatcher.
    const std::shared_ptr<const TemplateMatcher> matcher = m_templateMatcher;
    const qint64 count = tavrin::ingestNotifications(
        m_ledger, *matcher, m_settings.automationMode, [this] { return context(); }, events);
    if (count > 0) {
        notifyListeners();
    }
    return count;
}

Extraction AppState::tryTemplate(const QString& text) {
    // The text is matched as if posted at the ledger clock's current time in milliseconds.
    return tavrin::tryTemplate(*m_templateMatcher, text, m_ledger.nowMs());
}

QCoro::Task<void> AppState::startShare() {
    co_await m_shareInbox->start();
}

std::optional<SharedItem> AppState::takeShare() {
    return m_shareInbox->take();
}

void AppState::dispose() {
    m_notificationFeed->cancel();
}

// ---- Update check ----

void AppState::configureUpdates(UpdateConfig config) {
    // One checker for the state's whole life: a check under way keeps running with the configuration it started with.
    if (m_updateChecker) {
        // A later call replaces only the configuration; the checker and its preferences stay the
        // same.
        m_updateChecker->setConfig(std::move(config));
        return;
    }
    // The checker announces through notifyListeners and reads time from the ledger clock, so tests
    // with a fixed clock see fixed times.
    m_updateChecker = std::make_unique<UpdateChecker>(
        m_updatePreferences, std::move(config), [this] { notifyListeners(); }, [this] { return m_ledger.nowMs(); });
}

QCoro::Task<std::optional<ReleaseInfo>> AppState::checkUpdate(bool force) {
    co_return co_await m_updateChecker->checkUpdate(force);
}

QCoro::Task<void> AppState::skipUpdate(QString version) {
    co_await m_updateChecker->skipUpdate(std::move(version));
}

// ---- Announcement ----

void AppState::notifyListeners() {
    emit changed();
    // Without a bridge the timer is never started, so pushHomeWidget runs only when called
    // directly.
    if (m_homeWidgetBridge) {
        m_homeWidgetTimer.start(); // restarts: a burst of announcements pushes once
    }
}

} // namespace tavrin
