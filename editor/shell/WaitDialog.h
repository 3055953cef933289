// The editor's window for a wait another run or program imposes (a workbook's
// writer's lock): a busy bar, the reason and Cancel, window-modal over
// parent so nothing else starts meanwhile. It shows once the wait has lasted
// kShowAfterMs, while the waiting code runs the window's events; a shorter
// wait shows nothing. Used by the Query Editor's export and, through
// QtPrompter, by library code's waits.
#pragma once

#include <QProgressDialog>

class WaitDialog : public QProgressDialog {
    Q_OBJECT
public:
    static constexpr int kShowAfterMs = 300;

    WaitDialog(const QString& text, const QString& title, QWidget* parent);
};
