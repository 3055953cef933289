// A link as the crawl reads it from saved page text: the input is the text
// of an element's start tag; its href (TagAttribute) is read against a web
// page's address, as the crawl's link scan reads it. Every read either
// gives an address with its text forms or raises a Failure.
#include "platform/runtime/Failure.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"
#include "shared/webpage/TagAttribute.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString tag = FuzzEnvironment::text(data, size);
    for (const char16_t* name : {u"href", u"HREF", u"=", u"\""}) {
        const std::optional<QString> value = TagAttribute::value(tag, name);
        if (!value)
            continue;
        try {
            Uri page;
            page.Parse(QStringLiteral("http://site.test/dir/page.html?q=1"));
            Uri link;
            link.Parse(*value, &page);
            link.HashCode();
            link.ToExternalForm();
            link.ToString();
        } catch (const Failure&) {
        }
    }
    return 0;
}
