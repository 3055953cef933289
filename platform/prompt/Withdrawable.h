// A question whose point can pass while it is open. A Prompter whose message
// boxes stay open while the event loop runs (the editor's dialogs) also
// implements Withdrawable, so that code asking about something that then
// resolves itself (a page load that completes) can close its question.
#pragma once

#include <QString>

#include "platform/prompt/Prompter.h"

namespace prompt {

class Withdrawable {
public:
    virtual ~Withdrawable() = default;
    // Closes the innermost open message box of that title, if one is open,
    // as if it were cancelled: its messageBox call returns Answer::Cancel.
    virtual void withdraw(const QString& title) = 0;
};

// Withdraws the question of that title through the installed prompter; a
// prompter whose questions never stay open has nothing to withdraw.
inline void withdraw(const QString& title)
{
    if (auto* w = dynamic_cast<Withdrawable*>(&Prompter::current()))
        w->withdraw(title);
}

}  // namespace prompt
