// The relay through which a document plug-in reports that its active
// datapage, dataset, field or document changed. The editor makes one, hands
// it to the plug-in (EventSvc) and listens to its signals. Each signal carries
// the very pointer its Raise operation received, over a direct connection, so
// listeners run before Raise returns. Held by std::shared_ptr (create()); the
// relay keeps itself alive while it emits. One thread.
#pragma once

#include <QObject>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class DocHandle;
class UI_Attrib;
class UI_DataPage;
class UI_Entity;

class GM_EXPORT EventTunnel : public QObject, public IObject, public std::enable_shared_from_this<EventTunnel> {
    Q_OBJECT
public:
    static std::shared_ptr<EventTunnel> create();
    ~EventTunnel() override;
    QString typeName() const override;

    // Each raises its signal once with its argument; a listener's failure is
    // reported with the operation's label and passed on.
    void RaiseActiveDpageChange(std::shared_ptr<UI_DataPage>& ActiveDPage);
    void RaiseActiveEntChange(std::shared_ptr<UI_Entity>& ActiveEnt);
    void RaiseActiveAttribChange(std::shared_ptr<UI_Attrib>& ActiveAttrib);
    void RaiseActiveDocChange(std::shared_ptr<DocHandle>& ActiveDoc);

signals:
    void OnActiveDpageChange(std::shared_ptr<UI_DataPage>& ActiveDPage);
    void OnActiveEntChange(std::shared_ptr<UI_Entity>& ActiveEnt);
    void OnActiveAttribChange(std::shared_ptr<UI_Attrib>& ActiveAttrib);
    void OnActiveDocChange(std::shared_ptr<DocHandle>& ActiveDoc);

private:
    EventTunnel();
};
