#pragma once

#include "tavrin/widgets/page.h"

#include <QByteArray>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

class BusyDialog;
class ListRow;

namespace DataText {
inline const QString title = QStringLiteral("数据");

inline const QString csvTitle = QStringLiteral("导出 CSV");
inline const QString csvSubtitle = QStringLiteral("所有已确认交易，Excel 可直接打开");
inline const QString jsonTitle = QStringLiteral("备份（JSON）");
inline const QString jsonSubtitle = QStringLiteral("账户、分类、交易、记忆全量；恢复时整库替换");
inline const QString dbTitle = QStringLiteral("备份数据库文件（SQLite）");
inline const QString dbSubtitle =
    QStringLiteral("账本原文件的一致快照，含草稿、审计、预算、周期账单；可直接用 SQLite 工具打开");
inline const QString restoreJsonTitle = QStringLiteral("恢复备份");
inline const QString restoreJsonSubtitle = QStringLiteral("会清空当前账本再写入备份内容");
inline const QString restoreDbTitle = QStringLiteral("恢复数据库文件（SQLite）");
inline const QString restoreDbSubtitle =
    QStringLiteral("用木栖的 .db 备份整库替换；来自别的设备也可以，同步身份会重置");
inline const QString importTitle = QStringLiteral("导入账单 CSV");
inline const QString importSubtitle = QStringLiteral("微信 / 支付宝账单导出，或木栖导出的 CSV；进收件箱确认后才入账");

// Export file names: prefix + "yyyy-MM-dd" + suffix.
inline const QString csvNamePrefix = QStringLiteral("tavrin-");
inline const QString jsonNamePrefix = QStringLiteral("tavrin-backup-");
inline const QString dbNamePrefix = QStringLiteral("tavrin-");
inline const QString csvExtension = QStringLiteral("csv");
inline const QString jsonExtension = QStringLiteral("json");
inline const QString dbExtension = QStringLiteral("db");

inline const QString saved = QStringLiteral("已保存 ");
inline const QString sizeOpen = QStringLiteral("（");
inline const QString sizeClose = QStringLiteral(" KB）");
inline const QString cancelled = QStringLiteral("已取消");
inline const QString saveFailed = QStringLiteral("保存失败：");
inline const QString snapshotFailed = QStringLiteral("快照失败：");
inline const QString noFile = QStringLiteral("没有读到文件");
inline const QString restoredPrefix = QStringLiteral("已恢复 ");
inline const QString restoredSuffix = QStringLiteral(" 笔交易");
inline const QString restoreFailed = QStringLiteral("恢复失败：");
inline const QString backupNotObject = QStringLiteral("备份文件不是一个 JSON 对象");
inline const QString billUnreadable =
    QStringLiteral("没有读到文件，或不是 UTF-8 编码（微信账单请先在 Excel 里另存为 UTF-8 CSV）");
inline const QString importFailed = QStringLiteral("导入失败：");
inline const QString importCreatedPrefix = QStringLiteral("已生成 ");
inline const QString importCreatedSuffix = QStringLiteral(" 条草稿到收件箱");
inline const QString importSkippedPrefix = QStringLiteral("，跳过 ");
inline const QString importSkippedSuffix = QStringLiteral(" 条已导入过的");
inline const QString importProblemsPrefix = QStringLiteral("，");
inline const QString importProblemsSuffix = QStringLiteral(" 条需要补字段");

inline const QString replaceTitle = QStringLiteral("恢复备份？");
inline const QString replacePrefix = QStringLiteral("当前账本有 ");
inline const QString replaceSuffix = QStringLiteral(" 笔记录，会被备份内容整体替换。建议先备份一次当前账本。");
inline const QString replaceButton = QStringLiteral("替换");

inline const QString restoringTitle = QStringLiteral("正在恢复");
inline const QString restoringMessage = QStringLiteral("正在用数据库文件替换账本，请稍候…");

// Save and open dialog captions and filters.
inline const QString saveCaption = QStringLiteral("保存到");
inline const QString openBackupCaption = QStringLiteral("选择备份文件");
inline const QString openDatabaseCaption = QStringLiteral("选择数据库文件");
inline const QString openBillCaption = QStringLiteral("选择账单 CSV");
inline const QString anyFileFilter = QStringLiteral("所有文件 (*)");
} // namespace DataText

// Whether a bill file's bytes read as UTF-8 or as GB18030 (the encoding Chinese payment apps export in).
bool billBytesReadable(const QByteArray& bytes);

// The bytes as strict UTF-8 (a leading byte-order mark kept); none when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// "已保存 name（39 KB）": the size in KB to the nearest whole number.
QString databaseSavedText(const QString& name, qint64 bytes);

// "yyyy-MM-dd" names of the three exports.
QString csvExportName(const QString& date);
QString jsonExportName(const QString& date);
QString databaseExportName(const QString& date);

// Exports, backups, restores and the bill import. Each action ends in the status text at the bottom of the page.
// A database restore holds the whole window (a modal busy card) until it ends; no second action can start
// meanwhile.
class DataPage : public Page {
    Q_OBJECT
public:
    explicit DataPage(AppState& state, QWidget* parent = nullptr);

    // The status text, empty while none is set.
    QString status() const { return m_status->text(); }
    // A database restore is under way.
    bool restoring() const noexcept { return m_restoring; }

protected:
    void refresh() override;

private:
    ListRow* addAction(const QString& objectName, char16_t glyph, const QString& title, const QString& subtitle,
                       QCoro::Task<void> (DataPage::*action)());
    void setStatus(const QString& text);

    QCoro::Task<void> exportCsv();
    QCoro::Task<void> exportJson();
    QCoro::Task<void> copyDatabase();
    QCoro::Task<void> restoreJson();
    QCoro::Task<void> restoreDatabase();
    QCoro::Task<void> importBill();

    QCoro::Task<void> save(QString name, QString text, QString extension);
    QCoro::Task<void> saveBytes(QString name, QByteArray bytes, QString extension);
    // The file the user picked (none: cancelled). stopped: the page closed meanwhile, or the file could not be
    // read and the status line already says so, after failedPrefix.
    struct PickedFile {
        bool stopped = false;
        std::optional<QByteArray> bytes;
    };
    QCoro::Task<PickedFile> pickFile(QString caption, QString failedPrefix);
    QCoro::Task<bool> confirmReplace();

    QLabel* m_status;
    QString m_date;
    bool m_restoring = false;
    QPointer<BusyDialog> m_busy;
};

} // namespace tavrin
