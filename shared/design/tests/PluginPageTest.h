// A design database with the plug-in showing one HTML page through a fake
// browser and a fake Selection Pane that log what they are told.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DocHandle.h"
#include "shared/design/tests/DesignTestSupport.h"
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakePane.h"

namespace design_test {

class PluginPageTest : public DesignDbTest {
protected:
    explicit PluginPageTest(QString pageUrl) : pageUrl_(std::move(pageUrl)) {}

    void SetUp() override
    {
        DesignDbTest::SetUp();
        log = std::make_shared<QStringList>();
        browser = std::make_unique<FakeBrowser>(log);
        pane = std::make_unique<FakePane>(log);
        plugin = CHTMLPlugin::create();
    }

    void show(const QByteArray& bytes)
    {
        document = DocHandle::fromBytes(bytes, QStringLiteral("text/html"), pageUrl_);
        browser->setDocument(document);
        plugin->setActiveDocument(document);
        plugin->setBrowserCtrl(browser.get());
        plugin->setSelectedRTB(pane.get());
        plugin->setSourceText(QString());
    }

    QString streamText() const
    {
        html::TextRange all(document->model(), 0, 0);
        all.moveEnd(html::Unit::Character, 999999);
        return all.text();
    }

    // The range from the first (or last) `first` to the next `last` after it.
    html::TextRange between(const QString& first, const QString& last, bool lastOccurrence = false) const
    {
        const QString text = streamText();
        const qint32 start = qint32(lastOccurrence ? text.lastIndexOf(first) : text.indexOf(first));
        const qint32 end = qint32(text.indexOf(last, start) + last.size());
        return html::TextRange(document->model(), start, end);
    }

    std::shared_ptr<QStringList> log;
    std::unique_ptr<FakeBrowser> browser;
    std::unique_ptr<FakePane> pane;
    std::shared_ptr<CHTMLPlugin> plugin;
    std::shared_ptr<DocHandle> document;

private:
    QString pageUrl_;
};

}  // namespace design_test
