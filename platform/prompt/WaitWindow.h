// A window that says what a wait is for and lets the user end it, for library
// code that waits (a lock another run holds). The installed prompter shows it
// when it implements WaitShowing (the editor's, after 300 ms, so a short wait
// shows nothing); with any other prompter the wait shows nothing and is
// never cancelled. Whoever waits asks stillWanted() between two tries, with
// the window's events run there.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

namespace prompt {

// One wait window shown by a prompter; closed when destroyed.
class GM_EXPORT WaitShown {
public:
    virtual ~WaitShown() = default;
    virtual bool cancelled() const = 0;
};

// A prompter that shows wait windows.
class GM_EXPORT WaitShowing {
public:
    virtual ~WaitShowing() = default;
    virtual std::unique_ptr<WaitShown> showWait(const QString& text, const QString& title) = 0;
};

class GM_EXPORT WaitWindow {
public:
    WaitWindow(const QString& text, const QString& title);
    ~WaitWindow();
    WaitWindow(const WaitWindow&) = delete;
    WaitWindow& operator=(const WaitWindow&) = delete;
    // False once the user cancelled the wait.
    bool stillWanted() const;

private:
    std::unique_ptr<WaitShown> shown_;
};

}  // namespace prompt
