/*
 * Checks the addresses that reach the opener rather than any real opening: a Recorder takes the
 * opener's place and keeps what it is given. The last test runs without one and so depends on the
 * earlier Recorders having put the previous opener back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/shell/Shell.h"

namespace {

class Recorder {
public:
    explicit Recorder(bool answer)
    {
        // The opener captures this, so a Recorder must stay where it was built; a copy would leave
        // the opener writing to the first object.
        previous_ = shell::setOpener([this, answer](const QUrl& url) {
            urls.push_back(url);
            return answer;
        });
    }
    // Restores what was there before, so nested Recorders unwind in reverse order.
    ~Recorder() { shell::setOpener(previous_); }
    std::vector<QUrl> urls;

private:
    shell::Opener previous_;
};

}  // namespace

TEST(Shell, MailtoAddressIsEncodedByHand)
{
    const QUrl url = shell::mailtoUrl({QStringLiteral("a@b.example"), QStringLiteral("c d@e.example")},
                                      QStringLiteral("Q&A: 100% ü"), QStringLiteral("line 1\r\nline=2?"));
    EXPECT_EQ(url.toEncoded(),
              QByteArray("mailto:a@b.example,c%20d@e.example?subject=Q%26A%3A%20100%25%20%C3%BC"
                         "&body=line%201%0D%0Aline%3D2%3F"));
    Recorder rec(true);
    EXPECT_TRUE(shell::openMailto({QStringLiteral("a@b.example")}, QStringLiteral("S"), QStringLiteral("B")));
    ASSERT_EQ(rec.urls.size(), 1u);
    EXPECT_EQ(rec.urls.at(0).toEncoded(), QByteArray("mailto:a@b.example?subject=S&body=B"));
}

TEST(Shell, OpenUrlHandsOverOnlyWebAndFileAddresses)
{
    Recorder rec(true);
    struct Row {
        const char* url;
        bool opened;
    } rows[] = {
        {"http://example.com/", true},
        {"https://example.com/a", true},
        {"file:///tmp/list.xlsx", true},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(shell::openUrl(QUrl(QString::fromUtf8(r.url))), r.opened) << r.url;
    // Three rows are accepted; the refused ones must not have reached the opener at all.
    EXPECT_EQ(rec.urls.size(), 3u);
}

TEST(Shell, DesktopOpenerWithoutGuiSaysNotOpened)
{
    // The test main runs a QCoreApplication: the desktop cannot open anything.
    EXPECT_FALSE(shell::openUrl(QUrl(QStringLiteral("file:///tmp/none.xlsx"))));
    EXPECT_FALSE(shell::openMailto({QStringLiteral("a@b.example")}, QStringLiteral("S"), QStringLiteral("B")));
}
