/*
 * Stacks a muted caption label, the given editor and an optional muted note label in a margin-free
 * column, with 4 pixels between them.
 */
#include "tavrin/widgets/form_field.h"

#include "tavrin/widgets/typo.h"

using namespace Qt::StringLiterals;

namespace tavrin {

FormField::FormField(const QString& caption, QWidget* editor, const QString& note, QWidget* parent)
    : QWidget(parent), m_editor(editor) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_caption = Typo::label(caption, TypoRole::bodySmall, this);
    m_caption->setObjectName(u"fieldCaption"_s);
    Typo::tone(m_caption, Tone::muted);
    column->addWidget(m_caption);
    // Reparenting makes the field own the editor, so the editor is deleted with the field.
    editor->setParent(this);
    column->addWidget(editor);
    // The note label is created only for a non-empty note; otherwise m_note stays null.
    if (!note.isEmpty()) {
        m_note = Typo::label(note, TypoRole::bodySmall, this, true);
        m_note->setObjectName(u"fieldNote"_s);
        Typo::tone(m_note, Tone::muted);
        column->addWidget(m_note);
    }
}

} // namespace tavrin
