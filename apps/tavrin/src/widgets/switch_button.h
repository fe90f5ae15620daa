#pragma once

#include <QAbstractButton>

namespace tavrin {

// An on/off switch (a checkable button painted as a track and knob). Connect clicked(bool) for the user's change:
// setChecked from a refresh emits toggled but never clicked.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavrin
