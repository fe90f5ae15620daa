/*
 * Builds the automation settings page, along with the helpers that turn stored user templates and
 * extraction results into display text. The constructor lays out a fixed column: the notification
 * switch, the mode radios, the records, the templates and the tester. refresh sets the switch and
 * the checked mode from AppState's settings and rebuilds the records and templates rows. Mode
 * clicks, template deletions and new templates each end in saveSettings with a copy of the
 * settings that differs in one field. The dialogs and saves run as coroutines that hold a QPointer
 * to the page and check it after each await, because the page may be gone when they resume.
 */
#include "tavrin/pages/automation_page.h"

#include "common/regex.h"
#include "common/text.h"
#include "ledger_core/ledger.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/form_field.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/switch_button.h"
#include "tavrin/widgets/typo.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// One radio of the mode group: the mode it selects, whose int value becomes the button id, with
// its title and the muted note shown under it.
struct ModeChoice {
    AutomationMode mode;
    QString title;
    QString note;
};

// Built once on first call; the order here is the order of the radios on the page.
const QList<ModeChoice>& modeChoices() {
    static const QList<ModeChoice> choices{
        {AutomationMode::confirm, AutomationText::confirmMode, AutomationText::confirmModeNote},
        {AutomationMode::smart, AutomationText::smartMode, AutomationText::smartModeNote},
        {AutomationMode::silent, AutomationText::silentMode, AutomationText::silentModeNote},
    };
    return choices;
}

// The text of a stored key, none when the key is absent or null, "—" when it holds anything but a text.
std::optional<QString> storedText(const Json& stored, const char* key) {
    // A non-object entry, such as a bare string left by hand-editing, reads as "—" for every key
    // instead of as having no such key.
    if (!stored.is_object()) {
        return AutomationText::unreadable;
    }
    const auto it = stored.find(key);
    if (it == stored.end() || it->is_null()) {
        return std::nullopt;
    }
    // get<std::string> is reached only after is_string, so a number or a list under the key yields
    // "—" rather than an exception.
    return it->is_string() ? fromStd(it->get<std::string>()) : AutomationText::unreadable;
}

// Joins the packages with commas. An absent, null or empty list means any package, while a list
// holding a non-string shows "—". Example: ["com.a","com.b"] gives "com.a,com.b".
QString storedPackages(const Json& stored) {
    if (!stored.is_object()) {
        return AutomationText::unreadable;
    }
    const auto it = stored.find("packages");
    if (it == stored.end() || it->is_null() || (it->is_array() && it->empty())) {
        return AutomationText::anyPackage;
    }
    if (!it->is_array()) {
        return AutomationText::unreadable;
    }
    QStringList packages;
    for (const Json& p : *it) {
        if (!p.is_string()) {
            return AutomationText::unreadable;
        }
        packages.append(fromStd(p.get<std::string>()));
    }
    return packages.join(u","_s);
}

// The id by which the delete button finds a template's entries: the stored value as it is (null when absent).
Json storedId(const Json& stored) {
    // A non-object entry yields null, the same as an entry without the key.
    if (!stored.is_object()) {
        return nullptr;
    }
    const auto it = stored.find("id");
    // The value is returned whatever its kind, so the delete button compares ids as JSON values
    // and not as texts.
    return it == stored.end() ? Json(nullptr) : *it;
}

// Section headings get 12 px above and 2 px below to separate the groups.
QLabel* heading(const QString& text) {
    QLabel* label = Typo::label(text, TypoRole::titleMedium);
    label->setContentsMargins(0, 12, 0, 2);
    return label;
}

// Rows line up with the headings and hints of the page.
void alignRow(ListRow* row) {
    row->layout()->setContentsMargins(0, 6, 0, 6);
}

// Small, muted, wrapping text, used for the mode notes, the section hints and the records notes.
QLabel* hint(const QString& text) {
    QLabel* label = Typo::label(text, TypoRole::bodySmall, nullptr, true);
    Typo::tone(label, Tone::muted);
    return label;
}

} // namespace

