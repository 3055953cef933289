/*
 * Handles a left press on the handle through to its release, measuring each move from the press
 * point; other mouse input goes to QSlider.
 */
#include "editor/wizards/TagLengthSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

TagLengthSlider::TagLengthSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

QRect TagLengthSlider::handleRect() const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void TagLengthSlider::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !handleRect().contains(e->position().toPoint())) {
        QSlider::mousePressEvent(e);
        return;
    }
    holding_ = true;
    pressX_ = e->position().toPoint().x();
    pressValue_ = value();
    setSliderDown(true);
    e->accept();
}

void TagLengthSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (!holding_) {
        QSlider::mouseMoveEvent(e);
        return;
    }
    const int dx = e->position().toPoint().x() - pressX_;
    // Rounded towards zero: a tremor of a few pixels moves nothing.
    const int steps = dx / kPixelsPerStep;
    // Pressed at value 20 and dragged 30 pixels, 30 / 8 gives 3 steps, so the position is 23, or
    // 17 when inverted.
    setSliderPosition(qBound(minimum(), pressValue_ + (invertedAppearance() ? -steps : steps), maximum()));
    e->accept();
}

void TagLengthSlider::mouseReleaseEvent(QMouseEvent* e)
{
    if (!holding_) {
        QSlider::mouseReleaseEvent(e);
        return;
    }
    holding_ = false;
    // Emits sliderReleased, on which TagTuningWidget lets the handle follow the tag's length.
    setSliderDown(false);
    e->accept();
}
