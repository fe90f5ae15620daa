#pragma once

#include "tavrin/widgets/list_row.h"

#include <QLabel>
#include <QString>

namespace tavrin {

// A ListRow whose subtitle wraps onto as many lines as it needs instead of being cut with an ellipsis (for rows
// that explain what they do). The subtitle label is "rowSubtitleText".
class WrapRow : public ListRow {
    Q_OBJECT
public:
    WrapRow(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    QLabel* subtitleText() const noexcept { return m_subtitleText; }

private:
    QLabel* m_subtitleText;
};

} // namespace tavrin
