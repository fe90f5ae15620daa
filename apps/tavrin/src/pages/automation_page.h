#pragma once

#include "common/json.h"
#include "notification_templates/extraction.h"
#include "tavrin/settings.h"
#include "tavrin/widgets/page.h"

#include <QButtonGroup>
#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

class Switch;

namespace AutomationText {
inline const QString title = QStringLiteral("自动记账");
inline const QString explanation =
    QStringLiteral("读取支付类通知（微信、支付宝、银行 App）生成记录。只读通知，不读短信；关掉随时生效。");
inline const QString switchTitle = QStringLiteral("通知自动记账");
inline const QString switchSubtitle = QStringLiteral("仅 Android 支持");
inline const QString modeHeading = QStringLiteral("模式");
inline const QString confirmMode = QStringLiteral("确认模式");
inline const QString confirmModeNote = QStringLiteral("每一笔都进收件箱，由你确认");
inline const QString smartMode = QStringLiteral("智能模式");
inline const QString smartModeNote = QStringLiteral("金额、商户、账户都明确且不重复的自动入账，其余进收件箱");
inline const QString silentMode = QStringLiteral("静默模式");
inline const QString silentModeNote = QStringLiteral("能入账的都自动入账，只有缺字段或疑似重复的才问你");
inline const QString recordsHeading = QStringLiteral("自动入账记录");
inline const QString noRecords = QStringLiteral("还没有由通知生成的记录");
inline const QString recordsHint = QStringLiteral("长按一条可撤销");
inline const QString voidQuestion = QStringLiteral("作废这笔记录？");
inline const QString voidConfirm = QStringLiteral("作废");
inline const QString voidReason = QStringLiteral("撤销自动记账");
inline const QString voided = QStringLiteral("已撤销");
inline const QString templatesHeading = QStringLiteral("自定义模板");
inline const QString newTemplate = QStringLiteral("新建");
inline const QString templatesHint =
    QStringLiteral("内置模板认不出的通知，自己写一条：包名 + 正则（金额用 (?<amount>…) 分组）。用户模板优先于内置。");
inline const QString anyPackage = QStringLiteral("任意包");
inline const QString byKeywords = QStringLiteral("按关键词");
inline const QString unreadable = QStringLiteral("—");
inline const QString separator = QStringLiteral(" · ");
inline const QString arrow = QStringLiteral(" → ");
inline const QString testerHeading = QStringLiteral("试试模板");
inline const QString testerHint =
    QStringLiteral("把一条支付通知的文字粘进来，看木栖能不能读懂。读不懂的可以在 GitHub 提 Issue，会做成模板。");
inline const QString testerPlaceholder = QStringLiteral("已支付¥19.90，商户：瑞幸咖啡");
inline const QString parse = QStringLiteral("解析");
inline const QString ignoredResult = QStringLiteral("判定为无关通知（营销/验证码）");
inline const QString incompleteResult = QStringLiteral("没抽到金额或方向，这种会进收件箱附原文");
inline const QString incomeLabel = QStringLiteral("收入");
inline const QString transferLabel = QStringLiteral("转账");
inline const QString expenseLabel = QStringLiteral("支出");
inline const QString templateLabel = QStringLiteral(" · 模板 ");
inline const QString confidenceLabel = QStringLiteral(" · 置信 ");
inline const QString percent = QStringLiteral("%");
// The new-template dialog.
inline const QString dialogTitle = QStringLiteral("新模板");
inline const QString nameField = QStringLiteral("名字");
inline const QString namePlaceholder = QStringLiteral("my_bank");
inline const QString packageField = QStringLiteral("包名（留空=任意）");
inline const QString defaultPackage = QStringLiteral("com.tencent.mm");
inline const QString patternField = QStringLiteral("正文正则");
inline const QString patternNote = QStringLiteral("必须含 (?<amount>数字) 分组；可选 (?<merchant>…)");
inline const QString defaultPattern = QStringLiteral("已支付[¥￥]?(?<amount>\\d+(?:\\.\\d{1,2})?)");
inline const QString directionField = QStringLiteral("方向");
inline const QString byKeywordsChoice = QStringLiteral("按关键词判");
inline const QString accountHintField = QStringLiteral("账户线索（可选）");
inline const QString accountHintPlaceholder = QStringLiteral("招行");
inline const QString cancel = QStringLiteral("取消");
inline const QString save = QStringLiteral("保存");
inline const QString badPatternPrefix = QStringLiteral("正则不合法：");
inline const QString needsNameAndAmount = QStringLiteral("要有名字，正则要有 (?<amount>…) 分组");
inline const QString amountGroup = QStringLiteral("(?<amount>");
} // namespace AutomationText

// How many notification-made records the page lists, from how many of the newest confirmed transactions.
inline constexpr int kAutomationRecordLimit = 20;
inline constexpr int kAutomationRecordWindow = 200;
// The confidence written into a template the user makes.
inline constexpr double kUserTemplateConfidence = 0.9;

// The two lines of a stored user template as the page lists it. A hand-edited entry whose id, packages, pattern,
// direction or hint is not of its kind shows "—" in that place.
struct TemplateLines {
    QString title;
    QString subtitle;
};
TemplateLines templateLines(const Json& stored);

// The tester's result line for an extraction.
QString testerLine(const Extraction& extraction);

// The stored form of a template the user made: id and hint trimmed, packages a list of the trimmed package (empty
// for a blank field), the pattern as typed, no direction when it is empty, confidence 0.9.
Json userTemplateJson(const QString& name, const QString& package, const QString& pattern, const QString& direction,
                      const QString& accountHint);

// The automation page: the notification switch (disabled on the desktop), the automation mode, the records made
// from notifications (a long press voids one after asking), the user's templates with the new-template dialog, and
// a tester for a pasted notification text. Objects: "notificationSwitch", "mode_confirm" / "mode_smart" /
// "mode_silent", rows "record:<id>" and "template:<index>" with delete buttons "templateDelete:<index>",
// "newTemplate", "testerInput", "testerParse", "testerResult"; the dialog's "templateName", "templatePackage",
// "templatePattern", "templateDirection", "templateAccountHint", "dialogOk", "dialogCancel".
class AutomationPage : public Page {
    Q_OBJECT
public:
    explicit AutomationPage(AppState& state, QWidget* parent = nullptr);

    // Whether the notification source last reported access; none before the first answer.
    std::optional<bool> accessGranted() const noexcept { return m_access; }

    QCoro::Task<void> addTemplate();
    QCoro::Task<void> voidRecord(QString transactionId);

protected:
    void refresh() override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> refreshAccess();
    QCoro::Task<void> saveMode(AutomationMode mode);
    QCoro::Task<void> saveTemplates(QList<Json> templates);
    void runTester();
    void fillRecords();
    void fillTemplates();

    std::optional<bool> m_access;
    bool m_accessAsked = false;
    Switch* m_switch;
    QButtonGroup* m_modes;
    QVBoxLayout* m_records;
    QVBoxLayout* m_templates;
    QPlainTextEdit* m_tester;
    QLabel* m_testerResult;
};

} // namespace tavrin
