/*
 * Runs the assistant chat: a header with the assistant's title and a clear action, a message list
 * or greeting, and an input bar with image, voice, text and send controls. Messages live in
 * `m_model`; `LazyListView` builds only on-screen rows through `buildMessage`, using estimates for
 * the rest. History loads after construction and is saved after each exchange. `send`, `pickImage`
 * and `consumeShare` set `m_busy`, await `AppState` and append the answers, checking `shown(self)`
 * after each await because the page may close meanwhile. Voice callbacks drive `m_phase`, and
 * `updateChrome` redraws the controls from `m_busy`, `m_phase` and the model.
 */
#include "tavrin/pages/chat_page.h"

#include "common/text.h"
#include "providers/model_listing.h"
#include "tavrin/chat/chat_texts.h"
#include "tavrin/pages/chat_reply.h"
#include "tavrin/pages/chat_views.h"
#include "tavrin/pages/page_registry.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/card.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/draft_group_card.h"
#include "tavrin/widgets/file_dialogs.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/lazy_list_view.h"
#include "tavrin/widgets/long_press.h"
#include "tavrin/widgets/snack_host.h"
#include "tavrin/widgets/spaced_text.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace tavrin {

namespace {

// Glyphs of the Material Icons font beyond the kit's list.
constexpr char16_t kGlyphMicOutlined = 0xe02a;
constexpr char16_t kGlyphStopCircle = 0xef71;
constexpr char16_t kGlyphArrowUpward = 0xe5d8;
constexpr char16_t kGlyphDeleteSweep = 0xe16c;

// These are pixel sizes for avatars, icons, spinners and the round buttons.
constexpr int kTitleAvatarSize = 30;
constexpr int kGreetingAvatarSize = 56;
constexpr int kIconSize = 22;
constexpr int kSpinnerSize = 18;
constexpr int kRoundButtonSize = 40;
constexpr int kMetaInset = 4;

// Heights assumed for rows not yet shown.
int estimatedHeight(const ChatMessage& message) {
    // A query grows with its result rows: 3 rows give 130 + 28 × 3 = 214.
    switch (message.kind()) {
    case ChatMessageKind::user:
        return 44;
    case ChatMessageKind::text:
        return 40;
    case ChatMessageKind::draft:
        return 150;
    case ChatMessageKind::query:
        return 130 + 28 * static_cast<int>(message.result() ? message.result()->rows.size() : 0);
    }
    // This is reached only for a kind value outside the listed cases.
    return 48;
}

QString hintFor(VoicePhase phase) {
    switch (phase) {
    case VoicePhase::idle:
        return ChatText::hintIdle;
    case VoicePhase::listening:
        return ChatText::hintListening;
    case VoicePhase::recording:
        return ChatText::hintRecording;
    case VoicePhase::transcribing:
        return ChatText::hintTranscribing;
    }
    return ChatText::hintIdle;
}

QString failureText(const std::exception& e) {
    // Ledger errors give their own `toString()`; any other exception uses `what()` read as UTF-8.
    if (const auto* error = dynamic_cast<const Error*>(&e)) {
        return error->toString();
    }
    return QString::fromUtf8(e.what());
}

// This uses the enclosing theme's primary color, or the palette accent when no theme scope exists.
QColor primaryOf(const QWidget* widget) {
    if (const ThemeScope* scope = ThemeScope::of(widget)) {
        return scope->theme().scheme.primary;
    }
    return TavrinColors::of(widget).accent;
}

// A tool button that can show a spinner in place of its icon.
QToolButton* iconButton(const QString& objectName, const QString& toolTip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setFixedSize(kRoundButtonSize, kRoundButtonSize);
    return button;
}

Spinner* spinnerIn(QAbstractButton* button) {
    auto* spinner = new Spinner(kSpinnerSize, button);
    // The spinner is centred on the button's fixed size: (40 − 18) / 2 = 11 on each axis. So the
    // button's size must be set before this call.
    spinner->move((button->width() - kSpinnerSize) / 2, (button->height() - kSpinnerSize) / 2);
    spinner->hide();
    return spinner;
}

// What a picture came back as: the message to append (the error text or the draft card) and how many drafts were
// proposed. An exception becomes a text message too, so the page never stays busy.
struct ImageAnswer {
    std::optional<ChatMessage> message;
    int proposed = 0;
};

// The bytes and media type are taken by value so the coroutine owns them across its await.
QCoro::Task<ImageAnswer> readImage(AppState& app, QByteArray bytes, QString mediaType) {
    ImageAnswer out;
    try {
        const SayImageResult answer = co_await app.sayImage(std::move(bytes), std::move(mediaType));
        // An error answer becomes a text message. Drafts become one draft card keyed by the first
        // draft's group. With neither, no message is made and `proposed` stays 0.
        if (answer.error) {
            out.message = ChatMessage::text(*answer.error);
        } else if (!answer.drafts.isEmpty()) {
            out.message = ChatMessage::draft(answer.drafts.first().groupId,
                                             ChatText::imageMetaPrefix + answer.modelUsed.value_or(QString()));
            out.proposed = static_cast<int>(answer.drafts.size());
        }
    } catch (const std::exception& e) {
        qWarning("chat: a picture failed: %s", e.what());
        out.message = ChatMessage::text(ChatText::imageFailedPrefix + failureText(e));
    }
    co_return out;
}

} // namespace

