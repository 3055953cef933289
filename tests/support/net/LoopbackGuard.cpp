/*
 * Builds a check that fails the running test for a foreign address.
 */
#include "tests/support/net/LoopbackGuard.h"

#include <gtest/gtest.h>

std::function<bool(const QString&, quint16)> loopbackConnectGuard()
{
    return [](const QString& address, quint16 port) {
        // The text is compared literally, so "localhost" is refused too.
        if (address == QLatin1String("127.0.0.1"))
            return true;
        ADD_FAILURE() << "connection attempt to " << address.toStdString() << ":" << port
                      << " (only 127.0.0.1 is allowed)";
        return false;
    };
}
