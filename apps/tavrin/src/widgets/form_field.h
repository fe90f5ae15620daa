#pragma once

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace tavrin {

// A dialog field: a small caption above the editor ("fieldCaption") and an optional note below it ("fieldNote"),
// both plain text. The editor becomes a child of the field.
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString& caption, QWidget* editor, const QString& note = {}, QWidget* parent = nullptr);

    QWidget* editor() const noexcept { return m_editor; }
    QLabel* caption() const noexcept { return m_caption; }
    // Null when the field has no note.
    QLabel* note() const noexcept { return m_note; }

private:
    QWidget* m_editor;
    QLabel* m_caption;
    QLabel* m_note = nullptr;
};

} // namespace tavrin
