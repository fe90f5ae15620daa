/*
 * Small helpers shared by the forms of sheets. They cover labelled fields that can be found again
 * by object name, combo boxes whose items carry ids, coalesced redraws on AppState changes, and
 * running a bottom sheet once.
 */
#include "tavrin/widgets/form_rows.h"

#include "tavrin/app_state.h"
#include "tavrin/widgets/bottom_sheet.h"
#include "tavrin/widgets/edit_texts.h"
#include "tavrin/widgets/guard_ui.h"
#include "tavrin/widgets/typo.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace tavrin {

QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* caption = Typo::label(label, TypoRole::bodySmall, block);
    // The label's name is the field's name plus "Label"; fieldLabelOf relies on this to find it
    // again.
    caption->setObjectName(field->objectName() + u"Label"_s);
    caption->setBuddy(field);
    column->addWidget(caption);
    field->setParent(block);
    column->addWidget(field);
    return block;
}

QLabel* fieldLabelOf(const QWidget* field) {
    if (field == nullptr || field->parentWidget() == nullptr) {
        return nullptr;
    }
    // Only direct children of the field's parent are searched, so the lookup works while the field
    // stays in the block built by labelledField.
    return field->parentWidget()->findChild<QLabel*>(field->objectName() + u"Label"_s, Qt::FindDirectChildrenOnly);
}

QComboBox* idComboBox(const QString& objectName, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setPlaceholderText(SheetText::nothingChosen);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    return box;
}

void selectId(QComboBox* box, const std::optional<QString>& id) {
    // findData gives -1 for an id that is not listed, so an unknown id shows the placeholder just
    // like none does.
    box->setCurrentIndex(id ? box->findData(*id) : -1);
}

std::optional<QString> idAt(const QComboBox* box, int index) {
    const QVariant data = box->itemData(index);
    // Items added without data give an invalid variant, and these read as no id.
    if (!data.isValid() || data.isNull()) {
        return std::nullopt;
    }
    return data.toString();
}

void redrawOnChange(QWidget* owner, AppState& state, std::function<void()> redraw) {
    // The flag is shared by both lambdas. Three changed signals in one event-loop turn schedule a
    // single redraw, and the flag clears just before that redraw runs.
    auto pending = std::make_shared<bool>(false);
    // With owner as the context object, both the connection and the timer stop once owner is
    // destroyed.
    QObject::connect(&state, &AppState::changed, owner, [owner, pending, redraw = std::move(redraw)] {
        if (*pending) {
            return;
        }
        *pending = true;
        QTimer::singleShot(0, owner, [owner, pending, redraw] {
            *pending = false;
            guardUi(owner, redraw);
        });
    });
}

QCoro::Task<int> runOnce(BottomSheet* sheet) {
    // The sheet may be destroyed while its run is awaited, so it is deleted later only if it still
    // exists.
    QPointer<BottomSheet> guard(sheet);
    const int result = co_await sheet->run();
    if (guard) {
        guard->deleteLater();
    }
    co_return result;
}

} // namespace tavrin
