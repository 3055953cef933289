/*
 * Draws the wizard's still and animated pictures in code and encodes them as PNG and GIF bytes.
 * Every picture starts as a Canvas holding one byte per pixel, an index into the shared palette.
 * stillPng turns such a buffer into an indexed QImage, while animation collects full frames with
 * their delays and gifBytes feeds them to GifBuilder. The drawing uses no fonts, clock or random
 * numbers, so a name gives the same pixels on every run.
 */
#include "tests/support/WizardPictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <algorithm>

namespace {

// Palette indices with a meaning; the rest of the palette is a grey ramp.
enum Colour : char {
    Background = 0,
    Window = 1,
    Frame = 2,
    TitleBar = 3,
    Row = 4,
    RowAlt = 5,
    Highlight = 6,
    Text = 7,
    Pane = 8,
    Accent = 9,
};

// Fills all 256 entries with greys, then overwrites the first ten. Their order must match Colour:
// entry 6, {252, 196, 64}, is what Highlight draws.
std::vector<GifBuilder::Rgb> palette()
{
    std::vector<GifBuilder::Rgb> p(256);
    const GifBuilder::Rgb named[] = {
        {236, 236, 236}, {255, 255, 255}, {120, 120, 120}, {52, 101, 164}, {220, 228, 240},
        {245, 247, 250}, {252, 196, 64},  {40, 40, 40},    {232, 240, 226}, {204, 76, 60},
    };
    for (int i = 0; i < 256; ++i) {
        const quint8 g = quint8(i);
        p[size_t(i)] = GifBuilder::Rgb{g, g, g};
    }
    std::copy(std::begin(named), std::end(named), p.begin());
    return p;
}

// Pixels lie row by row, so (x, y) is at y * w_ + x. Later fills cover earlier ones, which makes
// the order of drawing calls matter.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), pixels_(qsizetype(w) * h, Background) {}
    void fill(int x, int y, int w, int h, char colour) {
        // Clips the rectangle to the canvas, so callers may draw partly outside it. The max with
        // x0 below turns a negative width into an empty range for std::fill.
        const int x0 = std::max(0, x), y0 = std::max(0, y);
        const int x1 = std::min(w_, x + w), y1 = std::min(h_, y + h);
        for (int r = y0; r < y1; ++r)
            std::fill(pixels_.begin() + qsizetype(r) * w_ + x0, pixels_.begin() + qsizetype(r) * w_ + std::max(x0, x1),
                      colour);
    }
    // A window with a title bar and a frame line.
    void window(int x, int y, int w, int h) {
        fill(x, y, w, h, Frame);
        fill(x + 1, y + 1, w - 2, h - 2, Window);
        fill(x + 1, y + 1, w - 2, 14, TitleBar);
    }
    // A line of "text": short dark bars.
    void text(int x, int y, int w) {
        // Draws whole bars only: a width of 50 gives five, at 0, 9, 18, 27 and 36, as one at 45
        // would end at 51.
        for (int i = 0; i + 6 <= w; i += 9)
            fill(x + i, y, 6, 3, Text);
    }
    const QByteArray& pixels() const { return pixels_; }

private:
    int w_, h_;
    QByteArray pixels_;
};

// Rows of a page slide into a browser window, one after another.
std::vector<WizardPictures::Frame> browseFrames(int w, int h, int count)
{
    std::vector<WizardPictures::Frame> frames;
    for (int f = 0; f < count; ++f) {
        Canvas c(w, h);
        c.window(10, 10, w - 20, h - 20);
        c.fill(16, 30, w - 32, 10, RowAlt);  // address bar
        c.text(20, 33, 120);
        const int rows = 8;
        // With 98 frames, frame 40 gives 40 * 96 / 98 = 39 in integer division: rows 0 to 2 are in
        // place, row 3 has taken 3 steps and the later rows are not drawn yet.
        const int progress = f * (rows * 12) / count;  // rows sliding in, 12 steps each
        for (int r = 0; r < rows; ++r) {
            const int shown = std::clamp(progress - r * 12, 0, 12);
            if (shown == 0)
                continue;
            const int y = 48 + r * 18;
            // A row comes in from the right, 18 pixels a step: 3 steps give x = 16 + 9 * 18 = 178.
            // Canvas::fill cuts off what sticks out on the right.
            const int x = 16 + (12 - shown) * 18;
            c.fill(x, y, w - 32, 14, r % 2 ? Row : RowAlt);
            c.text(x + 6, y + 5, (w - 60) / 2 + (r * 17) % 60);
        }
        frames.push_back({QRect(0, 0, w, h), c.pixels(), f < 62 ? 12 : 11});
    }
    return frames;
}

