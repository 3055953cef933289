// The page text the editor measures: a page's bytes decoded and parsed, its
// text stream and word stops built, and a few word and character moves and
// HTML slices taken; whatever the page holds, bounded in work and stack.
#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "platform/runtime/Failure.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        const std::shared_ptr<const html::HtmlDocument> document =
            html::HtmlDocument::parse(bytes, QString(), QStringLiteral("http://fuzz.test/"));
        html::TextRange range(document, 0, 0);
        range.moveEnd(html::Unit::Character, 999999999);
        const qint32 end = range.end();
        range.text();
        range.htmlText();
        range.collapse(false);
        range.move(html::Unit::Word, -999999999);
        range.moveEnd(html::Unit::Word, 3);
        range.moveStart(html::Unit::Character, 1);
        range.htmlText();
        html::TextRange middle(document, end / 2, end / 2);
        middle.moveStart(html::Unit::Word, -2);
        middle.moveEnd(html::Unit::Word, 2);
        middle.text();
        middle.htmlText();
    } catch (const Failure&) {
    }
    return 0;
}
