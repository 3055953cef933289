// How library code asks the user: message boxes, yes/no/cancel questions,
// input boxes and file choosers, without linking any widget. The editor
// installs its Qt implementation at start-up; tests install a scripted one.
// With nothing installed, every question takes its default answer (the
// first button, an empty input, no file), so library code never blocks.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace prompt {

// Button sets and answers keep the old message-box numbers.
enum class Buttons { OK = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum class Icon { None = 0, Critical = 16, Question = 32, Exclamation = 48, Information = 64 };
enum class Answer { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

class GM_EXPORT Prompter {
public:
    virtual ~Prompter();

    virtual Answer messageBox(const QString& text, Buttons buttons = Buttons::OK, Icon icon = Icon::None,
                              const QString& title = QString()) = 0;
    // False when the user cancelled; *answer is left unchanged then.
    virtual bool inputBox(const QString& text, const QString& title, const QString& defaultText,
                          QString* answer) = 0;
    // The chosen path, or empty when the user cancelled. filter uses Qt's
    // "Description (*.ext)" syntax, entries separated by ";;".
    virtual QString openFile(const QString& title, const QString& filter, const QString& initialPath) = 0;
    virtual QString saveFile(const QString& title, const QString& filter, const QString& initialPath) = 0;
    // An open dialog that also takes a name that does not exist yet (for
    // stores created on first write); no overwrite question. Empty when
    // the user cancelled.
    virtual QString chooseFile(const QString& title, const QString& filter, const QString& initialPath) = 0;

    // The installed prompter, or the default-answer one.
    static Prompter& current();
    // The installed prompter; raises 91 (source given) when none is
    // installed, for library code whose boxes must reach a user.
    static Prompter& required(const QString& source);
    // Installs p (not owned; nullptr restores the default-answer prompter).
    static void install(Prompter* p);
};

}  // namespace prompt
