// The settings serializer's reader over stored texts: properties, nested
// objects and collection items set on real reflectable objects (the HTTP
// client's settings, a link ruleset with its rules), then written back.
#include "platform/runtime/Failure.h"
#include "shared/http/HttpClient.h"
#include "shared/text/XmlSerializer.h"
#include "shared/uri/UriRuleset.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    try {
        UriRuleset rules;
        XmlSerializer reader;
        reader.Deserialize(rules, input);
        XmlSerializer().Serialize(rules);
    } catch (const Failure&) {
    }
    try {
        HttpClient client;
        XmlSerializer reader;
        reader.Deserialize(client, input);
        XmlSerializer().Serialize(client);
    } catch (const Failure&) {
    }
    return 0;
}
