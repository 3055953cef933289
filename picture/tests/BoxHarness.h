// A Flickerbox with recording services: boxes and beeps recorded, the
// animation timer on a fake backend that ticks on demand, a scriptable
// loader and a pump that does nothing.
#pragma once

#include <QFile>
#include <QSignalSpy>
#include <memory>

#include "picture/Flickerbox.h"
#include "picture/modFunctions.h"
#include "picture/tests/FakePictureLoader.h"
#include "picture/tests/FakeTimerBackend.h"
#include "picture/tests/RecordingMessageSink.h"

struct BoxHarness {
    FakeTimerBackend backend;
    TimerTable table{backend};
    std::shared_ptr<RecordingMessageSink> sink = std::make_shared<RecordingMessageSink>();
    std::shared_ptr<FakePictureLoader> loader = std::make_shared<FakePictureLoader>();
    int pumps = 0;
    std::unique_ptr<Flickerbox> box;

    explicit BoxHarness(bool initProperties = true) {
        FlickerboxServices services;
        services.sink = sink;
        services.loader = loader;
        services.makeTimer = [this] { return std::make_unique<cTimer>(table); };
        services.pumpOnce = [this] { ++pumps; };
        box = std::make_unique<Flickerbox>(nullptr, services);
        if (initProperties)
            box->InitProperties();
    }
    ~BoxHarness() { box.reset(); }

    // Loads bytes as a restored picture (the host's road).
    void loadStored(const QByteArray& bytes, bool autoStart = false, qint32 displayErrors = 3,
                    qint32 backColor = qint32(0x8000000F)) {
        PropertyBag bag;
        bag.write("BackColor", backColor);
        bag.write("AutoStart", autoStart);
        bag.write("DisplayErrors", displayErrors);
        bag.write("ArrayStoredSize", qint32(bytes.size()));
        bag.write("ArrayStored", bytes);
        box->ReadProperties(bag);
    }
    // Ticks the animation timer once; false when it is not running.
    bool tick() {
        cTimer* t = box->animationTimer();
        return t && t->ApiTimerId() != 0 && backend.fire(t->ApiTimerId());
    }
};

inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}
