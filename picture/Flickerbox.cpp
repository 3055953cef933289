/*
 * Shows an animated GIF in a frame widget, loading it from a file or from bytes kept in a property
 * bag. LoadGif parses the source into the GifState behind state_, decodes one picture per frame
 * and prepares the renderer's back buffer. RenderFrame then composes a frame there and copies it
 * to surface_, which paintEvent draws, while oTimer_Pulse steps currentFrame_ and sets the next
 * delay. ResetGif must come before each load: it swaps in a new state_ object, and a running load
 * compares pointers to notice that it has been overtaken. Resizing, mouse and drop events feed the
 * same load and render path.
 */
#include "picture/Flickerbox.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <sys/stat.h>

#include "picture/FlickerboxAbout.h"
#include "picture/FrameStreams.h"
#include "picture/MessageBoxSink.h"
#include "picture/QtGifPictureLoader.h"
#include "picture/modFunctions.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Failure.h"

namespace {

// Runs f and passes over any failure: the control's private steps never raise.
template <class F>
bool attempt(F&& f)
{
    // Swallows the exception and reports it as false, so a caller that ignores the result goes on
    // with whatever f had changed before it threw.
    try {
        f();
        return true;
    } catch (...) {
        return false;
    }
}

// Sets a flag for its lifetime and clears it on every exit path.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

// A regular, non-hidden file of exactly that path.
bool plainFileExists(const QString& path)
{
    // stat follows symbolic links, so a link to a regular file passes, while a directory or a
    // device does not. The path is encoded the way the file system expects, which keeps non-ASCII
    // names working.
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return !QFileInfo(path).fileName().startsWith(QLatin1Char('.'));
}

}  // namespace

Flickerbox::Flickerbox(QWidget* parent, FlickerboxServices services) : QFrame(parent)
{
    // Each service may be left empty and then gets the default; tests or hosts can replace the
    // message sink, the decoder, the event pump and the timer one by one.
    sink_ = services.sink ? services.sink : std::make_shared<MessageBoxSink>(this);
    loader_ = services.loader ? services.loader : std::make_shared<QtGifPictureLoader>();
    pumpOnce_ = services.pumpOnce ? services.pumpOnce : [] { pump::EventPump::instance().pumpOnce(); };
    state_ = std::make_shared<GifState>();
    // Two empty entries with lower bound 0 stand for "nothing loaded", the same shape ResetGif
    // restores. Asking for frame 1 is then in range but finds no picture.
    framePictures_.assign(2, std::nullopt);
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    // Single shot: onResize starts it for a stretched picture and Timer1_Timer ends that resize
    // 800 ms later.
    timer1_->setSingleShot(true);
    timer1_->setInterval(800);
    connect(timer1_, &QTimer::timeout, this, &Flickerbox::Timer1_Timer);
    setMouseTracking(userMode_);
    setFrameStyle(QFrame::NoFrame);
    resizeSurface();

    // Initialize: the stored picture's placeholder, then the animation timer.
    try {
        aStoredGif_ = StoredGif{0, QByteArray(2, '\0'), false};
        oTimer_ = services.makeTimer ? services.makeTimer() : std::make_unique<cTimer>();
        if (!oTimer_)
            raiseRuntime(91);
        connect(oTimer_.get(), &cTimer::Pulse, this, &Flickerbox::oTimer_Pulse);
    } catch (...) {
        // Without the timer the widget stays alive but cannot load: LoadGif checks oTimer_ first
        // and returns false. Other users of oTimer_ have to allow for null as well.
        oTimer_.reset();
        sink().show(QStringLiteral("The ActiveX control can not be initialized."), QStringLiteral("Error"), 16);
    }
}

Flickerbox::~Flickerbox()
{
    // An exception leaving a destructor would end the program, so a failure to stop the timer is
    // dropped.
    attempt([&] {
        if (oTimer_)
            oTimer_->setInterval(0);
    });
    timer1_->stop();
}

void Flickerbox::setUserMode(bool on)
{
    userMode_ = on;
    setMouseTracking(on);
}

int Flickerbox::twipsPerPixel() const
{
    const int dpi = logicalDpiX();
    // There are 1440 twips to an inch, so 96 dpi gives 15 and 120 dpi gives 12. The division is
    // whole-numbered, and 15 is also the answer when no resolution is known.
    return dpi > 0 ? 1440 / dpi : 15;
}

// ---- properties and persistence

void Flickerbox::InitProperties()
{
    sizing_ = 0;
    autoStart_ = true;
    mouseCapture_ = false;
    dropTarget_ = true;
    displayErrors_ = 1;
    sFilename_.clear();
    ResetGifInfo();
}

