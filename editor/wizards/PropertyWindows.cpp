/*
 * Runs each property window as a local object on the stack: wrap the design object in its adapter,
 * construct the window over the current editor, and block in exec until it closes. A null design
 * object ends the call before the editor is looked up, so it causes no failure even when no editor
 * exists.
 */
#include "editor/wizards/PropertyWindows.h"

#include "editor/shell/IEditorHost.h"
#include "editor/shell/UiAttribAdapter.h"
#include "editor/shell/UiDataPageAdapter.h"
#include "editor/shell/UiEntityAdapter.h"
#include "editor/wizards/frmDPageProps.h"
#include "editor/wizards/frmDPageWizPane.h"
#include "editor/wizards/frmDPagePropsWiz.h"
#include "editor/wizards/frmFldProps.h"
#include "editor/wizards/frmNewFieldWiz.h"
#include "editor/wizards/frmiTblProps.h"
#include "editor/wizards/frmiTblPropsWiz.h"
#include "platform/runtime/Failure.h"

PropertyWindows::PropertyWindows(std::function<IEditorHost*()> host)
    : host_(std::move(host)), paneOpener_(frmDPageWizPane::openerFor(*this))
{
}

// Asks for the editor at every call instead of keeping it, so this object can be made before the
// editor is. An empty function and a null result both raise failure 91.
IEditorHost& PropertyWindows::host() const
{
    IEditorHost* h = host_ ? host_() : nullptr;
    if (!h)
        throw Failure::runtime(91, QStringLiteral("PropertyWindows"));
    return *h;
}

std::shared_ptr<UI_Attrib> PropertyWindows::newFieldWizard(std::shared_ptr<UI_Attrib> attrib, QWidget* owner)
{
    if (!attrib)
        return nullptr;
    // The pointer is copied here, not moved as in the other methods, because it is returned after
    // the window closes.
    frmNewFieldWiz wiz(host(), UiAttribAdapter::wrap(attrib), owner);
    wiz.exec();
    // Read back before the window goes: null after Cancel.
    return wiz.ActiveAttrib() ? attrib : nullptr;
}

void PropertyWindows::fieldDialog(std::shared_ptr<UI_Attrib> attrib, QWidget* owner)
{
    if (!attrib)
        return;
    frmFldProps dlg(host(), UiAttribAdapter::wrap(std::move(attrib)), owner);
    dlg.exec();
}

void PropertyWindows::dpageWizard(std::shared_ptr<UI_DataPage> dpage, QWidget* owner)
{
    if (!dpage)
        return;
    frmDPagePropsWiz wiz(host(), UiDataPageAdapter::wrap(std::move(dpage)), owner);
    wiz.exec();
}

void PropertyWindows::dpageDialog(std::shared_ptr<UI_DataPage> dpage, QWidget* owner)
{
    if (!dpage)
        return;
    frmDPageProps dlg(host(), UiDataPageAdapter::wrap(std::move(dpage)), owner);
    dlg.exec();
}

void PropertyWindows::dsetWizard(std::shared_ptr<UI_Entity> ent, QWidget* owner)
{
    if (!ent)
        return;
    frmiTblPropsWiz wiz(host(), UiEntityAdapter::wrap(std::move(ent)), owner);
    wiz.exec();
}

void PropertyWindows::dsetDialog(std::shared_ptr<UI_Entity> ent, QWidget* owner)
{
    if (!ent)
        return;
    frmiTblProps dlg(host(), UiEntityAdapter::wrap(std::move(ent)), owner);
    dlg.exec();
}

// Works with the editor passed in; host_ is not consulted.
void PropertyWindows::showWizardPane(IEditorHost& host) { paneOpener_(host); }
