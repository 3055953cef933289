// Page snapshots as a live browser reports them: the JSON facts read into a
// snapshot, then into a page (forms, controls, templates, links, frames).
// The snapshot's markup is also parsed and read as a page of its own.
// A malformed text raises error 5; nothing is fetched.
#include <cstdlib>

#include "platform/html/HtmlDocument.h"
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
        // Every control's path compared with the last one's, never put
        // together: the last must match itself.
        for (const FormFacts& form : snapshot.forms) {
            if (form.elements.isEmpty())
                continue;
            html::ElementPathTable::Matcher last(form.elements.back().elementPath.text());
            bool matched = false;
            for (const ControlFacts& c : form.elements)
                matched = c.elementPath.matches(last);
            if (!matched)
                std::abort();
        }
        auto page = std::make_shared<WebPage>();
        page->LoadFromSnapshot(snapshot);
        for (const auto& form : *page->Forms()) {
            form->BuildXMLTemplate(true);
            form->BuildQueryTemplate(false);
        }
        // The snapshot's markup as a parsed page: its forms and facts read
        // from the document, element paths from its path table.
        const auto doc = html::HtmlDocument::parseText(snapshot.html, snapshot.url);
        const PageSnapshot facts = PageSnapshot::fromDom(*doc);
        // Forms one by one, as a page loads them (a page would fetch frames).
        const html::HtmlCollection forms = doc->forms();
        for (qint32 i = 0; i < forms.length(); ++i) {
            const auto form = std::make_shared<ResponseWebForm>();
            form->LoadFromDOM(forms.item(i), page);
            qsizetype paths = form->ElementPath().size();
            // A path costs its element's depth: the first and last controls
            // stand for the rest.
            const auto controls = form->Controls();
            if (controls->Count() > 0)
                paths += controls->Item(1)->ElementPath().size() + controls->Item(controls->Count())->ElementPath().size();
            if (paths < 0)
                std::abort();
        }
        if (!facts.forms.isEmpty() && !facts.forms.back().elements.isEmpty() &&
            facts.forms.back().elements.back().elementPath.text().isEmpty())
            std::abort();
    } catch (const Failure&) {
        // A malformed snapshot, or a form the page cannot read.
    }
    return 0;
}
