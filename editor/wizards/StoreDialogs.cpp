/*
 * Fills the two callables with the real dialogs and keeps one shared instance, which current hands
 * out by reference.
 */
#include "editor/wizards/StoreDialogs.h"

#include "editor/testrun/DLink.h"
#include "editor/testrun/frmMySQLConnect.h"

namespace {
StoreDialogs real()
{
    StoreDialogs d;
    d.builder = [](QWidget* owner, const QString& cnStr) {
        return DLink::ShowConnectionBuilder(owner, cnStr, StorePurpose::OutputStore);
    };
    d.mySql = [](QWidget* owner, const QString& cnStr) -> std::optional<QString> {
        frmMySQLConnect dlg(owner);
        dlg.setConnectionString(cnStr);
        dlg.exec();
        // Keeps a cancelled dialog apart from one accepted with an empty string.
        if (dlg.IsCancel())
            return std::nullopt;
        return dlg.ConnectionString();
    };
    return d;
}
}  // namespace

StoreDialogs& StoreDialogs::current()
{
    static StoreDialogs d = real();
    return d;
}

// Assigns into the shared object, so references already taken stay valid.
void StoreDialogs::reset() { current() = real(); }
