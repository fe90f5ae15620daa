#pragma once

#include <QString>

// The texts of the inbox, records, home, budget and recurring-bill pages and of the transaction line. Each lives
// here once; the pages and their tests share them.
namespace tavrin {

namespace InboxText {
inline const QString title = QStringLiteral("收件箱");
inline const QString empty = QStringLiteral("没有待确认的记录");
} // namespace InboxText

namespace RecordsText {
inline const QString title = QStringLiteral("记录");
inline const QString empty = QStringLiteral("还没有记录");
// The day total: "支出 ¥20.00".
inline const QString daySpent = QStringLiteral("支出 ");
// The title of a transfer without a description.
inline const QString transfer = QStringLiteral("转账");
inline const QString arrow = QStringLiteral(" → ");
inline const QString separator = QStringLiteral(" · ");

// Source labels of the line; the other sources show their stored name.
inline const QString sourceChat = QStringLiteral("对话");
inline const QString sourceNotification = QStringLiteral("通知");
inline const QString sourceImport = QStringLiteral("导入");
inline const QString sourceRecurring = QStringLiteral("周期");
inline const QString sourceMcp = QStringLiteral("MCP");

// The detail sheet.
inline const QString labelType = QStringLiteral("类型");
inline const QString labelCategory = QStringLiteral("分类");
inline const QString labelAccount = QStringLiteral("账户");
inline const QString labelTime = QStringLiteral("时间");
inline const QString labelMerchant = QStringLiteral("商户");
inline const QString labelDescription = QStringLiteral("说明");
inline const QString labelSource = QStringLiteral("来源");
inline const QString edit = QStringLiteral("编辑");
inline const QString void_ = QStringLiteral("作废");

// The void dialog.
inline const QString voidTitle = QStringLiteral("作废这笔记录？");
inline const QString voidReasonLabel = QStringLiteral("原因");
inline const QString voidDefaultReason = QStringLiteral("记错了");
inline const QString cancel = QStringLiteral("取消");
} // namespace RecordsText

// The home tab; its title ends as the home summary's month label does (HomeText::monthSuffix).
namespace HomeTabText {
inline const QString balance = QStringLiteral("余额");
inline const QString monthSpent = QStringLiteral("本月支出");
inline const QString monthIncome = QStringLiteral("本月收入");
inline const QString net = QStringLiteral("结余");
inline const QString talk = QStringLiteral("说一句话记一笔");
inline const QString sectionBudgets = QStringLiteral("预算");
inline const QString sectionAnomalies = QStringLiteral("比平时高");
inline const QString sectionUpcoming = QStringLiteral("近期到期");
inline const QString sectionLatest = QStringLiteral("最近");
inline const QString separator = QStringLiteral(" · ");
inline const QString times = QStringLiteral("×");
inline const QString notANumber = QStringLiteral("NaN");
// A bill template whose amount does not read.
inline const QString unreadableAmount = QStringLiteral("—");
} // namespace HomeTabText

namespace BudgetPageText {
inline const QString title = QStringLiteral("预算");
inline const QString empty = QStringLiteral("给某个分类或总支出定个月度上限，超过提醒线会在首页提示。");
inline const QString of = QStringLiteral(" / ");
inline const QString until = QStringLiteral(" 至 ");
inline const QString separator = QStringLiteral(" · ");
inline const QString left = QStringLiteral("还剩 ");
inline const QString over = QStringLiteral("已超 ");
// A budget whose period cannot be worked out: 「吃饭」 then this, then the failure.
inline const QString unreadable = QStringLiteral("的周期读不出：");
inline const QString unreadableOpen = QStringLiteral("「");
inline const QString unreadableClose = QStringLiteral("」");

inline const QString addTitle = QStringLiteral("新预算");
inline const QString nameLabel = QStringLiteral("名称");
inline const QString nameHint = QStringLiteral("吃饭");
inline const QString limitLabel = QStringLiteral("上限（CNY）");
inline const QString scopeLabel = QStringLiteral("范围");
inline const QString allSpending = QStringLiteral("全部支出");
inline const QString periodLabel = QStringLiteral("周期");
inline const QString cancel = QStringLiteral("取消");
inline const QString add = QStringLiteral("添加");
inline const QString deleteOpen = QStringLiteral("删除预算「");
inline const QString deleteClose = QStringLiteral("」？");
inline const QString delete_ = QStringLiteral("删除");

inline const QString weekly = QStringLiteral("每周");
inline const QString monthly = QStringLiteral("每月");
inline const QString quarterly = QStringLiteral("每季");
inline const QString yearly = QStringLiteral("每年");
} // namespace BudgetPageText

namespace RecurringPageText {
inline const QString title = QStringLiteral("周期账单");
inline const QString empty =
    QStringLiteral("房租、会员、话费这类固定支出放这里。到期只生成草稿进收件箱，确认后才入账。");
inline const QString times = QStringLiteral(" ×");
inline const QString next = QStringLiteral(" · 下次 ");
inline const QString separator = QStringLiteral(" · ");

inline const QString addTitle = QStringLiteral("新周期账单");
inline const QString nameLabel = QStringLiteral("名称");
inline const QString nameHint = QStringLiteral("房租");
inline const QString amountLabel = QStringLiteral("金额（CNY）");
inline const QString expense = QStringLiteral("支出");
inline const QString income = QStringLiteral("收入");
inline const QString categoryLabel = QStringLiteral("分类");
inline const QString accountLabel = QStringLiteral("账户");
inline const QString frequencyLabel = QStringLiteral("频率");
inline const QString firstDue = QStringLiteral("首次到期 ");
inline const QString cancel = QStringLiteral("取消");
inline const QString add = QStringLiteral("添加");
inline const QString deleteOpen = QStringLiteral("删除「");
inline const QString deleteClose = QStringLiteral("」？");
inline const QString deleteNote = QStringLiteral("已生成的记录不受影响。");
inline const QString delete_ = QStringLiteral("删除");
// The category chosen first in the dialog (the seeded 住房).
inline const QString initialCategory = QStringLiteral("housing");
// The date picker's limits.
inline const QString earliestDue = QStringLiteral("2020-01-01");
inline const QString latestDue = QStringLiteral("2100-01-01");

inline const QString daily = QStringLiteral("每天");
inline const QString weekly = QStringLiteral("每周");
inline const QString monthly = QStringLiteral("每月");
inline const QString yearly = QStringLiteral("每年");
} // namespace RecurringPageText

} // namespace tavrin
