/*
 * Declares the settings page: the SettingsText namespace with every piece of text the page shows,
 * two helpers for model-name listings, a ThemeCard preview button, a ModelPicker bottom sheet and
 * SettingsPage itself. SettingsPage keeps the edited endpoint, privacy switches and persona as a
 * working copy in its line edits and plain members, and draft() gathers them into a Settings
 * value. Its slow actions (probe, model listing, persona import, theme choice, save) are QCoro
 * coroutines, and the m_probing and m_listing flags, readable through probing() and listing(),
 * record which of the first two is in flight. ModelPicker::pick is the awaitable entry point for
 * choosing a model name.
 */
#pragma once

#include "tavrin/widgets/bottom_sheet.h"
#include "tavrin/widgets/page.h"
#include "tavrin/widgets/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

// Forward declarations are enough here because the header stores these widgets only through
// pointers.
class ProgressRing;
class SegmentedControl;
class Switch;

namespace SettingsText {
// Each string is a C++17 inline variable, so every file that includes this header shares one
// definition of it.
inline const QString title = QStringLiteral("模型与人格");

inline const QString modelHeading = QStringLiteral("模型");
inline const QString modelIntro =
    QStringLiteral("OpenAI 兼容接口：OpenAI、DeepSeek、OpenRouter、Ollama（http://主机:11434/v1）"
                   "、LM Studio 都行。不填就只用规则解析，一样能记账。");
inline const QString openaiSegment = QStringLiteral("OpenAI 兼容");
inline const QString anthropicSegment = QStringLiteral("Anthropic");
// A lower-case type identifier, kept apart from the segment labels above, which are only shown to
// the user.
inline const QString openaiType = QStringLiteral("openai");

inline const QString baseUrlLabel = QStringLiteral("Base URL");
inline const QString anthropicBaseUrlHint = QStringLiteral("https://api.anthropic.com/v1");
inline const QString openaiBaseUrlHint = QStringLiteral("https://api.deepseek.com/v1");
inline const QString apiKeyLabel = QStringLiteral("API Key");
inline const QString apiKeyHelp = QStringLiteral("只存在本机安全存储里");
inline const QString showKey = QStringLiteral("显示 API Key");
inline const QString hideKey = QStringLiteral("隐藏 API Key");
inline const QString modelLabel = QStringLiteral("模型名");
inline const QString modelHelp = QStringLiteral("点右侧列表从端点拉可用模型，别手猜名字");
inline const QString modelHint = QStringLiteral("deepseek-chat");
inline const QString listTip = QStringLiteral("从端点拉模型列表");
inline const QString visionLabel = QStringLiteral("看图模型名（可选）");
inline const QString visionHelp = QStringLiteral("如 qwen3-vl、gpt-4o-mini；文本模型不支持看图时填这个");
inline const QString visionHint = QStringLiteral("识别截图/小票用；留空则用上面的模型");
inline const QString transcribeLabel = QStringLiteral("语音转写模型（可选）");
inline const QString transcribeHelp =
    QStringLiteral("手机没有系统语音识别时的兜底：木栖自己录音，发到同一端点的 /audio/transcriptions 转成文字");
inline const QString transcribeHint = QStringLiteral("如 whisper-1、FunAudioLLM/SenseVoiceSmall");

inline const QString testButton = QStringLiteral("测试连接");
inline const QString testing = QStringLiteral("测试中…");
inline const QString localOnlyRefused = QStringLiteral("开了\"仅本地模型\"，这个地址不在本机/内网，不会调用");
inline const QString fillFirst = QStringLiteral("先填 Base URL 和模型名");
// The probe fragments below carry their own spacing and separators, so they can be joined one
// after another without extra text.
inline const QString probeChat = QStringLiteral("对话 ");
inline const QString probeJson = QStringLiteral(" · JSON ");
inline const QString probeVision = QStringLiteral(" · 看图 ");
inline const QString probeLatency = QStringLiteral(" · ");
inline const QString probeMs = QStringLiteral(" ms");
// Shown in place of a latency figure when there is none.
inline const QString probeNoLatency = QStringLiteral("-");
inline const QString yes = QStringLiteral("✓");
inline const QString no = QStringLiteral("✗");
inline const QString noJson = QStringLiteral("✗（解析会退回规则）");
inline const QString unreachable = QStringLiteral("连不上：");
// Starts with a line break, so when appended after an error message the hint lands on its own
// line.
inline const QString badModelHint = QStringLiteral("\n→ 点模型名右侧的列表图标选一个端点认的名字");

inline const QString localOnlyTitle = QStringLiteral("仅本地模型");
inline const QString localOnlySubtitle =
    QStringLiteral("端点不在本机/内网（localhost、192.168.x、10.x、.local）时一律不调用，只用规则解析");
inline const QString redactTitle = QStringLiteral("发送前脱敏");
inline const QString redactSubtitle =
    QStringLiteral("卡号、手机号、身份证、订单号、邮箱替换成占位符再发给模型；金额不动");

inline const QString personaHeading = QStringLiteral("人格");
inline const QString personaIntro = QStringLiteral("只改语气。金额、时间、余额、确认流程它碰不到。");
// Opening and closing quote pieces; whatever text goes between them is wrapped in quotes after a
// separator.
inline const QString personaQuoteOpen = QStringLiteral(" · \"");
inline const QString personaQuoteClose = QStringLiteral("\"");
inline const QString importPersona = QStringLiteral("导入自定义人格包（JSON）");
inline const QString replacePersona = QStringLiteral("替换自定义人格包");
inline const QString importTitle = QStringLiteral("人格包 JSON");
// A placeholder showing the shape a pack is expected to have: an object with id, name, tagline,
// style and a templates object, where a template may hold a {n} slot.
inline const QString importHint = QStringLiteral(
    "{\"id\":\"my\",\"name\":\"…\",\"tagline\":\"…\",\"style\":\"风格描述\",\"templates\":{\"greeting\":\"…\","
    "\"recorded\":\"已记 {n} 笔\"}}");
inline const QString importCancel = QStringLiteral("取消");
inline const QString importOk = QStringLiteral("导入");
// The messages from here to badPersona are the texts for a rejected pack: an empty or clashing id,
// missing templates joined by templateSeparator, a non-object root, and a general prefix.
inline const QString badId = QStringLiteral("id 不能为空或与内置重名");
inline const QString missingTemplates = QStringLiteral("templates 缺 ");
inline const QString templateSeparator = QStringLiteral("、");
inline const QString notObject = QStringLiteral("人格包要是一个 JSON 对象");
inline const QString badPersona = QStringLiteral("人格包不合法：");

inline const QString looksHeading = QStringLiteral("外观");
inline const QString looksIntro = QStringLiteral("主题管质感和形状，强调色跟人格走。点了就生效。");
inline const QString sampleAmount = QStringLiteral("¥ 1,280");

inline const QString saveButton = QStringLiteral("保存");
inline const QString saved = QStringLiteral("已保存");

inline const QString fillBaseUrl = QStringLiteral("先填 Base URL");
inline const QString listFailedPrefix = QStringLiteral("拿不到模型列表：");
inline const QString listFailedSuffix = QStringLiteral("。手填模型名也行");
inline const QString emptyList = QStringLiteral("端点返回了空列表，手填模型名");
// The model name a listing request carries (listing needs none).
inline const QString listingModel = QStringLiteral("-");

// Prefix and suffix go around a model count in the filter field's placeholder text.
inline const QString filterPrefix = QStringLiteral("过滤 ");
inline const QString filterSuffix = QStringLiteral(" 个模型");
inline const QString noMatch = QStringLiteral("没有匹配的");
} // namespace SettingsText

