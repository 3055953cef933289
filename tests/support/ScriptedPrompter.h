// A Prompter for tests: answers come from a script queued by the test, every
// question is recorded. An unscripted question fails the test and takes the
// default answer. Installs itself for its lifetime.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "platform/prompt/Prompter.h"

class ScriptedPrompter : public prompt::Prompter {
public:
    ScriptedPrompter();
    ~ScriptedPrompter() override;

    void queueAnswer(prompt::Answer a) { answers_.push_back(a); }
    // An input answer; a null QString means the user cancelled.
    void queueInput(const QString& text) { inputs_.push_back(text); }
    // A file answer; empty means cancelled.
    void queueFile(const QString& path) { files_.push_back(path); }

    // "kind: title: text" of every question, in order.
    const QStringList& asked() const { return asked_; }

    // Every question with what it offered, in the order asked.
    struct Question {
        QString kind;  // "message", "input", "open", "save", "choose"
        QString title;
        QString text;
        prompt::Buttons buttons = prompt::Buttons::OK;
        prompt::Icon icon = prompt::Icon::None;
        QString filter;       // file dialogs
        QString initialPath;  // file dialogs: the proposed path; input boxes: the default text
    };
    const std::vector<Question>& questions() const { return questions_; }

    prompt::Answer messageBox(const QString& text, prompt::Buttons buttons, prompt::Icon icon,
                              const QString& title) override;
    bool inputBox(const QString& text, const QString& title, const QString& defaultText,
                  QString* answer) override;
    QString openFile(const QString& title, const QString& filter, const QString& initialPath) override;
    QString saveFile(const QString& title, const QString& filter, const QString& initialPath) override;
    QString chooseFile(const QString& title, const QString& filter, const QString& initialPath) override;

private:
    // The three file dialogs: recorded as kind, answered from the file queue;
    // unscripted is the start of the failure text when the queue is empty.
    QString fileDialog(const QString& kind, const char* unscripted, const QString& title, const QString& filter,
                       const QString& initialPath);

    std::deque<prompt::Answer> answers_;
    std::deque<QString> inputs_;
    std::deque<QString> files_;
    QStringList asked_;
    std::vector<Question> questions_;
};
