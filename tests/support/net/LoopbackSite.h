// A small web site on a ScriptedHttpServer for crawl tests and benchmarks:
// pages whose anchors link to given addresses, and generated sites where
// page p links to a fixed pattern of other pages. Pages are plain HTML with
// one anchor per link; every page answers the same way on every request.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "tests/support/net/ScriptedHttpServer.h"

class LoopbackSite {
public:
    explicit LoopbackSite(ScriptedHttpServer& server) : server_(server) {}

    // HTML with one anchor per href, in order.
    static QByteArray html(const QStringList& hrefs);
    // Scripts target as a page linking to hrefs (status 200 unless given).
    void page(const QByteArray& target, const QStringList& hrefs, int status = 200,
              const QByteArray& reason = "OK");
    // Pages "/p<i>.html" for i in 0..pages-1, page p linking to pages
    // (links*p + 1 ... links*p + links) mod pages; padded to padBytes.
    void generate(int pages, int links, int padBytes = 0);
    QString url(const QByteArray& target) const { return server_.url(target); }

private:
    ScriptedHttpServer& server_;
};
