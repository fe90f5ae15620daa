#include "tavrin/app_state.h"

#include "common/dates.h"
#include "common/numbers.h"
#include "common/regex.h"
#include "ledger_core/db/database_file.h"
#include "ledger_core/ledger_export.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/ulid.h"
#include "ledger_core/recurring_store.h"
#include "providers/anthropic_provider.h"
#include "providers/openai_compat_provider.h"
#include "providers/provider_tools.h"
#include "tavrin/savings_plan.h"

#include <QCoro/QCoroSignal>

#include <QDateTime>
#include <QTime>

#include <chrono>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// How many memory entries and recent transactions an interpretation sees.
constexpr qint64 kContextMemoryLimit = 300;
constexpr qint64 kContextRecentLimit = 20;
// The time limit of a persona reply.
constexpr std::chrono::milliseconds kReplierTimeout{8000};
// The most anomalies the built-in answer lists.
constexpr qsizetype kAnomalyLines = 5;

QString moneyText(qint64 minor, const QString& currency) {
    if (Currency::isKnown(currency)) {
        return Money(minor, currency).toString();
    }
    return QString::number(minor) + u" "_s + currency; // a code from elsewhere that the table lacks
}

// The money of a stored template: its amount_minor in its currency, as far as they read.
QString templateMoneyText(const Json& templ) {
    const auto amount = templ.find("amount_minor");
    const auto currency = templ.find("currency");
    const QString code = currency != templ.end() && currency->is_string() ? fromStd(currency->get<std::string>())
                                                                          : AppText::defaultCurrency;
    if (amount != templ.end() && amount->is_number_integer()) {
        return moneyText(amount->get<qint64>(), code);
    }
    return u"? "_s + code;
}

std::optional<QString> jsonTextOrNone(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
        return fromStd(it->get<std::string>());
    }
    return std::nullopt;
}

const QRegularExpression& fixedBillsTopic() {
    static const QRegularExpression re = ecmaRegex(u"固定账单|周期账单|订阅|每个月.*(要交|要付|固定)");
    return re;
}
const QRegularExpression& fixedBillsQuestion() {
    static const QRegularExpression re = ecmaRegex(u"哪些|多少|什么|有没有");
    return re;
}
const QRegularExpression& anomalyTopic() {
    static const QRegularExpression re = ecmaRegex(u"异常|不正常|反常|比平时|花得多|花多了|大额");
    return re;
}
const QRegularExpression& budgetTopic() {
    static const QRegularExpression re = ecmaRegex(u"预算");
    return re;
}
const QRegularExpression& budgetQuestion() {
    static const QRegularExpression re = ecmaRegex(u"还剩|剩多少|超了|怎么样|多少");
    return re;
}

bool matches(const QRegularExpression& re, const QString& text) {
    return re.match(text).hasMatch();
}

} // namespace

// ---- Construction ----

AppState::AppState(Ledger& ledger, PlatformSettingsStore& settingsStore, AndroidNotificationSource& notificationSource,
                   HomeWidgetBridge* homeWidgetBridge, QObject* parent)
    : QObject(parent), m_ledger(ledger), m_queryEngine(ledger), m_settingsStore(settingsStore),
      m_notificationSource(notificationSource), m_templateMatcher(std::make_shared<const TemplateMatcher>()),
      m_interpreter(std::make_shared<const HybridInterpreter>(std::make_shared<const RuleInterpreter>(), nullptr,
                                                              kRuleConfidenceThreshold)),
      m_settings(defaultSettings()), m_persona(personaById(kDefaultPersonaId)),
      m_replier(std::make_shared<const PersonaReplier>(m_persona, nullptr, kReplierTimeout)),
      m_homeWidgetBridge(homeWidgetBridge), m_updatePreferences(settingsStore.preferencesPath()) {
    m_notificationFeed = new NotificationFeed(
        m_notificationSource, [this](const QList<NotificationEvent>& events) { return ingestNotifications(events); },
        this);
    m_shareInbox = new ShareInbox(
        m_shareSource, [this] { notifyListeners(); }, this);
    configureUpdates(UpdateConfig{});
    m_homeWidgetTimer.setSingleShot(true);
    m_homeWidgetTimer.setInterval(kHomeWidgetDelayMs);
    connect(&m_homeWidgetTimer, &QTimer::timeout, this, [this] { pushHomeWidget(); });
}

AppState::~AppState() {
    dispose();
}

