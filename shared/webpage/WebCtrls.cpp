/*
 * Wraps a keyed collection of controls so that adding, finding and removing each run inside the
 * error macros, which are given the method's name and arguments.
 */
#include "shared/webpage/WebCtrls.h"

#include "errors/ExceptionHandler.h"

std::shared_ptr<WebCtrl> WebCtrls::Add(const std::shared_ptr<ResponseWebForm>& Parent, const QString& sKey)
{
    // The parent is set before the control is stored, so a control found in the collection already
    // has its form.
    GM_TRY {
        auto ctrl = std::make_shared<WebCtrl>();
        ctrl->setParent(Parent);
        items_.add(ctrl, sKey);
        return ctrl;
    }
    GM_CATCH("WebCtrls.Add(Parent,sKey)", QStringLiteral("{ResponseWebForm}"), sKey)
}

std::shared_ptr<WebCtrl> WebCtrls::Item(const Variant& vntIndexKey) const
{
    GM_TRY {
        return items_.item(vntIndexKey);
    }
    GM_CATCH("WebCtrls.Item(vntIndexKey)", vntIndexKey)
}

void WebCtrls::Remove(const Variant& vntIndexKey)
{
    GM_TRY {
        items_.remove(vntIndexKey);
    }
    GM_CATCH("WebCtrls.Remove(vntIndexKey)", vntIndexKey)
}
