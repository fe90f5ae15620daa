/*
 * Lets pages ask for a file to save to or open and get the answer back in a coroutine.
 * FileDialogs::of finds the window's own FileDialogs among a widget's ancestors, or else one
 * shared RealFileDialogs parented to the application. RealFileDialogs opens a window-modal
 * QFileDialog with open(), awaits its closing, and then writes or reads the chosen file.
 * StubFileDialogs hands out queued answers instead, records each caption it was asked for, and
 * still writes saved bytes to disk through writeFileAtomically.
 */
#include "tavrin/widgets/file_dialogs.h"

#include "common/errors.h"
#include "tavrin/widgets/ancestors.h"
#include "tavrin/widgets/dialog_await.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The shared fallback is held in a QPointer, which turns null if the object is destroyed, so of()
// then creates a new one instead of returning a dangling reference.
QPointer<FileDialogs>& fallback() {
    static QPointer<FileDialogs> dialogs;
    return dialogs;
}

// The dialog deletes itself once closed, and window modality blocks only the parent's window
// rather than the whole application.
QFileDialog* makeDialog(QWidget* parent, const QString& caption, const QString& filter) {
    auto* dialog = new QFileDialog(parent, caption);
    dialog->setNameFilter(filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// Opens the dialog and waits for the file the user chose; none when cancelled.
QCoro::Task<std::optional<QString>> chosenFile(QFileDialog* dialog) {
    // The path is shared between the coroutine frame and the fileSelected handler, which stores it
    // before the dialog reports its result.
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& f) { *chosen = f; });
    dialog->open();
    const int result = co_await awaitDialog(dialog);
    // A dialog that was accepted without a path counts as a cancel, the same as a rejected one.
    if (result != QDialog::Accepted || chosen->isEmpty()) {
        co_return std::nullopt;
    }
    co_return *chosen;
}

} // namespace

FileDialogs& FileDialogs::of(const QWidget* widget) {
    if (FileDialogs* dialogs = findInAncestors<FileDialogs>(widget)) {
        return *dialogs;
    }
    if (!fallback()) {
        fallback() = new RealFileDialogs(qApp);
    }
    return *fallback();
}

// QSaveFile writes to a temporary file and commit() moves it over path. A failed write is
// cancelled before anything is moved, so a file already at path keeps its old contents.
void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw StateError(file.errorString());
    }
    // The permissions are set only when no file is at path yet: a new file gets owner read and
    // write, while an existing file keeps its own permissions.
    if (!QFile::exists(path)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (file.write(bytes) != bytes.size()) {
        // The reason is taken before cancelWriting, so the thrown error names the failed write.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw StateError(reason);
    }
    if (!file.commit()) {
        throw StateError(file.errorString());
    }
}

QCoro::Task<std::optional<QString>> RealFileDialogs::saveBytes(QWidget* parent, QString caption, QString suggestedName,
                                                               QString filter, QByteArray bytes) {
    // The dialog is held in a QPointer because it deletes itself when it closes.
    QPointer<QFileDialog> dialog = makeDialog(parent, caption, filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(suggestedName);
    // The write runs only after the user chose a path, and a StateError from it leaves this task
    // as the task's exception.
    const std::optional<QString> chosen = co_await chosenFile(dialog);
    if (chosen) {
        writeFileAtomically(*chosen, bytes);
    }
    co_return chosen;
}

QCoro::Task<std::optional<OpenedFile>> RealFileDialogs::openBytes(QWidget* parent, QString caption, QString filter) {
    QPointer<QFileDialog> dialog = makeDialog(parent, caption, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    const std::optional<QString> chosen = co_await chosenFile(dialog);
    if (!chosen) {
        co_return std::nullopt;
    }
    QFile file(*chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        throw StateError(file.errorString());
    }
    // The whole file is read into memory.
    co_return OpenedFile{*chosen, file.readAll()};
}

QCoro::Task<std::optional<QString>> StubFileDialogs::saveBytes(QWidget*, QString caption, QString suggestedName,
                                                               QString, QByteArray bytes) {
    m_asked.append(caption);
    // Each call takes the next queued answer, and an empty queue counts as a cancel; the caption
    // is recorded before that, so cancelled dialogs are listed too.
    std::optional<QString> answer = m_saveAnswers.isEmpty() ? std::nullopt : m_saveAnswers.takeFirst();
    if (!answer) {
        co_return std::nullopt;
    }
    writeFileAtomically(*answer, bytes);
    m_saved.append(Saved{caption, suggestedName, *answer, bytes});
    co_return answer;
}

QCoro::Task<std::optional<OpenedFile>> StubFileDialogs::openBytes(QWidget*, QString caption, QString) {
    m_asked.append(caption);
    co_return m_openAnswers.isEmpty() ? std::nullopt : m_openAnswers.takeFirst();
}

} // namespace tavrin