// A missing id or pattern shows "—", but a missing direction reads as by keywords, since
// userTemplateJson leaves the key out for that choice. Example:
// {"id":"my_bank","text_re":"X","packages":[]} gives the title "my_bank · 任意包" and the subtitle "X
// → 按关键词".
TemplateLines templateLines(const Json& stored) {
    const QString id = storedText(stored, "id").value_or(AutomationText::unreadable);
    const QString pattern = storedText(stored, "text_re").value_or(AutomationText::unreadable);
    const QString direction = storedText(stored, "direction").value_or(AutomationText::byKeywords);
    QString subtitle = pattern + AutomationText::arrow + direction;
    // An empty hint is skipped like an absent one, while a non-string hint is appended as "—".
    if (const auto hintText = storedText(stored, "account_hint"); hintText && !hintText->isEmpty()) {
        subtitle += AutomationText::separator + *hintText;
    }
    return {id + AutomationText::separator + storedPackages(stored), subtitle};
}

// An ignored extraction wins over everything else. Otherwise a non-positive amount or a missing
// direction gives the incomplete line, and only a complete extraction gets the full line.
QString testerLine(const Extraction& e) {
    if (e.ignored) {
        return AutomationText::ignoredResult;
    }
    if (e.amountMinor <= 0 || !e.direction) {
        return AutomationText::incompleteResult;
    }
    // Any direction other than income or transfer is labelled as an expense.
    const QString label = *e.direction == kDirectionIncome     ? AutomationText::incomeLabel
                          : *e.direction == kDirectionTransfer ? AutomationText::transferLabel
                                                               : AutomationText::expenseLabel;
    // The amount, in minor units, is always formatted in kExtractionCurrency.
    QString line = label + u" "_s + fmtMoney(e.amountMinor, kExtractionCurrency.toString());
    if (e.merchant) {
        line += AutomationText::separator + *e.merchant;
    }
    line += AutomationText::templateLabel + e.template_ + AutomationText::confidenceLabel +
            QString::number(std::llround(e.confidence * 100)) + AutomationText::percent;
    return line;
}

// Name, package and hint are trimmed, but the pattern is kept as typed, since trimming it would
// change what it matches.
Json userTemplateJson(const QString& name, const QString& package, const QString& pattern, const QString& direction,
                      const QString& accountHint) {
    Json map = Json::object();
    map["id"] = toStd(trimmed(name));
    // packages is always written, as an empty list when the field is blank, which storedPackages
    // shows as any package.
    Json packages = Json::array();
    if (const QString p = trimmed(package); !p.isEmpty()) {
        packages.push_back(toStd(p));
    }
    map["packages"] = std::move(packages);
    map["text_re"] = toStd(pattern);
    // An empty direction, from the by-keywords choice, leaves the key out; templateLines reads
    // that back as by keywords.
    if (!direction.isEmpty()) {
        map["direction"] = toStd(direction);
    }
    if (const QString h = trimmed(accountHint); !h.isEmpty()) {
        map["account_hint"] = toStd(h);
    }
    map["confidence"] = kUserTemplateConfidence;
    return map;
}

