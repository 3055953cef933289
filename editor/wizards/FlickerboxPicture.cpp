/*
 * Builds the picture control, feeds it an image read from disk as though restoring saved
 * properties, and fits the pane to the result. The constructor does all of this in one pass.
 * Afterwards the render calls go straight to the control, while its mouse presses come back out as
 * this widget's own signal.
 */
#include "editor/wizards/FlickerboxPicture.h"

#include <QApplication>
#include <QFile>
#include <QVBoxLayout>

#include "picture/Flickerbox.h"
#include "picture/IMessageSink.h"
#include "picture/PropertyBag.h"
#include "platform/paths/Paths.h"
#include "platform/prompt/Prompter.h"

namespace {

// The control's boxes shown by whichever Prompter the program installed.
class PrompterSink final : public IMessageSink {
public:
    void show(const QString& text, const QString& title, int style) override
    {
        prompt::Prompter::current().messageBox(text, prompt::Buttons::OK, prompt::Icon(style), title);
    }
    void beep() override { QApplication::beep(); }
};

}  // namespace

FlickerboxPicture::FlickerboxPicture(const QString& fileName, QWidget* parent) : AnimatedPicture(parent)
{
    FlickerboxServices services;
    services.sink = std::make_shared<PrompterSink>();
    box_ = new Flickerbox(this, services);
    box_->setObjectName(QStringLiteral("box"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_);

    // A file that cannot be opened leaves bytes empty; the control is then loaded with a stored
    // size of 0 and nothing is reported here.
    QByteArray bytes;
    QFile file(paths::resourceRoot() + QStringLiteral("/images/wizards/") + fileName);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    PropertyBag bag;
    bag.write(QStringLiteral("borderstyle"), qint16(1));
    bag.write(QStringLiteral("autostart"), false);
    bag.write(QStringLiteral("arraystoredsize"), qint32(bytes.size()));
    bag.write(QStringLiteral("arraystored"), bytes);
    box_->setUserMode(true);
    box_->ReadProperties(bag);
    // A 120 by 90 picture fixes the pane at 124 by 94. If either dimension is 0, no size is fixed
    // and the layout decides.
    if (box_->GifWidth() > 0 && box_->GifHeight() > 0)
        setFixedSize(box_->GifWidth() + 4, box_->GifHeight() + 4);
    connect(box_, &Flickerbox::MouseDown, this,
            [this](qint16 button, qint16 shift, float x, float y) { emit MouseDown(button, shift, x, y); });
}

// The layout makes box_ a child of this widget, so Qt deletes it.
FlickerboxPicture::~FlickerboxPicture() = default;

void FlickerboxPicture::RenderFrame(int frame) { box_->RenderFrame(frame); }
void FlickerboxPicture::StartRender() { box_->StartRender(); }
void FlickerboxPicture::StopRender() { box_->StopRender(); }
