#include "editor/shell/WaitDialog.h"

WaitDialog::WaitDialog(const QString& text, const QString& title, QWidget* parent)
    : QProgressDialog(text, QStringLiteral("Cancel"), 0, 0, parent)
{
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAutoClose(false);
    setAutoReset(false);
    // The timer that shows the window starts with the dialog, at the default
    // 4 s, and setMinimumDuration restarts it only while the bar stands at
    // its minimum; the busy bar stands below it until a value is set.
    setValue(0);
    setMinimumDuration(kShowAfterMs);
}
