/*
 * Keeps one process-wide pointer to the installed prompter and falls back to a built-in one that
 * answers at once without asking anybody. current() accepts that fallback, while required() raises
 * a failure instead.
 */
#include "platform/prompt/Prompter.h"

#include "platform/runtime/Failure.h"

namespace prompt {

namespace {

class DefaultAnswerPrompter final : public Prompter {
public:
    Answer messageBox(const QString&, Buttons buttons, Icon, const QString&) override
    {
        switch (buttons) {
        case Buttons::OK:
        case Buttons::OKCancel:
            return Answer::OK;
        case Buttons::AbortRetryIgnore:
            return Answer::Abort;
        case Buttons::YesNoCancel:
        case Buttons::YesNo:
            return Answer::Yes;
        case Buttons::RetryCancel:
            return Answer::Retry;
        }
        // Reached only by a value outside the enumerators, which a cast from a number can produce.
        return Answer::OK;
    }
    // Reports a cancelled input, so the caller's answer string is left untouched.
    bool inputBox(const QString&, const QString&, const QString&, QString*) override { return false; }
    QString openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString chooseFile(const QString&, const QString&, const QString&) override { return {}; }
};

DefaultAnswerPrompter g_default;
// Not owned: whoever installs a prompter must install another or nullptr before destroying it.
Prompter* g_current = nullptr;

}  // namespace

Prompter::~Prompter() = default;

Prompter& Prompter::current() { return g_current ? *g_current : g_default; }

Prompter& Prompter::required(const QString& source)
{
    if (!g_current)
        throw Failure::runtime(91, source);
    return *g_current;
}

void Prompter::install(Prompter* p) { g_current = p; }

}  // namespace prompt