void Flickerbox::ReadProperties(const PropertyBag& bag)
{
    // Each property is read in a step of its own, so a value that is absent, of the wrong type or
    // out of range costs just that property and leaves the field as it was.
    attempt([&] {
        qint32 v = 0;
        if (!PropertyBag::toInt32(bag.read(QStringLiteral("BackColor"), qint32(0x8000000F)), &v)
            || !modFunctions::isValidOleColor(v))
            return;
        backColor_ = v;
        clearSurface();
    });
    attempt([&] {
        qint16 v = 0;
        if (PropertyBag::toInt16(bag.read(QStringLiteral("BorderStyle"), qint16(0)), &v) && (v == 0 || v == 1))
            applyBorder(v);
    });
    attempt([&] {
        qint32 v = 0;
        if (PropertyBag::toInt32(bag.read(QStringLiteral("Sizing"), 0), &v))
            sizing_ = v;
    });
    const auto readBool = [&](const char* key, bool deflt, bool* field) {
        bool v = false;
        if (PropertyBag::toBool(bag.read(QString::fromLatin1(key), deflt), &v))
            *field = v;
    };
    readBool("MouseCapture", false, &mouseCapture_);
    readBool("AutoStart", true, &autoStart_);
    readBool("DropTarget", true, &dropTarget_);
    attempt([&] {
        qint32 v = 0;
        if (PropertyBag::toInt32(bag.read(QStringLiteral("DisplayErrors"), 1), &v))
            displayErrors_ = v;
    });
    state_->Frames = std::make_shared<cFramesCol>();
    // The stored picture comes after the other properties because LoadGif already uses sizing_,
    // mouseCapture_, autoStart_ and displayErrors_. A size of 1 or less means no picture, since
    // setFilename leaves a one-byte placeholder, and the byte count must equal the stated size
    // exactly.
    attempt([&] {
        qint32 n = 0;
        if (!PropertyBag::toInt32(bag.read(QStringLiteral("ArrayStoredSize"), 0), &n) || n <= 1
            || n > modFunctions::MaxGifBytes)
            return;
        const QVariant stored = bag.read(QStringLiteral("ArrayStored"));
        if (stored.typeId() != QMetaType::QByteArray || stored.toByteArray().size() != n)
            return;
        aStoredGif_ = StoredGif{1, stored.toByteArray(), false};
        bFromStoredGif_ = true;
        LoadGif();
    });
    lBorderPixels_ = borderStyle_ == 1 ? 4 : 0;
    setAcceptDrops(dropTarget_ && userMode_);
}

void Flickerbox::WriteProperties(PropertyBag& bag)
{
    // The defaults given here are the ones ReadProperties falls back on; change them in both
    // places together.
    bag.write(QStringLiteral("BackColor"), backColor_, qint32(0x8000000F));
    bag.write(QStringLiteral("BorderStyle"), borderStyle_, qint16(0));
    bag.write(QStringLiteral("Sizing"), sizing_, qint32(0));
    bag.write(QStringLiteral("MouseCapture"), mouseCapture_, false);
    bag.write(QStringLiteral("AutoStart"), autoStart_, true);
    bag.write(QStringLiteral("DropTarget"), dropTarget_, true);
    bag.write(QStringLiteral("DisplayErrors"), displayErrors_, qint32(1));
    // An erased picture is written as size 0 with no bytes, which ReadProperties takes as nothing
    // to load.
    bag.write(QStringLiteral("ArrayStoredSize"), aStoredGif_.erased ? qint32(0) : aStoredGif_.upper());
    bag.write(QStringLiteral("ArrayStored"), aStoredGif_.erased ? QByteArray() : aStoredGif_.data);
}

void Flickerbox::applyBorder(qint16 v)
{
    borderStyle_ = v;
    if (v == 1) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Two pixels on each side make up the 4 that lBorderPixels_ holds for style 1, the amount
        // added to the picture size when the control fits itself to the GIF.
        setLineWidth(2);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    resizeSurface();
}

void Flickerbox::redraws()
{
    // A redraw is a full reload, so it is skipped when there is nothing to load.
    if (!Filename().isEmpty())
        Redraw();
}

void Flickerbox::setBorderStyle(qint16 v)
{
    if (v != 0 && v != 1)
        throw Failure::runtime(380, QStringLiteral("Flickerbox"));
    lBorderPixels_ = v == 1 ? 4 : 0;
    applyBorder(v);
    redraws();
    emit PropertyChanged(QStringLiteral("BorderStyle"));
}

void Flickerbox::setBackColor(qint32 v)
{
    if (!modFunctions::isValidOleColor(v))
        throw Failure::runtime(380, QStringLiteral("Flickerbox"));
    backColor_ = v;
    clearSurface();
    update();
    redraws();
    emit PropertyChanged(QStringLiteral("BackColor"));
}

