/*
 * Shows the two modal connection dialogs and turns every outcome into a string. EditCnStr first
 * asks the resolver whether the string can be edited, and runDataLink then runs the dialog with
 * either that string or an empty one. Exceptions stop inside the two public functions.
 */
#include "editor/testrun/DLink.h"

#include <QPointer>
#include <QStringList>

#include "editor/testrun/DataLinkDialog.h"
#include "editor/testrun/frmConnectionStringEditor.h"
#include "errors/ExceptionHandler.h"
#include "platform/data/StoreResolver.h"
#include "platform/prompt/Prompter.h"

namespace {

// One data link prompt: its string after OK, fallback after Cancel.
QString runDataLink(const QString& start, QWidget* owner, const QString& fallback)
{
    // exec() runs its own event loop, in which the owner may be destroyed and take the dialog with
    // it. The QPointer then turns null, the fallback is returned, and the delete below does
    // nothing.
    QPointer<DataLinkDialog> dlg = new DataLinkDialog(start, owner);
    const int answer = dlg->exec();
    QString result = fallback;
    if (dlg && answer == QDialog::Accepted)
        result = dlg->connectionString();
    delete dlg.data();
    return result;
}

QString problemConnectingText()
{
    const QStringList pieces = {QStringLiteral("Unable to connect to the specified datasource.  "),
                                QStringLiteral("There are quite a few possible reasons for this.  "),
                                QStringLiteral("The most common is a malformed connection "),
                                QStringLiteral("string.  Connection strings have to be just right "),
                                QStringLiteral("or you are out of luck.  Try creating one using "),
                                QStringLiteral("the datalink graphical utility.")};
    return errors::ExceptionHandler::WrapText(pieces.join(QStringLiteral("\r\n")), 80);
}

}  // namespace

namespace DLink {

QString ShowConnectionBuilder(QWidget* owner, const QString& cnStr, StorePurpose purpose)
{
    QString result;
    try {
        QPointer<frmConnectionStringEditor> dlg = new frmConnectionStringEditor(owner, purpose);
        dlg->setConnectionString(cnStr);
        // Read once before exec() too, so there is a result even if the dialog is gone or an error
        // is thrown while it runs.
        result = dlg->ConnectionString();
        dlg->exec();
        if (dlg) {
            result = dlg->ConnectionString();
            delete dlg.data();
        }
    } catch (...) {
        // Errors are passed over: the caller gets what could be read.
    }
    return result;
}

QString EditCnStr(const QString& cnStr, QWidget* owner)
{
    try {
        if (cnStr.isEmpty())
            return runDataLink(QString(), owner, cnStr);
        bool readable = true;
        // This inner try turns a resolver error into "not readable". Without it the error would
        // reach the outer catch and no dialog would open at all.
        try {
            const db::StoreKind kind = db::StoreResolver::resolve(cnStr).kind;
            readable = kind != db::StoreKind::Unsupported && kind != db::StoreKind::Access;
        } catch (...) {
            readable = false;
        }
        if (!readable) {
            prompt::Prompter::current().messageBox(problemConnectingText(), prompt::Buttons::OK, prompt::Icon::None,
                                                   QStringLiteral("Problem Connecting"));
            // The dialog starts empty because it can't use the string, but the old string stays
            // the fallback, so Cancel after the message loses nothing.
            return runDataLink(QString(), owner, cnStr);
        }
        return runDataLink(cnStr, owner, cnStr);
    } catch (...) {
        return cnStr;
    }
}

}  // namespace DLink
