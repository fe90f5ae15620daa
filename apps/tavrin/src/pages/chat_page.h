#pragma once

#include "tavrin/chat/chat_history.h"
#include "tavrin/chat/chat_message_model.h"
#include "tavrin/voice/voice_input.h"
#include "tavrin/widgets/page.h"

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavrin {

class ActionDialog;
class LazyListView;
class PersonaAvatar;
class SpacedText;
class Spinner;

// The conversation tab: what the user types, says or shows becomes a bubble; the answer comes back as a draft card
// or a result card with the line that says how the sentence was understood, and the persona's reply. The messages
// survive restarts through the stored history (the newest 200). Created once with the shell and kept alive.
//
// Object names for tests: "chatInput", "sendButton", "voiceButton", "imageButton", "clearButton",
// "assistantTitle", "messageList", "chatEmpty".
class ChatPage : public Page {
    Q_OBJECT
public:
    // The page's own voice input; the platform's when none is given. Starts reading the stored history.
    explicit ChatPage(AppState& state, std::unique_ptr<VoiceInput> voice = nullptr, QWidget* parent = nullptr);
    ~ChatPage() override;

    const ChatMessageModel& messages() const noexcept { return m_model; }
    bool isBusy() const noexcept { return m_busy; }
    bool historyLoaded() const noexcept { return m_historyLoaded; }
    VoicePhase voicePhase() const noexcept { return m_phase; }
    VoiceInput& voice() const noexcept { return *m_voice; }
    LazyListView* messageList() const noexcept { return m_list; }
    QLineEdit* input() const noexcept { return m_input; }
    // The name in the title: the assistant's own when set and not empty, else the persona's.
    QString assistantName() const;

    // Sends the input field's text (trimmed); nothing when it is blank or a send is under way.
    QCoro::Task<void> send();
    // Adds a notice unless the last message is the same text; the microphone notice also shows its snack bar.
    void notice(const QString& text);
    // The persona's reply to a confirmed group of n drafts.
    QCoro::Task<void> afterCommit(int count);
    QCoro::Task<void> clearHistory();
    QCoro::Task<void> renameAssistant();

    // The microphone button: starts voice input when idle, stops it while listening or recording.
    QCoro::Task<void> toggleVoice();
    // Voice input could not start: the notice and the snack bar that point the way.
    void voiceFailed(const QString& reason);
    // The recognised sentence: into the field and sent; "没听清，再说一遍" when it is blank.
    void voiceFinal(const QString& text);
    void setPhase(VoicePhase phase);
    // The microphone's long press: which engines were tried and how they fared.
    QCoro::Task<void> voiceDiagnostics();

    // The image button: a picture through the file dialogs, scaled to at most 1600 pixels wide and sent as JPEG.
    QCoro::Task<void> pickImage();
    // Takes the item shared into the program, when one waits.
    QCoro::Task<void> consumeShare();

    // Scrolls to the end after the current event.
    void jumpToEnd(bool animate = true);

    // A picture as it is sent: at most kImageMaxWidth pixels wide, JPEG of kJpegQuality. None when the bytes are
    // not a picture Qt can read.
    static std::optional<QByteArray> prepareImage(const QByteArray& bytes);
    static constexpr int kImageMaxWidth = 1600;
    static constexpr int kJpegQuality = 85;

signals:
    // Every change of the message list has been stored (tests wait for it).
    void historySaved();

protected:
    void refresh() override;
    void themeChanged() override;

private:
    void buildChrome();
    void loadHistory();
    void saveHistory();
    void append(const ChatMessage& message);
    void setBusy(bool busy);
    // The parts that follow the message count, busy and the phase: list or greeting, clear button, buttons, hint.
    void updateChrome();
    void updateVoiceButton();
    void refreshDraftRows();
    // The view of one message (made only while the row is on screen).
    QWidget* buildMessage(int row);
    QWidget* buildDraftMessage(const ChatMessage& message);
    bool shown(const QPointer<ChatPage>& self) const;
    void maybeConsumeShare();
    void openSettingsPage();
    // The voice diagnostics dialog as it stands now (made outside the coroutine that awaits it).
    ActionDialog* makeDiagnosticsDialog();

    std::unique_ptr<VoiceInput> m_voice;
    ChatHistory m_history;
    ChatMessageModel m_model;
    bool m_busy = false;
    bool m_historyLoaded = false;
    bool m_shareScheduled = false;
    VoicePhase m_phase = VoicePhase::idle;

    QWidget* m_titleRow = nullptr;
    PersonaAvatar* m_titleAvatar = nullptr;
    QLabel* m_titleName = nullptr;
    QToolButton* m_clearButton = nullptr;
    QStackedWidget* m_area = nullptr;
    LazyListView* m_list = nullptr;
    QWidget* m_empty = nullptr;
    PersonaAvatar* m_emptyAvatar = nullptr;
    SpacedText* m_greeting = nullptr;
    QToolButton* m_imageButton = nullptr;
    QToolButton* m_voiceButton = nullptr;
    Spinner* m_voiceSpinner = nullptr;
    QLineEdit* m_input = nullptr;
    QPushButton* m_sendButton = nullptr;
    Spinner* m_sendSpinner = nullptr;
};

} // namespace tavrin
