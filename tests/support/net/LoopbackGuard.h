// The connect guard of every network test: a connection to anything but
// 127.0.0.1 fails the running test and is refused, so no test ever reaches
// another host, whatever a URL, a redirect or the environment says.
#pragma once

#include <QString>
#include <functional>

std::function<bool(const QString& address, quint16 port)> loopbackConnectGuard();
