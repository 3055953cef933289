/*
 * Answers prompts from queues the test fills beforehand: one for message boxes, one for input
 * boxes and one that the three file dialogs share. A call records its question first and then
 * takes the front entry of its queue, so a question that finds the queue empty still shows up in
 * both logs. ADD_FAILURE does not stop the test, so the call goes on and returns a cancelling
 * answer.
 */
#include "tests/support/ScriptedPrompter.h"

#include <gtest/gtest.h>

ScriptedPrompter::ScriptedPrompter() { prompt::Prompter::install(this); }

ScriptedPrompter::~ScriptedPrompter() { prompt::Prompter::install(nullptr); }

prompt::Answer ScriptedPrompter::messageBox(const QString& text, prompt::Buttons buttons, prompt::Icon icon,
                                            const QString& title)
{
    questions_.push_back(Question{QStringLiteral("message"), title, text, buttons, icon, {}, {}});
    // The two-argument arg fills both places in one pass, so a %2 inside the title stays as it is.
    asked_ << QStringLiteral("message: %1: %2").arg(title, text);
    if (answers_.empty()) {
        ADD_FAILURE() << "unscripted message box: " << text.toStdString();
        return prompt::Answer::Cancel;
    }
    const prompt::Answer a = answers_.front();
    answers_.pop_front();
    return a;
}

bool ScriptedPrompter::inputBox(const QString& text, const QString& title, const QString& defaultText,
                                QString* answer)
{
    questions_.push_back(
        Question{QStringLiteral("input"), title, text, prompt::Buttons::OKCancel, prompt::Icon::None, {}, defaultText});
    asked_ << QStringLiteral("input: %1: %2").arg(title, text);
    if (inputs_.empty()) {
        ADD_FAILURE() << "unscripted input box: " << text.toStdString();
        return false;
    }
    const QString a = inputs_.front();
    inputs_.pop_front();
    // A queued string that is empty but not null counts as OK with empty text. On cancel *answer
    // keeps what the caller put there.
    if (a.isNull())
        return false;
    if (answer)
        *answer = a;
    return true;
}

QString ScriptedPrompter::fileDialog(const QString& kind, const char* unscripted, const QString& title,
                                     const QString& filter, const QString& initialPath)
{
    questions_.push_back(
        Question{kind, title, {}, prompt::Buttons::OKCancel, prompt::Icon::None, filter, initialPath});
    asked_ << QStringLiteral("%1: %2").arg(kind, title);
    if (files_.empty()) {
        ADD_FAILURE() << unscripted << title.toStdString();
        return {};
    }
    // Open, save and choose draw on this same queue, so paths must be queued in the order the
    // dialogs appear.
    const QString f = files_.front();
    files_.pop_front();
    return f;
}

QString ScriptedPrompter::openFile(const QString& title, const QString& filter, const QString& initialPath)
{
    return fileDialog(QStringLiteral("open"), "unscripted open-file dialog: ", title, filter, initialPath);
}

QString ScriptedPrompter::saveFile(const QString& title, const QString& filter, const QString& initialPath)
{
    return fileDialog(QStringLiteral("save"), "unscripted save-file dialog: ", title, filter, initialPath);
}

QString ScriptedPrompter::chooseFile(const QString& title, const QString& filter, const QString& initialPath)
{
    return fileDialog(QStringLiteral("choose"), "unscripted file choice: ", title, filter, initialPath);
}
