/*
 * Builds the data page's column of action rows and runs each action as a coroutine that ends by
 * writing one line into the status label. Exports turn the ledger into bytes (CSV or JSON text as
 * UTF-8, or a database snapshot) and pass them to the save dialog through saveBytes. Restores and
 * the bill import go through pickFile; both restores then ask confirmReplace before handing the
 * content to AppState. After each await the code checks a QPointer to the page and isClosed,
 * because the page can be destroyed or closed while a dialog is open. m_restoring drops every
 * row's click while a database restore runs.
 */
#include "tavrin/pages/data_page.h"

#include "ledger_core/db/database_file.h"
#include "ledger_core/ledger_export.h"
#include "ledger_core/models/ledger_exception.h"
#include "tavrin/widgets/action_dialogs.h"
#include "tavrin/widgets/busy_dialog.h"
#include "tavrin/widgets/card.h"
#include "tavrin/widgets/file_dialogs.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/list_row.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"
#include "tavrin/widgets/wrap_row.h"

#include <QStringDecoder>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {
namespace Glyph {
// Code points handed to Icons::material; addAction also stores each one on its row so refresh can
// redraw the icon.
inline constexpr char16_t tableChart = 0xe265;
inline constexpr char16_t backup = 0xe864;
inline constexpr char16_t storage = 0xe1db;
inline constexpr char16_t restore = 0xe8b3;
inline constexpr char16_t settingsBackupRestore = 0xe8ba;
inline constexpr char16_t receiptLong = 0xef6e;
} // namespace Glyph

} // namespace

// Rounds to the nearest whole KB with llround: 40,500 bytes / 1024 = 39.55, shown as 40. Anything
// under 512 bytes shows 0, and exactly 512 shows 1.
QString databaseSavedText(const QString& name, qint64 bytes) {
    return DataText::saved + name + DataText::sizeOpen + QString::number(std::llround(double(bytes) / 1024.0)) +
           DataText::sizeClose;
}

// Strict UTF-8 is tried first. GB18030 is tried only when that fails, and the bytes pass when that
// decoder reports no error.
bool billBytesReadable(const QByteArray& bytes) {
    if (strictUtf8(bytes)) {
        return true;
    }
    QStringDecoder gb18030("GB18030");
    // If no GB18030 converter is available, bytes that are not UTF-8 are rejected.
    if (!gb18030.isValid()) {
        return false;
    }
    // The decoded text is thrown away; the decode runs only to set hasError.
    const QString text = gb18030.decode(bytes);
    Q_UNUSED(text);
    return !gb18030.hasError();
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // With Stateless, a single call sees the whole input, so a multi-byte sequence cut off at the
    // end counts as an error instead of being held for a later call. ConvertInitialBom keeps a
    // leading byte-order mark in the text.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString csvExportName(const QString& date) {
    return DataText::csvNamePrefix + date + u"."_s + DataText::csvExtension;
}

QString jsonExportName(const QString& date) {
    return DataText::jsonNamePrefix + date + u"."_s + DataText::jsonExtension;
}

// The CSV and database exports share one prefix, so on the same day their names differ only by
// extension.
QString databaseExportName(const QString& date) {
    return DataText::dbNamePrefix + date + u"."_s + DataText::dbExtension;
}

// Rows appear in the order of these addAction calls. The status label comes last and stays hidden
// until setStatus gets non-empty text; the stretch keeps the rows at the top.
DataPage::DataPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"dataPage"_s);
    addHeader(DataText::title);
    QVBoxLayout* body = addScrollBody(4);
    body->addWidget(addAction(u"exportCsvRow"_s, Glyph::tableChart, DataText::csvTitle, DataText::csvSubtitle,
                              &DataPage::exportCsv));
    body->addWidget(addAction(u"exportJsonRow"_s, Glyph::backup, DataText::jsonTitle, DataText::jsonSubtitle,
                              &DataPage::exportJson));
    body->addWidget(
        addAction(u"exportDbRow"_s, Glyph::storage, DataText::dbTitle, DataText::dbSubtitle, &DataPage::copyDatabase));
    body->addWidget(addAction(u"restoreJsonRow"_s, Glyph::restore, DataText::restoreJsonTitle,
                              DataText::restoreJsonSubtitle, &DataPage::restoreJson));
    body->addWidget(addAction(u"restoreDbRow"_s, Glyph::settingsBackupRestore, DataText::restoreDbTitle,
                              DataText::restoreDbSubtitle, &DataPage::restoreDatabase));
    body->addWidget(new Divider(this));
    body->addWidget(addAction(u"importBillRow"_s, Glyph::receiptLong, DataText::importTitle, DataText::importSubtitle,
                              &DataPage::importBill));
    m_status = Typo::label(QString(), TypoRole::bodyMedium, this, true);
    m_status->setObjectName(u"dataStatus"_s);
    m_status->setContentsMargins(4, 12, 4, 0);
    m_status->hide();
    body->addWidget(m_status);
    body->addStretch(1);
}

