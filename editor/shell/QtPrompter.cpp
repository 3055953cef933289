/*
 * Turns prompt requests into Qt dialogs and their results back into the prompter's own types. A
 * message box stays listed in open_ while its nested event loop runs, so withdraw(), called from
 * within that loop, can find it by caption and end it. Captions go through captionOr both when a
 * box is shown and when it is sought, so an empty title matches too.
 */
#include "editor/shell/QtPrompter.h"

#include "editor/shell/WaitDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

using prompt::Answer;
using prompt::Buttons;
using prompt::Icon;

namespace {

QString captionOr(const QString& title)
{
    return title.isEmpty() ? QStringLiteral("Glenmarrow") : title;
}

QMessageBox::StandardButtons standardButtons(Buttons b)
{
    switch (b) {
    case Buttons::OK: return QMessageBox::Ok;
    case Buttons::OKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    // Reached for a value that no case lists; the box then still has a button to close it.
    return QMessageBox::Ok;
}

QMessageBox::Icon messageIcon(Icon i)
{
    switch (i) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Critical: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Exclamation: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

Answer answerOf(int button)
{
    switch (button) {
    case QMessageBox::Ok: return Answer::OK;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Ignore: return Answer::Ignore;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // A result without a case of its own, such as NoButton, counts as Cancel.
    default: return Answer::Cancel;
    }
}

}  // namespace

Answer QtPrompter::messageBox(const QString& text, Buttons buttons, Icon icon, const QString& title)
{
    QMessageBox box(messageIcon(icon), captionOr(title), text, standardButtons(buttons),
                    QApplication::activeWindow());
    open_.push_back(&box);
    const int button = box.exec();
    // Removes the box by address, not by popping the last entry, and drops entries whose box is
    // already destroyed. Boxes opened during exec() have changed the vector meanwhile, so no
    // iterator or index may be kept across that call.
    std::erase_if(open_, [&](const QPointer<QMessageBox>& b) { return b.isNull() || b == &box; });
    return answerOf(button);
}

void QtPrompter::withdraw(const QString& title)
{
    // Searched from the back, so of two boxes with the same caption the innermost is closed.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (*it && (*it)->windowTitle() == captionOr(title)) {
            (*it)->done(QMessageBox::Cancel);
            // One call closes one box. Its messageBox() call then takes the entry out of open_ and
            // returns Cancel, even where the caller offered only Yes and No.
            return;
        }
    }
}

bool QtPrompter::inputBox(const QString& text, const QString& title, const QString& defaultText,
                          QString* answer)
{
    bool ok = false;
    const QString value = QInputDialog::getText(QApplication::activeWindow(), captionOr(title), text,
                                                QLineEdit::Normal, defaultText, &ok);
    // An accepted empty text is a success as well, so callers must go by the return value to
    // notice a cancel; *answer then keeps what it held.
    if (ok && answer)
        *answer = value;
    return ok;
}

QString QtPrompter::openFile(const QString& title, const QString& filter, const QString& initialPath)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), captionOr(title), initialPath, filter,
                                        nullptr, QFileDialog::DontUseNativeDialog);
}

QString QtPrompter::saveFile(const QString& title, const QString& filter, const QString& initialPath)
{
    // Qt asks here before an existing file is accepted, which chooseFile leaves out. An empty
    // string means the user cancelled.
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), captionOr(title), initialPath, filter,
                                        nullptr, QFileDialog::DontUseNativeDialog);
}

QString QtPrompter::chooseFile(const QString& title, const QString& filter, const QString& initialPath)
{
    // AnyFile also accepts a name that does not exist yet, where openFile insists on an existing
    // file. No overwrite question is asked, so the caller must handle both cases.
    QFileDialog dlg(QApplication::activeWindow(), captionOr(title), initialPath, filter);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setOption(QFileDialog::DontConfirmOverwrite);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

namespace {

// A WaitDialog as a prompter's wait window: closed when the wait ends.
class ShownWaitDialog : public prompt::WaitShown {
public:
    ShownWaitDialog(const QString& text, const QString& title)
        : dialog_(text, captionOr(title), QApplication::activeWindow())
    {
        dialog_.setObjectName(QStringLiteral("dlgWait"));
    }
    bool cancelled() const override { return dialog_.wasCanceled(); }

private:
    // Held by value: the window is destroyed together with the object that showWait returns.
    WaitDialog dialog_;
};

}  // namespace

std::unique_ptr<prompt::WaitShown> QtPrompter::showWait(const QString& text, const QString& title)
{
    return std::make_unique<ShownWaitDialog>(text, title);
}
