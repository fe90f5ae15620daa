#include "tavrin/widgets/wrap_row.h"

#include "tavrin/widgets/typo.h"

#include <QLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

WrapRow::WrapRow(const QString& title, const QString& subtitle, QWidget* parent) : ListRow(title, QString(), parent) {
    m_subtitleText = Typo::label(subtitle, TypoRole::bodySmall, this, true);
    m_subtitleText->setObjectName(u"rowSubtitleText"_s);
    m_subtitleText->setVisible(!subtitle.isEmpty());
    // Clicks on the text are the row's.
    m_subtitleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Under the title, in the column the row made for its texts.
    QLayout* row = layout();
    for (int i = 0; row && i < row->count(); ++i) {
        if (auto* column = qobject_cast<QBoxLayout*>(row->itemAt(i)->layout());
            column && column->indexOf(titleLabel()) >= 0) {
            column->addWidget(m_subtitleText);
            return;
        }
    }
}

} // namespace tavrin
