// What the editor program sets up around its window: the error module's
// identity and dialog, the prompter, the property, test-run and web-tool
// windows, then the start routine that opens the editor window. Orlenkit's
// main and the end-to-end tests start the editor through this one class, so
// a test runs the program as a person starts it. One per process, on the GUI
// thread, after the application object and the libraries' start-up; its
// destructor takes everything down in the reverse order.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

class Browser;
class IBrowserView;
class QtPrompter;

class EditorStart {
public:
    explicit EditorStart(const QStringList& arguments, const std::function<IBrowserView*()>& makeView);
    ~EditorStart();
    EditorStart(const EditorStart&) = delete;
    EditorStart& operator=(const EditorStart&) = delete;

    // The editor window; null when the start routine opened none (usage box).
    Browser* window() const { return window_.get(); }

    // The whole program, as Orlenkit's main runs it: the application object
    // (with the shared GL context the web engine needs), the libraries'
    // start-up, the editor over the web engine's browser and the event loop,
    // then everything taken down again; returns the exit status. started,
    // when given, sees the window once it is open, before the loop runs (the
    // tests that run the program as a child process drive it from there).
    static int runProgram(int argc, char** argv, const std::function<void(Browser&)>& started = {});

private:
    std::unique_ptr<QtPrompter> prompter_;
    std::unique_ptr<Browser> window_;
    Browser* windowForWindows_ = nullptr;  // what the window libraries' owner callbacks see
};
