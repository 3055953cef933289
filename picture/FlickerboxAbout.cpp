/*
 * Builds a modal about dialog: a picture painted in code above text lines, with a separator before
 * the closing notice. The constructor takes its texts from the static functions, which need no
 * dialog to exist. Widgets appear from top to bottom in the order they are added.
 */
#include "picture/FlickerboxAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#ifndef GM_PROJECT_HOMEPAGE_URL
// The value must stay a plain string literal: QStringLiteral works on it at compile time and takes
// no variable.
#define GM_PROJECT_HOMEPAGE_URL ""
#endif
#ifndef GM_CONTACT
#define GM_CONTACT ""
#endif

namespace {

// Three overlapping frames of a film strip, drawn in code.
QPixmap aboutPicture()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QColor colours[3] = {QColor(0x3b, 0x6e, 0xa8), QColor(0x5f, 0x9e, 0x4f), QColor(0xd0, 0x8a, 0x2e)};
    for (int i = 0; i < 3; ++i) {
        // The squares start at 4, 12 and 20, so each later one covers part of the one before.
        p.setBrush(colours[i]);
        p.setPen(Qt::black);
        p.drawRect(4 + i * 8, 4 + i * 8, 28, 28);
    }
    return pixmap;
}

}  // namespace

QString FlickerboxAbout::ownerLine()
{
    const QString date = QStringLiteral(__DATE__);  // "Mmm dd yyyy"
    // The last four characters are the year in which this file was compiled, not the current year.
    return QStringLiteral("\u00A9 %1 Glenmarrow contributors").arg(date.right(4));
}

QString FlickerboxAbout::webAddress() { return QStringLiteral(GM_PROJECT_HOMEPAGE_URL); }
QString FlickerboxAbout::mailAddress() { return QStringLiteral(GM_CONTACT); }

QString FlickerboxAbout::notice()
{
    return QStringLiteral(
        "The Graphics Interchange Format(c) is the Copyright property of CompuServe Incorporated. "
        "GIF(sm) is a Service Mark property of CompuServe Incorporated.");
}

FlickerboxAbout::FlickerboxAbout(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About"));
    // Qt deletes the dialog when it closes, so it must be created with new and not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(aboutPicture());
    layout->addWidget(picture);
    const auto addLine = [&](const QString& name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    addLine(QStringLiteral("name"), QStringLiteral("Flickerbox"));
    addLine(QStringLiteral("owner"), ownerLine());
    // The address is tested, not the label's text, which the prefix keeps from being empty.
    addLine(QStringLiteral("web"), QStringLiteral("Web : ") + webAddress())->setVisible(!webAddress().isEmpty());
    addLine(QStringLiteral("mail"), QStringLiteral("Mail : ") + mailAddress())->setVisible(!mailAddress().isEmpty());
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("separator"));
    layout->addWidget(line);
    addLine(QStringLiteral("notice"), notice());
}
