// The editor's Prompter: message boxes, input boxes, file choosers and wait
// windows (WaitDialog) as Qt dialogs, parented to the active window.
// Installed by the editor's main.
#pragma once

#include "platform/prompt/Prompter.h"
#include "platform/prompt/WaitWindow.h"
#include "platform/prompt/Withdrawable.h"

#include <QPointer>
#include <vector>

class QMessageBox;

class QtPrompter : public prompt::Prompter, public prompt::Withdrawable, public prompt::WaitShowing {
public:
    prompt::Answer messageBox(const QString& text, prompt::Buttons buttons, prompt::Icon icon,
                              const QString& title) override;
    bool inputBox(const QString& text, const QString& title, const QString& defaultText,
                  QString* answer) override;
    QString openFile(const QString& title, const QString& filter, const QString& initialPath) override;
    QString saveFile(const QString& title, const QString& filter, const QString& initialPath) override;
    QString chooseFile(const QString& title, const QString& filter, const QString& initialPath) override;
    void withdraw(const QString& title) override;
    std::unique_ptr<prompt::WaitShown> showWait(const QString& text, const QString& title) override;

private:
    std::vector<QPointer<QMessageBox>> open_;  // the message boxes open, innermost last
};
