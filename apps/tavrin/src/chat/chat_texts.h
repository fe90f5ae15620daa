#pragma once

#include <QString>

namespace tavrin {

// The conversation page's own texts. Each lives here once; the page and its tests share them.
namespace ChatText {

// App bar and empty state.
inline const QString clearTooltip = QStringLiteral("清空对话");
inline const QString renameTooltip = QStringLiteral("改名");
inline const QString greetingExamples =
    QStringLiteral("\n\n\"午饭花了 28\"\n\"昨天打车 36，微信付的\"\n\"这个月餐饮花了多少\"");

// Input row.
inline const QString imageTooltip = QStringLiteral("识别截图 / 小票");
inline const QString voiceTooltipIdle = QStringLiteral("语音输入");
inline const QString voiceTooltipStop = QStringLiteral("停止");
inline const QString sendTooltip = QStringLiteral("发送");
inline const QString hintIdle = QStringLiteral("记一笔，或问问账本");
inline const QString hintListening = QStringLiteral("在听…说完停 3 秒自动发出");
inline const QString hintRecording = QStringLiteral("录音中…说完再按一下红色按钮");
inline const QString hintTranscribing = QStringLiteral("转写中…");

// Meta lines: how a sentence was understood.
inline const QString metaModelPrefix = QStringLiteral("规则 + ");
inline const QString metaNoModel = QStringLiteral("规则解析 · 未配置模型");
inline const QString metaModelDown = QStringLiteral("规则解析 · 模型暂时不可用");
inline const QString metaRules = QStringLiteral("规则解析");
// The interpreter's note that says no model was configured.
inline const QString noModelNote = QStringLiteral("no model configured");
inline const QString imageMetaPrefix = QStringLiteral("截图识别 · ");

// Draft messages whose group the ledger no longer holds.
inline const QString groupGonePrefix = QStringLiteral("（这组草稿已处理）· ");

// Result card.
inline const QString rangeTo = QStringLiteral(" 至 ");
inline const QString noRows = QStringLiteral("没有匹配的交易");
inline const QString countSuffix = QStringLiteral(" 笔");
inline const QString countGap = QStringLiteral("  ");
inline const QString comparePrefix = QStringLiteral("对比期 ");
inline const QString evidencePrefix = QStringLiteral("依据 ");
inline const QString evidenceSuffix = QStringLiteral(" 笔交易");

// The label of a query reply: "餐饮 ¥128.50 等 3 项", or this when nothing matched.
inline const QString labelMore = QStringLiteral(" 等 ");
inline const QString labelItems = QStringLiteral(" 项");
inline const QString labelNoRows = QStringLiteral("这段时间没有匹配的记录");
inline const QString fieldSeparator = QStringLiteral("、");

// Labels of missing draft fields; any other key is shown as it is.
inline const QString fieldAccount = QStringLiteral("账户");
inline const QString fieldToAccount = QStringLiteral("转入账户");
inline const QString fieldCategory = QStringLiteral("分类");
inline const QString fieldAmount = QStringLiteral("金额");
inline const QString fieldTime = QStringLiteral("时间");
inline const QString fieldRefundOf = QStringLiteral("原交易");

// A sentence or picture that failed with an exception: this, then the failure's text.
inline const QString sayFailedPrefix = QStringLiteral("这句没能处理：");
inline const QString imageFailedPrefix = QStringLiteral("这张图没能处理：");
// A stored message that cannot be shown any more (its row is kept).
inline const QString messageUnavailable = QStringLiteral("（这条消息无法显示）");

// Clearing.
inline const QString clearTitle = QStringLiteral("清空对话？");
inline const QString clearBody = QStringLiteral("只清掉这里的聊天记录，账本不动。");
inline const QString cancel = QStringLiteral("取消");
inline const QString clearConfirm = QStringLiteral("清空");

// Renaming.
inline const QString renameTitle = QStringLiteral("给它起个名字");
inline const QString renameHelp = QStringLiteral("留空就用人格名");
inline const QString renameConfirm = QStringLiteral("好");

// Pictures.
inline const QString imageBubblePrefix = QStringLiteral("［图片 ");
inline const QString imageBubbleSuffix = QStringLiteral("］");
inline const QString sharedImageBubble = QStringLiteral("［分享的图片］");
inline const QString imageMediaType = QStringLiteral("image/jpeg");
inline const QString imagePickerTitle = QStringLiteral("选择截图或小票");
inline const QString imagePickerFilter = QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.bmp)");
inline const QString imageUnreadable = QStringLiteral("这张图片打不开");

// Voice.
inline const QString micPermissionNotice = QStringLiteral(
    "没有麦克风权限。系统设置 → 应用 → 木栖 → 权限 里打开麦克风；小米 / HyperOS 提示「未知来源应用」的话，"
    "先在应用信息页右上角 ⋮ →「允许受限设置」。");
inline const QString micPermissionSnack = QStringLiteral("麦克风权限没开");
inline const QString micPermissionAction = QStringLiteral("打开应用设置");
inline const QString noSystemVoicePrefix = QStringLiteral("这台手机没有可用的系统语音识别（");
inline const QString noSystemVoiceSuffix =
    QStringLiteral("）。两个办法：① 在「模型与人格」里填一个「语音转写模型」，木栖就自己录音再转文字；② "
                   "用输入法键盘上的麦克风。长按麦克风看诊断。");
inline const QString voiceFailedPrefix = QStringLiteral("语音识别都没走通：");
inline const QString voiceFailedSuffix = QStringLiteral("。长按麦克风看诊断。");
inline const QString noSystemVoiceSnack = QStringLiteral("系统语音不可用，配一个语音转写模型就能用");
inline const QString configureAction = QStringLiteral("去配置");
inline const QString voiceFailedSnack = QStringLiteral("语音识别没走通，长按麦克风看诊断");
inline const QString notHeard = QStringLiteral("没听清，再说一遍");

// The voice diagnostics dialog.
inline const QString diagnosticsTitle = QStringLiteral("语音诊断");
inline const QString diagMicPrefix = QStringLiteral("麦克风权限：");
inline const QString diagUnchecked = QStringLiteral("未检查");
inline const QString diagChecked = QStringLiteral("已检查");
inline const QString diagFirst = QStringLiteral("① ");
inline const QString diagSecond = QStringLiteral("② ");
inline const QString diagThird = QStringLiteral("③ ");
inline const QString diagColon = QStringLiteral("：");
inline const QString diagNotTried = QStringLiteral("还没试过");
inline const QString diagConfiguredPrefix = QStringLiteral("已配 ");
inline const QString diagConfiguredSuffix = QStringLiteral("，还没用到");
inline const QString diagNotConfigured = QStringLiteral("没配「语音转写模型」");
inline const QString diagFootnote =
    QStringLiteral("①② 由手机系统提供，小米 / HyperOS 等没有 Google 语音服务时常常不可用；③ 只要模型端点支持 "
                   "/audio/transcriptions 就一定能用。");
inline const QString diagClose = QStringLiteral("关闭");
inline const QString diagConfigure = QStringLiteral("去配置转写模型");

} // namespace ChatText

} // namespace tavrin
