// The one loader of documents by address: about:blank, local files and
// http/https pages. It never waits; a page fetched over HTTP comes back
// "loading" and completes while the thread pumps (pump::EventPump).
//
// Contract of the result:
// - A complete document whose loadResult().failure is set is a failed load
//   (a missing or unreadable file, a failed transfer, a body larger than
//   html::fileSizeCap(), which stops its transfer); failure says why, in
//   the words of the error that caused it ("File not found", "A connection
//   with the server could not be established").
// - One whose failure is "" holds what was read or fetched, whatever its
//   httpStatus: an HTTP error answer with a body is a document, as browsers
//   show error pages.
// - Whoever stores a fetched page for a later run stores the decoded text
//   (serialization() or sourceText()) with a byte-order mark, or the raw
//   bytes together with their Content-Type; never the response text alone,
//   which loses the charset that the header named.
#pragma once

#include <QString>
#include <memory>

#include "platform/html/HtmlDocument.h"
#include "platform/runtime/Export.h"

class HttpClient;

class GM_EXPORT DocumentLoader {
public:
    // "about:blank": an empty complete document. An absolute path, or a file:
    // URL with an empty or "localhost" host (query and fragment dropped,
    // escapes read as Windows-1252, then as UTF-8 when no such file exists):
    // HtmlDocument::fromFile. http and https: a "loading" document fetched by
    // a fresh HttpClient (no cookies of other documents, no credentials, no
    // User-Agent), or, given `through`, by a clone of it: a task's reads go
    // with its sites, credentials, cookies and User-Agent, which reach only
    // its sites as on any of its requests. It completes with the answer's
    // body, Content-Type, final address and status, or empty with the
    // transfer's failure. Anything else raises 5.
    static std::shared_ptr<html::HtmlDocument> createDocumentFromUrl(
        const QString& address, const std::shared_ptr<HttpClient>& through = nullptr);

    // The local path a file: URL names, as createDocumentFromUrl opens it;
    // "" when the address is no local file: URL.
    static QString localPathOf(const QString& address);
    // The first line of an error text without its trailing blanks: what a
    // page that could not be read says as its failure.
    static QString firstLine(const QString& text);
};
