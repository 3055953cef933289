#include "editor/shell/WaitDialog.h"

#include <QTimer>
#include <limits>

WaitDialog::WaitDialog(const QString& text, const QString& title, QWidget* parent)
    : QProgressDialog(text, QStringLiteral("Cancel"), 0, 0, parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAutoClose(false);
    setAutoReset(false);
    // The progress dialog's own timer is a coarse one, which may fire up to
    // a twentieth early; it is put off for good, and a precise timer, which
    // never fires before its time, shows the window. The busy bar stands at
    // its minimum until a value is set.
    setValue(0);
    setMinimumDuration(std::numeric_limits<int>::max());
    auto* show = new QTimer(this);
    show->setTimerType(Qt::PreciseTimer);
    show->setSingleShot(true);
    connect(show, &QTimer::timeout, this, [this] {
        if (!wasCanceled())
            forceShow();
    });
    show->start(kShowAfterMs);
}
