// Page snapshots as a live browser reports them: the JSON facts read into a
// snapshot, then into a page (forms, controls, templates, links, frames).
// A malformed text raises error 5; nothing is fetched.
#include <cstdlib>

#include "platform/runtime/Failure.h"
#include "shared/webpage/PageSnapshot.h"
#include "shared/webpage/ResponseWebForms.h"
#include "shared/webpage/WebPage.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const PageSnapshot snapshot = PageSnapshot::fromJson(input);
        auto page = std::make_shared<WebPage>();
        page->LoadFromSnapshot(snapshot);
        for (const auto& form : *page->Forms()) {
            form->BuildXMLTemplate(true);
            form->BuildQueryTemplate(false);
        }
    } catch (const Failure&) {
        // A malformed snapshot, or a form the page cannot read.
    }
    return 0;
}