// When no voice input is given, a default `VoiceInput` is made. History is stored next to the
// preferences file.
ChatPage::ChatPage(AppState& state, std::unique_ptr<VoiceInput> voice, QWidget* parent)
    : Page(state, parent), m_voice(voice ? std::move(voice) : std::make_unique<VoiceInput>()),
      m_history(state.settingsStore().preferencesPath()) {
    setObjectName(QStringLiteral("chatPage"));
    buildChrome();
    // History loads on the next event-loop turn. Until then `m_historyLoaded` is false, which
    // keeps the greeting from flashing on screen.
    QTimer::singleShot(0, this, [this] { loadHistory(); });
}

ChatPage::~ChatPage() {
    m_voice->dispose();
}

void ChatPage::buildChrome() {
    QVBoxLayout* layout = pageLayout();
    HeaderBar* header = addHeader(QString(), false);
    // The header's own title label is hidden; a tappable avatar-and-name area takes its place.
    header->titleLabel()->hide();

    auto* title = new TapArea(header);
    title->setObjectName(QStringLiteral("assistantTitle"));
    title->setCursor(Qt::PointingHandCursor);
    title->setFocusPolicy(Qt::TabFocus);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    m_titleAvatar = new PersonaAvatar(state().persona(), kTitleAvatarSize, title);
    titleRow->addWidget(m_titleAvatar);
    m_titleName = Typo::label(QString(), TypoRole::appBarTitle, title);
    m_titleName->setObjectName(QStringLiteral("assistantName"));
    titleRow->addWidget(m_titleName);
    auto* edit = new QLabel(title);
    edit->setObjectName(QStringLiteral("assistantEditMark"));
    titleRow->addWidget(edit);
    m_titleRow = title;
    // When the header uses a box layout, the title goes where the label was, and a stretch after
    // it pushes the actions to the right.
    if (auto* row = qobject_cast<QBoxLayout*>(header->layout())) {
        const int at = row->indexOf(header->titleLabel());
        row->insertWidget(at, title);
        row->insertStretch(at + 1, 1);
    }
    connect(title, &TapArea::tapped, this, [this] { launchGuarded(this, renameAssistant()); });

    m_clearButton = header->addAction(QStringLiteral("clearButton"), QIcon(), ChatText::clearTooltip);
    connect(m_clearButton, &QToolButton::clicked, this, [this] { launchGuarded(this, clearHistory()); });

    m_area = new QStackedWidget(this);
    m_list = new LazyListView(m_area);
    m_list->setObjectName(QStringLiteral("messageList"));
    m_list->setSpacing(10);
    m_list->setContentMargins(QMargins(16, 12, 16, 16));
    // The list asks for estimated heights for rows it has not built and builds a row's widget only
    // when needed.
    m_list->setRowEstimate([this](int row) { return estimatedHeight(m_model.at(row)); });
    m_list->setModel(&m_model);
    m_list->setRowFactory([this](int row) { return buildMessage(row); });
    m_area->addWidget(m_list);

    m_empty = new QWidget(m_area);
    m_empty->setObjectName(QStringLiteral("chatEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(32, 32, 32, 32);
    emptyColumn->addStretch(1);
    m_emptyAvatar = new PersonaAvatar(state().persona(), kGreetingAvatarSize, m_empty);
    emptyColumn->addWidget(m_emptyAvatar, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(16);
    m_greeting = new SpacedText(QString(), 1.8, Qt::AlignHCenter, m_empty);
    m_greeting->setObjectName(QStringLiteral("chatGreeting"));
    Typo::apply(m_greeting, TypoRole::bodyMedium);
    emptyColumn->addWidget(m_greeting);
    emptyColumn->addStretch(1);
    m_area->addWidget(m_empty);
    layout->addWidget(m_area, 1);

    layout->addWidget(new Divider(this));

    auto* inputBar = new QWidget(this);
    inputBar->setObjectName(QStringLiteral("chatInputRow"));
    auto* row = new QHBoxLayout(inputBar);
    row->setContentsMargins(8, 8, 12, 10);
    row->setSpacing(4);
    m_imageButton = iconButton(QStringLiteral("imageButton"), ChatText::imageTooltip, inputBar);
    connect(m_imageButton, &QToolButton::clicked, this, [this] { launchGuarded(this, pickImage()); });
    row->addWidget(m_imageButton);
    m_voiceButton = iconButton(QStringLiteral("voiceButton"), ChatText::voiceTooltipIdle, inputBar);
    m_voiceSpinner = spinnerIn(m_voiceButton);
    connect(m_voiceButton, &QToolButton::clicked, this, [this] { launchGuarded(this, toggleVoice()); });
    LongPress::install(m_voiceButton, [this] { launchGuarded(this, voiceDiagnostics()); });
    row->addWidget(m_voiceButton);
    m_input = new QLineEdit(inputBar);
    m_input->setObjectName(QStringLiteral("chatInput"));
    m_input->setPlaceholderText(ChatText::hintIdle);
    m_input->setMinimumHeight(40);
    connect(m_input, &QLineEdit::returnPressed, this, [this] { launchGuarded(this, send()); });
    row->addWidget(m_input, 1);
    row->addSpacing(4);
    m_sendButton = new QPushButton(inputBar);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setToolTip(ChatText::sendTooltip);
    m_sendButton->setFixedSize(kRoundButtonSize, kRoundButtonSize);
    m_sendButton->setIconSize(QSize(kIconSize, kIconSize));
    m_sendButton->setStyleSheet(
        QStringLiteral("QPushButton { padding: 0px; border-radius: %1px; }").arg(kRoundButtonSize / 2));
    m_sendSpinner = spinnerIn(m_sendButton);
    connect(m_sendButton, &QPushButton::clicked, this, [this] { launchGuarded(this, send()); });
    row->addWidget(m_sendButton);
    layout->addWidget(inputBar);

    // The first refresh runs only after every widget it touches exists.
    refresh();
}

QString ChatPage::assistantName() const {
    const std::optional<QString>& own = state().settings().assistantName;
    // An unset or empty custom name falls back to the persona's name.
    return own && !own->isEmpty() ? *own : state().persona().name();
}

bool ChatPage::shown(const QPointer<ChatPage>& self) const {
    return self && !self->isClosed();
}

void ChatPage::refresh() {
    const PersonaPack& pack = state().persona();
    m_titleAvatar->setPack(pack);
    m_titleName->setText(assistantName());
    m_emptyAvatar->setPack(pack);
    // The greeting is the persona's greeting template followed by example sentences.
    m_greeting->setText(state().replier().template_(PersonaEvent::greeting) + ChatText::greetingExamples);
    updateChrome();
    refreshDraftRows();
    maybeConsumeShare();
}

void ChatPage::refreshDraftRows() {
    // Draft cards read their drafts afresh at every redraw; only the rows on screen exist to do so. A card is
    // updated in place (a sheet opened from one of its rows survives); a row whose group appeared or went is made
    // again.
    for (int row : m_list->liveRows()) {
        const ChatMessage& message = m_model.at(row);
        if (message.kind() != ChatMessageKind::draft) {
            continue;
        }
        QWidget* widget = m_list->rowWidget(row);
        // The card is looked up inside the row widget, since a draft row wraps the card in a
        // column.
        auto* card = widget ? widget->findChild<DraftGroupCard*>() : nullptr;
        QList<Draft> drafts;
        // A failed read leaves `drafts` empty, so the row is rebuilt and falls back to one of
        // `buildDraftMessage`'s labels.
        try {
            drafts = state().ledger().listDrafts(std::nullopt, message.groupId());
        } catch (const std::exception& e) {
            qWarning("chat: drafts of a message not read: %s", e.what());
        }
        // With a card and drafts, the card is updated in place. With a card but no drafts, or
        // drafts but no card, the row is rebuilt. With neither, nothing changes.
        if (card && !drafts.isEmpty()) {
            card->setDrafts(drafts);
        } else if (card || !drafts.isEmpty()) {
            m_list->rebuildRow(row);
        }
    }
}

void ChatPage::themeChanged() {
    updateChrome();
    Page::themeChanged();
}

void ChatPage::updateChrome() {
    const TavrinColors colors = TavrinColors::of(this);
    // The greeting shows only once history has loaded and the model is still empty.
    const bool empty = m_model.isEmpty() && m_historyLoaded;
    m_area->setCurrentWidget(empty ? m_empty : static_cast<QWidget*>(m_list));
    m_greeting->setTextColor(colors.muted);
    m_clearButton->setVisible(!m_model.isEmpty());
    m_clearButton->setIcon(Icons::material(kGlyphDeleteSweep, colors.ink));
    if (auto* edit = m_titleRow->findChild<QLabel*>(QStringLiteral("assistantEditMark"))) {
        edit->setPixmap(Icons::materialPixmap(Icons::Glyph::edit, colors.muted, 16));
    }

    // The image button is shown only when a vision interpreter is configured, and it is disabled
    // while busy.
    m_imageButton->setVisible(state().visionInterpreter() != nullptr);
    m_imageButton->setEnabled(!m_busy);
    m_imageButton->setIcon(Icons::material(Icons::Glyph::image, colors.ink));
    updateVoiceButton();

    m_sendButton->setEnabled(!m_busy);
    m_sendSpinner->setVisible(m_busy);
    // The on-primary color comes from the theme scope, or white without one. It colors both the
    // spinner and the arrow.
    const QColor onPrimary = ThemeScope::of(this) ? ThemeScope::of(this)->theme().scheme.onPrimary : QColor(Qt::white);
    m_sendSpinner->setColor(onPrimary);
    // While busy, the arrow icon is removed and the centred spinner shows instead.
    m_sendButton->setIcon(m_busy ? QIcon() : Icons::material(kGlyphArrowUpward, onPrimary));
    m_input->setPlaceholderText(hintFor(m_phase));
}

void ChatPage::updateVoiceButton() {
    const TavrinColors colors = TavrinColors::of(this);
    QIcon icon;
    switch (m_phase) {
    case VoicePhase::idle:
        icon = Icons::material(kGlyphMicOutlined, colors.ink);
        break;
    case VoicePhase::listening:
        icon = Icons::material(Icons::Glyph::mic, primaryOf(this));
        break;
    case VoicePhase::recording:
        icon = Icons::material(kGlyphStopCircle, colors.danger);
        break;
    case VoicePhase::transcribing:
        // Transcribing has no icon; the spinner shown below takes its place.
        break;
    }
    m_voiceButton->setIcon(icon);
    m_voiceSpinner->setColor(colors.muted);
    m_voiceSpinner->setVisible(m_phase == VoicePhase::transcribing);
    m_voiceButton->setToolTip(m_phase == VoicePhase::idle ? ChatText::voiceTooltipIdle : ChatText::voiceTooltipStop);
    // Voice is blocked while a request is running and while a transcription is underway.
    m_voiceButton->setEnabled(!m_busy && m_phase != VoicePhase::transcribing);
}

void ChatPage::loadHistory() {
    // Stored messages are appended, then the view jumps to the end without animation.
    m_model.append(m_history.load());
    m_historyLoaded = true;
    updateChrome();
    jumpToEnd(false);
}

void ChatPage::saveHistory() {
    m_history.save(m_model.messages()); // a failed write leaves the stored copy as it was
    emit historySaved();
}

void ChatPage::append(const ChatMessage& message) {
    m_model.append(message);
    updateChrome();
}

void ChatPage::setBusy(bool busy) {
    m_busy = busy;
    updateChrome();
    if (!busy) {
        // When busy work ends, a share that arrived meanwhile is considered.
        maybeConsumeShare();
    }
}

void ChatPage::jumpToEnd(bool animate) {
    m_list->scrollToEnd(animate);
}

void ChatPage::maybeConsumeShare() {
    // Nothing happens while busy, when a consumption is already scheduled, or when no share is
    // waiting.
    if (m_busy || m_shareScheduled || !state().pendingShare()) {
        return;
    }
    m_shareScheduled = true;
    // The share is consumed on the next turn. The flag blocks a second scheduling before then, and
    // `m_busy` is checked again because a send may start in between.
    QTimer::singleShot(0, this, [this] {
        m_shareScheduled = false;
        if (!m_busy) {
            launchGuarded(this, consumeShare());
        }
    });
}

void ChatPage::openSettingsPage() {
    openRoute(this, Route::settings);
}

QWidget* ChatPage::buildMessage(int row) {
    const ChatMessage& message = m_model.at(row);
    // Any exception while building, for example from reading drafts, falls through to the
    // "unavailable" label instead of breaking the list.
    try {
        switch (message.kind()) {
        case ChatMessageKind::user:
            return new ChatBubble(message.body());
        case ChatMessageKind::text:
            return messageLabel(message.body(), "msgText", false);
        case ChatMessageKind::query:
            return new QueryCard(*message.result(), message.meta());
        case ChatMessageKind::draft:
            return buildDraftMessage(message);
        }
    } catch (const std::exception& e) {
        qWarning("chat: a message could not be shown: %s", e.what());
    }
    return messageLabel(ChatText::messageUnavailable, "msgUnavailable", true);
}

QWidget* ChatPage::buildDraftMessage(const ChatMessage& message) {
    const QList<Draft> drafts = state().ledger().listDrafts(std::nullopt, message.groupId());
    // If the group's drafts are all gone, a label made from the stored meta line replaces the
    // card.
    if (drafts.isEmpty()) {
        return messageLabel(ChatText::groupGonePrefix + message.meta(), "msgGroupGone", true);
    }
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("draftMessage"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The card's callbacks may run after the page is destroyed, so they hold a `QPointer` and
    // check it first.
    QPointer<ChatPage> self(this);
    auto* card = new DraftGroupCard(
        state(), drafts,
        [self] {
            if (self) {
                self->scheduleRefresh();
            }
        },
        [self](qsizetype committed) {
            if (self) {
                // When drafts are committed, `afterCommit` starts with the number committed and
                // adds the persona's reply.
                launchGuarded(self, self->afterCommit(static_cast<int>(committed)));
            }
        },
        column);
    layout->addWidget(card);
    QLabel* meta = messageLabel(message.meta(), "msgMeta", true, column);
    meta->setContentsMargins(kMetaInset, kMetaInset, 0, 0);
    layout->addWidget(meta);
    return column;
}

QCoro::Task<void> ChatPage::send() {
    const QString text = trimmed(m_input->text());
    // An empty entry or a request already running is ignored, and the typed text stays in the
    // field.
    if (text.isEmpty() || m_busy) {
        co_return;
    }
    // The user's bubble appears and the field clears before the await, so the sentence shows at
    // once.
    append(ChatMessage::user(text));
    setBusy(true);
    m_input->clear();
    jumpToEnd();

    QPointer<ChatPage> self(this);
    AppState& app = state();
    std::optional<ChatMessage> result;
    QString reply;
    try {
        const SayResult answer = co_await app.say(text);
        // If the page closed during the call, nothing more is appended and history is not saved.
        if (!shown(self)) {
            co_return;
        }
        const QString meta = chatMetaLine(answer.result);
        result = sendResultMessage(answer, meta);
        // The replier is copied into a shared pointer owned by the awaited wording task.
        auto replier = std::make_shared<const PersonaReplier>(app.replier());
        ReplyPlan plan = planSendReply(answer);
        reply = co_await wordReply(std::move(replier), std::move(plan));
    } catch (const std::exception& e) {
        // The sentence stays in the conversation; the page must not stay busy.
        qWarning("chat: a sentence failed: %s", e.what());
        // On failure, any partial result is dropped and the failure text becomes the reply.
        result.reset();
        reply = ChatText::sayFailedPrefix + failureText(e);
    }
    if (!shown(self)) {
        co_return;
    }
    // Busy is cleared before the appends. A share consumption it schedules runs on a later turn,
    // after this exchange is saved.
    setBusy(false);
    if (result) {
        // This appends to the model directly; the next `append` refreshes the chrome once for both
        // messages.
        m_model.append(*result);
    }
    append(ChatMessage::text(reply));
    saveHistory();
    jumpToEnd(true);
}

void ChatPage::notice(const QString& text) {
    if (isClosed()) {
        return;
    }
    // A notice equal to the last text message is not added again, so repeated failures don't flood
    // the chat.
    const bool repeat = !m_model.isEmpty() && m_model.messages().last().kind() == ChatMessageKind::text &&
                        m_model.messages().last().body() == text;
    if (!repeat) {
        append(ChatMessage::text(text));
        saveHistory();
    }
    // The microphone-permission notice also shows a snack that stays until dismissed, with an
    // action that opens system settings.
    if (text == ChatText::micPermissionNotice) {
        if (SnackHost* host = snacks()) {
            host->show(ChatText::micPermissionSnack,
                       SnackAction{ChatText::micPermissionAction, [] { AndroidNotificationSource::openSettings(); }},
                       SnackHost::Duration::untilDismissed);
        }
    }
}

QCoro::Task<void> ChatPage::afterCommit(int count) {
    QPointer<ChatPage> self(this);
    auto replier = std::make_shared<const PersonaReplier>(state().replier());
    const QString noLabel;
    // The reply for recorded drafts is worded with the count and an empty label.
    const QString reply = co_await replier->reply(PersonaEvent::recorded, count, noLabel);
    if (!shown(self)) {
        co_return;
    }
    append(ChatMessage::text(reply));
    saveHistory();
}

QCoro::Task<void> ChatPage::clearHistory() {
    QPointer<ChatPage> self(this);
    auto* dialog = new ActionDialog(this, ChatText::clearTitle, ChatText::clearBody);
    dialog->setObjectName(QStringLiteral("clearDialog"));
    dialog->addButton(QStringLiteral("dialogCancel"), ChatText::cancel, false);
    dialog->addButton(QStringLiteral("dialogOk"), ChatText::clearConfirm, true, "filled");
    const int answer = co_await dialog->run();
    if (dialog) {
        dialog->deleteLater();
    }
    // History is cleared only if the user confirmed and the page is still shown.
    if (answer != QDialog::Accepted || !shown(self)) {
        co_return;
    }
    // Clearing the model shows the greeting again, and the empty list is saved.
    m_model.clear();
    updateChrome();
    saveHistory();
}

QCoro::Task<void> ChatPage::renameAssistant() {
    QPointer<ChatPage> self(this);
    QPointer<ActionDialog> dialog = new ActionDialog(this, ChatText::renameTitle);
    dialog->setObjectName(QStringLiteral("renameDialog"));
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("dialogInput"));
    field->setText(state().settings().assistantName.value_or(QString()));
    field->setPlaceholderText(state().persona().name());
    dialog->body()->addWidget(field);
    QLabel* help = Typo::label(ChatText::renameHelp, TypoRole::bodySmall, dialog);
    help->setObjectName(QStringLiteral("renameHelp"));
    dialog->body()->addWidget(help);
    dialog->addButton(QStringLiteral("dialogCancel"), ChatText::cancel, false);
    dialog->addButton(QStringLiteral("dialogOk"), ChatText::renameConfirm, true, "filled");
    // Pressing Return in the field accepts the dialog, the same as the confirm button.
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    // Focus is given on the next turn, once the dialog has been shown.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    const int answer = co_await dialog->run();
    // The text is read only while the dialog still exists; otherwise it is empty.
    const QString typed = dialog ? field->text() : QString();
    if (dialog) {
        dialog->deleteLater();
    }
    if (answer != QDialog::Accepted || !shown(self)) {
        co_return;
    }
    // A blank entry saves an empty name, and `assistantName` then falls back to the persona's
    // name.
    const QString name = trimmed(typed);
    AppState& app = state();
    Settings renamed = app.settings().copyWith({.assistantName = name});
    co_await app.saveSettings(std::move(renamed));
}

QCoro::Task<void> ChatPage::toggleVoice() {
    QPointer<ChatPage> self(this);
    // A click during transcription does nothing. From idle it starts listening; while listening or
    // recording it stops.
    switch (m_phase) {
    case VoicePhase::transcribing:
        co_return;
    case VoicePhase::idle: {
        const bool allowed = co_await m_voice->hasPermission();
        if (!shown(self)) {
            co_return;
        }
        if (!allowed) {
            notice(ChatText::micPermissionNotice);
            co_return;
        }
        const Settings& settings = state().settings();
        const std::optional<ProviderConfig> config = settings.providerConfig();
        const QString model = settings.transcribeModel.value_or(QString());
        // A cloud transcriber is set only when both a provider and a transcription model are
        // configured. `voiceFailed` later picks its wording from this choice.
        if (config && !model.isEmpty()) {
            m_voice->setTranscriber([config = *config, model](QByteArray audio, QString name, QString type) {
                return transcribeAudio(config, std::move(audio), std::move(name), std::move(type), model);
            });
        } else {
            m_voice->setTranscriber({});
        }
        // The engine may call these after the page is gone, so each callback checks `self` first.
        VoiceCallbacks callbacks{
            [self](const QString& reason) {
                if (self) {
                    self->voiceFailed(reason);
                }
            },
            [self](const QString& text) {
                if (self) {
                    self->voiceFinal(text);
                }
            },
            [self](const QString& text) {
                if (self) {
                    self->notice(text);
                }
            },
            [self](const QString& text) {
                // Partial text goes into the input field with the cursor placed at its end.
                if (self && !self->isClosed()) {
                    self->m_input->setText(text);
                    self->m_input->setCursorPosition(static_cast<int>(text.size()));
                }
            },
            [self](VoicePhase phase) {
                if (self) {
                    self->setPhase(phase);
                }
            },
        };
        try {
            co_await m_voice->start(std::move(callbacks));
        } catch (const VoiceUnavailable& e) {
            if (shown(self)) {
                voiceFailed(e.message());
            }
        }
        co_return;
    }
    case VoicePhase::listening:
    case VoicePhase::recording: {
        std::function<void(VoicePhase)> phase = [self](VoicePhase next) {
            if (self) {
                self->setPhase(next);
            }
        };
        // Stopping may yield a final text, which is then sent like typed input.
        const std::optional<QString> text = co_await m_voice->stop(std::move(phase));
        if (text && shown(self)) {
            voiceFinal(*text);
        }
        co_return;
    }
    }
}

void ChatPage::voiceFailed(const QString& reason) {
    // Whether a cloud transcriber was set decides both the notice and the snack shown.
    const bool cloudFallback = static_cast<bool>(m_voice->transcriber());
    notice(cloudFallback ? ChatText::voiceFailedPrefix + reason + ChatText::voiceFailedSuffix
                         : ChatText::noSystemVoicePrefix + reason + ChatText::noSystemVoiceSuffix);
    if (isClosed()) {
        return;
    }
    SnackHost* host = snacks();
    if (!host) {
        return;
    }
    // Any earlier snack is dismissed so this one is not queued behind it.
    host->dismiss();
    if (cloudFallback) {
        host->show(ChatText::voiceFailedSnack);
    } else {
        QPointer<ChatPage> self(this);
        host->show(ChatText::noSystemVoiceSnack,
                   SnackAction{ChatText::configureAction,
                               [self] {
                                   if (self) {
                                       self->openSettingsPage();
                                   }
                               }},
                   SnackHost::Duration::untilDismissed);
    }
}

void ChatPage::voiceFinal(const QString& text) {
    if (isClosed()) {
        return;
    }
    const QString sentence = trimmed(text);
    // Only blank speech produces the "not heard" notice. Otherwise the sentence fills the field,
    // because `send` reads it from there.
    if (sentence.isEmpty()) {
        notice(ChatText::notHeard);
        return;
    }
    m_input->setText(sentence);
    launchGuarded(this, send());
}

void ChatPage::setPhase(VoicePhase phase) {
    if (isClosed()) {
        return;
    }
    m_phase = phase;
    updateChrome();
}

ActionDialog* ChatPage::makeDiagnosticsDialog() {
    const QMap<QString, QString> diagnostics = m_voice->diagnostics();
    // The microphone counts as checked once any engine has failed or reported a diagnostic.
    const bool checked = !m_voice->failedEngines().isEmpty() || !diagnostics.isEmpty();
    const QString model = state().settings().transcribeModel.value_or(QString());

    auto* dialog = new ActionDialog(this, ChatText::diagnosticsTitle);
    dialog->setObjectName(QStringLiteral("voiceDiagnostics"));
    QVBoxLayout* body = dialog->body();
    auto line = [&](const QString& text, const char* name, TypoRole role, int gap) {
        if (gap > 0) {
            body->addSpacing(gap);
        }
        QLabel* label = Typo::label(text, role, dialog, true);
        label->setObjectName(QString::fromLatin1(name));
        body->addWidget(label);
    };
    // Each line joins a number, the engine's label and a colon with that engine's diagnostic text,
    // or a fallback when it has none.
    auto engineLine = [&](const QString& number, VoiceEngine engine, const QString& fallback) -> QString {
        return number + voiceEngineLabel(engine) + ChatText::diagColon +
               diagnostics.value(voiceEngineName(engine), fallback);
    };
    line(ChatText::diagMicPrefix + (checked ? ChatText::diagChecked : ChatText::diagUnchecked), "diagMic",
         TypoRole::bodySmall, 0);
    line(engineLine(ChatText::diagFirst, VoiceEngine::system, ChatText::diagNotTried), "diagSystem",
         TypoRole::bodyMedium, 8);
    line(engineLine(ChatText::diagSecond, VoiceEngine::intent, ChatText::diagNotTried), "diagIntent",
         TypoRole::bodyMedium, 6);
    // When no engine entry exists, the cloud line shows whether a transcription model is
    // configured.
    const QString cloudFallback = model.isEmpty()
                                      ? ChatText::diagNotConfigured
                                      : ChatText::diagConfiguredPrefix + model + ChatText::diagConfiguredSuffix;
    line(engineLine(ChatText::diagThird, VoiceEngine::cloud, cloudFallback), "diagCloud", TypoRole::bodyMedium, 6);
    line(ChatText::diagFootnote, "diagFootnote", TypoRole::bodySmall, 10);
    dialog->addButton(QStringLiteral("dialogCancel"), ChatText::diagClose, false);
    dialog->addButton(QStringLiteral("dialogOk"), ChatText::diagConfigure, true, "filled");
    return dialog;
}

QCoro::Task<void> ChatPage::voiceDiagnostics() {
    QPointer<ChatPage> self(this);
    QPointer<ActionDialog> dialog = makeDiagnosticsDialog();
    const int answer = co_await dialog->run();
    if (dialog) {
        dialog->deleteLater();
    }
    // Confirming the diagnostics dialog opens the settings page.
    if (answer == QDialog::Accepted && shown(self)) {
        openSettingsPage();
    }
}

// This runs on a worker thread through `QtConcurrent`, so it uses only its argument and touches no
// widgets.
std::optional<QByteArray> ChatPage::prepareImage(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes) || image.isNull()) {
        return std::nullopt;
    }
    // A wide image is scaled down to the maximum width; `scaledToWidth` keeps the aspect ratio.
    if (image.width() > kImageMaxWidth) {
        image = image.scaledToWidth(kImageMaxWidth, Qt::SmoothTransformation);
    }
    // JPEG has no transparency: what was see-through lies on white.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The painter is scoped so it finishes before the image is saved.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // A failed JPEG encode returns `nullopt`, which the caller reports as an unreadable image.
    if (!flat.save(&buffer, "JPEG", kJpegQuality)) {
        return std::nullopt;
    }
    return jpeg;
}

QCoro::Task<void> ChatPage::pickImage() {
    QPointer<ChatPage> self(this);
    std::optional<OpenedFile> file;
    try {
        file = co_await fileDialogs().openBytes(this, ChatText::imagePickerTitle, ChatText::imagePickerFilter);
    } catch (const std::exception& e) {
        // The picker failed before anything was added: the page stays as it was.
        if (shown(self)) {
            snack(failureText(e));
        }
        co_return;
    }
    // A cancelled picker gives no file. A request that started while the picker was open also
    // stops here.
    if (!file || !shown(self) || m_busy) {
        co_return;
    }
    // Decoding and re-encoding a photo takes a moment: off the user-interface thread. (The future is made apart
    // from the co_await: GCC 12 mishandles a lambda temporary inside one.)
    QFuture<std::optional<QByteArray>> converting = QtConcurrent::run(&ChatPage::prepareImage, file->bytes);
    const std::optional<QByteArray> jpeg = co_await converting;
    if (!shown(self)) {
        co_return;
    }
    if (!jpeg) {
        snack(ChatText::imageUnreadable);
        co_return;
    }
    // The user's bubble names the picked file.
    append(ChatMessage::user(ChatText::imageBubblePrefix + QFileInfo(file->path).fileName() +
                             ChatText::imageBubbleSuffix));
    setBusy(true);
    jumpToEnd();

    AppState& app = state();
    // `readImage` turns every `std::exception` into a message, so busy is cleared whenever the
    // page is still shown.
    const ImageAnswer answer = co_await readImage(app, *jpeg, ChatText::imageMediaType);
    if (!shown(self)) {
        co_return;
    }
    setBusy(false);
    if (answer.message) {
        append(*answer.message);
    }
    // A follow-up reply is worded only when drafts were proposed.
    if (answer.proposed > 0) {
        auto replier = std::make_shared<const PersonaReplier>(app.replier());
        const QString noLabel;
        const QString reply = co_await replier->reply(PersonaEvent::draftsProposed, answer.proposed, noLabel);
        if (!shown(self)) {
            co_return;
        }
        append(ChatMessage::text(reply));
    }
    saveHistory();
    jumpToEnd(true);
}

QCoro::Task<void> ChatPage::consumeShare() {
    QPointer<ChatPage> self(this);
    AppState& app = state();
    // `takeShare` takes the pending share, so a later call finds nothing.
    const std::optional<SharedItem> item = app.takeShare();
    if (!item) {
        co_return;
    }
    const QString sharedText = item->text ? trimmed(*item->text) : QString();
    // Shared text goes through the normal send path. Shared image bytes go to the vision reader
    // with their MIME type, or the default type. Any other share appends nothing, but history is
    // still saved.
    if (item->kind == SharedKind::text && !sharedText.isEmpty()) {
        m_input->setText(sharedText);
        // `send` saves history itself; the save below runs as well.
        co_await send();
        if (!shown(self)) {
            co_return;
        }
    } else if (item->kind == SharedKind::image && item->bytes) {
        append(ChatMessage::user(ChatText::sharedImageBubble));
        setBusy(true);
        const QString mediaType = item->mimeType.value_or(ChatText::imageMediaType);
        const ImageAnswer answer = co_await readImage(app, *item->bytes, mediaType);
        if (!shown(self)) {
            co_return;
        }
        setBusy(false);
        if (answer.message) {
            append(*answer.message);
        }
    }
    saveHistory();
    jumpToEnd(true);
}

} // namespace tavrin
