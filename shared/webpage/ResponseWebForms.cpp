/*
 * Keeps the forms in a keyed collection and hands them out as shared pointers. Add makes the form
 * under shared ownership, which its loading relies on, and returns it unfilled for the caller to
 * load.
 */
#include "shared/webpage/ResponseWebForms.h"

#include "errors/ExceptionHandler.h"

std::shared_ptr<ResponseWebForm> ResponseWebForms::Add(const QString& sKey)
{
    GM_TRY {
        auto form = std::make_shared<ResponseWebForm>();
        items_.add(form, sKey);
        return form;
    }
    GM_CATCH("ResponseWebForms.Add(sKey)", sKey)
}

std::shared_ptr<ResponseWebForm> ResponseWebForms::Item(const Variant& vntIndexKey) const
{
    GM_TRY {
        return items_.item(vntIndexKey);
    }
    GM_CATCH("ResponseWebForms.Item(vntIndexKey)", vntIndexKey)
}

void ResponseWebForms::Remove(const Variant& vntIndexKey)
{
    GM_TRY {
        items_.remove(vntIndexKey);
    }
    GM_CATCH("ResponseWebForms.Remove(vntIndexKey)", vntIndexKey)
}
