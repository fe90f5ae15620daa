/*
 * Declares the sync page, the texts it shows and uploadedText. SyncText holds the user-visible
 * strings and the minimum passphrase length. SyncPage's private helpers build its fields and
 * buttons. Its operation coroutines share one Action type, a function from the sync client to a
 * task producing the status text, which run awaits.
 */
#pragma once

#include "tavrin/widgets/page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tavrin {

class SyncClient;

namespace SyncText {
inline const QString title = QStringLiteral("同步与云备份");
inline const QString intro =
    QStringLiteral("连接你自己部署的同步服务器。服务器会保存变更日志（里面有每笔记录的内容）和用备份口令加密后的备份；"
                   "请只连你信得过的服务器。不配也完全能用。");
inline const QString urlLabel = QStringLiteral("服务器地址");
inline const QString urlHint = QStringLiteral("https://sync.example.com");
inline const QString tokenLabel = QStringLiteral("Token");
inline const QString tokenNote = QStringLiteral("服务端 TAVRIN_SYNC_TOKEN");
inline const QString testButton = QStringLiteral("测试连接");
inline const QString syncButton = QStringLiteral("立即同步");
inline const QString pendingPrefix = QStringLiteral("本机待推送 ");
inline const QString pendingMiddle = QStringLiteral(" 条 · 设备 ");
inline const QString lastSyncPrefix = QStringLiteral(" · 上次 ");
inline const QString autoSyncNote =
    QStringLiteral("每次打开 App 自动同步一轮。两台设备改了同一笔，以改得晚的为准，被覆盖的一方记进审计日志。");
inline const QString backupHeading = QStringLiteral("加密备份");
inline const QString backupNote =
    QStringLiteral("用口令在本机加密后再上传（AES-256-GCM）。口令丢了备份就打不开，服务端也帮不了你。");
inline const QString passphraseLabel = QStringLiteral("备份口令（至少 6 位）");
inline const QString uploadButton = QStringLiteral("上传备份");
inline const QString restoreButton = QStringLiteral("从服务器恢复");

// Labels of the four operations in their status texts.
inline const QString testLabel = QStringLiteral("测试连接");
inline const QString syncLabel = QStringLiteral("同步");
inline const QString uploadLabel = QStringLiteral("上传备份");
inline const QString restoreLabel = QStringLiteral("恢复");
inline const QString running = QStringLiteral("…");
inline const QString failed = QStringLiteral("失败：");

inline const QString noServer = QStringLiteral("先填服务器地址和 token");
inline const QString pingOk = QStringLiteral("连上了");
inline const QString pingFailed = QStringLiteral("连不上（地址不对或服务没起）");
inline const QString syncDone = QStringLiteral("同步完成：");
inline const QString uploadedPrefix = QStringLiteral("已上传 ");
inline const QString uploadedSuffix = QStringLiteral(" KB");
inline const QString restoredPrefix = QStringLiteral("已恢复 ");
inline const QString restoredSuffix = QStringLiteral(" 笔交易");
inline const QString shortPassphrase = QStringLiteral("口令至少 6 位");
// uploadAction compares the passphrase's character count with this value; keep it in step with the
// minimum written in passphraseLabel and shortPassphrase.
inline constexpr int kMinPassphraseLength = 6;

inline const QString replaceTitle = QStringLiteral("从服务器恢复？");
inline const QString replacePrefix = QStringLiteral("当前账本 ");
inline const QString replaceSuffix = QStringLiteral(" 笔记录会被服务器上的备份整体替换。");
inline const QString replaceButton = QStringLiteral("替换");
} // namespace SyncText

// "已上传 12.5 KB": the stored size in KB with one decimal.
QString uploadedText(qint64 bytes);

// The sync server's address and token, the backup passphrase, and the four server operations. The fields are
// filled once when the page opens and saved at the start of every operation; one operation runs at a time.
class SyncPage : public Page {
    Q_OBJECT
public:
    explicit SyncPage(AppState& state, QWidget* parent = nullptr);

    // The status label's current text, which is empty while the label is hidden.
    QString status() const { return m_status->text(); }
    // True from the point where run starts the action until the action ends.
    bool busy() const noexcept { return m_busy; }

protected:
    void refresh() override;
    void themeChanged() override;

private:
    using Action = std::function<QCoro::Task<QString>(SyncClient&)>;

    // hidden switches the field to password echo, and the caption becomes the field's buddy.
    QLineEdit* addField(QVBoxLayout* body, const QString& objectName, const QString& label, bool hidden);
    // filled false gives the outlined variant. Every button made here is later disabled and
    // enabled by setBusy.
    QPushButton* addButton(QHBoxLayout* row, const QString& objectName, const QString& text, bool filled);
    // Empty text hides the status label.
    void setStatus(const QString& text);
    // Disables or enables every button in m_buttons. When a focused button is about to be
    // disabled, focus moves to the page first.
    void setBusy(bool busy);

    // Writes the three fields into settings; every operation awaits this first.
    QCoro::Task<void> save();
    // Runs one operation under label: save first, then the action, then its outcome or failure in
    // the status.
    QCoro::Task<void> run(QString label, Action action);
    QCoro::Task<void> ping();
    QCoro::Task<void> syncNow();
    QCoro::Task<void> upload();
    // Asks for confirmation, showing the current transaction count, before running the restore.
    QCoro::Task<void> restore();

    QLineEdit* m_url;
    QLineEdit* m_token;
    QLineEdit* m_passphrase;
    // Filled by addButton in creation order.
    QList<QPushButton*> m_buttons;
    // Stays null until it is created, which themeChanged checks.
    QPushButton* m_restoreButton = nullptr;
    QLabel* m_deviceLine;
    // Hidden until an operation sets non-empty text.
    QLabel* m_status;
    bool m_busy = false;
    // An operation is between its first step (saving the fields) and its end.
    bool m_inFlight = false;
};

} // namespace tavrin
