/*
 * Builds the chooser on the stack, runs it modally, and copies the deleted ids and the choice out
 * before it is destroyed.
 */
#include "editor/shell/COpenDpageDialog.h"

#include "editor/shell/frmOpenDataPage.h"
#include "errors/ExceptionHandler.h"

QString COpenDpageDialog::ShowOpenDPage(const QString& Caption, QWidget* owner)
{
    GM_TRY {
        frmOpenDataPage dlg(owner);
        dlg.setWindowTitle(Caption);
        dlg.exec();
        deleted_ = dlg.deletedIds();
        return dlg.DataPageId();
    }
    GM_CATCH("COpenDpageDialog.ShowOpenDPage", Caption)
}
