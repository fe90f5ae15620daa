#pragma once

#include <QString>

namespace tavrin {

// The texts the application state answers with. Each lives here once; code and tests share them.
namespace AppText {

// Names shown for a missing account or category.
inline const QString noAccount = QStringLiteral("—");
inline const QString uncategorized = QStringLiteral("未分类");

// The seeded accounts of a new ledger.
inline const QString wechatAccountId = QStringLiteral("wechat");
inline const QString wechatAccountName = QStringLiteral("微信");
inline const QString alipayAccountId = QStringLiteral("alipay");
inline const QString alipayAccountName = QStringLiteral("支付宝");
inline const QString cashAccountId = QStringLiteral("cash");
inline const QString cashAccountName = QStringLiteral("现金");

// Fixed bills: "固定账单 2 项：房租 3000.00 CNY，下次 2024-06-01；..."
inline const QString fixedBillsPrefix = QStringLiteral("固定账单 ");
inline const QString fixedBillsCount = QStringLiteral(" 项：");
inline const QString fixedBillsNext = QStringLiteral("，下次 ");
inline const QString noFixedBills = QStringLiteral("还没有设置周期账单（更多 → 周期账单）");
// Joins the lines of every built-in list answer.
inline const QString listSeparator = QStringLiteral("；");

// Savings plan: "每月存 3000.00，攒到 100000.00 需要 34 个月（2.8 年）。"
inline const QString savingsMonthly = QStringLiteral("每月存 ");
inline const QString savingsTarget = QStringLiteral("，攒到 ");
inline const QString savingsNeeds = QStringLiteral(" 需要 ");
inline const QString savingsMonths = QStringLiteral(" 个月（");
inline const QString savingsYears = QStringLiteral(" 年）。");

// Unusual spending: "这个月 2 笔明显高于平时：打车 120.00 CNY（05-03，是同类中位数的 4.0 倍）；..."
inline const QString anomaliesPrefix = QStringLiteral("这个月 ");
inline const QString anomaliesCount = QStringLiteral(" 笔明显高于平时：");
inline const QString anomalyOpen = QStringLiteral("（");
inline const QString anomalyIs = QStringLiteral("，是");
inline const QString anomalySameCategory = QStringLiteral("同类");
inline const QString anomalyUsual = QStringLiteral("平时");
inline const QString anomalyMedian = QStringLiteral("中位数的 ");
inline const QString anomalyTimes = QStringLiteral(" 倍）");
inline const QString noAnomalies = QStringLiteral("这个月没有明显异常的支出。");

// Budget status: "餐饮 已用 500.00 CNY / 400.00 CNY（已超）"
inline const QString budgetUsed = QStringLiteral(" 已用 ");
inline const QString budgetOf = QStringLiteral(" / ");
inline const QString budgetOver = QStringLiteral("（已超）");
inline const QString noBudgets = QStringLiteral("还没有设置预算（更多 → 预算）");

// Soft failures of the conversation.
inline const QString queryFailedPrefix = QStringLiteral("查询无法执行：");
// The message after that prefix when an interpreter asked a question without saying what to query.
inline const QString queryMissing = QStringLiteral("query: missing");
inline const QString recognizedPrefix = QStringLiteral("识别到");
inline const QString recognizedUpdate = QStringLiteral("修改");
inline const QString recognizedVoid = QStringLiteral("作废");
inline const QString recognizedCreate = QStringLiteral("记账");
inline const QString noTargetSuffix = QStringLiteral("，但没定位到目标交易");

// Pictures.
inline const QString imageNeedsModel = QStringLiteral("识别图片需要先配置模型（更多 → 模型与人格）");
inline const QString imageNothingFound = QStringLiteral("图里没认出交易");
inline const QString imageUnsupported = QStringLiteral("当前模型不支持看图");
inline const QString imageModelErrorPrefix = QStringLiteral("模型出错：");

// Interpreter names of proposed drafts.
inline const QString importInterpreter = QStringLiteral("import");

// Keys of a draft candidate's payload that say what an edit means.
inline constexpr char kindKey[] = "kind";
inline constexpr char targetKey[] = "target_transaction_id";
inline constexpr char reasonKey[] = "reason";
inline const QString updateKind = QStringLiteral("update");
inline const QString voidKind = QStringLiteral("void");

// Sync status: "14:05 推 3 · 拉 2 · 应用 1 · 冲突跳过 1", or "同步失败：" and the message.
inline const QString syncFailedPrefix = QStringLiteral("同步失败：");

// The home summary's texts are HomeText's (notifications/home_summary.h).

} // namespace AppText

} // namespace tavrin
