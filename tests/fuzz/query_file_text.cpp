// Query files as the SQL tool opens them: rich text, UTF-8 or Windows-1252.
#include "editor/testrun/QueryFileText.h"
#include "tests/fuzz/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QueryFileText::decode(bytes);
    QueryFileText::rtfToPlain(bytes);
    return 0;
}
