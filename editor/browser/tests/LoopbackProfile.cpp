#include "editor/browser/tests/LoopbackProfile.h"

#include <gtest/gtest.h>

#include <QWebEngineSettings>

void LoopbackInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    ++requests;
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    const bool local = scheme == QLatin1String("file") || scheme == QLatin1String("data") ||
                       scheme == QLatin1String("qrc") || scheme == QLatin1String("about") ||
                       scheme == QLatin1String("blob");
    // The host is compared as text, so "localhost" is refused too.
    if (local || url.host() == QLatin1String("127.0.0.1"))
        return;
    offLoopback << url.toString();
    info.block(true);
    ADD_FAILURE() << "request off loopback: " << url.toString().toStdString();
}

LoopbackProfile::LoopbackProfile() : profile_(std::make_unique<QWebEngineProfile>())
{
    // The profile doesn't own the interceptor, which must outlive it.
    profile_->setUrlRequestInterceptor(&interceptor_);
    profile_->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
}

LoopbackProfile::~LoopbackProfile() = default;
