// A message sink that records every box (text, title, style) and beep in order.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "picture/IMessageSink.h"

class RecordingMessageSink : public IMessageSink {
public:
    struct Box {
        QString text;
        QString title;
        int style;
    };
    void show(const QString& text, const QString& title, int style) override {
        boxes.push_back({text, title, style});
        events << QStringLiteral("box:") + title + QStringLiteral(":") + text;
    }
    void beep() override {
        ++beeps;
        events << QStringLiteral("beep");
    }
    QStringList texts() const {
        QStringList out;
        for (const Box& b : boxes)
            out << b.text;
        return out;
    }
    std::vector<Box> boxes;
    int beeps = 0;
    QStringList events;  // boxes and beeps in order
};