void Flickerbox::setSizing(qint32 v)
{
    sizing_ = v;
    // Mode 1 fits the control to the picture plus its border. The value is not checked: onResize
    // treats modes other than 0, 1 and 2 as needing no adjustment.
    if (v == 1)
        attempt([&] { setControlSize(GifWidth() + lBorderPixels_, GifHeight() + lBorderPixels_); });
    redraws();
    emit PropertyChanged(QStringLiteral("Sizing"));
}

void Flickerbox::setAutoStart(bool v)
{
    autoStart_ = v;
    emit PropertyChanged(QStringLiteral("AutoStart"));
}

void Flickerbox::setMouseCapture(bool v)
{
    mouseCapture_ = v;
    emit PropertyChanged(QStringLiteral("MouseCapture"));
}

void Flickerbox::setDropTarget(bool v)
{
    dropTarget_ = v;
    setAcceptDrops(v && userMode_);
    emit PropertyChanged(QStringLiteral("DropTarget"));
}

void Flickerbox::setDisplayErrors(qint32 v)
{
    displayErrors_ = v;
    emit PropertyChanged(QStringLiteral("DisplayErrors"));
}

QString Flickerbox::Filename() const
{
    // A stored picture has no path, so a fixed non-empty name stands in for it; redraws and
    // StartRender test this name for emptiness to learn whether a picture is set.
    return bFromStoredGif_ ? QStringLiteral("GIF") : sFilename_;
}

std::shared_ptr<RecordList<cComment>> Flickerbox::Comments()
{
    // Made on demand, because ResetGif leaves this list out of the new state. A list a caller got
    // before a reset belongs to the old state and no longer follows the control.
    if (!state_->Comments)
        state_->Comments = std::make_shared<RecordList<cComment>>();
    return state_->Comments;
}

std::shared_ptr<RecordList<cAppExtension>> Flickerbox::AppExtensions()
{
    if (!state_->AppExtensions)
        state_->AppExtensions = std::make_shared<RecordList<cAppExtension>>();
    return state_->AppExtensions;
}

std::shared_ptr<RecordList<cTextExtension>> Flickerbox::TextExtensions()
{
    if (!state_->TextExtensions)
        state_->TextExtensions = std::make_shared<RecordList<cTextExtension>>();
    return state_->TextExtensions;
}

std::optional<QImage> Flickerbox::framePicture(qint32 k) const
{
    // Frame numbers are shifted by the lower bound: after a load it is 1, so frame 1 is entry 0.
    // The 64-bit subtraction keeps extreme values of k from overflowing.
    const qint64 i = qint64(k) - framePicturesLower_;
    if (i < 0 || i >= qint64(framePictures_.size()))
        return std::nullopt;
    return framePictures_[size_t(i)];
}

// ---- loading

void Flickerbox::setFilename(const QString& name)
{
    // The lambda answers whether the control must end up empty. An empty name, an unreadable file,
    // a failed load and an exception all give true and share the reset below; a successful load
    // announces the new name itself and gives false.
    const bool cleared = [&] {
        try {
            if (name.isEmpty()) {
                // Just in design mode does an empty name also drop the stored bytes; with user
                // mode on they and bFromStoredGif_ stay as they are.
                if (!userMode_) {
                    aStoredGif_ = StoredGif{1, QByteArray(1, '\0'), false};
                    bFromStoredGif_ = false;
                }
                return true;
            }
            if (!modFunctions::IsReadableFile(name))
                return true;
            sFilename_ = name;
            // The old stored picture is dropped before loading so that LoadGif reads from
            // sFilename_ instead.
            aStoredGif_ = StoredGif{1, QByteArray(1, '\0'), false};
            bFromStoredGif_ = false;
            if (LoadGif()) {
                emit PropertyChanged(QStringLiteral("FileName"));
                return false;
            }
            sink().beep();
            if (displayErrors_ == errGlobal || displayErrors_ == errAll)
                sink().show(QStringLiteral("The specified file (") + sFilename_ + QStringLiteral(") can not be processed."),
                            QStringLiteral("Invalid picture"), 0);
        } catch (...) {
        }
        return true;
    }();
    if (!cleared)
        return;
    ResetGif();
    // Redraw passes sFilename_ itself as the name, so name may become empty here and must not be
    // read after this line.
    sFilename_.clear();
    emit PropertyChanged(QStringLiteral("FileName"));
}

void Flickerbox::grabForLoad()
{
    // The grab is taken just while the widget is visible and is remembered in grabbed_, so that
    // releaseAfterLoad gives back exactly what was taken even if mouseCapture_ changes during the
    // load.
    if (isVisible()) {
        grabMouse();
        grabbed_ = true;
    }
    setCursor(Qt::WaitCursor);
}

