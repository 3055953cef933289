/*
 * Finds out by a cast across to WaitShowing whether the current prompter can show waits; a null
 * shown_ means the wait goes on.
 */
#include "platform/prompt/WaitWindow.h"

#include "platform/prompt/Prompter.h"

namespace prompt {

WaitWindow::WaitWindow(const QString& text, const QString& title)
{
    if (auto* showing = dynamic_cast<WaitShowing*>(&Prompter::current()))
        shown_ = showing->showWait(text, title);
}

WaitWindow::~WaitWindow() = default;

bool WaitWindow::stillWanted() const
{
    return !shown_ || !shown_->cancelled();
}

}  // namespace prompt
