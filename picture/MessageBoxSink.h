// The production message sink: a modal QMessageBox with an OK button over
// the control's window, and the application's beep.
#pragma once

#include <QPointer>
#include <QWidget>

#include "picture/IMessageSink.h"
#include "platform/runtime/Export.h"

class GM_EXPORT MessageBoxSink final : public IMessageSink {
public:
    explicit MessageBoxSink(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    void show(const QString& text, const QString& title, int style) override;
    void beep() override;

private:
    QPointer<QWidget> owner_;
};