void Flickerbox::releaseAfterLoad()
{
    unsetCursor();
    if (grabbed_) {
        releaseMouse();
        grabbed_ = false;
    }
}

// Returns false on any failure, with the mouse and cursor released; the partly filled state is
// left for the caller, and setFilename resets it. The old animation is stopped and reset before
// the new source is read.
bool Flickerbox::LoadGif()
{
    try {
        if (!oTimer_)
            raiseRuntime(91, QStringLiteral("Flickerbox"));
        StopRender();
        ResetGif();
        if (mouseCapture_)
            grabForLoad();
        // Holds this load's own state alive. Message boxes and event pumping can let another load
        // run in between, and that one replaces state_, so each later comparison of st with state_
        // tells whether this load is still the current one.
        const std::shared_ptr<GifState> st = state_;
        GifSource source;
        source.fromStored = bFromStoredGif_;
        source.storedHasElements = !aStoredGif_.erased && aStoredGif_.upper() >= 1;
        // Bytes are handed over from element 1 on. An array with lower bound 0 loses its first
        // byte: the constructor's two-byte placeholder would pass on one byte.
        source.stored = aStoredGif_.lower == 0 ? aStoredGif_.data.mid(1) : aStoredGif_.data;
        source.filename = sFilename_;
        // In design mode the bytes that were read are kept in aStoredGif_, from where
        // WriteProperties saves them with the control. With user mode on nothing is kept.
        if (!userMode_)
            source.keepBytes = [this](const QByteArray& bytes) { aStoredGif_ = StoredGif{1, bytes, false}; };
        GifReader reader(*st, sink(), displayErrors_, [this, st] { return state_ == st; });
        if (!reader.ParseGif(source) || state_ != st || !BuildFramePictures(st) || state_ != st)
            throw Failure::runtime(5, QStringLiteral("Flickerbox"));
        PrepareBackBuffer();
        if (mouseCapture_ || grabbed_)
            releaseAfterLoad();
        // Handlers run here, after the frames are decoded but before the control is resized and
        // the first frame is drawn.
        emit NewFile(Filename());
        if (sizing_ == 1)
            setControlSize(GifWidth() + lBorderPixels_, GifHeight() + lBorderPixels_);
        Refresh();
        // With auto start the first pulse draws frame 1, so the timer gets its shortest interval
        // and the pump runs once. Otherwise the timer is switched off and frame 1 is drawn
        // directly as a still picture.
        if (autoStart_ && userMode_) {
            currentFrame_ = 1;
            if (oTimer_)
                oTimer_->setInterval(1);
            pumpOnce_();
            return true;
        }
        if (oTimer_)
            oTimer_->setInterval(0);
        RenderFrame(1);
        pumpOnce_();
        return true;
    } catch (...) {
    }
    if (mouseCapture_ || grabbed_)
        releaseAfterLoad();
    return false;
}

void Flickerbox::ResetGifInfo()
{
    GifState& s = *state_;
    s.GifSize = 0;
    s.GifWidth = 0;
    s.GifHeight = 0;
    s.GifColors = 0;
    s.NumberOfFrames = 0;
    s.GifHeader.clear();
    // Below zero means no loop limit: oTimer_Pulse counts passes just for values above 0.
    s.GifLoops = -1;
    currentFrame_ = 0;
}

void Flickerbox::ResetGif()
{
    // Stopping can throw when there is no timer, and a reset has to go through regardless.
    attempt([&] { StopRender(); });
    // A Change handler may load a new picture in the middle of a pulse. Clearing the flag lets the
    // new animation's pulses run although the old one has not returned yet.
    bPulseBusy_ = false;
    lLoopCount_ = -1;
    renderer_.resetSlotIndex();
    // A new state object: a load still reading the old one sees the change.
    auto fresh = std::make_shared<GifState>();
    // The saved colour table and its position are carried over; the other fields start fresh in
    // the new object.
    fresh->aSavedGlobalColorTable = state_->aSavedGlobalColorTable;
    fresh->lGlobalTablePos = state_->lGlobalTablePos;
    fresh->Frames = std::make_shared<cFramesCol>();
    fresh->TextExtensions = std::make_shared<RecordList<cTextExtension>>();
    state_ = std::move(fresh);
    ResetGifInfo();
    framePictures_.assign(2, std::nullopt);
    framePicturesLower_ = 0;
    clearSurface();
    update();
}

