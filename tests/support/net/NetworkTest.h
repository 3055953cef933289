// Base fixture of the network tests: installs the loopback connect guard,
// sets the HTTP settings to test values (no proxy, short time-outs) and
// restores them afterwards, and expects every scripted server it made to
// have seen no problem (unscripted target, budget or lifetime exceeded).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/http/HttpSettings.h"
#include "tests/support/net/ScriptedHttpServer.h"

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The fixture's server, made on first use; newServer() makes further ones.
    ScriptedHttpServer& server();
    ScriptedHttpServer& newServer(int requestBudget = 32, int lifetimeMs = 20000);

private:
    http::HttpSettings saved_;
    std::vector<std::unique_ptr<ScriptedHttpServer>> servers_;
};
