#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

namespace tavrin {

// A file the user picked to open, read whole.
struct OpenedFile {
    QString path;
    QByteArray bytes;
};

// The save and open dialogs of the pages, behind an interface so tests answer them. Both return none when the user
// cancels. saveBytes writes atomically (a failed write leaves any existing file as it was) and throws StateError
// with the reason when writing fails; openBytes throws StateError when the file cannot be read.
class FileDialogs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // caption: the dialog title; suggestedName: the file name offered; filter: e.g. "JSON (*.json)".
    virtual QCoro::Task<std::optional<QString>> saveBytes(QWidget* parent, QString caption, QString suggestedName,
                                                          QString filter, QByteArray bytes) = 0;
    virtual QCoro::Task<std::optional<OpenedFile>> openBytes(QWidget* parent, QString caption, QString filter) = 0;

    // The window's file dialogs (a child of the window, found from any widget in it); the real ones when the window
    // installed none.
    static FileDialogs& of(const QWidget* widget);
};

// QFileDialog (opened with open(), never exec) and QSaveFile.
class RealFileDialogs : public FileDialogs {
    Q_OBJECT
public:
    using FileDialogs::FileDialogs;
    QCoro::Task<std::optional<QString>> saveBytes(QWidget* parent, QString caption, QString suggestedName,
                                                  QString filter, QByteArray bytes) override;
    QCoro::Task<std::optional<OpenedFile>> openBytes(QWidget* parent, QString caption, QString filter) override;
};

// For tests: answers from a queue. A save answer is a path (written for real, so the bytes can be checked, and
// also kept in saved()) or none for cancel; an open answer is a file or none. An empty queue answers none.
class StubFileDialogs : public FileDialogs {
    Q_OBJECT
public:
    using FileDialogs::FileDialogs;

    void answerSave(std::optional<QString> path) { m_saveAnswers.append(std::move(path)); }
    void answerOpen(std::optional<OpenedFile> file) { m_openAnswers.append(std::move(file)); }

    struct Saved {
        QString caption;
        QString suggestedName;
        QString path;
        QByteArray bytes;
    };
    const QList<Saved>& saved() const noexcept { return m_saved; }
    // Captions of every dialog asked for, in order.
    const QStringList& asked() const noexcept { return m_asked; }

    QCoro::Task<std::optional<QString>> saveBytes(QWidget* parent, QString caption, QString suggestedName,
                                                  QString filter, QByteArray bytes) override;
    QCoro::Task<std::optional<OpenedFile>> openBytes(QWidget* parent, QString caption, QString filter) override;

private:
    QList<std::optional<QString>> m_saveAnswers;
    QList<std::optional<OpenedFile>> m_openAnswers;
    QList<Saved> m_saved;
    QStringList m_asked;
};

// Writes the bytes to path through QSaveFile (owner read/write for a new file). Throws StateError naming the
// reason when it fails.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace tavrin
