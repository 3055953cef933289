// The web-engine tests' profile: off the record, no favicons, and a request
// interceptor that blocks and fails the test on any request that does not go
// to 127.0.0.1 or stays local (file:, data:, qrc:, about:). Delete pages
// before their profile.
#pragma once

#include <QStringList>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <memory>

class LoopbackInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    QStringList offLoopback;  // every refused address
    int requests = 0;
};

class LoopbackProfile {
public:
    LoopbackProfile();
    ~LoopbackProfile();
    QWebEngineProfile* profile() const { return profile_.get(); }
    LoopbackInterceptor& interceptor() { return interceptor_; }

private:
    LoopbackInterceptor interceptor_;
    std::unique_ptr<QWebEngineProfile> profile_;
};
