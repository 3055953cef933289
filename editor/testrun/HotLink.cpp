/*
 * Shows a caption in a child label laid over a flat push button, and turns each click into a
 * cancellable link signal. The button's own text stays empty, so caption, font and size hints all
 * come from the label.
 */
#include "editor/testrun/HotLink.h"

#include <QHBoxLayout>
#include <QLabel>

HotLink::HotLink(const QString& caption, QWidget* parent) : QPushButton(parent), label_(new QLabel(this))
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    label_->setWordWrap(true);
    // Mouse events pass through the label, otherwise it would cover the button and take its
    // clicks.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::Link));
    label_->setPalette(p);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(label_);
    QFont f = label_->font();
    f.setUnderline(true);
    label_->setFont(f);
    setCaption(caption);
    connect(this, &QPushButton::clicked, this, [this] {
        // The flag is read straight after the emit, so a slot that cancels must be connected
        // directly, not queued.
        bool cancel = false;
        emit beforeLink(cancel);
        if (!cancel)
            emit linkActivated();
    });
}

void HotLink::setBold(bool bold)
{
    QFont f = label_->font();
    f.setBold(bold);
    label_->setFont(f);
    updateGeometry();
}

bool HotLink::isBold() const
{
    return label_->font().bold();
}

void HotLink::setCaption(const QString& caption)
{
    label_->setText(caption);
    // Screen readers would find no button text, so the caption is given as the name.
    setAccessibleName(caption);
    updateGeometry();
}

QString HotLink::caption() const
{
    return label_->text();
}

QSize HotLink::sizeHint() const
{
    // Adds the layout's margins of 2 pixels on each side.
    return label_->sizeHint() + QSize(4, 4);
}

QSize HotLink::minimumSizeHint() const
{
    return label_->minimumSizeHint() + QSize(4, 4);
}

void HotLink::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
}
