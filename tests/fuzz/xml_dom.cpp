// Whole-document and event-style XML reading of stored or received texts:
// bounded in size and depth before a DOM or a handler sees them.
#include "platform/runtime/Failure.h"
#include "platform/xml/SaxReader.h"
#include "platform/xml/XmlDom.h"
#include "tests/fuzz/FuzzEnvironment.h"

namespace {

class CountingHandler : public ISaxHandler {
public:
    void startElement(const QString&, const SaxAttributes& attributes) override { events += 1 + attributes.size(); }
    void characters(const QString&) override { ++events; }
    void endElement(const QString&) override { ++events; }
    void fatalError(int code, const QString& message) override { throw Failure(code, QStringLiteral("fuzz"), message); }
    size_t events = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    try {
        XmlDom::toText(XmlDom::load(input), 1);
    } catch (const Failure&) {
    }
    try {
        CountingHandler handler;
        SaxReader::parse(input, handler);
    } catch (const Failure&) {
    }
    return 0;
}
