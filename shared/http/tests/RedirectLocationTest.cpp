// A redirect's Location is read by the one address reader, as a browser
// reads it: the next request asks for what a browser would ask for.
#include <gtest/gtest.h>

#include "shared/http/HttpWebRequest.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/uri/Uri.h"
#include "tests/support/net/NetworkTest.h"

namespace {

class RedirectLocationTest : public NetworkTest {};

TEST_F(RedirectLocationTest, TheNextRequestAsksForTheLocationAsABrowserReadsIt)
{
    const QByteArray here = "127.0.0.1:" + QByteArray::number(server().port());
    const struct {
        QByteArray location, target;
    } cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"../../../up.html", "/up.html"},
        {"docs\\file.html", "/dir/docs/file.html"},
        {"/t/a\tb.html", "/t/ab.html"},
        {"/s/my report.pdf", "/s/my%20report.pdf"},
        {"/e/%2e%2E/f.html", "/f.html"},
        {"/q?x=a&amp;b", "/q?x=a&amp;b"},
        {"http:\\\\" + here + "\\z\\.\\w.html", "/z/w.html"},
        // With the page's own scheme and no "//", the text is a relative path.
        {"http:" + here + "/h/../k.html", "/dir/" + here + "/k.html"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        const QByteArray start = "/dir/p" + QByteArray::number(i++);
        server().script(start, {ScriptedAnswer::ok("", "Location: " + c.location + "\r\n", 302, "Found")});
        server().script(c.target, {ScriptedAnswer::ok("landed")});
        auto request = std::make_shared<HttpWebRequest>();
        request->RequestUri()->Parse(server().url(start));
        const auto response = request->GetResponse();
        const QList<RecordedRequest> requests = server().requests();
        ASSERT_FALSE(requests.isEmpty());
        EXPECT_EQ(requests.last().target, c.target);
        EXPECT_EQ(response->StatusCode(), 200);
    }
}

}  // namespace