// The glyph is stored in the row's "glyph" property so refresh can redraw the icon in a new
// colour. A click runs the given member coroutine and hands its task to launchGuarded.
ListRow* DataPage::addAction(const QString& objectName, char16_t glyph, const QString& title, const QString& subtitle,
                             QCoro::Task<void> (DataPage::*action)()) {
    auto* row = new WrapRow(title, subtitle, this);
    row->setObjectName(objectName);
    row->setLeadingIcon(Icons::material(glyph, colors().accent));
    // The icons are drawn in the theme's primary colour, which follows the persona; set again on every refresh.
    row->setProperty("glyph", int(glyph));
    connect(row, &ListRow::clicked, this, [this, action] {
        if (m_restoring) {
            return; // the window is held until the restore ends
        }
        launchGuarded(this, (this->*action)());
    });
    return row;
}

void DataPage::refresh() {
    // The export names carry the date of the last drawing.
    m_date = state().today();
    // Without a ThemeScope ancestor, the icons fall back to colors().accent, the colour the
    // constructor used.
    const ThemeScope* scope = ThemeScope::of(this);
    const QColor primary = scope ? scope->theme().scheme.primary : colors().accent;
    // findChildren searches recursively, so it also reaches rows nested inside the scroll body.
    for (ListRow* row : findChildren<ListRow*>()) {
        row->setLeadingIcon(Icons::material(char16_t(row->property("glyph").toInt()), primary));
    }
}

