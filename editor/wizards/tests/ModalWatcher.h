// Answers the modal windows a test's action opens: every 20 ms it looks at
// the active modal widget and, when a handler for its object name is set,
// runs it once per window; it records every modal window's object name.
#pragma once

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class ModalWatcher {
public:
    ModalWatcher()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }

    void on(const QString& objectName, std::function<void(QWidget*)> handler) { handlers_.insert(objectName, std::move(handler)); }
    QStringList seen;

private:
    void tick()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == last_)
            return;
        last_ = w;
        seen << w->objectName();
        if (auto h = handlers_.value(w->objectName()))
            h(w);
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    QHash<QString, std::function<void(QWidget*)>> handlers_;
};