// Widgets are created once here, and refresh only sets their state and rebuilds the two row
// layouts, so the order below fixes the page's layout.
AutomationPage::AutomationPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"automationPage"_s);
    addHeader(AutomationText::title);
    QVBoxLayout* body = addScrollBody(6);

    body->addWidget(Typo::label(AutomationText::explanation, TypoRole::bodyMedium, nullptr, true));

    auto* switchRow = new ListRow(AutomationText::switchTitle, AutomationText::switchSubtitle);
    switchRow->setObjectName(u"notificationSwitchRow"_s);
    m_switch = new Switch;
    m_switch->setObjectName(u"notificationSwitch"_s);
    m_switch->setEnabled(false); // notifications are not read on this platform
    switchRow->setTrailing(m_switch);
    // Disabling the row as well greys out its title and subtitle along with the switch.
    switchRow->setEnabled(false);
    alignRow(switchRow);
    body->addWidget(switchRow);

    body->addWidget(heading(AutomationText::modeHeading));
    m_modes = new QButtonGroup(this);
    for (const ModeChoice& choice : modeChoices()) {
        auto* radio = new QRadioButton(choice.title);
        radio->setObjectName(u"mode_"_s + automationModeName(choice.mode));
        // The button id is the mode's int value. This lets idClicked cast it straight back to
        // AutomationMode, and lets refresh find the radio of the stored mode.
        m_modes->addButton(radio, int(choice.mode));
        body->addWidget(radio);
        QLabel* note = hint(choice.note);
        // The 26 px left margin indents each note under its radio.
        note->setContentsMargins(26, 0, 0, 4);
        body->addWidget(note);
    }
    // Each click saves at once; a failed save shows the error and schedules a refresh, which
    // checks the stored mode's radio again.
    connect(m_modes, &QButtonGroup::idClicked, this,
            [this](int id) { launchGuarded(this, saveMode(AutomationMode(id))); });

    body->addWidget(heading(AutomationText::recordsHeading));
    m_records = new QVBoxLayout;
    m_records->setSpacing(0);
    body->addLayout(m_records);

    auto* templatesBar = new QHBoxLayout;
    templatesBar->addWidget(heading(AutomationText::templatesHeading), 1);
    auto* add = new QPushButton(Icons::icon(Icons::add, colors().accent, 18), AutomationText::newTemplate);
    add->setObjectName(u"newTemplate"_s);
    add->setProperty("variant", u"text"_s);
    connect(add, &QPushButton::clicked, this, [this] { launchGuarded(this, addTemplate()); });
    templatesBar->addWidget(add, 0, Qt::AlignBottom);
    body->addLayout(templatesBar);
    body->addWidget(hint(AutomationText::templatesHint));
    m_templates = new QVBoxLayout;
    m_templates->setSpacing(0);
    body->addLayout(m_templates);

    body->addWidget(heading(AutomationText::testerHeading));
    body->addWidget(hint(AutomationText::testerHint));
    m_tester = new QPlainTextEdit;
    m_tester->setObjectName(u"testerInput"_s);
    m_tester->setPlaceholderText(AutomationText::testerPlaceholder);
    m_tester->setTabChangesFocus(true);
    const int lineHeight = m_tester->fontMetrics().lineSpacing();
    // Three text lines plus 18 px; with a line spacing of 20 the box is 78 px high.
    m_tester->setFixedHeight(lineHeight * 3 + 18);
    body->addWidget(m_tester);
    auto* testerBar = new QHBoxLayout;
    auto* parseButton = new QPushButton(AutomationText::parse);
    parseButton->setObjectName(u"testerParse"_s);
    // The tester is synchronous, so it goes through guardUi with a plain callable instead of
    // launchGuarded, which the coroutines use.
    connect(parseButton, &QPushButton::clicked, this, [this] { guardUi(this, [this] { runTester(); }); });
    testerBar->addWidget(parseButton);
    m_testerResult = Typo::label(QString(), TypoRole::bodyMedium, nullptr, true);
    m_testerResult->setObjectName(u"testerResult"_s);
    m_testerResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testerBar->addWidget(m_testerResult, 1);
    body->addLayout(testerBar);
    body->addStretch(1);

    // Access is asked again each time the app becomes active, so a change made while the app was
    // in the background shows up on return.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive) {
            launchGuarded(this, refreshAccess());
        }
    });
}

// Only the first show starts the access query; after that, the application-state connection above
// keeps it current.
void AutomationPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (!m_accessAsked) {
        m_accessAsked = true;
        launchGuarded(this, refreshAccess());
    }
}

// The page may be closed or destroyed while isEnabled is awaited, so the answer is written only
// through a live, open self. m_access stays empty until the first answer arrives.
QCoro::Task<void> AutomationPage::refreshAccess() {
    QPointer<AutomationPage> self(this);
    const bool granted = co_await state().notificationSource().isEnabled();
    if (self && !self->isClosed()) {
        self->m_access = granted;
    }
}

// A stored mode with no matching button leaves whichever radio was checked before.
void AutomationPage::refresh() {
    const Settings& settings = state().settings();
    m_switch->setChecked(settings.notificationsWanted);
    if (QAbstractButton* current = m_modes->button(int(settings.automationMode))) {
        current->setChecked(true);
    }
    fillRecords();
    fillTemplates();
}