// Works in two passes: the first checks the sizes of all frames, so that an oversized picture is
// refused before anything is decoded; the second decodes them. Returns false too when another load
// has replaced st.
bool Flickerbox::BuildFramePictures(const std::shared_ptr<GifState>& st)
{
    const qint32 n = st->NumberOfFrames;
    if (n < 1 || !st->Frames)
        return false;
    qint64 pixels = 0;
    for (qint32 k = 1; k <= n; ++k) {
        const auto f = st->Frames->Item(Variant(k));
        if (!f)
            return false;
        // The sum runs over all frames, so many middle-sized frames can exceed the budget just as
        // one huge frame can. It is 64 bits wide to hold the products.
        pixels += qint64(f->FrameWidth()) * f->FrameHeight();
        if (pixels > FramePixelBudget)
            return false;
        // The screen, widened to hold the frame, must fit the back buffer;
        // frames decode on their own size, so this is checked here.
        const qint64 w = std::min<qint64>(65535, std::max<qint64>(quint16(st->iScreenWidth),
                                                                  qint64(quint16(f->FrameLeft())) + quint16(f->FrameWidth())));
        const qint64 h = std::min<qint64>(65535, std::max<qint64>(quint16(st->iScreenHeight),
                                                                  qint64(quint16(f->FrameTop())) + quint16(f->FrameHeight())));
        if (w * h > FrameRenderer::PixelLimit)
            return false;
    }
    framePictures_.assign(size_t(n), std::nullopt);
    // From here on entry 0 is frame 1, matching the numbering of the Frames collection.
    framePicturesLower_ = 1;
    for (qint32 k = 1; k <= n; ++k) {
        const auto f = st->Frames->Item(Variant(k));
        if (!f)
            return false;
        const QByteArray stream = FrameStreams::buildFrameStream(*st, k, *f);
        const DecodedFrame decoded = loader_->load(stream, FrameStreams::rectOf(*st, k, *f));
        // Checked again after each decode and each message, as either may let another load take
        // over; going on would write this load's pictures into the other's framePictures_.
        if (state_ != st)
            return false;
        switch (decoded.outcome) {
        case DecodeOutcome::Ok:
            framePictures_[size_t(k - 1)] = decoded.image;
            break;
        case DecodeOutcome::Unexpected:
            // A null image differs from no image: RenderFrame accepts the frame, draws nothing for
            // it and goes on, so one damaged frame does not end the animation. The outcome Fail
            // gives up the whole picture.
            framePictures_[size_t(k - 1)] = QImage();
            if (displayErrors_ == errFrame || displayErrors_ == errAll)
                sink().show(QStringLiteral("Error generating Frame ( %1 ). The Gif file may be damaged.").arg(k),
                            QStringLiteral("Unexpected Error!"), 0);
            if (state_ != st)
                return false;
            break;
        case DecodeOutcome::Fail:
            return false;
        }
    }
    return true;
}

bool Flickerbox::PrepareBackBuffer()
{
    GifState& s = *state_;
    const qint32 n = s.NumberOfFrames;
    for (qint32 k = 1; k <= std::min<qint32>(n, GifReader::kMaxFrames); ++k) {
        const auto f = s.Frames ? s.Frames->Item(Variant(k)) : nullptr;
        if (!f)
            return false;
        // The screen grows to the widest and highest frame before the buffer is made, so a header
        // that states too small a screen still leaves room for the frames' own size.
        if (f->FrameWidth() > s.iScreenWidth)
            s.iScreenWidth = f->FrameWidth();
        if (f->FrameHeight() > s.iScreenHeight)
            s.iScreenHeight = f->FrameHeight();
    }
    if (n > GifReader::kMaxFrames)
        return false;  // the 16-bit frame counter overflows here
    renderer_.PrepareBackBuffer(s.iScreenWidth, s.iScreenHeight, modFunctions::ToNearestRgb(backColor_));
    return true;
}

// ---- public methods

void Flickerbox::Refresh()
{
    update();
}

void Flickerbox::Redraw()
{
    if (bFromStoredGif_)
        LoadGif();
    else
        setFilename(sFilename_);
}

// Marks the stored picture as erased, so WriteProperties saves size 0 and no bytes.
void Flickerbox::Clear()
{
    sFilename_.clear();
    aStoredGif_ = StoredGif{0, QByteArray(), true};
    ResetGif();
}

// With a path it loads that file, and a path that is no plain file changes nothing. Without one it
// resumes the current picture, using the delay of currentFrame_ for the first wait.
void Flickerbox::StartRender(const QString& sFilePath)
{
    if (Filename().isEmpty() && sFilePath.isEmpty())
        return;
    if (!sFilePath.isEmpty()) {
        if (plainFileExists(sFilePath)) {
            attempt([&] { setFilename(sFilePath); });
            // Set after the load whatever its outcome and whatever autoStart_ says. When LoadGif
            // has failed no file name and no frames are left, so the next pulse renders nothing
            // and stops the timer.
            attempt([&] {
                if (oTimer_)
                    oTimer_->setInterval(1);
            });
        }
        return;
    }
    attempt([&] {
        const auto frames = Frames();
        if (Filename().isEmpty() || currentFrame_ <= 0 || !frames || frames->Count() <= 0
            || currentFrame_ > frames->Count())
            return;
        const auto f = frameRecord(currentFrame_);
        const qint32 d = f ? f->DelayTime() : 0;
        if (oTimer_)
            oTimer_->setInterval(d < 1 ? 1 : d);
    });
}

