// The relay passes on the very pointer it was given, once per call, and a
// listener's failure travels on with the relay's label.
#include <gtest/gtest.h>

#include "platform/runtime/Failure.h"
#include "shared/design/DocHandle.h"
#include "shared/design/EventTunnel.h"
#include "tests/support/FailureOf.h"

TEST(EventTunnelTest, EachRaiseEmitsOnceWithTheSamePointer)
{
    auto tunnel = EventTunnel::create();
    std::vector<DocHandle*> seen;
    QObject::connect(tunnel.get(), &EventTunnel::OnActiveDocChange,
                     [&](std::shared_ptr<DocHandle>& doc) { seen.push_back(doc.get()); });
    auto doc = DocHandle::scripted("about:blank", "complete");
    tunnel->RaiseActiveDocChange(doc);
    tunnel->RaiseActiveDocChange(doc);
    std::shared_ptr<DocHandle> none;
    tunnel->RaiseActiveDocChange(none);
    EXPECT_EQ(seen, (std::vector<DocHandle*>{doc.get(), doc.get(), nullptr}));
}

TEST(EventTunnelTest, ListenerFailureCarriesTheRelayLabelAndTheRelayOutlivesTheEmit)
{
    auto tunnel = EventTunnel::create();
    std::weak_ptr<EventTunnel> weak = tunnel;
    QObject::connect(tunnel.get(), &EventTunnel::OnActiveDocChange, [&](std::shared_ptr<DocHandle>&) {
        tunnel.reset();  // the listener drops the last outside reference
        EXPECT_FALSE(weak.expired());
        raiseRuntime(5);
    });
    std::shared_ptr<DocHandle> none;
    EventTunnel* raw = tunnel.get();  // the listener releases the only owner
    const Failure failure = raisedFailure([&] { raw->RaiseActiveDocChange(none); });
    EXPECT_EQ(failure.number(), 5);
    EXPECT_TRUE(failure.description().contains("Call Stack: EventTunnel.RaiseActiveDocChange(ActiveDoc="))
        << failure.description().toStdString();
    EXPECT_TRUE(weak.expired());
}