// Only the newest kAutomationRecordWindow transactions are scanned. Notification records older
// than that window never appear, even when fewer than kAutomationRecordLimit are listed.
void AutomationPage::fillRecords() {
    clearRows(m_records);
    int shown = 0;
    for (const Transaction& t : state().ledger().listTransactions(kAutomationRecordWindow)) {
        if (t.source != Source::notification) {
            continue;
        }
        // The limit is checked before counting, so the loop stops at the first notification row
        // beyond the limit instead of scanning the whole window.
        if (shown == kAutomationRecordLimit) {
            break;
        }
        ++shown;
        const QString category = state().categoryName(t.categoryId);
        QString account;
        QString amount;
        // When either call throws, both values are set to "—" together, so a row never pairs a
        // real account with an unreadable amount.
        try {
            account = state().accountName(t.accountId());
            amount = fmtSigned(t);
        } catch (const Error&) {
            account = AutomationText::unreadable; // a synchronised row without postings or in an unknown currency
            amount = AutomationText::unreadable;
        }
        // An absent or empty description falls back to the category name.
        const QString title = t.description && !t.description->isEmpty() ? *t.description : category;
        auto* row = new ListRow(title, t.occurredAt.localDate() + AutomationText::separator + category +
                                           AutomationText::separator + account);
        row->setObjectName(u"record:"_s + t.id);
        alignRow(row);
        Typo::apply(row->subtitleLabel(), TypoRole::bodySmall);
        row->setTrailingText(amount, amountColor(this, dbName(t.type)));
        row->setLongPress([this, id = t.id] { launchGuarded(this, voidRecord(id)); });
        m_records->addWidget(row);
    }
    // With nothing shown, the noRecords hint appears; otherwise the long-press hint follows the
    // rows.
    if (shown == 0) {
        QLabel* none = hint(AutomationText::noRecords);
        none->setObjectName(u"noRecords"_s);
        m_records->addWidget(none);
    } else {
        QLabel* note = hint(AutomationText::recordsHint);
        note->setObjectName(u"recordsHint"_s);
        m_records->addWidget(note);
    }
}

// Row and delete-button names use the index in the stored list, so they shift when an earlier
// template is removed.
void AutomationPage::fillTemplates() {
    clearRows(m_templates);
    const QList<Json>& stored = state().settings().userTemplates;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const TemplateLines lines = templateLines(stored[i]);
        auto* row = new ListRow(lines.title, lines.subtitle);
        row->setObjectName(u"template:"_s + QString::number(i));
        alignRow(row);
        Typo::apply(row->subtitleLabel(), TypoRole::bodySmall);
        auto* remove = new QToolButton;
        remove->setObjectName(u"templateDelete:"_s + QString::number(i));
        remove->setIcon(Icons::material(Icons::Glyph::deleteIcon, colors().muted, 20));
        remove->setAutoRaise(true);
        // A template with an id goes with every other of that id; one edited by hand into having none goes alone.
        const Json id = storedId(stored[i]);
        // The handler reads the settings at click time, so it acts on the current list and not the
        // one the rows were built from. Example: for stored ids a, b, a, deleting either a removes
        // both and leaves b. An entry whose id is not a string is removed by its index alone.
        connect(remove, &QToolButton::clicked, this, [this, id, i] {
            QList<Json> kept = state().settings().userTemplates;
            if (id.is_string()) {
                kept.removeIf([&id](const Json& t) { return storedId(t) == id; });
            } else if (i < kept.size()) {
                kept.removeAt(i);
            }
            launchGuarded(this, saveTemplates(kept));
        });
        row->setTrailing(remove);
        m_templates->addWidget(row);
    }
}

// Passes the box's text, even when empty, to tryTemplate and shows the formatted result.
void AutomationPage::runTester() {
    m_testerResult->setText(testerLine(state().tryTemplate(m_tester->toPlainText())));
}

// The clicked radio is already checked when this runs; on failure, the scheduled refresh puts the
// stored mode's radio back.
QCoro::Task<void> AutomationPage::saveMode(AutomationMode mode) {
    QPointer<AutomationPage> self(this);
    try {
        // The new value is built before the co_await: GCC 12 mishandles temporaries of a braced list inside it.
        SettingsChanges changes;
        changes.automationMode = mode;
        Settings next = state().settings().copyWith(changes);
        co_await state().saveSettings(std::move(next));
    } catch (const Error& e) {
        if (self) {
            self->snack(e.toString());
            self->scheduleRefresh(); // back to the mode in force
        }
    }
}

// Replaces the whole template list with the one given. A failure shows the error and, unlike
// saveMode, schedules no refresh.
QCoro::Task<void> AutomationPage::saveTemplates(QList<Json> templates) {
    QPointer<AutomationPage> self(this);
    try {
        SettingsChanges changes;
        changes.userTemplates = std::move(templates);
        Settings next = state().settings().copyWith(changes);
        co_await state().saveSettings(std::move(next));
    } catch (const Error& e) {
        if (self) {
            self->snack(e.toString());
        }
    }
}

