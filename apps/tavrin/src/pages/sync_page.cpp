/*
 * Drives the sync settings page, whose address, token and passphrase fields feed four server
 * operations: ping, sync, backup upload and restore. Each button launches a coroutine that goes
 * through run. run saves the fields, looks up the sync client, awaits the operation's action and
 * turns its result or a known exception into the status line. m_busy and m_inFlight together keep
 * one operation at a time, and QPointer checks after each await keep a destroyed page from being
 * touched. refresh shows the pending change count and the last sync.
 */
#include "tavrin/pages/sync_page.h"

#include "common/text.h"
#include "ledger_core/models/ledger_exception.h"
#include "sync_client/sync_client.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/typo.h"

#include <QHBoxLayout>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tavrin {

// Kilobytes are bytes / 1024 with one decimal, so 12800 bytes shows as 12.5.
QString uploadedText(qint64 bytes) {
    return SyncText::uploadedPrefix + QString::number(double(bytes) / 1024.0, 'f', 1) + SyncText::uploadedSuffix;
}

namespace {

QCoro::Task<QString> pingAction(SyncClient& client) {
    const bool ok = co_await client.ping();
    co_return ok ? SyncText::pingOk : SyncText::pingFailed;
}

QCoro::Task<QString> syncAction(SyncClient& client, AppState* state) {
    const SyncReport report = co_await client.sync();
    // Listeners are notified only after the sync returns; a sync that throws skips this.
    state->notifyListeners();
    co_return SyncText::syncDone + report.toString();
}

QCoro::Task<QString> uploadAction(SyncClient& client, QString passphrase) {
    // The length is checked before any network call. The throw surfaces when run awaits this task,
    // where the SyncException handler turns it into uploadLabel + failed + shortPassphrase.
    if (passphrase.size() < SyncText::kMinPassphraseLength) {
        throw SyncException(SyncText::shortPassphrase);
    }
    const BackupInfo info = co_await client.uploadBackup(passphrase);
    co_return uploadedText(info.size);
}

QCoro::Task<QString> restoreAction(SyncClient& client, QString passphrase, AppState* state) {
    const qint64 count = co_await client.restoreBackup(passphrase);
    state->notifyListeners();
    co_return SyncText::restoredPrefix + QString::number(count) + SyncText::restoredSuffix;
}

} // namespace

