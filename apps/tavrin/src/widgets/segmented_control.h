#pragma once

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace tavrin {

// Segmented buttons: one of several exclusive choices, each with an integer id. idClicked is the user's choice
// (setCurrentId from a refresh does not emit it).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // The button gets the object name "segment<id>".
    QPushButton* addSegment(int id, const QString& text);
    void setCurrentId(int id);
    int currentId() const;
    QPushButton* segment(int id) const;

signals:
    void idClicked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QHBoxLayout* m_row;
    QButtonGroup m_group;
};

} // namespace tavrin