void Flickerbox::StopRender()
{
    if (!oTimer_)
        throw Failure::runtime(91, QStringLiteral("Flickerbox"));
    // While running, currentFrame_ is already one past the frame on show, because oTimer_Pulse
    // advances it after drawing. Stepping back makes it name the visible frame again: of 5 frames,
    // 4 becomes 3 and 1 wraps to 5. A stopped timer means the number is right already, so a second
    // call does not step back again.
    if (oTimer_->Interval() > 0) {
        if (currentFrame_ - 1 >= 1)
            currentFrame_ -= 1;
        else
            currentFrame_ = Frames() ? Frames()->Count() : 0;
    }
    oTimer_->setInterval(0);
}

void Flickerbox::ShowAboutBox()
{
    auto* about = new FlickerboxAbout();
    about->exec();
}

// ---- rendering

std::shared_ptr<cFrame> Flickerbox::frameRecord(qint32 k) const
{
    return state_->Frames ? state_->Frames->Item(Variant(k)) : nullptr;
}

void Flickerbox::showFrameMessage(const QString& text)
{
    if (displayErrors_ == errFrame || displayErrors_ == errAll)
        sink().show(text, QCoreApplication::applicationName(), 0);
}

// Composes one frame in the renderer's back buffer, copies the result to surface_ and emits
// Change. For a file, a bad frame number or a frame without a picture is refused before
// currentFrame_ changes; for a stored picture currentFrame_ is set first, and a frame without a
// picture is passed over without drawing.
bool Flickerbox::RenderFrame(qint32 iFrame)
{
    const qint64 index = qint64(iFrame) - framePicturesLower_;
    const bool inRange = index >= 0 && index < qint64(framePictures_.size());
    if (!bFromStoredGif_) {
        if (sFilename_.isEmpty())
            return false;
        if (!inRange) {
            showFrameMessage(QStringLiteral("The specified Frame does not exist."));
            return false;
        }
        if (!framePictures_[size_t(index)]) {
            showFrameMessage(QStringLiteral("The specified Frame could not be displayed."));
            return false;
        }
    }
    currentFrame_ = iFrame;
    const GifState& s = *state_;
    const auto record = frameRecord(iFrame);
    const cFrame frame = record ? *record : cFrame();  // a missing record reads as zeros
    quint8 nextDisposal = 0;
    if (s.Frames) {
        // The last frame is followed by frame 1, as the animation loops.
        const qint32 next = iFrame == s.Frames->Count() ? 1 : iFrame + 1;
        if (const auto n = frameRecord(next))
            nextDisposal = n->DisposalMethod();
    }
    if (!inRange) {
        showFrameMessage(QStringLiteral("The specified Frame does not exist."));
        return false;
    }
    const std::optional<QImage> picture = framePictures_[size_t(index)];
    const FrameArea a{frame.FrameLeft(), frame.FrameTop(), frame.FrameWidth(), frame.FrameHeight()};
    if (picture && !picture->isNull()) {
        if (frame.TransparentColorFlag()) {
            // A frame's own colour table takes precedence over the global one.
            const GifBytes table = frame.LocalColorTableFlag() ? s.localTable(iFrame) : s.aGlobalColorTable;
            const qint64 t = frame.TransparentColorIndex();
            // Table bytes count from 1, three to a colour in the order red, green, blue. Index 5
            // reads bytes 16, 17 and 18; with 255, 128 and 0 there the key is 0x0080FF, red in the
            // lowest byte.
            const quint32 key = quint32(table.byte(3 * t + 1)) | (quint32(table.byte(3 * t + 2)) << 8)
                                | (quint32(table.byte(3 * t + 3)) << 16);
            renderer_.TransparentBlit(*picture, a, key);
        } else {
            renderer_.drawOpaque(*picture, a);
        }
    }
    // Must come before the disposal below: the surface keeps showing this frame while the back
    // buffer is already being made ready for the next.
    renderer_.showOn(surface_, sizing_ == 2, width() - lBorderPixels_, height() - lBorderPixels_);
    if (nextDisposal == 3)
        renderer_.saveArea(a);
    const quint8 disposal = frame.DisposalMethod();
    // In GIF, disposal 2 returns the frame's area to the background and 3 brings back what was
    // there before it.
    if (disposal == 2)
        renderer_.fillArea(a, modFunctions::ToNearestRgb(backColor_));
    else if (disposal == 3)
        renderer_.restoreAndFreeSlot();
    update();
    emit Change(iFrame);
    return true;
}