// Whether an endpoint's error text points at a wrong model name: it names a model ("model" in any case, or "模型")
// and says it is unknown, missing or unsupported.
bool looksLikeBadModel(const QString& error);

// The models whose name contains the filter, both in lower case, in the given order.
QStringList filterModels(const QStringList& models, const QString& filter);

// The preview of one theme, drawn in that theme for the current seed colour; a tap chooses it.
class ThemeCard : public QAbstractButton {
    Q_OBJECT
public:
    // A fixed 150 by 150 size, which sizeHint returns as it stands.
    static constexpr QSize kSize{150, 150};

    // The spec is held by reference, not copied, so it must outlive the card.
    ThemeCard(const AppThemeSpec& spec, const QColor& seed, bool selected, QWidget* parent = nullptr);

    const AppThemeSpec& spec() const noexcept { return m_spec; }
    bool selected() const noexcept { return m_selected; }
    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A reference member makes the card non-assignable and ties it to the lifetime of the spec
    // passed in.
    const AppThemeSpec& m_spec;
    QColor m_seed;
    bool m_selected;
    QPixmap m_background;
};

// A bottom sheet listing model names with a filter; a tap on a name closes it with that name.
class ModelPicker : public BottomSheet {
    Q_OBJECT
public:
    static constexpr double kHeightFraction = 0.7;

