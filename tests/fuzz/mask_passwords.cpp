// The password masker: every spelling of a password planted after the input
// (and before it) comes out masked whatever the input leaves open before it,
// and what comes out stays within a few times the input's size; the same
// for a command line's password options planted before it. A registered
// value is hidden wherever the input puts it as a whole token, as written or
// percent-encoded, and the masker stays linear in both.
#include <cstdlib>

#include "platform/runtime/KnownSecrets.h"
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
    "pw=%1",
    "login_pw=%1",
    "password: %1",
    "Cookie: sid=%1",
    "Authorization: Basic %1",
    "[!CKE!]sid=%1; [iCKEi]",
    "<input type=\"password\" name=\"q\" value=\"%1\">",
    "<input value='%1' name=q type=password>",
    "<ctrl name='pw' val='%1' /><ctrl name='x' val='it's' />",
    "&lt;Ctrl name='pass' val='%1' /&gt;",
    "pwd=a &lt;Password&gt;%1&lt;/Password&gt;",
    "access_token=%1&id=7",
    "api_key=%1",
    "INSERT INTO u (name, pass) VALUES ('bob','%1')",
};

// Each before a command line: the input cannot reach back into it.
const char* const kPlantedOptions[] = {
    "PGPASSWORD=%1 ",
    "tool --password %1 ",
    "tool --password=%1 ",
    "mysql -p%1 ",
    "7z x -p%1 ",
    "unzip -P %1 ",
    "gpg --passphrase %1 ",
    "openssl enc -passin pass:%1 ",
    "curl -u bob:%1 ",
    "smbclient -U bob%%1 ",
    "tool --token %1 ",
    "tool --api-key %1 ",
};

// Registered once; the input may hold any part of it.
const QString kKnown = QStringLiteral("Kn0wn v@lue");
const QString kKnownEncoded = QStringLiteral("Kn0wn+v%40lue");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        KnownSecrets::global().add(kKnown);
        return true;
    }();
    (void)registered;
    const QString input = FuzzEnvironment::text(data, size);
    // The known value, as a line of its own in the input's middle and after
    // it: a registered value is hidden where it stands as a whole token,
    // whatever the input around that line holds.
    const qsizetype middle = input.size() / 2;
    for (const QString& known : {kKnown, kKnownEncoded}) {
        const QString planted = input.left(middle) + u'\n' + known + u'\n' + input.mid(middle) + u'\n' + known;
        const QString shown = maskPasswords(planted);
        if (shown.contains(kKnown) || shown.contains(kKnownEncoded))
            std::abort();
    }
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
    if (maskCommandLinePasswords(input).size() > 3 * input.size() + 64)
        std::abort();
    for (const char* form : kPlantedOptions) {
        if (maskCommandLinePasswords(QString::fromLatin1(form).arg(kSecret) + input).contains(kSecret))
            std::abort();
    }
    return 0;
}
