// The wizard pane's animated picture over the picture control: loads one of
// the wizard GIFs from the resource folder into the control's saved
// properties (single border, no auto start) and forwards the pane's calls.
// Message boxes of the control go through the current Prompter. GUI thread.
#pragma once

#include "editor/wizards/AnimatedPicture.h"

class Flickerbox;

class FlickerboxPicture : public AnimatedPicture {
    Q_OBJECT
public:
    // fileName names a file in resourceRoot()/images/wizards/.
    explicit FlickerboxPicture(const QString& fileName, QWidget* parent = nullptr);
    ~FlickerboxPicture() override;

    void RenderFrame(int frame) override;
    void StartRender() override;
    void StopRender() override;

    Flickerbox& box() const { return *box_; }

private:
    Flickerbox* box_;
};
