#pragma once

#include <QString>

namespace tavrin {

// The texts of the draft card and the two edit sheets. Each lives here once; code and tests share them.

namespace CardText {
inline const QString missingHint = QStringLiteral("还缺字段，点条目补全后再确认");
inline const QString dismiss = QStringLiteral("忽略");
inline const QString confirmOne = QStringLiteral("确认");
inline const QString confirmAll = QStringLiteral("全部确认");
// "已记账 3 笔"
inline const QString committedPrefix = QStringLiteral("已记账 ");
inline const QString committedSuffix = QStringLiteral(" 笔");
inline const QString unknownAmount = QStringLiteral("金额？");
inline const QString updateTitle = QStringLiteral("修改交易");
inline const QString voidTitle = QStringLiteral("作废交易");
inline const QString arrow = QStringLiteral(" → ");
inline const QString dot = QStringLiteral(" · ");
// Between the entries of an update's details.
inline const QString entrySeparator = QStringLiteral("，");
inline const QString nullValue = QStringLiteral("null");
// "缺 分类、账户"
inline const QString missingPrefix = QStringLiteral("缺 ");
inline const QString labelSeparator = QStringLiteral("、");
inline const QString possibleDuplicate = QStringLiteral("疑似重复");
} // namespace CardText

// The labels of missing fields on a draft row; any other key shows as itself.
namespace FieldLabel {
inline const QString accountId = QStringLiteral("账户");
inline const QString toAccountId = QStringLiteral("转入账户");
inline const QString categoryId = QStringLiteral("分类");
inline const QString amountMinor = QStringLiteral("金额");
inline const QString occurredAt = QStringLiteral("时间");
inline const QString currency = QStringLiteral("币种");
inline const QString refundOfId = QStringLiteral("原交易");
inline const QString description = QStringLiteral("说明");
} // namespace FieldLabel

// Shared by both sheets.
namespace SheetText {
// "金额（CNY）"
inline const QString amountPrefix = QStringLiteral("金额（");
inline const QString amountSuffix = QStringLiteral("）");
inline const QString category = QStringLiteral("分类");
inline const QString account = QStringLiteral("账户");
inline const QString sourceAccount = QStringLiteral("转出账户");
inline const QString targetAccount = QStringLiteral("转入账户");
inline const QString description = QStringLiteral("说明");
inline const QString badAmount = QStringLiteral("金额格式不对");
// Shown in a drop-down while nothing is chosen.
inline const QString nothingChosen = QStringLiteral("未选择");
} // namespace SheetText

namespace DraftSheetText {
inline const QString newCategoryItem = QStringLiteral("＋ 新建分类…");
// The value the new-category item stands for.
inline const QString newCategoryValue = QStringLiteral("__new__");
inline const QString newIncomeCategory = QStringLiteral("新建收入分类");
inline const QString newExpenseCategory = QStringLiteral("新建支出分类");
inline const QString categoryNameHint = QStringLiteral("分类名");
inline const QString cancel = QStringLiteral("取消");
inline const QString create = QStringLiteral("新建");
inline const QString confirm = QStringLiteral("确认记账");
} // namespace DraftSheetText

namespace TransactionSheetText {
inline const QString title = QStringLiteral("编辑");
inline const QString expense = QStringLiteral("支出");
inline const QString income = QStringLiteral("收入");
inline const QString transfer = QStringLiteral("转账");
inline const QString merchant = QStringLiteral("商户");
inline const QString save = QStringLiteral("保存");
inline const QString archivedSuffix = QStringLiteral("（已归档）");
// Before the name of a category that has a parent.
inline const QString childIndent = QStringLiteral("　");
inline const QString pickDate = QStringLiteral("选择日期");
inline const QString pickTime = QStringLiteral("选择时间");
} // namespace TransactionSheetText

} // namespace tavrin