SyncPage::SyncPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"syncPage"_s);
    // Click focus lets setBusy move focus onto the page itself while the buttons are disabled.
    setFocusPolicy(Qt::ClickFocus);
    addHeader(SyncText::title);
    QVBoxLayout* body = addScrollBody(10);

    QLabel* intro = Typo::label(SyncText::intro, TypoRole::bodySmall, this, true);
    intro->setObjectName(u"syncIntro"_s);
    body->addWidget(intro);

    const Settings& settings = state.settings();
    m_url = addField(body, u"syncUrl"_s, SyncText::urlLabel, false);
    m_url->setPlaceholderText(SyncText::urlHint);
    m_url->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    // Fields start from the saved settings and are empty where a setting is unset. They are never
    // reloaded here, only saved by each operation.
    m_url->setText(settings.syncUrl.value_or(QString()));
    m_token = addField(body, u"syncToken"_s, SyncText::tokenLabel, true);
    m_token->setText(settings.syncToken.value_or(QString()));
    QLabel* tokenNote = Typo::label(SyncText::tokenNote, TypoRole::bodySmall, this);
    tokenNote->setContentsMargins(4, 0, 0, 0);
    body->addWidget(tokenNote);

    auto* serverRow = new QHBoxLayout;
    serverRow->setSpacing(10);
    QPushButton* test = addButton(serverRow, u"syncTestButton"_s, SyncText::testButton, false);
    QPushButton* now = addButton(serverRow, u"syncNowButton"_s, SyncText::syncButton, true);
    serverRow->addStretch(1);
    body->addLayout(serverRow);
    connect(test, &QPushButton::clicked, this, [this] { launchGuarded(this, ping()); });
    connect(now, &QPushButton::clicked, this, [this] { launchGuarded(this, syncNow()); });

    m_deviceLine = Typo::label(QString(), TypoRole::bodySmall, this, true);
    m_deviceLine->setObjectName(u"syncDeviceLine"_s);
    body->addWidget(m_deviceLine);
    body->addWidget(Typo::label(SyncText::autoSyncNote, TypoRole::bodySmall, this, true));

    QLabel* heading = Typo::label(SyncText::backupHeading, TypoRole::titleMedium, this);
    heading->setContentsMargins(0, 12, 0, 0);
    body->addWidget(heading);
    body->addWidget(Typo::label(SyncText::backupNote, TypoRole::bodySmall, this, true));
    m_passphrase = addField(body, u"syncPassphrase"_s, SyncText::passphraseLabel, true);
    m_passphrase->setText(settings.backupPassphrase.value_or(QString()));

    auto* backupRow = new QHBoxLayout;
    backupRow->setSpacing(10);
    QPushButton* upload = addButton(backupRow, u"syncUploadButton"_s, SyncText::uploadButton, false);
    m_restoreButton = addButton(backupRow, u"syncRestoreButton"_s, SyncText::restoreButton, false);
    backupRow->addStretch(1);
    body->addLayout(backupRow);
    connect(upload, &QPushButton::clicked, this, [this] { launchGuarded(this, this->upload()); });
    connect(m_restoreButton, &QPushButton::clicked, this, [this] { launchGuarded(this, restore()); });
    // Called once m_restoreButton exists, so the danger colour applies from the start.
    themeChanged();

    m_status = Typo::label(QString(), TypoRole::bodyMedium, this, true);
    m_status->setObjectName(u"syncStatus"_s);
    m_status->setContentsMargins(0, 8, 0, 0);
    m_status->hide();
    body->addWidget(m_status);
    body->addStretch(1);
}

QLineEdit* SyncPage::addField(QVBoxLayout* body, const QString& objectName, const QString& label, bool hidden) {
    QLabel* caption = Typo::label(label, TypoRole::bodySmall, this);
    caption->setContentsMargins(4, 6, 0, 0);
    body->addWidget(caption);
    auto* field = new QLineEdit(this);
    field->setObjectName(objectName);
    if (hidden) {
        field->setEchoMode(QLineEdit::Password);
    }
    caption->setBuddy(field);
    body->addWidget(field);
    return field;
}

QPushButton* SyncPage::addButton(QHBoxLayout* row, const QString& objectName, const QString& text, bool filled) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    if (!filled) {
        // Unfilled buttons get the "outlined" variant property for styling. Every button joins
        // m_buttons so that setBusy covers all four.
        button->setProperty("variant", u"outlined"_s);
    }
    row->addWidget(button);
    m_buttons.append(button);
    return button;
}

void SyncPage::themeChanged() {
    // The restore button's text is in the theme's danger colour.
    if (m_restoreButton) {
        m_restoreButton->setStyleSheet(u"QPushButton { color: %1; }"_s.arg(cssColor(colors().danger)));
    }
    update();
}

void SyncPage::refresh() {
    ChangeLog& changes = state().ledger().changes();
    const QString device = changes.deviceId();
    QString line =
        SyncText::pendingPrefix + QString::number(changes.pendingCount()) + SyncText::pendingMiddle + device.right(8);
    if (const std::optional<QString>& last = state().syncStatus()) {
        line += SyncText::lastSyncPrefix + *last;
    }
    m_deviceLine->setText(line);
    themeChanged();
}