void AppState::bootstrap() {
    m_ledger.seedDefaultCategories();
    if (!m_ledger.listAccounts(true).isEmpty()) {
        return;
    }
    m_ledger.createAccount(AppText::defaultCurrency, AppText::wechatAccountName, AccountType::eWallet,
                           AppText::wechatAccountId, 0);
    m_ledger.createAccount(AppText::defaultCurrency, AppText::alipayAccountName, AccountType::eWallet,
                           AppText::alipayAccountId, 0);
    m_ledger.createAccount(AppText::defaultCurrency, AppText::cashAccountName, AccountType::cash,
                           AppText::cashAccountId, 0);
}

QCoro::Task<void> AppState::loadSettings() {
    m_settings = co_await m_settingsStore.load();
    apply();
}

// ---- Settings ----

QCoro::Task<void> AppState::saveSettings(Settings settings) {
    m_settings = settings;
    co_await m_settingsStore.save(std::move(settings));
    apply();
}

bool AppState::hasModel() const {
    return m_settings.providerConfig().has_value();
}

void AppState::apply() {
    // A draft interpretation already running keeps the interpreter (and provider) it started with: they are shared.
    std::shared_ptr<ChatProvider> provider;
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
    m_interpreter = std::make_shared<const HybridInterpreter>(std::make_shared<const RuleInterpreter>(), llm,
                                                              kRuleConfidenceThreshold);
    m_visionInterpreter = provider ? std::make_shared<const VisionInterpreter>(provider, kVisionTimeout) : nullptr;

    std::optional<PersonaPack> custom;
    if (m_settings.customPersona && m_settings.customPersona->is_object() &&
        jsonTextOrNone(*m_settings.customPersona, "id") == m_settings.personaId) {
        try {
            custom = PersonaPack::fromJson(*m_settings.customPersona);
        } catch (const Error&) {
            // The settings page stores only packs that read; one that no longer does gives the built-in choice.
        }
    }
    m_persona = custom ? *custom : personaById(m_settings.personaId);
    m_replier = std::make_shared<const PersonaReplier>(m_persona, provider, kReplierTimeout);

    m_templateMatcher = std::make_shared<const TemplateMatcher>(readUserTemplates(m_settings.userTemplates));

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
    context.tzOffsetMinutes = now.offsetFromUtc() / 60;
    context.defaultCurrency = AppText::defaultCurrency;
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
    for (const Transaction& tx : m_ledger.listTransactions(kContextRecentLimit)) {
        context.recent.append(RecentTransaction{tx.id, tx.amountMinor(), tx.currency, tx.occurredAt.localDate(),
                                                tx.categoryId, tx.description});
    }
    return context;
}

QList<Anomaly> AppState::anomaliesThisMonth() {
    const QString to = today();
    return detectAnomalies(m_ledger, to.left(8) + u"01"_s, to);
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
    // pending.
    for (QList<Draft> pending = m_ledger.listDrafts(DraftStatus::pending, groupId); !pending.isEmpty();
         pending = m_ledger.listDrafts(DraftStatus::pending, groupId)) {
        for (const Draft& draft : pending) {
            m_ledger.dismiss(draft.id); // each in its own transaction; a failure stops here
        }
    }
    notifyListeners();
}

