#include <gtest/gtest.h>

#include "platform/runtime/MaskPasswords.h"
#include "tests/support/Growth.h"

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
        // Bracketed and percent-escaped query keys, an escaped '='.
        {"login[password]=hunter2&remember=1", "login[password]=****"},
        {"/in?user%5Bpassword%5D=hunter2", "/in?user%5Bpassword%5D=****"},
        {"q=1&password%3Dhunter2", "q=1&password%3D****"},
        {"a%5bpass%5d%3dhunter2\nnext", "a%5bpass%5d%3d****\nnext"},
        {"pass_word=hunter2;x=1", "pass_word=****;x=1"},
        // Members of JSON and script objects, escapes in the string kept in it.
        {R"({"user":"alice","password":"hun\"ter2","n":1})", R"({"user":"alice","password":****,"n":1})"},
        {R"({'pwd': 'hunter2'})", R"({'pwd': ****})"},
        {R"({"secret": 12345, "x": 1})", R"({"secret": ****, "x": 1})"},
        {R"({"Password" :"never closed, x: 1)", R"({"Password" :****)"},
        {R"(body {\"password\":\"hunter2\"})", R"(body {\"password\":****})"},
        // A task's stored settings, as written and inside an XML text.
        {"<UserName>alice</UserName>\n    <Password>hunter2</Password>\n",
         "<UserName>alice</UserName>\n    <Password>****</Password>\n"},
        {"&lt;Password&gt;hun&amp;ter2&lt;/Password&gt;", "&lt;Password&gt;****&lt;/Password&gt;"},
        {"<Pwd >never closed", "<Pwd >****"},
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
        "<ctrl name='remember' val='it's on' /><input name=q value='pass'><ctrl name='u' class='passive' val='x'>",
        "<PasswordHint>x</PasswordHint><Password/>",
        "Field 'Password': required",
        "{\"passage\": \"x\", \"Password\"}",
        "login[passwords]=x&oldpassword%3Dy",
    };
    for (const char* text : unchanged) {
        SCOPED_TRACE(text);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(text)), QString::fromUtf8(text));
    }
}

TEST(MaskPasswords, MasksEveryValueOfAControlNamedForAPassword)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // A quoting slip in another control's value leaves the password's own
        // control to be found.
        {"http://h/x<formvars><ctrl name='user' val='alice' /><ctrl name='pass' val='hunter2' /><ctrl "
         "name='remember' val='it's on' /></formvars>",
         "http://h/x<formvars><ctrl name='user' val='alice' /><ctrl name='pass' val=**** /><ctrl "
         "name='remember' val='it's on' /></formvars>"},
        {"<ctrl val=\"hunter2\" name=\"pwd\"/>", "<ctrl val=**** name=\"pwd\"/>"},
        {"<control id='user_pass' value='hun ter2'>", "<control id='user_pass' value=****>"},
        {"<var NAME = PassWd VAL = hunter2 >", "<var NAME = PassWd VAL = **** >"},
        {"<input type=password name=txtPassword value=\"hunter2\">",
         "<input type=password name=txtPassword value=****>"},
        {"<ctrl name='login[password]' val='hunter2'/>", "<ctrl name='login[password]' val=****/>"},
        // Broken quoting in the password's own value.
        {"<ctrl name='passwd' val='hun'ter2' />", "<ctrl name='passwd' val=**** />"},
        {"<ctrl val='hun'ter2' name='passwd' />", "<ctrl val=**** name='passwd' />"},
        {"<ctrl name='pass' val='hun\"ter2\" />", "<ctrl name='pass' val=**** />"},
        // A statement quoted up to its error, cut inside the value.
        {"the following text:  <form_variables><control id='password' value='hunt\r\n\r\nThe specific error",
         "the following text:  <form_variables><control id='password' value=****\r\n\r\nThe specific error"},
        // A '<' in the value does not end it; a line break does.
        {"<ctrl name='secret' val='a<b>c' /><ctrl name='u' val='v' />",
         "<ctrl name='secret' val=**** /><ctrl name='u' val='v' />"},
        {"<ctrl name='secret' val='a<b<c\n/>", "<ctrl name='secret' val=****\n/>"},
        {"<ctrl name='pass'\r\n      val='hunter2' />", "<ctrl name='pass'\r\n      val=**** />"},
        {"<ctrl name='pass' val='x' val='y' />", "<ctrl name='pass' val=**** val=**** />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(MaskPasswords, TakesTimeInProportionToTheText)
{
    // Every form the masker reads, each left open where it can be: an
    // unclosed value must not send a walk back over what it passed.
    const QString unit = QStringLiteral(
        "<ctrl name='pass' val='a<b<c <ctrl name='x' val='y' id=  <Password>p <Password  \"password\"  "
        "'pwd' :x login[password]  password%3 %5Bpass%5D  //u:p@h //a:b:c  pass   =;  name name value=\n");
    const testsupport::FreedMemoryKept kept;
    // Megabytes at the larger size: against a pass over the same text, back
    // to back, which meets the same caches.
    const auto growth = testsupport::timedGrowthOverBaseline(2000, "units", [&](qint64 units) {
        const QString text = unit.repeated(units);
        return testsupport::StepAndBaseline{[text] { maskPasswords(text); }, [text] { testsupport::passOver(text); }};
    });
    EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
}
