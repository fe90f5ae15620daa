#pragma once

#include "tavrin/widgets/page.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <utility>

namespace tavrin {

class ListRow;

namespace MoreText {
inline const QString title = QStringLiteral("更多");
inline const QString stats = QStringLiteral("月度统计");
inline const QString budgets = QStringLiteral("预算");
inline const QString recurring = QStringLiteral("周期账单");
inline const QString automation = QStringLiteral("自动记账");
inline const QString accounts = QStringLiteral("账户");
inline const QString categories = QStringLiteral("分类");
inline const QString audit = QStringLiteral("审计日志");
inline const QString data = QStringLiteral("数据：导出 / 备份 / 导入");
inline const QString sync = QStringLiteral("同步与云备份");
inline const QString settings = QStringLiteral("模型与人格");
inline const QString checkUpdate = QStringLiteral("检查更新");
inline const QString noModel = QStringLiteral("未配置模型（规则解析） · ");
inline const QString separator = QStringLiteral(" · ");
inline const QString currentVersionPrefix = QStringLiteral("当前 ");
inline const QString newVersionPrefix = QStringLiteral("有新版本 ");
inline const QString badge = QStringLiteral("新");
inline const QString upToDate = QStringLiteral("已经是最新版");
inline const QString footerName = QStringLiteral("木栖 ");
inline const QString footerLedger = QStringLiteral(" · 本地账本 · ");
inline const QString footerRecords = QStringLiteral(" 笔记录");
} // namespace MoreText

// The more tab: a row for every secondary page (opened by name through the page registry), the model-and-persona
// row, the update row and a footer with the version, the number of confirmed records and the database file's path.
// Rows are "more:<route>" and "more:update", the badge "updateBadge", the footer "moreFooter".
class MorePage : public Page {
    Q_OBJECT
public:
    explicit MorePage(AppState& state, QWidget* parent = nullptr);

    // The forced update check: "已经是最新版" or the update sheet (only one is ever open).
    QCoro::Task<void> checkForUpdate();

    // The footer's text for a number of records and a database path (none remembered: empty).
    static QString footerText(qint64 records, const QString& databasePath);

protected:
    void refresh() override;

private:
    QList<std::pair<ListRow*, char16_t>> m_icons;
    QColor m_iconColor;
    ListRow* m_settingsRow = nullptr;
    ListRow* m_updateRow = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_footer = nullptr;
    bool m_checking = false;
};

} // namespace tavrin