    // The model list and the current name are taken by value and moved into the members.
    ModelPicker(QWidget* parent, QStringList models, QString current);

    // Shows the picker and gives the name tapped, none when dismissed.
    static QCoro::Task<std::optional<QString>> pick(QWidget* parent, QStringList models, QString current);

    // The names shown now.
    QStringList shown() const;
    // Stays empty until a name is tapped, which is how a dismissed sheet gives none from pick.
    const std::optional<QString>& chosen() const noexcept { return m_chosen; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter(const QString& filter);
    void fitHeight();

    QStringList m_models;
    QString m_current;
    QLineEdit* m_filter;
    QListWidget* m_list;
    QLabel* m_empty;
    std::optional<QString> m_chosen;
};

// The model endpoint, the privacy switches, the persona and the theme. The form is a working copy saved by "保存";
// a theme tap and a persona import are saved at once.
class SettingsPage : public Page {
    Q_OBJECT
public:
    // The state is passed by reference to the Page base, so it must outlive the page.
    explicit SettingsPage(AppState& state, QWidget* parent = nullptr);

    // The settings the form stands for.
    Settings draft() const;
    // Reads the label's text directly, so it is only valid once the constructor has built
    // m_probeLine.
    QString probeLine() const { return m_probeLine->text(); }
    bool probing() const noexcept { return m_probing; }
    bool listing() const noexcept { return m_listing; }

protected:
    void refresh() override;
    void themeChanged() override;

private:
    // Builds a labelled field inside body and returns its line edit; trailing is an optional
    // widget placed beside the field, such as a list button.
    QLineEdit* addField(QVBoxLayout* body, const QString& objectName, const QString& label, const QString& help,
                        const QString& hint, QWidget* trailing = nullptr);
    QToolButton* makeListButton(const QString& objectName);
    // The switch starts in the state given by on; target is a raw pointer, so the bool it points
    // at must outlive the row.
    QWidget* addSwitchRow(QVBoxLayout* body, const QString& objectName, const QString& title, const QString& subtitle,
                          bool on, bool* target);
    void updateHints();
    void updateKeyVisibility();
    void updateBusy();
    void setProbeLine(const QString& text);
    void choosePersona(const QString& id);
    void rebuildPersonas();
    void rebuildThemes();

    // These are coroutines: they may suspend on network or sheet results and resume later, while
    // the page's members stay shared with the rest of the code.
    QCoro::Task<void> probe();
    // The field is a raw pointer kept across suspension, so it must still be alive when the picker
    // returns.
    QCoro::Task<void> pickModel(QLineEdit* field);
    QCoro::Task<void> importPersonaPack();
    // The theme id is taken by value so that a copy lives in the coroutine frame and survives
    // suspension, which a reference parameter would not.
    QCoro::Task<void> chooseTheme(QString themeId);
    QCoro::Task<void> saveAndClose();

    QString m_personaId;
    QString m_providerType;
    // Local-only starts off and redaction starts on until the form is filled from settings.
    bool m_localOnly = false;
    bool m_redact = true;
    // Both busy flags start false and are only read from outside through probing() and listing().
    bool m_probing = false;
    bool m_keyVisible = false;
    bool m_listing = false;

    SegmentedControl* m_provider;
    QLineEdit* m_baseUrl;
    QLineEdit* m_apiKey;
    QToolButton* m_eye;
    QLineEdit* m_model;
    QLineEdit* m_visionModel;
    QLineEdit* m_transcribeModel;
    // Holds the buttons made by makeListButton, one per model field that offers a listing.
    QList<QToolButton*> m_listButtons;
    // The only widget pointer given a default, so it reads as null until a ring is created; the
    // other widget pointers are left for the constructor to set.
    ProgressRing* m_listRing = nullptr;
    QPushButton* m_probeButton;
    QLabel* m_probeLine;
    QVBoxLayout* m_personaRows;
    QPushButton* m_importButton;
    QHBoxLayout* m_themeRow;
    QScrollArea* m_themeStrip;
};

} // namespace tavrin
