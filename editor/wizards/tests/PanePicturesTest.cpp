// Always-on-top for top-level windows only, the pane's animated pictures
// over the picture control with the committed wizard GIFs, and its stills.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>

#include "editor/wizards/FlickerboxPicture.h"
#include "editor/wizards/HoverWindow.h"
#include "picture/Flickerbox.h"
#include "editor/wizards/frmDPageWizPane.h"
#include "picture/cTimer.h"
#include "platform/paths/Paths.h"
#include "tests/support/WizardPictures.h"
#include "tests/support/editor/FakeEditorHost.h"

// SetTopMost answers 1 when the window is on top afterwards and 0 otherwise. Position and
// visibility are compared too, because changing the flags of a shown Qt widget hides it and can
// recreate its native window.
TEST(HoverWindow, OnTopOnlyForTopLevelWindowsAndInPlace)
{
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    window.show();
    QApplication::processEvents();
    const QRect before = window.geometry();
    EXPECT_EQ(HoverWindow::SetTopMost(&window, true), 1);
    // The second call finds the window already on top and must still answer 1: the result tells
    // the state, not whether something changed.
    EXPECT_EQ(HoverWindow::SetTopMost(&window, true), 1);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), before);

    QWidget normal;
    normal.setGeometry(50, 60, 200, 100);
    normal.show();
    QApplication::processEvents();
    const QRect normalBefore = normal.geometry();
    EXPECT_EQ(HoverWindow::SetTopMost(&normal, false), 0);
    EXPECT_FALSE(normal.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(normal.geometry(), normalBefore);

    // A child widget is refused and keeps its flags and its place inside the parent. The parent
    // owns it, so it is deleted along with the window.
    auto* child = new QWidget(&window);
    EXPECT_EQ(HoverWindow::SetTopMost(child, true), 0);
    EXPECT_FALSE(child->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(child->isWindow());
    EXPECT_EQ(HoverWindow::SetTopMost(nullptr, true), 0);
}

// Drives the picture through its own methods and reads the effect from the Flickerbox inside it,
// which shows that each call is passed on. The same steps run for three GIFs, told apart by their
// frame counts.
TEST(FlickerboxPicture, LoadsEachWizardGifAndForwardsTheCalls)
{
    struct Case {
        const char* file;
        int frames;
    };
    for (const Case& c : {Case{"aniBrowse.gif", 98}, Case{"aniDataset.gif", 87}, Case{"aniField.gif", 100}}) {
        FlickerboxPicture picture(QString::fromLatin1(c.file));
        Flickerbox& box = picture.box();
        // Once loaded, the box reports the text "GIF" here and not the name of the file.
        EXPECT_EQ(box.Filename(), "GIF") << c.file;
        EXPECT_EQ(box.NumberOfFrames(), c.frames) << c.file;
        EXPECT_FALSE(box.AutoStart()) << c.file;
        EXPECT_EQ(box.BorderStyle(), 1) << c.file;
        ASSERT_NE(box.animationTimer(), nullptr);
        // The timer's interval serves as the running state: 0 before the start, above 0 after
        // StartRender and 0 again after StopRender.
        EXPECT_EQ(box.animationTimer()->Interval(), 0) << c.file;
        picture.RenderFrame(1);
        EXPECT_EQ(box.CurrentFrame(), 1) << c.file;
        picture.StartRender();
        EXPECT_GT(box.animationTimer()->Interval(), 0) << c.file;
        picture.StopRender();
        EXPECT_EQ(box.animationTimer()->Interval(), 0) << c.file;

        int presses = 0;
        QObject::connect(&picture, &AnimatedPicture::MouseDown, [&](int button, int, float, float) {
            EXPECT_EQ(button, 1);
            ++presses;
        });
        // Emitting the inner box's signal stands in for a real mouse press. The counter must be
        // exactly 1, so both a lost and a doubled forwarding are caught.
        emit box.MouseDown(1, 0, 2.0f, 3.0f);
        EXPECT_EQ(presses, 1) << c.file;
    }
}

// Writes the pictures afresh into a temporary folder and compares them with the committed ones, so
// a change to the drawing code has to come with regenerated files.
TEST(WizardPictures, StillPicturesAreRegeneratedByteForByteAndShownByThePane)
{
    QTemporaryDir out;
    QString error;
    ASSERT_TRUE(WizardPictures::writeAll(out.path(), &error)) << error.toStdString();
    for (const QString& name : WizardPictures::stillNames()) {
        QFile committed(paths::resourceRoot() + "/images/wizards/" + name);
        QFile fresh(QDir(out.path()).filePath(name));
        // Both opens must succeed before the comparison: two files that failed to open would each
        // read as empty and count as equal.
        ASSERT_TRUE(committed.open(QIODevice::ReadOnly)) << name.toStdString();
        ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
        // Compared inside EXPECT_TRUE, so a mismatch reports the picture's name instead of
        // printing both files' bytes.
        EXPECT_TRUE(committed.readAll() == fresh.readAll()) << name.toStdString();
    }
    FakeEditorHost host;
    frmDPageWizPane pane(host);
    for (const char* name : {"Image1", "Image2", "imgRowStart", "imgBandStep1", "imgBandAddField"}) {
        auto* l = pane.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(l, nullptr) << name;
        EXPECT_FALSE(l->pixmap().isNull()) << name;
    }
}
