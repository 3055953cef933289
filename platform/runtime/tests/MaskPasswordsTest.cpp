#include <gtest/gtest.h>

#include <QStringList>
#include <iterator>
#include <random>

#include "platform/runtime/MaskPasswords.h"
#include "platform/runtime/KnownSecrets.h"
#include "platform/runtime/tests/ReferenceMasker.h"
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
        {"Pwd = secret ;x=1", "Pwd = **** ;x=1"},
        {"pwd='a;b'", "pwd=****"},
        {"Password=\"a;\"\"b\";User=x", "Password=****;User=x"},
        {"Password='it''s';User=x", "Password=****;User=x"},
        {"Password='never closed;User=x", "Password=****"},
        {"Password=", "Password=****"},
        {"Jet OLEDB:Database Password=secret;Mode=1", "Jet OLEDB:Database Password=****;Mode=1"},
        {"cn='Data Source=x;Password=secret' next line\r\nLine 2",
         "cn='Data Source=x;Password=****' next line\r\nLine 2"},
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
        {"http://h/login?user=a&passwd=Zq9&x=1", "http://h/login?user=a&passwd=****&x=1"},
        {"/in?pass=Zq9", "/in?pass=****"},
        {"Secret=Zq9;Mode=1", "Secret=****;Mode=1"},
        {"client_secret=Zq9\r\nnext", "client_secret=****\r\nnext"},
        {"db_password=Zq9;x=1", "db_password=****;x=1"},
        {"PASSWD = 'a;b' ;x=1", "PASSWD = **** ;x=1"},
        // Bracketed and percent-escaped query keys, an escaped '='.
        {"login[password]=hunter2&remember=1", "login[password]=****&remember=1"},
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
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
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
        EXPECT_EQ(maskPasswords(QString::fromUtf8(text)).toStdString(), std::string(text));
    }
}

