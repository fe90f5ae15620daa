/*
 * Builds the themed modal dialogs and the coroutine helpers that show them. ActionDialog lays out
 * a title, an optional message, a body column and a button row. It paints its own rounded card and
 * centres itself over the parent window when shown, and run() opens it window-modal and awaits the
 * result code. Each helper creates a dialog that deletes itself on close, fills the body and
 * awaits run(). It then reads what the user chose from locals updated by signal handlers, and
 * returns none unless the dialog was accepted. DatePickerDialog adds a calendar whose limits and
 * first selection come from clampDate.
 */
#include "tavrin/widgets/action_dialogs.h"

#include "tavrin/widgets/dialog_await.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QCalendarWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace tavrin {

ActionDialog::ActionDialog(QWidget* parent, const QString& title, const QString& message)
    : QDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(u"actionDialog"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    // Without a ThemeScope above the parent the default palette stays.
    if (ThemeScope* scope = ThemeScope::of(parent)) {
        setPalette(scope->theme().palette);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 16, 14);
    outer->setSpacing(14);
    QLabel* titleLabel = Typo::label(title, TypoRole::titleLarge, this, true);
    titleLabel->setObjectName(u"dialogTitle"_s);
    // Both labels are always created and only hidden when their text is empty, so messageLabel()
    // is never null.
    titleLabel->setVisible(!title.isEmpty());
    outer->addWidget(titleLabel);
    m_message = Typo::label(message, TypoRole::bodyMedium, this, true);
    m_message->setObjectName(u"dialogMessage"_s);
    m_message->setVisible(!message.isEmpty());
    outer->addWidget(m_message);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 8, 0);
    m_body->setSpacing(10);
    outer->addLayout(m_body);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(4);
    m_buttons->addStretch(1);
    outer->addLayout(m_buttons);
}

QPushButton* ActionDialog::addButton(const QString& objectName, const QString& text, bool accepts,
                                     const char* variant) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setProperty("variant", QString::fromLatin1(variant));
    // Auto-default is off so a focused button does not take Enter; only the OK button of
    // addOkCancel is made the default.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, accepts] { accepts ? accept() : reject(); });
    m_buttons->addWidget(button);
    return button;
}

void ActionDialog::addOkCancel(const QString& okText, const QString& cancelText, bool destructive) {
    // Cancel is added before OK, so OK ends up last in the row, to the right of the stretch.
    addButton(u"dialogCancel"_s, cancelText, false);
    m_ok = addButton(u"dialogOk"_s, okText, true, destructive ? "danger" : "");
    m_ok->setDefault(true);
}

QCoro::Task<int> ActionDialog::run() {
    // The guarded pointer lets awaitDialog tell a dialog destroyed while open from a live one.
    QPointer<ActionDialog> self(this);
    open();
    co_return co_await awaitDialog(self);
}

void ActionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* window = parentWidget()) {
        // Width is the window width less 48, at most 400 and at least 240. A 1000-wide window
        // gives 400, a 300-wide one gives 252, and a 200-wide one gives 152, raised to 240.
        const int width = std::min(window->width() - 48, 400);
        setFixedWidth(std::max(width, 240));
        // Adjusting after the width is fixed lets the height follow the wrapped labels before the
        // dialog is centred.
        adjustSize();
        const QPoint centre = window->mapToGlobal(window->rect().center());
        move(centre.x() - this->width() / 2, centre.y() - height() / 2);
    }
}

void ActionDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeScope* scope = ThemeScope::of(parentWidget());
    // A fixed light surface and a radius of 20 stand in when no ThemeScope is found.
    const QColor surface = scope ? scope->theme().scheme.surface : QColor(0xF4, 0xF6, 0xF9);
    const double radius = scope ? scope->theme().colors.radius : 20;
    QPainterPath path;
    // The half-pixel inset puts the 1-pixel outline on whole pixels so it is not smeared by
    // antialiasing.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, surface);
    QColor edge = scope ? scope->theme().colors.hairline : QColor(Qt::lightGray);
    // A hairline more than half transparent would barely show against the surface, so the scheme's
    // outlineVariant at 0.8 opacity is drawn instead.
    if (edge.alphaF() < 0.5f) {
        edge = scope ? scope->theme().scheme.outlineVariant : edge;
        edge.setAlphaF(0.8f);
    }
    p.setPen(QPen(edge, 1));
    p.drawPath(path);
}

