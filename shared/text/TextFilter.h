// The field filters of column types: HTML to text, tag, comment and script
// removal, entity decoding, phone numbers, numbers, e-mail addresses, any
// user pattern as a match or a replacement, and a link attribute turned into
// an absolute address. Stateless: the extraction engine makes a new object
// for every call. Patterns run in the script regular-expression dialect,
// case-insensitively; a pattern too complex for its text raises 28 instead of
// freezing the thread. Link work goes through the URI model's services, which
// start-up registers once (setUriServices).
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Export.h"
#include "shared/text/IUriServices.h"

class GM_EXPORT TextFilter {
public:
    // The comma-separated names of the 92 tags that ConvertHtmlToTextExcept
    // removes unless kept.
    static const QString& tagList();

    // The URI model's services for GetUrl; null removes them.
    static void setUriServices(std::shared_ptr<const IUriServices> services);
    static std::shared_ptr<const IUriServices> uriServices();

    // The absolute address in escaped form of an "href"/"src" attribute text,
    // resolved against SrcUrl; "" for a link that is no web, file or FTP
    // address or that cannot be put into external form. Raises 91 without
    // services.
    QString GetUrl(const QString& text, const QString& SrcUrl) const;
    QString GetUSPhones(const QString& text) const;
    // Tags removed, then entities decoded.
    QString RemoveAllHtml(const QString& text) const;
    // Every stretch from "<" to the next ">" removed.
    QString RemoveHtmlTags(const QString& text) const;
    // Script blocks (on one line) and tags removed; a ">" inside a quoted
    // attribute value does not end a tag.
    QString BetterRemoveHtmlTags(const QString& text) const;
    // Comments (from the first opening to the last closing on a line), then
    // script blocks and tags removed.
    QString RemoveHtmlComments(const QString& text) const;
    QString RemoveHTMLLiterals(const QString& text) const;
    // Plain text with CR LF line breaks where the markup had paragraphs,
    // breaks, list items, table rows and divisions.
    QString ConvertHtmlToText(const QString& text) const;
    // As ConvertHtmlToText, keeping the tags named in IgnoreTagsCSV (names
    // compared upper-cased and not trimmed; "<", ">" and "/" are ignored).
    QString ConvertHtmlToTextExcept(const QString& text, const QString& IgnoreTagsCSV) const;
    QString GetNumbers(const QString& text) const;
    QString GetEmails(const QString& text) const;
    // The non-empty matches (every one when matchAll, else the first), each
    // followed by two blanks, the whole trimmed of blanks.
    QString RunRegExMatch(const QString& text, const QString& Pattern, bool matchAll) const;
    // Every match replaced ($1, $& ... expanded), the outcome trimmed of blanks.
    QString RunRegExReplace(const QString& text, const QString& Pattern, const QString& Replacement) const;

    // The pieces of csv between commas, upper-cased, as keys and items,
    // added from the last piece to the first, each key once (keys compare
    // exactly; pieces are not trimmed). "" gives no items.
    Dictionary CSVToDictionary(const QString& csv) const;
};