// After the dialog the page may be gone, so the ledger is reached only through a self that is
// still alive and open.
QCoro::Task<void> AutomationPage::voidRecord(QString transactionId) {
    QPointer<AutomationPage> self(this);
    const bool confirmed =
        co_await confirmDialog(this, AutomationText::voidQuestion, QString(), AutomationText::voidConfirm, true);
    if (!confirmed || !self || self->isClosed()) {
        co_return;
    }
    self->state().voidTransaction(transactionId, AutomationText::voidReason);
    self->snack(AutomationText::voided);
}

// Builds the dialog, awaits it, copies every field, then validates and saves. The fields are read
// only after the dialog is known to still exist once the await returns.
QCoro::Task<void> AutomationPage::addTemplate() {
    QPointer<AutomationPage> self(this);
    QPointer<ActionDialog> dialog = new ActionDialog(this, AutomationText::dialogTitle);
    auto* name = new QLineEdit;
    name->setObjectName(u"templateName"_s);
    name->setPlaceholderText(AutomationText::namePlaceholder);
    auto* package = new QLineEdit(AutomationText::defaultPackage);
    package->setObjectName(u"templatePackage"_s);
    auto* pattern = new QPlainTextEdit(AutomationText::defaultPattern);
    pattern->setObjectName(u"templatePattern"_s);
    pattern->setFixedHeight(pattern->fontMetrics().lineSpacing() * 2 + 18);
    auto* direction = new QComboBox;
    direction->setObjectName(u"templateDirection"_s);
    direction->addItem(AutomationText::expenseLabel, kDirectionExpense.toString());
    direction->addItem(AutomationText::incomeLabel, kDirectionIncome.toString());
    direction->addItem(AutomationText::transferLabel, kDirectionTransfer.toString());
    // The by-keywords choice carries empty data, which userTemplateJson turns into no direction
    // key.
    direction->addItem(AutomationText::byKeywordsChoice, QString());
    auto* accountHint = new QLineEdit;
    accountHint->setObjectName(u"templateAccountHint"_s);
    accountHint->setPlaceholderText(AutomationText::accountHintPlaceholder);
    dialog->body()->addWidget(new FormField(AutomationText::nameField, name));
    dialog->body()->addWidget(new FormField(AutomationText::packageField, package));
    dialog->body()->addWidget(new FormField(AutomationText::patternField, pattern, AutomationText::patternNote));
    dialog->body()->addWidget(new FormField(AutomationText::directionField, direction));
    dialog->body()->addWidget(new FormField(AutomationText::accountHintField, accountHint));
    dialog->addOkCancel(AutomationText::save, AutomationText::cancel);

    const int result = co_await dialog->run();
    if (!dialog) {
        co_return;
    }
    const QString nameText = name->text();
    const QString packageText = package->text();
    const QString patternText = pattern->toPlainText();
    const QString directionText = direction->currentData().toString();
    const QString hintText = accountHint->text();
    // Every value was copied out above, since the dialog and its fields go away with deleteLater.
    dialog->deleteLater();
    if (result != QDialog::Accepted || !self || self->isClosed()) {
        co_return;
    }
    // The regex is compiled first, so a syntax error reports Qt's own message. Only after that is
    // the name checked, along with a plain text search for "(?<amount>", so an amount group spelt
    // any other way is rejected.
    const QRegularExpression compiled = ecmaRegex(patternText);
    if (!compiled.isValid()) {
        self->snack(AutomationText::badPatternPrefix + compiled.errorString());
        co_return;
    }
    if (trimmed(nameText).isEmpty() || !patternText.contains(AutomationText::amountGroup)) {
        self->snack(AutomationText::needsNameAndAmount);
        co_return;
    }
    const Json made = userTemplateJson(nameText, packageText, patternText, directionText, hintText);
    QList<Json> templates;
    // An existing template with the same id is dropped and the new one appended, so saving under a
    // taken name replaces that template and moves it to the end. Example: ids a, b plus a new a
    // gives b, a.
    for (const Json& t : self->state().settings().userTemplates) {
        if (storedId(t) != made["id"]) {
            templates.append(t);
        }
    }
    templates.append(made);
    // Awaited, so the addTemplate task finishes only after the save does.
    co_await self->saveTemplates(templates);
}

} // namespace tavrin
