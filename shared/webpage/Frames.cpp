/*
 * Keeps the child pages in a keyed collection and hands them out as shared pointers. Add puts a
 * newly made page in the collection first and then returns it, so the caller loads it when it is
 * already listed.
 */
#include "shared/webpage/Frames.h"

#include "errors/ExceptionHandler.h"
#include "shared/webpage/WebPage.h"

Frames::Frames() = default;
Frames::~Frames() = default;

std::shared_ptr<WebPage> Frames::Add(const QString& sKey)
{
    GM_TRY {
        auto page = std::make_shared<WebPage>();
        items_.add(page, sKey);
        return page;
    }
    GM_CATCH("Frames.Add(sKey)", sKey)
}

std::shared_ptr<WebPage> Frames::Item(const Variant& vntIndexKey) const
{
    GM_TRY {
        return items_.item(vntIndexKey);
    }
    GM_CATCH("Frames.Item(vntIndexKey)", vntIndexKey)
}

void Frames::Remove(const Variant& vntIndexKey)
{
    GM_TRY {
        items_.remove(vntIndexKey);
    }
    GM_CATCH("Frames.Remove(vntIndexKey)", vntIndexKey)
}