void DataPage::setStatus(const QString& text) {
    // Empty text hides the label, so no blank gap shows and status() reads empty.
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

QCoro::Task<void> DataPage::exportCsv() {
    // m_date stays empty until the first refresh; before that, today's date is read directly.
    const QString date = m_date.isEmpty() ? state().today() : m_date;
    co_await save(csvExportName(date), tavrin::exportCsv(state().ledger()), DataText::csvExtension);
}

QCoro::Task<void> DataPage::exportJson() {
    const QString date = m_date.isEmpty() ? state().today() : m_date;
    co_await save(jsonExportName(date), exportJsonString(state().ledger()), DataText::jsonExtension);
}

QCoro::Task<void> DataPage::copyDatabase() {
    const QString date = m_date.isEmpty() ? state().today() : m_date;
    QByteArray bytes;
    try {
        // The snapshot is taken before the dialog opens, so the saved file holds the ledger as it
        // was at the click.
        bytes = snapshotDatabaseBytes(state().ledger().db());
    } catch (const Error& e) {
        setStatus(DataText::snapshotFailed + e.toString());
        co_return;
    }
    co_await saveBytes(databaseExportName(date), std::move(bytes), DataText::dbExtension);
}

QCoro::Task<void> DataPage::save(QString name, QString text, QString extension) {
    co_await saveBytes(std::move(name), text.toUtf8(), std::move(extension));
}

QCoro::Task<void> DataPage::saveBytes(QString name, QByteArray bytes, QString extension) {
    QPointer<DataPage> self(this);
    // The size is read before bytes is moved into the dialog call, which leaves it empty.
    const qint64 size = bytes.size();
    // Only the database export reports its size in the status line.
    const bool showSize = extension == DataText::dbExtension;
    // For "csv" the filter reads "CSV (*.csv)".
    const QString filter = extension.toUpper() + u" (*."_s + extension + u")"_s;
    std::optional<QString> path;
    try {
        path = co_await fileDialogs().saveBytes(this, DataText::saveCaption, name, filter, std::move(bytes));
    } catch (const Error& e) {
        // The page may have been destroyed or closed while the dialog was open; in either case the
        // status is not written.
        if (self && !self->isClosed()) {
            setStatus(DataText::saveFailed + e.toString());
        }
        co_return;
    }
    if (!self || self->isClosed()) {
        co_return;
    }
    // No path means the dialog was cancelled. The messages below show the suggested name, not the
    // path the user chose.
    if (!path) {
        setStatus(DataText::cancelled);
    } else if (showSize) {
        setStatus(databaseSavedText(name, size));
    } else {
        setStatus(DataText::saved + name);
    }
}

// There are three outcomes. A read error stops the action and sets the status (if the page is
// still open). A page that went away stops it silently. A cancel is not a stop, but bytes stays
// empty.
QCoro::Task<DataPage::PickedFile> DataPage::pickFile(QString caption, QString failedPrefix) {
    QPointer<DataPage> self(this);
    PickedFile picked;
    try {
        std::optional<OpenedFile> file = co_await fileDialogs().openBytes(this, caption, DataText::anyFileFilter);
        if (file) {
            picked.bytes = std::move(file->bytes);
        }
    } catch (const Error& e) {
        if (self && !self->isClosed()) {
            setStatus(failedPrefix + e.toString());
        }
        picked.stopped = true;
        co_return picked;
    }
    // This also covers a page closed during a dialog that the user answered normally.
    picked.stopped = !self || self->isClosed();
    co_return picked;
}

QCoro::Task<bool> DataPage::confirmReplace() {
    // The count is read once, when the dialog opens, so the message states how many records the
    // current ledger holds.
    const qint64 count = state().ledger().countTransactions();
    co_return co_await confirmDialog(this, DataText::replaceTitle,
                                     DataText::replacePrefix + QString::number(count) + DataText::replaceSuffix,
                                     DataText::replaceButton, true);
}

QCoro::Task<void> DataPage::restoreJson() {
    QPointer<DataPage> self(this);
    const PickedFile picked = co_await pickFile(DataText::openBackupCaption, DataText::restoreFailed);
    if (picked.stopped) {
        co_return;
    }
    // A file that is not UTF-8 is treated as no backup at all.
    const std::optional<QString> text = picked.bytes ? strictUtf8(*picked.bytes) : std::nullopt;
    if (!text) {
        setStatus(DataText::noFile);
        co_return;
    }
    const bool replace = co_await confirmReplace();
    // The page is checked again because it may have closed while the confirmation was open.
    if (!self || self->isClosed() || !replace) {
        co_return;
    }
    try {
        // Parsing happens only after the user agrees. A malformed or non-object file throws before
        // restoreBackup, so the ledger is left untouched.
        const Json document = parseJson(*text);
        if (!document.is_object()) {
            throw FormatError(DataText::backupNotObject);
        }
        const qint64 count = state().restoreBackup(document);
        setStatus(DataText::restoredPrefix + QString::number(count) + DataText::restoredSuffix);
    } catch (const FormatError& e) {
        setStatus(DataText::restoreFailed + e.message());
    } catch (const LedgerException& e) {
        setStatus(DataText::restoreFailed + e.message());
    } catch (const Error& e) {
        setStatus(DataText::restoreFailed + e.toString());
    }
}

QCoro::Task<void> DataPage::restoreDatabase() {
    QPointer<DataPage> self(this);
    const PickedFile picked = co_await pickFile(DataText::openDatabaseCaption, DataText::restoreFailed);
    if (picked.stopped) {
        co_return;
    }
    const std::optional<QByteArray>& bytes = picked.bytes;
    if (!bytes) {
        setStatus(DataText::noFile);
        co_return;
    }
    const bool replace = co_await confirmReplace();
    // m_restoring is checked so a restore that is already running is never entered a second time.
    if (!self || self->isClosed() || !replace || m_restoring) {
        co_return;
    }
    // The copy runs over several event-loop turns: hold the window (and this page) until it ends.
    m_restoring = true;
    setEnabled(false);
    m_busy = new BusyDialog(this, DataText::restoringTitle, DataText::restoringMessage);
    // The dialog deletes itself when it closes, which turns m_busy and busy null.
    m_busy->setAttribute(Qt::WA_DeleteOnClose);
    m_busy->start();
    // A local copy is kept because the page, and m_busy with it, may be gone when the await
    // returns.
    const QPointer<BusyDialog> busy = m_busy;
    std::optional<QString> outcome;
    try {
        const qint64 count = co_await state().restoreSqlite(std::move(*bytes));
        outcome = DataText::restoredPrefix + QString::number(count) + DataText::restoredSuffix;
    } catch (const FormatError& e) {
        outcome = DataText::restoreFailed + e.message();
    } catch (const Error& e) {
        outcome = DataText::restoreFailed + e.toString();
    } catch (const std::exception& e) {
        outcome = DataText::restoreFailed + QString::fromUtf8(e.what());
    }
    // The busy dialog is finished whether the restore succeeded or failed.
    if (busy) {
        busy->finish();
    }
    // If the page was destroyed, its members must not be touched.
    if (!self) {
        co_return;
    }
    // The page is re-enabled even when it was closed, so it works if shown again; the status is
    // written only while it is open.
    m_restoring = false;
    setEnabled(true);
    if (!self->isClosed()) {
        setStatus(*outcome);
    }
}

QCoro::Task<void> DataPage::importBill() {
    const PickedFile picked = co_await pickFile(DataText::openBillCaption, DataText::importFailed);
    if (picked.stopped) {
        co_return;
    }
    const std::optional<QByteArray>& bytes = picked.bytes;
    // A cancelled pick and bytes that decode neither way share one message.
    if (!bytes || !billBytesReadable(*bytes)) {
        setStatus(DataText::billUnreadable);
        co_return;
    }
    // Failure comes two ways: a thrown Error, or an error text inside the result.
    BillImportResult result;
    try {
        result = state().importBillCsv(*bytes);
    } catch (const Error& e) {
        setStatus(DataText::importFailed + e.toString());
        co_return;
    }
    if (result.error) {
        setStatus(DataText::importFailed + *result.error);
        co_return;
    }
    // With created 12, skipped 3 and problems 0, the line holds the created part, then the skipped
    // part; the problems part is left out.
    QString text = DataText::importCreatedPrefix + QString::number(result.created) + DataText::importCreatedSuffix;
    if (result.skipped > 0) {
        text += DataText::importSkippedPrefix + QString::number(result.skipped) + DataText::importSkippedSuffix;
    }
    if (result.problems > 0) {
        text += DataText::importProblemsPrefix + QString::number(result.problems) + DataText::importProblemsSuffix;
    }
    setStatus(text);
}

} // namespace tavrin