// A highlight sweeps across one row of a table.
std::vector<WizardPictures::Frame> datasetFrames(int w, int h, int count)
{
    std::vector<WizardPictures::Frame> frames;
    const int cols = 5, rows = 9;
    // At 320 by 240 a cell is 57 by 21 pixels. The fills below leave out one pixel each way, so
    // the window colour shows through as grid lines.
    const int tx = 16, ty = 34, cw = (w - 32) / cols, rh = (h - 50) / rows;
    for (int f = 0; f < count; ++f) {
        Canvas c(w, h);
        c.window(8, 8, w - 16, h - 16);
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < cols; ++k) {
                c.fill(tx + k * cw, ty + r * rh, cw - 1, rh - 1, r == 0 ? Pane : (r % 2 ? Row : RowAlt));
                c.text(tx + k * cw + 4, ty + r * rh + rh / 2 - 1, cw - 14);
            }
        // A pass over one row takes 29 frames, and the 1 + skips the heading row. The sweep
        // divides by 28 so that the last phase fills the full width: frame 40 is row 2, phase 11,
        // and 11 * 285 / 28 = 111 pixels.
        const int row = 1 + (f / 29) % (rows - 1);
        const int sweep = (f % 29) * (cols * cw) / 28;
        c.fill(tx, ty + row * rh, sweep, rh - 1, Highlight);
        frames.push_back({QRect(0, 0, w, h), c.pixels(), f < 27 ? 10 : 9});
    }
    return frames;
}

// A highlight drops from a cell of the upper table into the lower pane.
std::vector<WizardPictures::Frame> fieldFrames(int w, int h, int count)
{
    std::vector<WizardPictures::Frame> frames;
    const int paneTop = h / 2 + 10;
    for (int f = 0; f < count; ++f) {
        Canvas c(w, h);
        c.window(8, 8, w - 16, paneTop - 12);
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 4; ++k) {
                c.fill(16 + k * 72, 30 + r * 16, 70, 14, r % 2 ? Row : RowAlt);
                c.text(20 + k * 72, 35 + r * 16, 50);
            }
        c.fill(8, paneTop, w - 16, h - paneTop - 8, Frame);
        c.fill(9, paneTop + 1, w - 18, h - paneTop - 10, Pane);
        // Each cell gets 25 frames: 20 steps of falling, then the min below holds it at endY. At
        // height 240, frame 35 is cell 1, phase 10, so y is 62 + (160 - 62) * 10 / 20 = 111.
        const int cell = (f / 25) % 4;
        const int phase = f % 25;
        const int startY = 30 + 2 * 16;
        const int endY = paneTop + 12 + cell * 18;
        const int y = startY + (endY - startY) * std::min(phase, 20) / 20;
        c.fill(16 + cell * 72, y, 70, 14, Highlight);
        // Cells dropped earlier are drawn again at their landing places, since each frame starts
        // from an empty canvas.
        for (int done = 0; done < cell; ++done)
            c.fill(16 + done * 72, paneTop + 12 + done * 18, 70, 14, Accent);
        frames.push_back({QRect(0, 0, w, h), c.pixels(), f < 20 ? 14 : 13});
    }
    return frames;
}