// Draws currentFrame_, then sets the interval to that frame's delay and moves on by one. A single
// frame needs no further pulses, so its timer is stopped after the first.
void Flickerbox::oTimer_Pulse()
{
    if (bPulseBusy_)
        return;
    // Drawing emits Change and can show messages, during which the timer may pulse again; the flag
    // turns such a nested pulse away.
    FlagGuard busy(bPulseBusy_);
    bool ok = false;
    attempt([&] { ok = RenderFrame(currentFrame_); });
    // Read after drawing, since a Change handler may have loaded a different picture.
    const qint32 frames = NumberOfFrames();
    if (ok) {
        if (frames == 1) {
            attempt([&] { oTimer_->setInterval(0); });
            return;
        }
        attempt([&] {
            const auto f = frameRecord(currentFrame_);
            if (!f)
                return;
            const qint32 d = f->DelayTime();
            // An interval of 0 would stop the timer, so a frame without a delay waits 1.
            if (oTimer_)
                oTimer_->setInterval(d < 1 ? 1 : d);
        });
        currentFrame_ += 1;
        if (currentFrame_ > NumberOfFrames()) {
            currentFrame_ = 1;
            if (GifLoops() > 0) {
                // The count starts at -1, so the first pass brings it to 0 and is not counted as a
                // repeat. With GifLoops 2 the passes end at 0, 1 and 2, and the timer stops after
                // the third.
                lLoopCount_ += 1;
                if (lLoopCount_ >= GifLoops())
                    attempt([&] { oTimer_->setInterval(0); });
            }
        }
        return;
    }
    // With two or more frames a failed draw leaves the timer running and the frame number as it
    // is.
    if (frames < 2)
        attempt([&] {
            if (oTimer_)
                oTimer_->setInterval(0);
        });
}

// ---- size, surface and Timer1

void Flickerbox::setControlSize(int w, int h)
{
    // Qt delivers no resize event at once for a hidden widget or an unchanged size. The flag shows
    // whether resizeEvent ran inside resize; if not, onResize is called by hand, so the sizing
    // rules apply either way.
    resizeRan_ = false;
    resize(std::max(0, w), std::max(0, h));
    resizeSurface();
    if (!resizeRan_)
        onResize();
}

void Flickerbox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    resizeSurface();
    resizeRan_ = true;
    onResize();
}

void Flickerbox::onResize()
{
    // setControlSize below leads back into this method, and this test ends the recursion. In mode
    // 2 the flag stays set until Timer1_Timer, so further resizes during those 800 ms neither
    // restart the timer nor run the rules.
    if (bInResize_)
        return;
    bInResize_ = true;
    // Mouse capture is put aside so that a load during the resize does not grab the mouse.
    if (mouseCapture_) {
        bSavedMouseCapture_ = true;
        mouseCapture_ = false;
    }
    try {
        switch (sizing_) {
        case 1:
            setControlSize(GifWidth() + lBorderPixels_, GifHeight() + lBorderPixels_);
            mouseCapture_ = bSavedMouseCapture_;
            bInResize_ = false;
            break;
        case 0:
        case 2: {
            // One pixel must remain inside the border: the least width and height are 5 with a
            // border of 4, and 1 without.
            const int m = lBorderPixels_ + 1;
            if (m > width()) {
                setControlSize(m, height());
                timer1_->stop();
                bInResize_ = false;
            } else if (m > height()) {
                setControlSize(width(), m);
                timer1_->stop();
                bInResize_ = false;
            } else if (sizing_ == 0) {
                mouseCapture_ = bSavedMouseCapture_;
                bInResize_ = false;
            } else {
                timer1_->start();
            }
            break;
        }
        default:
            mouseCapture_ = bSavedMouseCapture_;
            bInResize_ = false;
            break;
        }
    } catch (...) {
        timer1_->stop();
        bInResize_ = false;
    }
}

// Ends a mode 2 resize: restarts the animation, which draws at the new size on its next pulse,
// then gives back mouse capture and lets onResize work again.
void Flickerbox::Timer1_Timer()
{
    attempt([&] { StartRender(); });
    mouseCapture_ = bSavedMouseCapture_;
    bInResize_ = false;
    timer1_->stop();
}

