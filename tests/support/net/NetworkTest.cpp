/*
 * Swaps the global HTTP settings around each test and owns its servers.
 */
#include "tests/support/net/NetworkTest.h"

#include "tests/support/net/LoopbackGuard.h"

void NetworkTest::SetUp()
{
    saved_ = http::httpSettings();
    http::HttpSettings& s = http::httpSettings();
    // Starting from defaults keeps values changed elsewhere out of the test.
    s = http::HttpSettings{};
    s.proxy = QString();
    s.totalTimeoutMs = 10000;
    s.connectTimeoutMs = 5000;
    s.lowSpeedSeconds = 5;
    s.connectGuard = loopbackConnectGuard();
}

void NetworkTest::TearDown()
{
    for (const auto& server : servers_)
        EXPECT_TRUE(server->problems().isEmpty()) << server->problems().join(QLatin1String("; ")).toStdString();
    // Problems are read first, since they go with the servers.
    servers_.clear();
    http::httpSettings() = saved_;
}

ScriptedHttpServer& NetworkTest::server()
{
    if (servers_.empty())
        return newServer();
    return *servers_.front();
}

ScriptedHttpServer& NetworkTest::newServer(int requestBudget, int lifetimeMs)
{
    // Servers are held by pointer, so references handed out earlier stay valid when the vector
    // grows.
    servers_.push_back(std::make_unique<ScriptedHttpServer>(requestBudget, lifetimeMs));
    return *servers_.back();
}