TEST(MaskPasswords, AValueEndsWhereItsTokenEndsAndTheRestOfTheSentenceStays)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"The document http://site.test/report.asp?user=bob&pass=hunter2&id=7 could not be opened: The server "
         "refused the connection (the site is down).",
         "The document http://site.test/report.asp?user=bob&pass=****&id=7 could not be opened: The server "
         "refused the connection (the site is down)."},
        {"Pwd=hunter2 was refused", "Pwd=**** was refused"},
        {"'Password=hunter2' was refused", "'Password=****' was refused"},
        {"password=hunter2<br>Next", "password=****<br>Next"},
        // A quote inside the word stays in it; a quoted part after '=' is taken whole.
        {"Password=hun'ter2 next", "Password=**** next"},
        {"pwd=PASS='hun ter2' next", "pwd=**** next"},
        // A token that turns out to name a value of its own takes that value too.
        {"pwd=x_client_secret= hunter2 next", "pwd=**** next"},
        {"pwd=apwd = hunter2;x=1", "pwd=****;x=1"},
        {"pwd=Cookie: sid=hunter2 x\nnext", "pwd=****\nnext"},
        // The colon form: one token, unless the words read as a sentence.
        {"Password: hunter2 was rejected", "Password: **** was rejected"},
        {"Password: must be at least 8 characters long", "Password: must be at least 8 characters long"},
        {"Password: Is required for this site", "Password: Is required for this site"},
        {"password: the", "password: ****"},
        {"password: must\nnext", "password: ****\nnext"},
        // An escaped element after a value on the same line.
        {"pwd=a &lt;Password&gt;SECRET1&lt;/Password&gt;", "pwd=**** &lt;Password&gt;****&lt;/Password&gt;"},
        {"pwd=a&lt;Password&gt;SECRET1&lt;/Password&gt;", "pwd=****&lt;Password&gt;****&lt;/Password&gt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

TEST(MaskPasswords, MasksTokensApiKeysAndInsertedPasswordColumns)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"GET /api?access_token=hunter2&x=1", "GET /api?access_token=****&x=1"},
        {"token=hunter2;api_key=hunter2 apikey=hunter2", "token=****;api_key=**** apikey=****"},
        {"{\"token\": \"hunter2\", \"passphrase\": \"hunter2\"}", "{\"token\": ****, \"passphrase\": ****}"},
        {"INSERT INTO users (name, pass) VALUES ('bob','hunter2')", "INSERT INTO users (name, pass) VALUES ('bob',****)"},
        {"insert into u (\"Password\", id, [api_key]) values ('it''s, hunter2', 1, md5('a,b')), ('x', 2, 'y');",
         "insert into u (\"Password\", id, [api_key]) values (****, 1, ****), (****, 2, ****);"},
        {"INSERT INTO u (name,pw)\r\n  VALUES\r\n  ('bob' , 'hunter2' )", "INSERT INTO u (name,pw)\r\n  VALUES\r\n  ('bob' , **** )"},
        {"INSERT INTO u (name, pass) VALUES ('bob', 'never closed", "INSERT INTO u (name, pass) VALUES ('bob', ****"},
        // What names no secret stays.
        {"Unexpected token: '<' at 3; tokens=3", "Unexpected token: '<' at 3; tokens=3"},
        {"INSERT INTO u (name, note) VALUES ('bob','hunter2')", "INSERT INTO u (name, note) VALUES ('bob','hunter2')"},
        {"(pass) and VALUES ('a')", "(pass) and VALUES ('a')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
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
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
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

TEST(MaskPasswords, MasksTheShortKeysColonFormsAndHeaderValues)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/in?user=a&pw=hunter2", "/in?user=a&pw=****"},
        {"login_pw=hunter2;x=1", "login_pw=****;x=1"},
        {"PIN=1234\nnext", "PIN=****\nnext"},
        {"{\"pw\":\"hunter2\",\"n\":1}", "{\"pw\":****,\"n\":1}"},
        // "key: value", the value to the end of the line.
        {"password: hunter2\nuser: alice", "password: ****\nuser: alice"},
        {"  db_password:   'hun ter2'  # note", "  db_password:   ****  # note"},
        {"Enter the PWD: hunter2  \r\nok", "Enter the PWD: ****  \r\nok"},
        // A header's value, whatever it holds.
        {"GET / HTTP/1.1\r\nCookie: a=1; sid=Zq9\r\nHost: h\r\n",
         "GET / HTTP/1.1\r\nCookie: ****\r\nHost: h\r\n"},
        {"Authorization: Basic YWxpY2U6aHVudGVyMg==\nProxy-Authorization: Bearer Zq9\n",
         "Authorization: ****\nProxy-Authorization: ****\n"},
        {"Set-Cookie: sid=Zq9; Path=/", "Set-Cookie: ****"},
        {"cookie:sid=Zq9", "cookie:****"},
        {"{\"Cookie\": \"sid=Zq9\", \"Accept\": \"*/*\"}", "{\"Cookie\": ****, \"Accept\": \"*/*\"}"},
        // A client's stored cookies, typed and placed, and cut short.
        {"[!CLI!]<HttpClient/>[iCLIi][!CKE!]a=1; sid=Zq9; [iCKEi]", "[!CLI!]<HttpClient/>[iCLIi][!CKE!]a=****; sid=****; [iCKEi]"},
        {"[!CKE!]typed=Zq9; [!CKP!]site.test\t1\t%2F\t0\t\tsid\tZq8\tsite.test\n[iCKPi][iCKEi] after",
         "[!CKE!]typed=****; [!CKP!]site.test\t1\t%2F\t0\t\tsid\t****\tsite.test\n[iCKPi][iCKEi] after"},
        {"[!CKE!]a=Zq9; b", "[!CKE!]a=****; ****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

TEST(MaskPasswords, ColonsThatNameNoPasswordStay)
{
    const char* unchanged[] = {
        "http://pass:word@h.example/",  // user information: its own form masks "word"
        "Password:\nnext line",
        "We pass:the test",
        "Boarding pass: Gate 12",
        "Top secret: the plan",
        "Cookies: 3 kinds",
        "x-cookie-policy: none",
        "An Authorization:none",  // without a blank, only at the start of a line
    };
    for (const char* text : unchanged) {
        SCOPED_TRACE(text);
        const QString in = QString::fromUtf8(text);
        const QString out = maskPasswords(in);
        if (in.startsWith(QLatin1String("http://pass:")))
            EXPECT_EQ(out, QStringLiteral("http://pass:****@h.example/"));
        else
            EXPECT_EQ(out, in);
    }
}

TEST(MaskPasswords, AControlCountsWhenItsNameIsAPasswordsNameOrItsTypeIsPassword)
{
    const struct {
        const char* name;
        bool password;
    } names[] = {
        {"pass", true},           {"password", true},         {"passwd", true},        {"pwd", true},
        {"pw", true},             {"pin", true},              {"secret", true},        {"PASSWORD", true},
        {"login_pw", true},       {"user[password]", true},   {"txtPassword", true},   {"newPassword", true},
        {"password2", true},      {"confirm_password", true}, {"password-confirm", true},
        {"pass_word", true},      {"client_secret", true},    {"XMLPassword", true},   {"user.pin", true},
        {"compass", false},       {"bypass", false},          {"passenger", false},    {"passage", false},
        {"secretary", false},     {"passport", false},        {"password_hint", false}, {"pwdHint", false},
        {"spin", false},          {"pinned", false},          {"username", false},     {"word", false},
        {"", false},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        const QString control = QStringLiteral("<input name=\"%1\" value=\"Zq9\">Next").arg(QString::fromUtf8(n.name));
        const QString masked = maskPasswords(control);
        if (n.password)
            EXPECT_EQ(masked, QStringLiteral("<input name=\"%1\" value=****>Next").arg(QString::fromUtf8(n.name)));
        else
            EXPECT_EQ(masked, control);
    }
    const struct {
        const char* in;
        const char* out;
    } typed[] = {
        {"<input type=\"password\" name=\"q\" value=\"Zq9\">", "<input type=\"password\" name=\"q\" value=****>"},
        {"<input value='Zq9' name=q TYPE=Password />", "<input value=**** name=q TYPE=Password />"},
        {"<input type=\"text\" name=\"q\" value=\"Zq9\">", "<input type=\"text\" name=\"q\" value=\"Zq9\">"},
        {"<input type=\"passwords\" name=\"q\" value=\"Zq9\">", "<input type=\"passwords\" name=\"q\" value=\"Zq9\">"},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

TEST(MaskPasswords, APagesTextAroundItsControlsStays)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<input name=\"compass\" value=\"N\">Heading north at 12 knots<br>ETA 14:00",
         "<input name=\"compass\" value=\"N\">Heading north at 12 knots<br>ETA 14:00"},
        {"<input type=\"password\" name=\"pass\" value=\"\"><label>Remember me on this computer</label>",
         "<input type=\"password\" name=\"pass\" value=\"\"><label>Remember me on this computer</label>"},
        {"<input type=password name=pass value=>Remember me on this computer",
         "<input type=password name=pass value=>Remember me on this computer"},
        {"<p>Log in<input name=\"user\" value=\"alice\"><input name=\"pw\" value=\"Zq9\" size=8>Remember me<br></p>",
         "<p>Log in<input name=\"user\" value=\"alice\"><input name=\"pw\" value=**** size=8>Remember me<br></p>"},
        {"<input name=pw value=Zq9>Remember me", "<input name=pw value=****>Remember me"},
        {"<input name=pw value=Zq9/>Remember me", "<input name=pw value=****/>Remember me"},
        {"<input type=password name=p value='Zq9' required>Next", "<input type=password name=p value=**** required>Next"},
        // A statement quoted up to a slip in the password's own value.
        {"near the end of the following text:  <control id='pw' value='Zq'9\r\n",
         "near the end of the following text:  <control id='pw' value=****\r\n"},
        {"text:  <control id='pw' value=\r\n\r\nThe specific error", "text:  <control id='pw' value=\r\n\r\nThe specific error"},
        // A line with no quote to close a value: the next line is the page's.
        {"<input name=\"pw\" value=\"Zq9\nRemember me", "<input name=\"pw\" value=****\nRemember me"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

TEST(MaskPasswords, MasksAFormStatementStoredEscapedInXml)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<Source>http://h/x&lt;formvars&gt;&lt;Ctrl name='pass' val='Zq9' /&gt;&lt;/formvars&gt;</Source>",
         "<Source>http://h/x&lt;formvars&gt;&lt;Ctrl name='pass' val=**** /&gt;&lt;/formvars&gt;</Source>"},
        {"&lt;ctrl name=&apos;pw&apos; val=&apos;Zq&amp;9&apos;/&gt;Next",
         "&lt;ctrl name=&apos;pw&apos; val=****/&gt;Next"},
        {"&lt;ctrl val=&quot;Zq9&quot; name=&quot;login_pw&quot;/&gt;", "&lt;ctrl val=**** name=&quot;login_pw&quot;/&gt;"},
        {"&lt;ctrl name='user' val='alice'/&gt;&lt;ctrl name='pw' val='Zq'9' /&gt;",
         "&lt;ctrl name='user' val='alice'/&gt;&lt;ctrl name='pw' val=**** /&gt;"},
        {"&lt;ctrl name='compass' val='N'/&gt;", "&lt;ctrl name='compass' val='N'/&gt;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

namespace {

// A text of fragments in a random order with random joins between them:
// the secret forms each hold a token of their own ("Zs<n>q", spelling no
// key), the others are page text, markup and stray punctuation.
struct Corpus {
    QString text;
    QStringList secrets;
    std::vector<qsizetype> starts;  // where each secret's form starts
};

Corpus generatedCorpus(std::mt19937& random, int fragments)
{
    static const char* const secretForms[] = {
        "Password=%1",
        "pwd = %1;x=1",
        "PASS='%1 %1'",
        "db_password=%1",
        "Secret=%1",
        "passwd=\"a;%1\"",
        "pass=%1&u=T",
        "Pwd={%1}",
        "client_secret= %1 x",
        "password=%1<br>Next",
        "http://u:%1@h.example/",
        "//u:%1@h",
        "ftp://a:b%1@h:21",
        "login[password]=%1",
        "pw=%1",
        "<ctrl name='pass' val='%1' />",
        "<input name=\"compass\" value=\"N\">Password=%1",
        "{\"password\":\"%1\"}",
        "password: %1",
        "Cookie: a=%1",
        "[!CKE!]a=%1; [iCKEi]",
        "<input type=password name=q value='%1'>",
        "&lt;Password&gt;%1&lt;/Password&gt;",
    };
    static const char* const others[] = {
        "",   " ",    ";",  "&",  "\n", "\r\n", "<br>", "'",  "\"", "<",  ">",  "=",          ":",
        "/",  "@",    "//", "{",  "}",  "]",    "%5D",  "%3D", "_", "\\", "[!CKE!]", "&lt;", "&gt;",
        "<input name='compass' value='N'>Heading north", "<ctrl name='pw' val='", " value='", "name=pass ",
        "Pass", "pwd", "<Password>", "pwd=a ", "pwd=a",
    };
    Corpus corpus;
    static int next = 0;
    std::uniform_int_distribution<int> pickSecret(0, int(std::size(secretForms)) - 1);
    std::uniform_int_distribution<int> pickOther(0, int(std::size(others)) - 1);
    std::uniform_int_distribution<int> coin(0, 2);
    for (int i = 0; i < fragments; ++i) {
        if (coin(random) == 0) {
            const QString token = QStringLiteral("Zs%1q").arg(++next);
            corpus.secrets << token;
            corpus.starts.push_back(corpus.text.size());
            corpus.text += QString::fromUtf8(secretForms[pickSecret(random)]).arg(token);
        } else {
            corpus.text += QString::fromUtf8(others[pickOther(random)]);
        }
        corpus.text += QString::fromUtf8(others[pickOther(random)]);
    }
    return corpus;
}

// Where the token that a secret's form starts in begins: past the last
// character before `start` that ends a token.
qsizetype tokenStartBefore(const QString& text, qsizetype start)
{
    qsizetype i = start;
    while (i > 0) {
        const QChar c = text.at(i - 1);
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u';' || c == u'&' || c == u'<' || c == u'"'
            || c == u'\'')
            break;
        --i;
    }
    return i;
}

}  // namespace

// The reference masker runs a value on to ';' or the end of its line; a
// value now ends where its token ends, so the reference is asked about each
// secret with the text before the token its form starts in left out: a
// secret it hid only because an earlier value ran over it does not count.
TEST(MaskPasswords, HidesEverySecretTheReferenceMaskerHides)
{
    std::mt19937 random(8311);
    int hiddenByReference = 0;
    for (int round = 0; round < 4000; ++round) {
        const Corpus corpus = generatedCorpus(random, 1 + round % 12);
        const QString masked = maskPasswords(corpus.text);
        for (qsizetype k = 0; k < corpus.secrets.size(); ++k) {
            const QString& secret = corpus.secrets.at(k);
            const QString ownToken = corpus.text.mid(tokenStartBefore(corpus.text, corpus.starts[size_t(k)]));
            if (referenceMaskPasswords(ownToken).contains(secret))
                continue;
            ++hiddenByReference;
            EXPECT_FALSE(masked.contains(secret)) << "text: " << corpus.text.toStdString()
                                                  << "\nmasked: " << masked.toStdString();
        }
        if (HasFailure())
            return;
    }
    // The corpus reaches the reference's forms.
    EXPECT_GT(hiddenByReference, 1000);
}

// Weak passwords that are also the forms' keys and attribute words,
// registered, keep every form seeing its keys: on the same generated texts,
// every secret the forms hide alone stays hidden, and the five key forms
// hide the password beside a registered "password".
TEST(MaskPasswords, RegisteredValuesThatAreKeysLeaveTheFormsTheirKeys)
{
    KnownSecrets none;
    KnownSecrets weak;
    for (const char* value : {"password", "Password", "pass", "secret", "value", "name", "type", "Cookie"})
        weak.add(QString::fromUtf8(value));
    const struct {
        const char* in;
        const char* out;
    } forms[] = {
        {"&password=hunter2&id=3", "&password=****&id=3"},
        {"{\"password\": \"hunter2\"}", "{\"password\": ****}"},
        {"Password=hunter2;", "Password=****;"},
        // A registered value is hidden between brackets, an element's name too.
        {"<Password>hunter2</Password>", "<****>****</****>"},
        {"<input type=\"password\" value=\"hunter2\">", "<input type=\"****\" value=****>"},
    };
    for (const auto& c : forms) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskPasswords(QString::fromUtf8(c.in), weak).toStdString(), std::string(c.out));
    }
    std::mt19937 random(4127);
    int hidden = 0;
    for (int round = 0; round < 2000; ++round) {
        const Corpus corpus = generatedCorpus(random, 1 + round % 12);
        const QString alone = maskPasswords(corpus.text, none);
        const QString masked = maskPasswords(corpus.text, weak);
        for (const QString& secret : corpus.secrets) {
            if (alone.contains(secret))
                continue;
            ++hidden;
            EXPECT_FALSE(masked.contains(secret)) << "text: " << corpus.text.toStdString()
                                                  << "\nmasked: " << masked.toStdString();
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(hidden, 1000);
}

// The plain words of typed cookies and registered passwords stay shown
// where they are words of a text: in addresses, inside longer words, as
// JSON's literals, as a scheme.
TEST(MaskPasswords, OrdinaryWordsAndAddressesStayShown)
{
    KnownSecrets secrets;
    secrets.addCookie(QStringLiteral("consent"), QStringLiteral("true"));
    secrets.addCookie(QStringLiteral("theme"), QStringLiteral("dark"));
    secrets.addCookie(QStringLiteral("lang"), QStringLiteral("english"));
    for (const char* value : {"http", "abcd", "admin", "https", "false"})
        secrets.add(QString::fromUtf8(value));
    const char* const texts[] = {
        "The document http://other.test/true/dark/english?auth=x could not be opened",
        "https://site.test/abcdefgh/index.html returned 404",
        "Table admin_users has 3 rows; {\"ok\": true, \"theme\": \"darker\"}",
        "Choose the dark theme, in english, if true",
        "SELECT * FROM admin_users WHERE enabled = true",
        "<a href=\"http://site.test/english/\">english</a>",
        "ftp://mirror.test/pub/abcdefgh.tar.gz",
    };
    for (const char* text : texts)
        EXPECT_EQ(maskPasswords(QString::fromUtf8(text), secrets).toStdString(), std::string(text));
    // Where they stand as the cookies' values they are hidden.
    EXPECT_EQ(maskPasswords(QStringLiteral("Cookie: consent=true; theme=dark; lang=english"), secrets),
              QStringLiteral("Cookie: ****"));
    EXPECT_EQ(maskPasswords(QStringLiteral("sent consent=true; theme=dark"), secrets),
              QStringLiteral("sent consent=****; theme=****"));
}

TEST(MaskPasswords, AMaskedTextMaskedAgainStaysAsItIs)
{
    // Texts pass through more than one masker on their way to a file (a
    // command line's trace line, an error's report and its log line).
    const char* texts[] = {
        "true PGPASSWORD=**** --password **** --db-pass=**** -pw **** -h db",
        "PASSWD = 'a;b' ;x=1 pw=Zq9&u=x",
        "Password=Zq9 and more;User=x\nlogin_pw=Zq8 x",
        "password: Zq9\nCookie: a=1",
        "<ctrl name='pw' val='Zq9' /><ctrl name='x' val='it's on' />",
        "[!CKE!]a=1; b=2; [iCKEi]",
        "http://u:Zq9@h/?pass=Zq8",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString once = maskPasswords(QString::fromUtf8(text));
        EXPECT_EQ(maskPasswords(once).toStdString(), once.toStdString());
    }
}

TEST(MaskPasswords, MasksTheValuesOfPasswordOptionsAndVariablesOfACommandLine)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"env PGPASSWORD=Zq9 psql -h db --password Zq8 -c 'select 1'",
         "env PGPASSWORD=**** psql -h db --password **** -c 'select 1'"},
        {"PGPASSWORD='a b' MYSQL_PWD=\"c d\" DB_PASS=e tool", "PGPASSWORD=**** MYSQL_PWD=**** DB_PASS=**** tool"},
        {"tool --password=Zq9 --db-pass \"Zq 8\" --new-password=Zq7 -pw Zq6 x",
         "tool --password=**** --db-pass **** --new-password=**** -pw **** x"},
        {"mysql -u root -pZq9 shop", "mysql -u root -p**** shop"},
        {"/usr/bin/mysqldump -p shop", "/usr/bin/mysqldump -p shop"},
        {"mariadb-dump -pZq9 -P 3306 shop", "mariadb-dump -p**** -P 3306 shop"},
        {"mkdir -p /tmp/x && sshpass -p Zq9 ssh -p 22 h", "mkdir -p /tmp/x && sshpass -p **** ssh -p 22 h"},
        {"sshpass -pZq9 scp a h:", "sshpass -p**** scp a h:"},
        // Registry logins take -p; elsewhere a container tool's -p is a port.
        {"docker login -u bob -p Zq9 registry.test", "docker login -u bob -p **** registry.test"},
        {"podman login -pZq9 registry.test", "podman login -p**** registry.test"},
        {"docker run -p 8080:80 web", "docker run -p 8080:80 web"},
        {"mongosh -u bob -p Zq9 db", "mongosh -u bob -p **** db"},
        {"curl http://alice:Zq9@h/x -o out", "curl http://alice:****@h/x -o out"},
        {"/no/such/program-x Password=Zq9", "/no/such/program-x Password=****"},
        // A value a password key names ends where its token ends.
        {"tool \"Data Source=x;Password=Zq9\" next", "tool \"Data Source=x;Password=****\" next"},
        {"set PGPASSWORD=Zq9&& psql", "set PGPASSWORD=****&& psql"},
        // What names no password stays.
        {"OLDPWD=/ tool --password-file /etc/pw --port 5432 -p 80",
         "OLDPWD=/ tool --password-file /etc/pw --port 5432 -p 80"},
        {"cp -pr a b; ssh -p 2222 h", "cp -pr a b; ssh -p 2222 h"},
        {"tool --password", "tool --password"},
        // Programs that spell their password options their own way.
        {"7z x -phunter2 a.7z", "7z x -p**** a.7z"},
        {"/usr/bin/7za a -p a.7z", "/usr/bin/7za a -p a.7z"},
        {"unzip -P hunter2 a.zip; zip -Phunter2 -r b.zip .", "unzip -P **** a.zip; zip -P**** -r b.zip ."},
        {"gpg --batch --passphrase hunter2 -d f.gpg", "gpg --batch --passphrase **** -d f.gpg"},
        {"openssl enc -d -in f -passin pass:hunter2 -passout env:PW -pass pass:hunter2",
         "openssl enc -d -in f -passin pass:**** -passout env:PW -pass pass:****"},
        {"curl -u bob:hunter2 http://h/ && curl --user=bob:hunter2 -ubob:hunter2 -U p:hunter2 http://h/",
         "curl -u bob:**** http://h/ && curl --user=bob:**** -ubob:**** -U p:**** http://h/"},
        {"smbclient //h/s -U bob%hunter2 -c ls; smbclient -Ubob%hunter2 --user=bob%hunter2",
         "smbclient //h/s -U bob%**** -c ls; smbclient -Ubob%**** --user=bob%****"},
        {"tool --token hunter2 --api-key hunter2 --api_key=hunter2 GITHUB_TOKEN=hunter2",
         "tool --token **** --api-key **** --api_key=**** GITHUB_TOKEN=****"},
        // The same letters name no password elsewhere.
        {"curl -u bob http://h/ -U x; unzip -p a.zip; ssh -p 22 -U x h; smbclient -U bob //h/s",
         "curl -u bob http://h/ -U x; unzip -p a.zip; ssh -p 22 -U x h; smbclient -U bob //h/s"},
        {"tool --token-file /etc/t --passphrase-fd 0", "tool --token-file /etc/t --passphrase-fd 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(maskCommandLinePasswords(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

namespace {

// The baseline of a growth check: one pass that reads every character of
// the text and writes a copy as large, as the masker does.
QString copiedText(const QString& text)
{
    QString copy;
    copy.reserve(text.size());
    for (const QChar c : text)
        copy += c == u'<' ? u'[' : c;
    return copy;
}

}  // namespace

TEST(MaskPasswords, GrowsLikeACopyOfTheTextOnShapesBuiltToBreakIt)
{
    const testsupport::FreedMemoryKept kept;
    // Units enough for at least 20 ms of work at the smaller size.
    const struct {
        const char* shape;
        QString head;
        QString unit;
        int units = 50000;
    } shapes[] = {
        // Tags that never close and values that never end.
        {"open tags", QString(), QStringLiteral("<a b='c d=e "), 100000},
        // A password value cut open by '<' with no quote to close it.
        {"open password value", QStringLiteral("<ctrl name='pass' val='"), QStringLiteral("<b>x "), 1000000},
        // Stray quotes after a password's value, one attribute with a value each.
        {"stray quotes", QString(), QStringLiteral("<i name=pw value='x' ' ' ' a='b' ' ' ")},
        // A name of many words, all of them qualifiers, walked to its start.
        {"long name", QStringLiteral("<i value=x name='"), QStringLiteral("new_2_Confirm_"), 150000},
        // Keys whose colon or '=' never comes.
        {"keys without values", QString(), QStringLiteral("password pass_word: Cookie cookie:x \"pw\" ")},
        // A stored cookie section never closed, placed lines of every shape.
        {"cookie section", QStringLiteral("[!CKE!]"), QStringLiteral("a=b; c; [!CKP!]d\te\n\t\t\t\t\t\t\t\n"), 75000},
        // Escaped tags and entities that never complete.
        {"escaped markup", QString(), QStringLiteral("&lt;c name=&apos;pw&apos; val=&apos;&amp;&lt;x &")},
        // Authorities and '//' with no '@'.
        {"authorities", QString(), QStringLiteral("//a:b//c:d:e//")},
        // Values that keep naming values of their own, and quoted parts never closed.
        {"chained values", QStringLiteral("pwd="), QStringLiteral("a = b_pass= c='d "), 150000},
        // Column lists and VALUES rows, open strings and nested calls.
        {"inserted rows", QString(), QStringLiteral("(a, pass) VALUES ('x', f(g('y'), "), 75000},
        {"column lists", QString(), QStringLiteral("(pass) values (pass) VALUES values ((")},
        // Colons after a key, words that open sentences.
        {"colon sentences", QString(), QStringLiteral("password: must be password: the x ")},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.shape);
        const QString small = s.head + s.unit.repeated(s.units);
        const QString large = s.head + s.unit.repeated(4 * s.units);
        const auto growth = testsupport::growthOverBaselineAt(
            s.units, "units", [&](int scale) { maskPasswords(scale == 1 ? small : large); },
            // Four copies a timing: one copy is timed at 10 to 16 ms at the smaller size, under the 20 ms a check needs.
            [&](int scale) { for (int copy = 0; copy < 4; ++copy) copiedText(scale == 1 ? small : large); }, 5);
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    }
}

TEST(MaskPasswords, ACommandLineGrowsLikeACopyOfIt)
{
    const testsupport::FreedMemoryKept kept;
    const struct {
        const char* shape;
        QString unit;
        int units = 20000;
    } shapes[] = {
        {"options", QStringLiteral("--password x -pw PGPASSWORD=y 'a b' \"c\\\" d\" ")},
        {"one unclosed quote", QStringLiteral("\"--password "), 80000},
        {"separators", QStringLiteral("mysql -pX; sshpass -p | ")},
        {"programs' own options", QStringLiteral("curl -u a:b -U c; 7z -px; unzip -P y -passin pass:z smbclient -U d%e; ")},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.shape);
        const QString small = s.unit.repeated(s.units);
        const QString large = s.unit.repeated(4 * s.units);
        const auto growth = testsupport::growthOverBaselineAt(
            s.units, "units", [&](int scale) { maskCommandLinePasswords(scale == 1 ? small : large); },
            [&](int scale) { copiedText(scale == 1 ? small : large); }, 5);
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth));
    }
}