void Flickerbox::resizeSurface()
{
    const QSize size = contentsRect().size();
    if (size == surface_.size() && !surface_.isNull())
        return;
    // An empty or oversized area gets no surface at all, and paintEvent then draws just the frame.
    // The product is taken in 64 bits so it cannot overflow before the comparison.
    if (size.width() < 1 || size.height() < 1
        || qint64(size.width()) * size.height() > FrameRenderer::PixelLimit) {
        surface_ = QImage();
        return;
    }
    QImage next(size, QImage::Format_RGB32);
    next.fill(modFunctions::ToNearestRgb(backColor_));
    // Keeps the old pixels until the next frame is drawn. Going from 200x100 to 150x120 copies
    // 150x100 and leaves the 20 new rows in the back colour.
    if (!surface_.isNull()) {
        const int w = std::min(size.width(), surface_.width());
        const int h = std::min(size.height(), surface_.height());
        for (int y = 0; y < h; ++y)
            std::copy_n(reinterpret_cast<const QRgb*>(surface_.constScanLine(y)), w,
                        reinterpret_cast<QRgb*>(next.scanLine(y)));
    }
    surface_ = std::move(next);
}

// Does not ask for a repaint; callers that need one call update themselves.
void Flickerbox::clearSurface()
{
    if (!surface_.isNull())
        surface_.fill(modFunctions::ToNearestRgb(backColor_));
}

void Flickerbox::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (surface_.isNull())
        return;
    QPainter p(this);
    p.drawImage(contentsRect().topLeft(), surface_);
}

// ---- mouse and drag and drop

void Flickerbox::mouseEventValues(const QMouseEvent* e, qint16* shift, float* x, float* y) const
{
    const Qt::KeyboardModifiers m = e->modifiers();
    *shift = qint16((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0)
                    | (m & Qt::AltModifier ? 4 : 0));
    // Coordinates count from inside the border and are given in twips: at 96 dpi with a 2-pixel
    // border, widget x 12 becomes 10 pixels, then 150. On the border itself they are negative.
    const QPointF pos = e->position() - QPointF(contentsRect().topLeft());
    const int tpp = twipsPerPixel();
    *x = float(pos.x() * tpp);
    *y = float(pos.y() * tpp);
}

namespace {

qint16 buttonCode(Qt::MouseButtons b)
{
    // The codes add up, so a move with the left and right buttons held reports 3.
    return qint16((b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0));
}

}  // namespace

void Flickerbox::mousePressEvent(QMouseEvent* e)
{
    qint16 shift = 0;
    float x = 0, y = 0;
    mouseEventValues(e, &shift, &x, &y);
    pressed_ = true;
    emit MouseDown(buttonCode(e->button()), shift, x, y);
}

void Flickerbox::mouseReleaseEvent(QMouseEvent* e)
{
    qint16 shift = 0;
    float x = 0, y = 0;
    mouseEventValues(e, &shift, &x, &y);
    // A click needs a press seen by this widget and a release inside the contents area; dragging
    // off before letting go gives MouseUp alone.
    const bool click = pressed_ && contentsRect().contains(e->position().toPoint());
    pressed_ = false;
    emit MouseUp(buttonCode(e->button()), shift, x, y);
    if (click)
        emit Click();
}

void Flickerbox::mouseDoubleClickEvent(QMouseEvent*)
{
    // Qt sends a second release after a double click. Clearing the flag keeps that release from
    // emitting another Click after DblClick.
    pressed_ = false;
    emit DblClick();
}

void Flickerbox::mouseMoveEvent(QMouseEvent* e)
{
    if (!userMode_)
        return;
    qint16 shift = 0;
    float x = 0, y = 0;
    mouseEventValues(e, &shift, &x, &y);
    emit MouseMove(buttonCode(e->buttons()), shift, x, y);
}

// Looks at the first URL alone, which must be a local file whose name ends in gif in any letter
// case, and the source must offer a copy. The path is written just when the answer is true.
bool Flickerbox::dragAcceptable(const QMimeData* data, Qt::DropActions offered, QString* path) const
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    const QString file = urls.first().toLocalFile();
    if (file.right(3).toUpper() != QLatin1String("GIF") || !(offered & Qt::CopyAction))
        return false;
    *path = file;
    return true;
}

void Flickerbox::answerDrag(QDragMoveEvent* event) const
{
    QString path;
    if (dragAcceptable(event->mimeData(), event->possibleActions(), &path)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

void Flickerbox::dragEnterEvent(QDragEnterEvent* event)
{
    // QDragEnterEvent derives from QDragMoveEvent, so entering and moving get the same answer.
    answerDrag(event);
}

void Flickerbox::dragMoveEvent(QDragMoveEvent* event)
{
    answerDrag(event);
}

void Flickerbox::dropEvent(QDropEvent* event)
{
    QString path;
    if (!dragAcceptable(event->mimeData(), event->possibleActions(), &path))
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Runs inside Qt's event delivery, which exceptions must not cross. A file that fails to load
    // leaves the control empty through setFilename.
    attempt([&] { setFilename(path); });
}
