// Address parsing and resolution: the input's first line is the base, the
// rest the reference resolved against it; both are also parsed alone, and
// the reference is read as every request reads an address (HttpClient::
// ReadAddress, the base as its static base). Every result must give its
// text forms and identity.
#include "platform/runtime/Failure.h"
#include "shared/http/HttpClient.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"
#include "tests/fuzz/FuzzEnvironment.h"

namespace {

void exercise(const Uri& uri)
{
    uri.HashCode();
    uri.ToExternalForm();
    uri.ToString();
    uri.FileName();
    uri.FileExtension();
    uri.PathWithoutFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    const qsizetype split = input.indexOf(u'\n');
    const QString baseText = split < 0 ? input : input.left(split);
    const QString reference = split < 0 ? QString() : input.mid(split + 1);
    Uri base;
    bool haveBase = false;
    try {
        base.Parse(baseText);
        exercise(base);
        haveBase = true;
    } catch (const Failure&) {
    }
    try {
        Uri alone;
        alone.Parse(reference);
        exercise(alone);
    } catch (const Failure&) {
    }
    try {
        HttpClient client;
        if (haveBase)
            client.setStaticRelativeUrlString(baseText);
        exercise(*client.ReadAddress(reference));
    } catch (const Failure&) {
    }
    if (haveBase) {
        try {
            Uri resolved;
            resolved.Parse(reference, &base);
            exercise(resolved);
        } catch (const Failure&) {
        }
    }
    return 0;
}
