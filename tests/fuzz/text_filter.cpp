// The field filters of every column type over page text. The input's first
// line is the column type's parameter (a user pattern, the tags to keep, a
// base address), the rest the field text. A pattern too complex for its
// text raises 28; a bad pattern raises its own error.
#include "platform/runtime/Failure.h"
#include "shared/text/TextFilter.h"
#include "tests/fuzz/FuzzEnvironment.h"

namespace {

template <typename F>
void guarded(F&& filter)
{
    try {
        filter();
    } catch (const Failure&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    const qsizetype split = input.indexOf(u'\n');
    const QString parameter = split < 0 ? QString() : input.left(split);
    const QString text = split < 0 ? input : input.mid(split + 1);
    const TextFilter f;
    guarded([&] { f.ConvertHtmlToText(text); });
    guarded([&] { f.ConvertHtmlToTextExcept(text, parameter); });
    guarded([&] { f.RemoveAllHtml(text); });
    guarded([&] { f.RemoveHTMLLiterals(text); });
    guarded([&] { f.GetUrl(text, parameter); });
    guarded([&] { f.GetEmails(text); });
    guarded([&] { f.GetUSPhones(text); });
    guarded([&] { f.GetNumbers(text); });
    guarded([&] { f.RunRegExMatch(text, parameter, true); });
    guarded([&] { f.RunRegExReplace(text, parameter, QStringLiteral("[$1$&]")); });
    guarded([&] { f.RemoveHtmlComments(text); });
    guarded([&] { f.BetterRemoveHtmlTags(text); });
    guarded([&] { f.RemoveHtmlTags(text); });
    guarded([&] { f.CSVToDictionary(parameter); });
    return 0;
}