QCoro::Task<bool> confirmDialog(QWidget* parent, QString title, QString message, QString confirmText,
                                bool destructive) {
    auto* dialog = new ActionDialog(parent, title, message);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addOkCancel(confirmText, DialogText::cancel, destructive);
    // Only an Accepted result counts as confirmed; closing by any other means gives false.
    co_return co_await dialog->run() == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> textInputDialog(QWidget* parent, QString title, QString placeholder,
                                                    QString initial) {
    QPointer<ActionDialog> dialog = new ActionDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* input = new QLineEdit(dialog);
    input->setObjectName(u"dialogInput"_s);
    input->setPlaceholderText(placeholder);
    input->setText(initial);
    dialog->body()->addWidget(input);
    dialog->addOkCancel();
    // The text starts as initial and follows textChanged, so an untouched field returns the
    // initial text. The lambda captures this coroutine local by reference, and the local lives in
    // the coroutine frame across the await.
    QString text = initial;
    QObject::connect(input, &QLineEdit::textChanged, dialog, [&text](const QString& t) { text = t; });
    // Return in the field accepts the dialog just as OK does.
    QObject::connect(input, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    const int result = co_await dialog->run();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return text;
}

QCoro::Task<std::optional<int>> choiceDialog(QWidget* parent, QString title, QStringList options) {
    QPointer<ActionDialog> dialog = new ActionDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // -1 means no option was clicked. Each option stores its index before accepting, so an
    // accepted dialog with chosen still -1 is treated as cancelled.
    int chosen = -1;
    for (int i = 0; i < options.size(); ++i) {
        auto* button = new QPushButton(options[i], dialog);
        button->setObjectName(u"choice%1"_s.arg(i));
        button->setProperty("variant", u"text"_s);
        button->setStyleSheet(u"text-align: left;"_s);
        QObject::connect(button, &QPushButton::clicked, dialog, [&chosen, i, d = dialog.data()] {
            chosen = i;
            d->accept();
        });
        dialog->body()->addWidget(button);
    }
    // The row holds only a cancel button; the options in the body accept the dialog themselves.
    dialog->addButton(u"dialogCancel"_s, DialogText::cancel, false);
    const int result = co_await dialog->run();
    if (result != QDialog::Accepted || chosen < 0) {
        co_return std::nullopt;
    }
    co_return chosen;
}

QDate DatePickerDialog::clampDate(QDate initial, QDate first, QDate last) {
    QDate d = initial.isValid() ? initial : QDate::currentDate();
    // An initial date before first becomes first and one after last becomes last. Because last is
    // checked second, it wins when first lies after last.
    if (first.isValid() && d < first) {
        d = first;
    }
    if (last.isValid() && d > last) {
        d = last;
    }
    return d;
}

DatePickerDialog::DatePickerDialog(QWidget* parent, const QString& title, QDate initial, QDate first, QDate last)
    : ActionDialog(parent, title) {
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(u"datePickerCalendar"_s);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    // Both limits are set only when they form a range; otherwise only the valid one is set, with
    // first preferred.
    if (first.isValid() && last.isValid() && first <= last) {
        m_calendar->setDateRange(first, last);
    } else if (first.isValid()) {
        m_calendar->setMinimumDate(first);
    } else if (last.isValid()) {
        m_calendar->setMaximumDate(last);
    }
    m_calendar->setSelectedDate(clampDate(initial, first, last));
    body()->addWidget(m_calendar);
    addOkCancel();
    // Activating a date, by double-click or Enter, accepts at once without OK.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate DatePickerDialog::selectedDate() const {
    return m_calendar->selectedDate();
}

QCoro::Task<std::optional<QDate>> pickDate(QWidget* parent, QString title, QDate initial, QDate first, QDate last) {
    QPointer<DatePickerDialog> dialog = new DatePickerDialog(parent, title, initial, first, last);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The chosen date is seeded from the clamped selection and kept current by selectionChanged.
    // The result is read from this local rather than from the dialog, which deletes itself on
    // close.
    QDate chosen = dialog->selectedDate();
    QObject::connect(dialog->calendar(), &QCalendarWidget::selectionChanged, dialog,
                     [&chosen, d = dialog.data()] { chosen = d->selectedDate(); });
    const int result = co_await dialog->run();
    if (result != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return chosen;
}

} // namespace tavrin
