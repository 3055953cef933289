// The animated picture control a host places: reads a GIF from a file or
// from its saved property bag, decodes every frame once, composes the frames
// itself (colour key, disposal 2 and 3, plain or stretched) and plays them
// with each frame's delay and the picture's loop count. Message boxes, the
// picture loader, the animation timer and the event pump are services given
// at construction. Runs on the GUI thread only; receivers of its signals
// that want to delete it use deleteLater().
#pragma once

#include <QFrame>
#include <QMimeData>
#include <QImage>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "picture/FrameRenderer.h"
#include "picture/GifReader.h"
#include "picture/GifState.h"
#include "picture/IMessageSink.h"
#include "picture/IPictureLoader.h"
#include "picture/PropertyBag.h"
#include "picture/cTimer.h"
#include "platform/runtime/Export.h"

struct FlickerboxServices {  // empty members take the production defaults
    std::shared_ptr<IMessageSink> sink;                   // MessageBoxSink
    std::shared_ptr<IPictureLoader> loader;               // QtGifPictureLoader
    std::function<std::unique_ptr<cTimer>()> makeTimer;   // a cTimer on TimerTable::global()
    std::function<void()> pumpOnce;                       // pump::EventPump::instance().pumpOnce()
};

class GM_EXPORT Flickerbox : public QFrame {
    Q_OBJECT
public:
    // Frame pictures of one load hold at most this many pixels together.
    static constexpr qint64 FramePixelBudget = 134217728;

    explicit Flickerbox(QWidget* parent = nullptr, FlickerboxServices services = {});
    ~Flickerbox() override;

    void setUserMode(bool on);
    bool userMode() const { return userMode_; }

    void InitProperties();
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag);

    qint16 BorderStyle() const { return borderStyle_; }
    void setBorderStyle(qint16 v);  // raises 380 for anything but 0 and 1
    qint32 BackColor() const { return backColor_; }
    void setBackColor(qint32 v);    // raises 380 for an invalid OLE colour
    qint32 Sizing() const { return sizing_; }
    void setSizing(qint32 v);
    bool AutoStart() const { return autoStart_; }
    void setAutoStart(bool v);
    bool MouseCapture() const { return mouseCapture_; }
    void setMouseCapture(bool v);
    bool DropTarget() const { return dropTarget_; }
    void setDropTarget(bool v);
    qint32 DisplayErrors() const { return displayErrors_; }
    void setDisplayErrors(qint32 v);
    QString Filename() const;
    void setFilename(const QString& name);

    QString GifHeader() const { return state_->GifHeader; }
    qint32 GifSize() const { return state_->GifSize; }
    qint32 GifWidth() const { return state_->GifWidth; }
    qint32 GifHeight() const { return state_->GifHeight; }
    qint32 GifLoops() const { return state_->GifLoops; }
    qint32 GifColors() const { return state_->GifColors; }
    qint32 NumberOfFrames() const { return state_->NumberOfFrames; }
    qint32 CurrentFrame() const { return currentFrame_; }
    std::shared_ptr<cFramesCol> Frames() const { return state_->Frames; }
    std::shared_ptr<RecordList<cComment>> Comments();
    std::shared_ptr<RecordList<cAppExtension>> AppExtensions();
    std::shared_ptr<RecordList<cTextExtension>> TextExtensions();

    void Refresh();
    void Redraw();
    void Clear();
    bool RenderFrame(qint32 iFrame);
    void StartRender(const QString& sFilePath = {});
    void StopRender();  // raises 91 without an animation timer
    void ShowAboutBox();

    // The container sets the control's outer size in pixels; the size rules
    // run at once, also while the widget is hidden.
    void setControlSize(int w, int h);

    const QImage& surfaceImage() const { return surface_; }
    const QImage& backBufferImage() const { return renderer_.backBuffer(); }
    // For tests: the reader state of the current picture, the frame picture
    // of frame k (nullopt: no object), and the internal flags.
    const GifState& gifState() const { return *state_; }
    std::optional<QImage> framePicture(qint32 k) const;
    bool inResize() const { return bInResize_; }
    cTimer* animationTimer() const { return oTimer_.get(); }
    QTimer* resizeTimer() const { return timer1_; }
    int twipsPerPixel() const;

signals:
    void MouseDown(qint16 Button, qint16 Shift, float x, float y);
    void MouseMove(qint16 Button, qint16 Shift, float x, float y);
    void MouseUp(qint16 Button, qint16 Shift, float x, float y);
    void Click();
    void DblClick();
    void Change(qint32 index);
    void NewFile(const QString& Filepath);
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The stored picture bytes with their index range: lower..lower+size-1;
    // erased means no elements at all.
    struct StoredGif {
        qint32 lower = 0;
        QByteArray data;
        bool erased = false;
        qint32 upper() const { return lower + qint32(data.size()) - 1; }
    };

    bool LoadGif();
    void ResetGif();
    void ResetGifInfo();
    bool BuildFramePictures(const std::shared_ptr<GifState>& st);
    bool PrepareBackBuffer();
    void oTimer_Pulse();
    void Timer1_Timer();
    void onResize();
    void redraws();
    void applyBorder(qint16 v);
    void resizeSurface();
    void clearSurface();
    void showFrameMessage(const QString& text);
    std::shared_ptr<cFrame> frameRecord(qint32 k) const;
    bool dragAcceptable(const QMimeData* data, Qt::DropActions offered, QString* path) const;
    // Accepts a drag that offers a GIF file to copy, ignores any other.
    void answerDrag(QDragMoveEvent* event) const;
    void mouseEventValues(const QMouseEvent* e, qint16* shift, float* x, float* y) const;
    void grabForLoad();
    void releaseAfterLoad();

    IMessageSink& sink() const { return *sink_; }

    std::shared_ptr<IMessageSink> sink_;
    std::shared_ptr<IPictureLoader> loader_;
    std::function<void()> pumpOnce_;
    bool userMode_ = true;

    qint16 borderStyle_ = 0;
    qint32 backColor_ = qint32(0x8000000F);
    qint32 sizing_ = 0;
    bool autoStart_ = false;
    bool mouseCapture_ = false;
    bool dropTarget_ = false;
    qint32 displayErrors_ = 0;

    QString sFilename_;
    StoredGif aStoredGif_;
    bool bFromStoredGif_ = false;
    qint32 lBorderPixels_ = 0;
    bool bInResize_ = false;
    bool bSavedMouseCapture_ = false;  // only ever set to true
    bool resizeRan_ = false;           // onResize ran during the current size change

    std::unique_ptr<cTimer> oTimer_;  // null when Initialize failed
    QTimer* timer1_ = nullptr;
    std::shared_ptr<GifState> state_;
    // Frame pictures: index framePicturesLower_ + i is framePictures_[i];
    // nullopt is "no object", a null QImage an empty picture.
    std::vector<std::optional<QImage>> framePictures_;
    qint32 framePicturesLower_ = 0;
    qint32 currentFrame_ = 0;
    qint32 lLoopCount_ = -1;
    bool bPulseBusy_ = false;
    FrameRenderer renderer_;
    QImage surface_;  // the client area's picture, opaque RGB32
    bool grabbed_ = false;
    bool pressed_ = false;  // a press that a release may turn into a Click
};
