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

private:
    std::unique_ptr<QtPrompter> prompter_;
    std::unique_ptr<Browser> window_;
    Browser* windowForWindows_ = nullptr;  // what the window libraries' owner callbacks see
};
