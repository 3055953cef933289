/*
 * Turns each Raise call into one signal, inside the usual failure handler. The pointer travels by
 * non-const reference from caller to listeners, so a listener that assigns to it changes the
 * caller's own pointer and what later listeners receive.
 */
#include "shared/design/EventTunnel.h"

#include "errors/ExceptionHandler.h"
#include "shared/design/DocHandle.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"

namespace {

template <class T>
Variant objectValue(const std::shared_ptr<T>& object)
{
    // Converting to the IObject base needs the complete class, hence the includes of all four
    // object headers.
    return Variant(std::shared_ptr<IObject>(object));
}

}  // namespace

EventTunnel::EventTunnel() = default;

EventTunnel::~EventTunnel() = default;

std::shared_ptr<EventTunnel> EventTunnel::create()
{
    return std::shared_ptr<EventTunnel>(new EventTunnel());
}

QString EventTunnel::typeName() const { return QStringLiteral("EventTunnel"); }

void EventTunnel::RaiseActiveDpageChange(std::shared_ptr<UI_DataPage>& ActiveDPage)
{
    // The local self keeps the relay alive if a listener drops the last other owner.
    // shared_from_this() needs an existing shared_ptr owner, which create() provides.
    GM_TRY
    {
        const auto self = shared_from_this();
        emit OnActiveDpageChange(ActiveDPage);
    }
    GM_CATCH("EventTunnel.RaiseActiveDpageChange(ActiveDPage)", objectValue(ActiveDPage))
}

void EventTunnel::RaiseActiveEntChange(std::shared_ptr<UI_Entity>& ActiveEnt)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        emit OnActiveEntChange(ActiveEnt);
    }
    GM_CATCH("EventTunnel.RaiseActiveEntChange(ActiveEnt)", objectValue(ActiveEnt))
}

void EventTunnel::RaiseActiveAttribChange(std::shared_ptr<UI_Attrib>& ActiveAttrib)
{
    GM_TRY
    {
        const auto self = shared_from_this();
        emit OnActiveAttribChange(ActiveAttrib);
    }
    GM_CATCH("EventTunnel.RaiseActiveAttribChange(ActiveAttrib)", objectValue(ActiveAttrib))
}

void EventTunnel::RaiseActiveDocChange(std::shared_ptr<DocHandle>& ActiveDoc)
{
    // A listener that throws ends the emission, so listeners after it are not called; the handler
    // then reports the pointer as it stands at that moment.
    GM_TRY
    {
        const auto self = shared_from_this();
        emit OnActiveDocChange(ActiveDoc);
    }
    GM_CATCH("EventTunnel.RaiseActiveDocChange(ActiveDoc)", objectValue(ActiveDoc))
}
