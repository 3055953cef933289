// An animated picture the create-datapage wizard pane places three times:
// it shows a frame at once, starts and stops its animation, and reports a
// mouse press over it. The pane gets its pictures from a factory, so tests
// record the calls instead of playing GIFs. GUI thread only.
#pragma once

#include <QWidget>

class AnimatedPicture : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~AnimatedPicture() override = default;

    // Frame 1 is the first.
    virtual void RenderFrame(int frame) = 0;
    // Starts or resumes the animation from the current frame.
    virtual void StartRender() = 0;
    virtual void StopRender() = 0;

signals:
    void MouseDown(int button, int shift, float x, float y);
};
