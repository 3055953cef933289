#include <gtest/gtest.h>

#include "platform/runtime/MaskPasswords.h"

TEST(MaskPasswords, MasksPasswordValuesKeepingTheKey) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"User ID=sa;Password=secret;", "User ID=sa;Password=****;"},
        {"Provider=SQLOLEDB;PWD=secret", "Provider=SQLOLEDB;PWD=****"},
        {"uid=sa;pwd=secret;Initial Catalog=x", "uid=sa;pwd=****;Initial Catalog=x"},
        {"PASSWORD=a;password=b", "PASSWORD=****;password=****"},
        {"Pwd = secret ;x=1", "Pwd = ****;x=1"},
        {"pwd='a;b'", "pwd=****"},
        {"Password=\"a;\"\"b\";User=x", "Password=****;User=x"},
        {"Password='it''s';User=x", "Password=****;User=x"},
        {"Password='never closed;User=x", "Password=****"},
        {"Password=", "Password=****"},
        {"Jet OLEDB:Database Password=secret;Mode=1", "Jet OLEDB:Database Password=****;Mode=1"},
        {"cn='Data Source=x;Password=secret' next line\r\nLine 2",
         "cn='Data Source=x;Password=****\r\nLine 2"},
        // Braced values end where the connection-string parser ends them.
        {"Pwd={ab;cdSECRET};User=x", "Pwd=****;User=x"},
        {"Pwd={a}}b;c};User=x", "Pwd=****;User=x"},
        {"Pwd={never closed;User=x", "Pwd=****"},
        // The password of an address's user information, wherever it stands.
        {"http://alice:Pw0rdX@h.example/a", "http://alice:****@h.example/a"},
        {"Failed: https://bob:p@ss@h.example:8080?q x", "Failed: https://bob:****@h.example:8080?q x"},
        {"a ftp://u:x@h b http://v:y@g/", "a ftp://u:****@h b http://v:****@g/"},
        {"http://alice:****@h/", "http://alice:****@h/"},
        // Malformed addresses: the user information is masked wherever an
        // authority starts, with or without a scheme.
        {"HTTP://bob:PaSsB4@[::1/x", "HTTP://bob:****@[::1/x"},
        {"in authority '//bob:PaSsB4@[::1'", "in authority '//bob:****@[::1'"},
        {"No Scheme found in Uri: //u:Pw9@h/x", "No Scheme found in Uri: //u:****@h/x"},
        {"http://u:p:q@h", "http://u:****@h"},
        {"http://u:a@b@h/", "http://u:****@h/"},
        // The common password keys of queries and connection strings.
        {"http://h/login?user=a&passwd=Zq9&x=1", "http://h/login?user=a&passwd=****"},
        {"/in?pass=Zq9", "/in?pass=****"},
        {"Secret=Zq9;Mode=1", "Secret=****;Mode=1"},
        {"client_secret=Zq9\r\nnext", "client_secret=****\r\nnext"},
        {"db_password=Zq9;x=1", "db_password=****;x=1"},
        {"PASSWD = 'a;b' ;x=1", "PASSWD = **** ;x=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(MaskPasswords, LeavesOtherKeysAndWordsAlone) {
    const char* unchanged[] = {
        "PasswordHint=x;OldPassword=y;Pwd2=z",
        "User ID=sa;Initial Catalog=TallowindDB",
        "Password expired",
        "",
        "http://alice@h.example/a:b@c",
        "http://h.example:8080/x@y",
        "mailto:a@b.example",
        "passage=x;Passport=y;compass=z;secretary=w;pass2=v;Secrets=u",
        "a // b:c d@e",
    };
    for (const char* text : unchanged) {
        SCOPED_TRACE(text);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(text)), QString::fromUtf8(text));
    }
}
