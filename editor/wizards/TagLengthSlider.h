// The slider of a tag's minimum length. A drag of its handle moves the value
// by the distance the hand moved, one character per kPixelsPerStep pixels,
// whatever the slider's width and maximum: a maximum of a thousand on a few
// hundred pixels would otherwise jump dozens of characters per small move.
// Clicks beside the handle, the wheel and the keys keep QSlider's steps.
#pragma once

#include <QSlider>

class TagLengthSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kPixelsPerStep = 8;

    explicit TagLengthSlider(QWidget* parent = nullptr);

    // Where the handle is drawn now: a press inside it holds the handle.
    QRect handleRect() const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // While the handle is held: where the press was and the value it had.
    bool holding_ = false;
    int pressX_ = 0;
    int pressValue_ = 0;
};