void SyncPage::setStatus(const QString& text) {
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

void SyncPage::setBusy(bool busy) {
    m_busy = busy;
    // A focused button that gets disabled would hand its focus on to the next field with that field's text
    // selected; the page keeps it instead.
    if (busy && std::any_of(m_buttons.begin(), m_buttons.end(), [](QPushButton* b) { return b->hasFocus(); })) {
        setFocus(Qt::OtherFocusReason);
    }
    for (QPushButton* button : m_buttons) {
        button->setEnabled(!busy);
    }
}

QCoro::Task<void> SyncPage::save() {
    // The URL and token are stored trimmed, while the passphrase is stored exactly as typed.
    const Settings next = state().settings().copyWith({
        .backupPassphrase = m_passphrase->text(),
        .syncToken = trimmed(m_token->text()),
        .syncUrl = trimmed(m_url->text()),
    });
    co_await state().saveSettings(next);
}

QCoro::Task<void> SyncPage::run(QString label, Action action) {
    // m_inFlight covers the save step, while the buttons are still enabled, so a second click
    // during saving returns here. m_busy covers the action itself.
    if (m_busy || m_inFlight) {
        co_return;
    }
    // The page can be destroyed while a step is awaited; self then becomes null and nothing on the
    // page is touched afterwards.
    QPointer<SyncPage> self(this);
    m_inFlight = true;
    try {
        co_await save();
    } catch (...) {
        if (self) {
            m_inFlight = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    m_inFlight = false;
    // A page closed during saving neither contacts the server nor shows anything.
    if (self->isClosed()) {
        co_return;
    }
    SyncClient* client = state().syncClient();
    if (!client) {
        setStatus(SyncText::noServer);
        co_return;
    }
    m_inFlight = true;
    setBusy(true);
    setStatus(label + SyncText::running);
    QString outcome;
    try {
        // Each caught type becomes label + failed + its message, such as syncLabel + failed + the
        // SyncException's message. Exceptions of other types are not caught here.
        outcome = co_await action(*client);
    } catch (const SyncException& e) {
        outcome = label + SyncText::failed + e.message();
    } catch (const FormatError& e) {
        outcome = label + SyncText::failed + e.message();
    } catch (const LedgerException& e) {
        outcome = label + SyncText::failed + e.message();
    } catch (const Error& e) {
        outcome = label + SyncText::failed + e.toString();
    } catch (const std::exception& e) {
        outcome = label + SyncText::failed + QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    m_inFlight = false;
    setBusy(false);
    // On a closed page the buttons are still re-enabled, but the outcome is not shown.
    if (!self->isClosed()) {
        setStatus(outcome);
    }
}

QCoro::Task<void> SyncPage::ping() {
    co_await run(SyncText::testLabel, [](SyncClient& client) { return pingAction(client); });
}

QCoro::Task<void> SyncPage::syncNow() {
    AppState* app = &state();
    // The action captures the AppState pointer rather than the page, so it needs nothing from the
    // page once started.
    co_await run(SyncText::syncLabel, [app](SyncClient& client) { return syncAction(client, app); });
}

QCoro::Task<void> SyncPage::upload() {
    const QString passphrase = m_passphrase->text(); // as typed, blanks included
    co_await run(SyncText::uploadLabel, [passphrase](SyncClient& client) { return uploadAction(client, passphrase); });
}

QCoro::Task<void> SyncPage::restore() {
    // The busy check comes before the dialog so no confirmation opens while an operation is busy;
    // run checks again afterwards.
    if (m_busy) {
        co_return;
    }
    QPointer<SyncPage> self(this);
    // The confirmation text names how many transactions the backup would replace, counted before
    // the dialog opens.
    const qint64 count = state().ledger().countTransactions();
    const bool replace = co_await confirmDialog(
        this, SyncText::replaceTitle, SyncText::replacePrefix + QString::number(count) + SyncText::replaceSuffix,
        SyncText::replaceButton, true);
    // A destroyed or closed page, or a declined dialog, ends here without saving the fields.
    if (!self || self->isClosed() || !replace) {
        co_return;
    }
    const QString passphrase = m_passphrase->text();
    AppState* app = &state();
    co_await run(SyncText::restoreLabel,
                 [passphrase, app](SyncClient& client) { return restoreAction(client, passphrase, app); });
}

} // namespace tavrin