// The still pictures: a browser whose rows flow into a table (welcome), the
// finished table with its marked column (finish), the small picture of the
// title bands, and a row whose first character is marked (manual row start).
QByteArray stillPixels(const QString& name, int* w, int* h)
{
    // Each branch writes the size first, because its canvas is built from it. A name that matches
    // none of the three comparisons gets the row start picture.
    if (name == QLatin1String("wizWelcome.png")) {
        *w = 300;
        *h = 120;
        Canvas c(*w, *h);
        c.window(4, 4, 140, 112);
        for (int r = 0; r < 5; ++r) {
            c.fill(10, 26 + r * 16, 128, 12, r % 2 ? Row : RowAlt);
            c.text(14, 30 + r * 16, 90 - r * 9);
        }
        c.fill(148, 54, 16, 12, Accent);
        c.window(170, 4, 126, 112);
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 3; ++k)
                c.fill(176 + k * 38, 26 + r * 16, 36, 12, r == 0 ? Pane : (r % 2 ? Row : RowAlt));
        return c.pixels();
    }
    if (name == QLatin1String("wizFinish.png")) {
        *w = 300;
        *h = 120;
        Canvas c(*w, *h);
        c.window(4, 4, 292, 112);
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 4; ++k) {
                c.fill(12 + k * 70, 26 + r * 16, 68, 12, r == 0 ? Pane : (r % 2 ? Row : RowAlt));
                c.text(16 + k * 70, 30 + r * 16, 48);
            }
        c.fill(12 + 2 * 70, 42, 68, 60, Highlight);
        return c.pixels();
    }
    if (name == QLatin1String("wizBand.png")) {
        *w = 32;
        *h = 32;
        Canvas c(*w, *h);
        c.window(2, 2, 28, 28);
        c.fill(6, 20, 20, 6, Highlight);
        return c.pixels();
    }
    // "wizRowStart.png"
    *w = 300;
    *h = 60;
    Canvas c(*w, *h);
    c.fill(0, 0, *w, *h, Frame);
    c.fill(1, 1, *w - 2, *h - 2, Pane);
    for (int i = 0; i < 20; ++i)
        c.fill(8 + i * 14, 24, 10, 12, i == 4 ? Highlight : Text);
    return c.pixels();
}

}  // namespace

std::vector<QString> WizardPictures::stillNames()
{
    return {QStringLiteral("wizWelcome.png"), QStringLiteral("wizFinish.png"), QStringLiteral("wizBand.png"),
            QStringLiteral("wizRowStart.png")};
}

QByteArray WizardPictures::stillPng(const QString& fileName)
{
    int w = 0, h = 0;
    const QByteArray pixels = stillPixels(fileName, &w, &h);
    QImage img(w, h, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (const GifBuilder::Rgb& c : palette())
        table << qRgb(c[0], c[1], c[2]);
    img.setColorTable(table);
    // Copied line by line because QImage pads its scan lines to a multiple of four bytes, so one
    // block copy would fit only widths that are such a multiple.
    for (int y = 0; y < h; ++y)
        std::copy(pixels.begin() + qsizetype(y) * w, pixels.begin() + qsizetype(y + 1) * w,
                  reinterpret_cast<char*>(img.scanLine(y)));
    // No resolution chunk from the screen: the bytes depend on our code alone.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

std::vector<QString> WizardPictures::animationNames()
{
    return {QStringLiteral("aniBrowse.gif"), QStringLiteral("aniDataset.gif"), QStringLiteral("aniField.gif")};
}

WizardPictures::Animation WizardPictures::animation(const QString& fileName)
{
    Animation a;
    a.fileName = fileName;
    a.palette = palette();
    if (fileName == QLatin1String("aniBrowse.gif")) {
        a.width = 280;
        a.height = 210;
        a.frames = browseFrames(a.width, a.height, 98);
    } else if (fileName == QLatin1String("aniDataset.gif")) {
        a.width = 320;
        a.height = 240;
        a.frames = datasetFrames(a.width, a.height, 87);
    } else if (fileName == QLatin1String("aniField.gif")) {
        a.width = 320;
        a.height = 240;
        a.frames = fieldFrames(a.width, a.height, 100);
    }
    return a;
}

QByteArray WizardPictures::gifBytes(const Animation& a)
{
    // The frames' rectangles are not passed on, as each frame made here covers the full picture.
    GifBuilder b(a.width, a.height, a.palette, 0);
    for (const Frame& f : a.frames)
        b.addFrame(f.pixels, f.delayCs, 1);
    return b.bytes();
}

bool WizardPictures::writeAll(const QString& folder, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    std::vector<QString> names = animationNames();
    const std::vector<QString> stills = stillNames();
    names.insert(names.end(), stills.begin(), stills.end());
    // Stops at the first failure and leaves the files already written in place. The extension
    // picks the encoder.
    for (const QString& name : names) {
        QFile file(QDir(folder).filePath(name));
        const QByteArray bytes = name.endsWith(QLatin1String(".gif")) ? gifBytes(animation(name)) : stillPng(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            *error = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
    }
    return true;
}
