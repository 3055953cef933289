// Every message box and beep of the picture control goes through this sink,
// so tests record them and nothing blocks.
#pragma once

#include <QString>

struct IMessageSink {
    virtual ~IMessageSink() = default;
    // Modal, OK only; style 0 none, 16 critical.
    virtual void show(const QString& text, const QString& title, int style) = 0;
    virtual void beep() = 0;
};
