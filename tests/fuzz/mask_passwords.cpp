// The password masker: every spelling of a password planted after the input
// (and before it) comes out masked whatever the input leaves open before it,
// and what comes out stays within a few times the input's size.
#include <cstdlib>

#include "platform/runtime/MaskPasswords.h"
#include "tests/fuzz/FuzzEnvironment.h"

namespace {

const QString kSecret = QStringLiteral("Zq7hunter2");

// Each spelling on a line of its own, %1 standing for the password.
const char* const kPlanted[] = {
    "Password=%1",
    "login[password]=%1&x=1",
    "user%5Bpassword%5D=%1",
    "password%3D%1",
    "pass_word=%1",
    "{\"password\":\"%1\"}",
    "<Password>%1</Password>",
    "<ctrl name='pass' val='%1' />",
    "<ctrl val=\"%1\" name=\"txtPwd\"/>",
    "http://alice:%1@127.0.0.1/",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzEnvironment::text(data, size);
    const QString masked = maskPasswords(input);
    // A mask of four characters stands for at least an '=' and a key.
    if (masked.size() > 3 * input.size() + 64)
        std::abort();
    for (const char* form : kPlanted) {
        const QString planted = QString::fromLatin1(form).arg(kSecret);
        if (maskPasswords(input + u'\n' + planted).contains(kSecret))
            std::abort();
        if (maskPasswords(planted + u'\n' + input).contains(kSecret))
            std::abort();
    }
    return 0;
}