Transaction AppState::proposeAndCommit(DraftInput input) {
    const QList<Draft> drafts = m_ledger.propose({input}, Source::manual, Actor::user);
    if (drafts.isEmpty()) {
        throw StateError(u"the edit was not proposed"_s);
    }
    // A separate transaction: when the commit fails, the proposed draft waits in the inbox. That is a change the
    // screens must show at once (the inbox and its badge), so it is announced before the failure goes on.
    try {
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
    input.payload = Json{{AppText::reasonKey, toStd(reason)}};
    proposeAndCommit(std::move(input));
    notifyListeners();
}

Account AppState::addAccount(const QString& name, AccountType type, const QString& currency,
                             qint64 initialBalanceMinor) {
    Account account = m_ledger.createAccount(currency, name, type, Ulid::next(), initialBalanceMinor);
    notifyListeners();
    return account;
}

Category AppState::addCategory(CategoryKind kind, const QString& name) {
    Category category = m_ledger.createCategory(kind, name, std::nullopt);
    notifyListeners();
    return category;
}

qint64 AppState::generateRecurring() {
    const QDateTime now = m_ledger.clock()().toLocalTime();
    const QList<Draft> drafts = m_ledger.recurring().generateDue(isoDate(now.date()), now.offsetFromUtc() / 60);
    if (!drafts.isEmpty()) {
        notifyListeners();
    }
    return drafts.size();
}

void AppState::touch() {
    notifyListeners();
}

// ---- Conversation ----

std::optional<QString> AppState::fixedBillsAnswer(const QString& text) {
    if (!matches(fixedBillsTopic(), text) || !matches(fixedBillsQuestion(), text)) {
        return std::nullopt;
    }
    const QList<Recurring> rules = m_ledger.recurring().list(true);
    if (rules.isEmpty()) {
        return AppText::noFixedBills;
    }
    QStringList lines;
    for (const Recurring& rule : rules) {
        lines.append(rule.name + u" "_s + templateMoneyText(rule.template_) + AppText::fixedBillsNext + rule.nextDue);
    }
    return AppText::fixedBillsPrefix + QString::number(rules.size()) + AppText::fixedBillsCount +
           lines.join(AppText::listSeparator);
}

std::optional<QString> AppState::savingsAnswer(const QString& text) {
    const auto plan = savingsPlanOf(text);
    if (!plan) {
        return std::nullopt;
    }
    return AppText::savingsMonthly + Money(plan->monthlyMinor, AppText::defaultCurrency).toDecimalString() +
           AppText::savingsTarget + Money(plan->targetMinor, AppText::defaultCurrency).toDecimalString() +
           AppText::savingsNeeds + QString::number(plan->months) + AppText::savingsMonths + plan->yearsText() +
           AppText::savingsYears;
}

std::optional<QString> AppState::anomaliesAnswer(const QString& text) {
    if (!matches(anomalyTopic(), text)) {
        return std::nullopt;
    }
    const QList<Anomaly> anomalies = anomaliesThisMonth();
    if (anomalies.isEmpty()) {
        return AppText::noAnomalies;
    }
    QStringList lines;
    for (const Anomaly& anomaly : anomalies.first(std::min(kAnomalyLines, anomalies.size()))) {
        const Transaction& tx = anomaly.transaction;
        const QString what =
            tx.description && !tx.description->isEmpty() ? *tx.description : categoryName(tx.categoryId);
        lines.append(what + u" "_s + moneyText(tx.amountMinor(), tx.currency) + AppText::anomalyOpen +
                     tx.occurredAt.localDate().mid(5) + AppText::anomalyIs +
                     (anomaly.basis == kAnomalyBasisCategory ? AppText::anomalySameCategory : AppText::anomalyUsual) +
                     AppText::anomalyMedian + QString::number(anomaly.ratio, 'f', 1) + AppText::anomalyTimes);
    }
    return AppText::anomaliesPrefix + QString::number(anomalies.size()) + AppText::anomaliesCount +
           lines.join(AppText::listSeparator);
}

std::optional<QString> AppState::budgetAnswer(const QString& text) {
    if (!matches(budgetTopic(), text) || !matches(budgetQuestion(), text)) {
        return std::nullopt;
    }
    const QList<BudgetStatus> statuses = m_ledger.budgets().statuses(today());
    if (statuses.isEmpty()) {
        return AppText::noBudgets;
    }
    QStringList lines;
    for (const BudgetStatus& status : statuses) {
        const Budget& budget = status.budget;
        lines.append(budget.name + AppText::budgetUsed + moneyText(status.spentMinor, budget.currency) +
                     AppText::budgetOf + moneyText(budget.amountMinor, budget.currency) +
                     (status.spentMinor > budget.amountMinor ? AppText::budgetOver : QString()));
    }
    return lines.join(AppText::listSeparator);
}

std::optional<QString> AppState::builtinAnswer(const QString& text) {
    // A savings plan is tried before the fixed bills: 「每个月固定存3000，攒到10万要多少个月」 names "每个月…固定"
    // and "多少" as well, yet asks for the plan.
    if (auto answer = savingsAnswer(text)) {
        return answer;
    }
    if (auto answer = fixedBillsAnswer(text)) {
        return answer;
    }
    if (auto answer = anomaliesAnswer(text)) {
        return answer;
    }
    return budgetAnswer(text);
}

QCoro::Task<SayResult> AppState::say(QString text) {
    if (auto answer = builtinAnswer(text)) {
        co_return SayResult{{}, std::move(answer), std::nullopt, InterpretResult::emptyChat()};
    }

    const InterpretContext ctx = context();
    const std::shared_ptr<const HybridInterpreter> interpreter = m_interpreter; // kept for the whole call
    Redactor redact;
    if (m_settings.redact) {
        redact = [](QStringView t) { return redactForModel(t); };
    }
    InterpretResult result = co_await interpreter->interpret(text, ctx, redact);

    switch (result.intent) {
    case Intent::chat:
        co_return SayResult{{}, std::nullopt, std::nullopt, std::move(result)};
    case Intent::query: {
        try {
            if (!result.query) {
                throw FormatError(AppText::queryMissing);
            }
            QueryResult answer = m_queryEngine.run(QueryDsl::fromJson(*result.query));
            co_return SayResult{{}, std::nullopt, std::move(answer), std::move(result)};
        } catch (const FormatError& e) {
            co_return SayResult{{}, AppText::queryFailedPrefix + e.message(), std::nullopt, std::move(result)};
        }
    }
    case Intent::proposeTransactions:
    case Intent::proposeUpdate:
    case Intent::proposeVoid:
        break;
    }

    QList<DraftInput> inputs;
    for (const DraftCandidate& candidate : result.drafts) {
        DraftInput input;
        input.confidence = candidate.confidence;
        const Json& payload = candidate.payload;
        const std::optional<QString> kind =
            payload.is_object() ? jsonTextOrNone(payload, AppText::kindKey) : std::nullopt;
        if (kind == AppText::updateKind) {
            input.kind = DraftKind::update;
            input.targetTransactionId = jsonTextOrNone(payload, AppText::targetKey);
            input.payload = payload;
            input.payload.erase(AppText::kindKey);
            input.payload.erase(AppText::targetKey);
        } else if (kind == AppText::voidKind) {
            input.kind = DraftKind::void_;
            input.targetTransactionId = jsonTextOrNone(payload, AppText::targetKey);
            const auto reason = payload.find(AppText::reasonKey);
            input.payload = Json{{AppText::reasonKey, reason != payload.end() ? *reason : Json(nullptr)}};
        } else {
            input.kind = DraftKind::create;
            input.payload = payload;
        }
        inputs.append(std::move(input));
    }

    if (inputs.isEmpty()) {
        const QString what = result.intent == Intent::proposeUpdate ? AppText::recognizedUpdate
                             : result.intent == Intent::proposeVoid ? AppText::recognizedVoid
                                                                    : AppText::recognizedCreate;
        co_return SayResult{
            {}, AppText::recognizedPrefix + what + AppText::noTargetSuffix, std::nullopt, std::move(result)};
    }
    QList<Draft> drafts =
        m_ledger.propose(inputs, Source::chat, Actor::interpreter, result.interpreter, result.modelUsed);
    notifyListeners();
    co_return SayResult{std::move(drafts), std::nullopt, std::nullopt, std::move(result)};
}

QCoro::Task<SayImageResult> AppState::sayImage(QByteArray bytes, QString mediaType) {
    const std::shared_ptr<const VisionInterpreter> vision = m_visionInterpreter; // kept for the whole call
    SayImageResult answer;
    if (!vision) {
        answer.error = AppText::imageNeedsModel;
        co_return answer;
    }
    QString failure;
    try {
        const InterpretContext ctx = context();
        QList<ImageInput> images;
        images.append(ImageInput{bytes, mediaType});
        const InterpretResult result = co_await vision->interpret(images, ctx);
        answer.modelUsed = result.modelUsed;
        if (result.drafts.isEmpty()) {
            answer.error = AppText::imageNothingFound;
            co_return answer;
        }
        QList<DraftInput> inputs;
        for (const DraftCandidate& candidate : result.drafts) {
            DraftInput input;
            input.kind = DraftKind::create;
            input.payload = candidate.payload;
            input.confidence = candidate.confidence;
            inputs.append(std::move(input));
        }
        answer.drafts =
            m_ledger.propose(inputs, Source::screenshot, Actor::interpreter, kVisionInterpreterName, result.modelUsed);
        notifyListeners();
        co_return answer;
    } catch (const UnsupportedOperationError&) {
        failure = AppText::imageUnsupported;
    } catch (const ProviderException& e) {
        failure = AppText::imageModelErrorPrefix + e.message();
    }
    co_return SayImageResult{{}, failure, std::nullopt};
}

// ---- Bill import ----

namespace {

// The account of an imported row: the one its payment method names, or the wallet whose balance method it is
// (余额宝 is 支付宝's); else the default account, with the method listed among the row's problems so that the
// user sees it was not recognised.
std::optional<QString> importAccount(ImportedRow& row, const InterpretContext& ctx) {
    // Exports write "/" or "-" where a line has no payment method.
    if (!row.accountHint || *row.accountHint == u"/"_s || *row.accountHint == u"-"_s) {
        return ctx.defaultAccountId;
    }
    QList<AccountRef> named = RuleInterpreter::accountsIn(*row.accountHint, ctx);
    if (named.isEmpty()) {
        if (const std::optional<QString> wallet = walletOfPaymentMethod(*row.accountHint)) {
            named = RuleInterpreter::accountsIn(*wallet, ctx);
        }
    }
    if (named.isEmpty()) {
        row.problems.append(BillImportText::accountUnknown + *row.accountHint);
        return ctx.defaultAccountId;
    }
    return named.first().id;
}

} // namespace

BillImportResult AppState::importBillCsv(const QByteArray& bytes) {
    const QDateTime now = m_ledger.clock()().toLocalTime();
    QList<ImportedRow> rows;
    try {
        rows = parseBillCsv(decodeBillBytes(bytes), now.offsetFromUtc() / 60);
    } catch (const FormatError& e) {
        return BillImportResult{0, 0, e.message(), 0};
    }

    const InterpretContext ctx = context();
    QList<DraftInput> inputs;
    qint64 problems = 0;
    for (ImportedRow& row : rows) {
        std::optional<QString> categoryId;
        if (row.type != ImportType::transfer) {
            QStringList parts;
            for (const auto& part : {row.categoryHint, row.merchant, row.description}) {
                if (part && !part->isEmpty()) {
                    parts.append(*part);
                }
            }
            const QString type = row.type == ImportType::income ? kTypeIncome : kTypeExpense;
            if (const auto choice = RuleInterpreter::categoryOf(parts.join(u' '), ctx, type)) {
                categoryId = choice->categoryId;
            }
        }
        const std::optional<QString> accountId = importAccount(row, ctx);
        inputs.append(importedRowToDraft(row, accountId, categoryId));
        if (!row.problems.isEmpty()) {
            ++problems;
        }
    }
    const QList<Draft> drafts =
        m_ledger.propose(inputs, Source::import_, Actor::automation, AppText::importInterpreter);
    notifyListeners();
    return BillImportResult{inputs.size() - drafts.size(), drafts.size(), std::nullopt, problems};
}

// ---- Sync and restore ----

QCoro::Task<void> AppState::acquireExclusive() {
    while (m_exclusiveHeld) {
        co_await qCoro(this, &AppState::exclusiveReleased);
    }
    m_exclusiveHeld = true;
}

// The waiters are woken later, on the event loop, so that none is resumed inside the coroutine that releases.
void AppState::releaseExclusive() {
    m_exclusiveHeld = false;
    QMetaObject::invokeMethod(
        this, [this] { emit exclusiveReleased(); }, Qt::QueuedConnection);
}

namespace {
// Releases the exclusive hold on every way out of a coroutine.
class ExclusiveHold {
public:
    explicit ExclusiveHold(std::function<void()> release) : m_release(std::move(release)) {}
    ~ExclusiveHold() { m_release(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
    std::function<void()> m_release;
};
} // namespace

QCoro::Task<std::optional<SyncReport>> AppState::syncNow() {
    if (!m_syncClient) {
        co_return std::nullopt;
    }
    co_await acquireExclusive();
    ExclusiveHold hold([this] { releaseExclusive(); });
    const std::shared_ptr<SyncClient> client = m_syncClient; // the settings may change while it runs
    if (!client) {
        co_return std::nullopt;
    }
    try {
        SyncReport report = co_await client->sync();
        m_syncStatus = m_ledger.clock()().toLocalTime().time().toString(u"HH:mm"_s) + u" "_s + report.toString();
        notifyListeners();
        co_return report;
    } catch (const SyncException& e) {
        m_syncStatus = AppText::syncFailedPrefix + e.message();
        notifyListeners();
        co_return std::nullopt;
    }
}

QCoro::Task<qint64> AppState::restoreSqlite(QByteArray bytes) {
    co_await acquireExclusive();
    ExclusiveHold hold([this] { releaseExclusive(); });
    const qint64 count = co_await restoreDatabaseBytes(m_ledger.db(), std::move(bytes));
    notifyListeners();
    co_return count;
}

qint64 AppState::restoreBackup(const Json& document) {
    const qint64 count = restoreFromJson(m_ledger, document);
    notifyListeners();
    return count;
}

// ---- Home summary ----

QCoro::Task<void> AppState::pushHomeWidget() {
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
    const std::shared_ptr<const TemplateMatcher> matcher = m_templateMatcher;
    const qint64 count = tavrin::ingestNotifications(
        m_ledger, *matcher, m_settings.automationMode, [this] { return context(); }, events);
    if (count > 0) {
        notifyListeners();
    }
    return count;
}

Extraction AppState::tryTemplate(const QString& text) {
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
    if (m_homeWidgetBridge) {
        m_homeWidgetTimer.start(); // restarts: a burst of announcements pushes once
    }
}

} // namespace tavrin
