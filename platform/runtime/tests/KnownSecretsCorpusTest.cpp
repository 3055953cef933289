// The masker against the rule it keeps, written plainly: a short registered
// value is hidden where it stands as a value, and a neighbour makes it part
// of a longer word only when that neighbour is a letter or digit (the
// letters of scripts written without blanks between words excepted) or
// joins words as '_' does; a value too long and mixed to be a word is hidden
// wherever it stands. A generated corpus of real texts (server reason
// phrases in several languages and scripts, JSON with escapes, SQL
// literals, HTML, logs, command lines, addresses) takes the value at every
// position, and the masker's output must be what the plain rule says,
// character for character: the value masked, or the text as it was.
#include <gtest/gtest.h>

#include <QChar>
#include <QString>
#include <QStringList>

#include "platform/runtime/KnownSecrets.h"

namespace {

// The rule's word characters, as the rule states them.
bool continuesWordPlainly(char32_t c)
{
    static const QChar::Script spaceless[] = {QChar::Script_Han,     QChar::Script_Hiragana, QChar::Script_Katakana,
                                              QChar::Script_Thai,    QChar::Script_Lao,      QChar::Script_Khmer,
                                              QChar::Script_Myanmar, QChar::Script_Tibetan,  QChar::Script_Yi};
    for (const QChar::Script script : spaceless) {
        if (QChar::script(c) == script)
            return false;
    }
    return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Punctuation_Connector;
}

char32_t codePointAt(const QString& t, qsizetype i)
{
    if (t.at(i).isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(t.at(i), t.at(i + 1));
    return t.at(i).unicode();
}

char32_t codePointBefore(const QString& t, qsizetype i)
{
    if (t.at(i - 1).isLowSurrogate() && i >= 2 && t.at(i - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(t.at(i - 2), t.at(i - 1));
    return t.at(i - 1).unicode();
}

bool blank(QChar c) { return c == u' ' || c == u'\t'; }

// Whether the value at [p, p + n) of t is to be hidden: not inside a longer
// word (a short option's letter glued before it is none), not a key with its value after it, not a quoted key of an object,
// not an address's scheme.
bool hiddenByTheRule(const QString& t, qsizetype p, qsizetype n)
{
    const auto at = [&](qsizetype i) { return i >= 0 && i < t.size() ? t.at(i) : QChar(); };
    // "-pVALUE": a short option's letter glued to the value.
    const bool glued = p >= 2 && at(p - 2) == u'-' && at(p - 1).unicode() < 0x80 && at(p - 1).isLetter()
                       && (p == 2 || blank(at(p - 3)));
    if (p > 0 && !glued && continuesWordPlainly(codePointBefore(t, p)))
        return false;
    if (p + n < t.size() && continuesWordPlainly(codePointAt(t, p + n)))
        return false;
    qsizetype j = p + n;
    if (t.mid(j, 3) == QLatin1String("://"))
        return false;
    const QChar quote = p > 0 && (at(p - 1) == u'"' || at(p - 1) == u'\'') ? at(p - 1) : QChar();
    if (!quote.isNull() && at(j) == quote)
        ++j;
    else if (at(j) == u']')
        ++j;
    while (blank(at(j)))
        ++j;
    if (at(j) == u'=') {
        qsizetype v = j + 1;
        while (blank(at(v)))
            ++v;
        const QChar c = at(v);
        const bool opens = !c.isNull() && c != u'\r' && c != u'\n' && !QStringLiteral(")]}>,;&").contains(c);
        if (opens)
            return false;
    }
    if (!quote.isNull() && at(j) == u':' && j > p + n && at(j - 1) != u':') {
        qsizetype k = p - 1;
        while (k > 0 && (blank(at(k - 1)) || at(k - 1) == u'\r' || at(k - 1) == u'\n'))
            --k;
        if (k > 0 && (at(k - 1) == u'{' || at(k - 1) == u','))
            return false;
    }
    return true;
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9' ? u - '0' : u >= 'a' && u <= 'f' ? u - 'a' + 10 : u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

// The text as a URL, a form body, an XML text, a JSON string and an SQL
// literal spell it, each escape undone once (a percent escape of a percent
// escape twice).
QString decodedPlainly(const QString& t)
{
    QString out;
    QByteArray pending;  // percent-escaped bytes, read as UTF-8 together
    const auto flush = [&] {
        out += QString::fromUtf8(pending);
        pending.clear();
    };
    for (qsizetype i = 0; i < t.size();) {
        if (t.at(i) == u'%' && t.mid(i + 1, 2) == QLatin1String("25") && i + 4 < t.size() && hexDigit(t.at(i + 3)) >= 0
            && hexDigit(t.at(i + 4)) >= 0) {
            pending += char(hexDigit(t.at(i + 3)) * 16 + hexDigit(t.at(i + 4)));
            i += 5;
            continue;
        }
        if (t.at(i) == u'%' && i + 2 < t.size() && hexDigit(t.at(i + 1)) >= 0 && hexDigit(t.at(i + 2)) >= 0) {
            pending += char(hexDigit(t.at(i + 1)) * 16 + hexDigit(t.at(i + 2)));
            i += 3;
            continue;
        }
        flush();
        if (t.at(i) == u'+') {
            out += u' ';
            ++i;
            continue;
        }
        bool entity = false;
        for (const auto& [name, c] : {std::pair{"&amp;", u'&'}, {"&lt;", u'<'}, {"&gt;", u'>'}, {"&quot;", u'"'},
                                      {"&apos;", u'\''}}) {
            if (t.mid(i).startsWith(QLatin1String(name))) {
                out += QChar(c);
                i += qsizetype(strlen(name));
                entity = true;
                break;
            }
        }
        if (entity)
            continue;
        if (t.at(i) == u'\\' && i + 1 < t.size() && QStringLiteral("\"\\/'").contains(t.at(i + 1))) {
            out += t.at(i + 1);
            i += 2;
            continue;
        }
        const QString controls = QStringLiteral("ntrbf");
        if (t.at(i) == u'\\' && i + 1 < t.size() && controls.contains(t.at(i + 1))) {
            out += QStringLiteral("\n\t\r\b\f").at(controls.indexOf(t.at(i + 1)));
            i += 2;
            continue;
        }
        if (t.at(i) == u'\'' && i + 1 < t.size() && t.at(i + 1) == u'\'') {
            out += u'\'';
            i += 2;
            continue;
        }
        out += t.at(i);
        ++i;
    }
    flush();
    return out;
}

QStringList corpus()
{
    return {
        // Reason phrases of servers in several languages.
        QStringLiteral("Login failed for bob with %1"),
        QStringLiteral("Password “%1” rejected"),
        QStringLiteral("Password '%1': expired"),
        QStringLiteral("Anmeldung für „bob“ fehlgeschlagen: Kennwort ‚%1‘ ungültig"),
        QStringLiteral("Échec : mot de passe « %1 » refusé"),
        QStringLiteral("Contraseña ‘%1’ incorrecta — inténtelo de nuevo"),
        QStringLiteral("パスワード「%1」は無効です。"),
        QStringLiteral("密码%1错误，请重试："),
        QStringLiteral("Пароль «%1» неверен"),
        QStringLiteral("كلمة المرور %1 غير صحيحة"),
        QStringLiteral("Mật khẩu\u00A0%1\u3000không đúng\u2014thử lại\uFF1A%1\uFF0C"),
        QStringLiteral("ok 😀%1😀 𝒜%1 x\u0301"),
        // JSON, HTML, logs, command lines, addresses.
        QStringLiteral("{\"user\":\"bob\",\"password\":\"%1\",\"note\":\"a \\\"b\\\" c\",\"n\":[1,2]}"),
        QStringLiteral("<p class=\"x\">Hello&nbsp;<b>%1</b> &amp; &lt;%1&gt; me</p>"),
        QStringLiteral("2026-12-16T01:02:03Z ERROR [auth] user=bob reason='%1' ip=10.0.0.1 %1="),
        QStringLiteral("mysql -u bob --password=%1 -h db.test app -p%1; curl -u bob:%1 https://site.test/"),
        QStringLiteral("https://site.test/a%20b/c?x=1+2&p=%1#frag"),
        QStringLiteral("under_score-dash.dot/slash\\back|pipe~tilde^caret$dollar"),
        // JSON with escapes, SQL literals, reason phrases glued to particles.
        QStringLiteral("{\"error\": \"bad password:\\n%1\\tagain\\r\\n\", \"%1\": true}"),
        QStringLiteral("Login failed, \"%1\": wrong password; user bob, '%1': rejected"),
        QStringLiteral("UPDATE users SET pw = 'O''%1' WHERE name = 'O\\'Brien' -- '%1'"),
        QStringLiteral("비밀번호 %1가 틀렸습니다. 다시 %1를 입력하세요"),
        QStringLiteral("Das Kennwort%1ist falsch; пароль%1неверен"),
    };
}

// Each text of the corpus as written and with its placeholders filled by a
// neutral word, and each position in it where a value may stand (never
// between the halves of a surrogate pair): what the placement tests walk.
template <typename Visit>
void forEachPlacement(Visit visit)
{
    for (const QString& shape : corpus()) {
        for (const QString& base : {QString(shape).replace(QLatin1String("%1"), QLatin1String("word")),
                                    QString(shape).replace(QLatin1String("%1"), QString())}) {
            for (qsizetype p = 0; p <= base.size(); ++p) {
                if (p > 0 && p < base.size() && base.at(p).isLowSurrogate() && base.at(p - 1).isHighSurrogate())
                    continue;
                visit(base, p);
            }
        }
    }
}

}  // namespace

TEST(KnownSecretsCorpus, AValueIsHiddenWhereverTheRuleSaysAndEveryOrdinaryWordStays)
{
    const QString value = QStringLiteral("Hq7pw9");
    KnownSecrets secrets;
    secrets.add(value);
    ASSERT_FALSE(KnownSecrets::isDistinctive(value));
    const qsizetype n = value.size();
    int checked = 0;
    int hidden = 0;
    QStringList wrong;
    // The value goes at every position of every text.
    forEachPlacement([&](const QString& base, qsizetype p) {
        const QString text = base.left(p) + value + base.mid(p);
        // Where the text holds escapes, the masker also reads it
        // decoded: the value is hidden where either reading says so.
        bool expectHidden = hiddenByTheRule(text, p, n);
        if (!expectHidden) {
            const QString head = decodedPlainly(base.left(p));
            const QString decoded = head + value + decodedPlainly(base.mid(p));
            expectHidden = hiddenByTheRule(decoded, head.size(), n);
        }
        const QString expected = expectHidden ? base.left(p) + QStringLiteral("****") + base.mid(p) : text;
        const QString masked = secrets.mask(text);
        ++checked;
        hidden += expectHidden ? 1 : 0;
        if (masked != expected && wrong.size() < 12)
            wrong << QStringLiteral("in:  %1\n  got: %2\n  want: %3").arg(text, masked, expected);
    });
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
    // The corpus holds both outcomes in number (most positions stand
    // inside a word).
    EXPECT_GT(hidden, checked / 10) << hidden << " of " << checked;
    EXPECT_LT(hidden, checked) << hidden << " of " << checked;
}

// A value too long and mixed to be a word is hidden at every position of
// every text of the corpus, inside words of any script, as a key, glued to
// a particle, escaped or not: nothing of it is left, and nothing else goes.
TEST(KnownSecretsCorpus, ADistinctiveValueIsHiddenWhereverItStands)
{
    const QStringList values = {QStringLiteral("Hq7pw9Zx"), QStringLiteral("Tr0ub4dor&3"), QStringLiteral("pass-phrase"),
                                QStringLiteral("EchoPwKr7")};
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        ASSERT_TRUE(KnownSecrets::isDistinctive(value));
        KnownSecrets secrets;
        secrets.add(value);
        int checked = 0;
        QStringList wrong;
        forEachPlacement([&](const QString& base, qsizetype p) {
            const QString text = base.left(p) + value + base.mid(p);
            const QString expected = base.left(p) + QStringLiteral("****") + base.mid(p);
            const QString masked = secrets.mask(text);
            ++checked;
            if (masked != expected && wrong.size() < 12)
                wrong << QStringLiteral("in:  %1\n  got: %2").arg(text, masked);
        });
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
        EXPECT_GT(checked, 1000);
    }
    // An ordinary word, a short value and one of letters alone keep the
    // whole-token rule.
    for (const char* word : {"password", "north", "Hq7pw9", "abcdefghij", "12345678", "a1"})
        EXPECT_FALSE(KnownSecrets::isDistinctive(QString::fromLatin1(word))) << word;
}

// The texts a refused login stored in a row's outcome and in the log files:
// each hides the password.
TEST(KnownSecretsCorpus, TheReasonPhrasesOfRefusedLoginsHideThePassword)
{
    KnownSecrets secrets;
    secrets.add(QStringLiteral("hunter2pw"));
    secrets.add(QStringLiteral("O'Brien1!"));
    secrets.add(QStringLiteral("EchoPwKr7"));
    secrets.add(QStringLiteral("pw12"));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"{\"error\": \"bad password:\\nhunter2pw\"}", "{\"error\": \"bad password:\\n****\"}"},
        {"{\"error\": \"bad password:\\thunter2pw\"}", "{\"error\": \"bad password:\\t****\"}"},
        {"{\"error\": \"bad password:\\rhunter2pw\"}", "{\"error\": \"bad password:\\r****\"}"},
        {"Login failed, \"hunter2pw\": wrong password", "Login failed, \"****\": wrong password"},
        {"user bob, 'hunter2pw': rejected", "user bob, '****': rejected"},
        {"INSERT INTO t VALUES ('O''Brien1!')", "INSERT INTO t VALUES ('****')"},
        {"INSERT INTO t VALUES ('O\\'Brien1!')", "INSERT INTO t VALUES ('****')"},
        {"비밀번호 EchoPwKr7가 틀렸습니다", "비밀번호 ****가 틀렸습니다"},
        // A short value: the escapes are read, the token rule kept.
        {"{\"error\": \"bad:\\npw12\"} pw123 apw12", "{\"error\": \"bad:\\n****\"} pw123 apw12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(secrets.mask(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

// The cases the rule was written for, each as the user saw it.
TEST(KnownSecretsCorpus, AValueNextToPunctuationOrSpaceOfAnyScriptIsHidden)
{
    KnownSecrets secrets;
    secrets.add(QStringLiteral("hunter2pw"));
    secrets.add(QStringLiteral("hunt3r"));
    secrets.add(QStringLiteral("pa%77rd9"));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"“hunter2pw”", "“****”"},
        {"«hunter2pw»", "«****»"},
        {"‘hunter2pw’", "‘****’"},
        {"a\u00A0hunter2pw\u3000b", "a\u00A0****\u3000b"},
        {"x—hunter2pw—y", "x—****—y"},
        {"名前：hunter2pw，次", "名前：****，次"},
        {"パスワードhunter2pwです", "パスワード****です"},
        {"Password 'hunter2pw': expired", "Password '****': expired"},
        {"token hunter2pw=", "token ****="},
        {"<hunter2pw> and &lt;hunter2pw&gt;", "<****> and &lt;****&gt;"},
        {"?p=pa%2577rd9&x=1", "?p=****&x=1"},
        {"user_hunt3r_x", "user_hunt3r_x"},
        {"mysql -u bob -phunter2pw db", "mysql -u bob -p**** db"},
        // Inside a longer word of any script a short value is another word…
        {"hunt3ré éhunt3r hunt3r1 xhunt3r", "hunt3ré éhunt3r hunt3r1 xhunt3r"},
        // …and as a key with its value, a name.
        {"hunt3r=1 {\"hunt3r\": 2}", "hunt3r=1 {\"hunt3r\": 2}"},
        // A distinctive one is no word of anyone's: hidden wherever it stands.
        {"hunter2pwé éhunter2pw hunter2pw1 xhunter2pw", "****é é**** ****1 x****"},
        {"hunter2pw=1 {\"hunter2pw\": 2} user_hunter2pw_x", "****=1 {\"****\": 2} user_****_x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(secrets.mask(QString::fromUtf8(c.in)).toStdString(), std::string(c.out));
    }
}

// Our own sentences keep their words: a registered value standing wholly
// inside one is the sentence's word, and what it quotes is masked as ever.
TEST(KnownSecretsCorpus, OurOwnSentencesKeepTheirWordsAndWhatTheyQuoteIsMasked)
{
    KnownSecrets secrets;
    secrets.add(QStringLiteral("password"));
    secrets.add(QStringLiteral("admin"));
    secrets.addOwnText(QStringLiteral(" refused the user name and password of the task"));
    secrets.addOwnText(QStringLiteral("The request carries a password or a cookie"));
    EXPECT_EQ(secrets.mask(QStringLiteral("The server admin refused the user name and password of the task; password")),
              QStringLiteral("The server **** refused the user name and password of the task; ****"));
    EXPECT_EQ(secrets.mask(QStringLiteral("The request carries a password or a cookie")),
              QStringLiteral("The request carries a password or a cookie"));
    // A server's text that is not one of ours is masked.
    EXPECT_EQ(secrets.mask(QStringLiteral("The request carries a password")),
              QStringLiteral("The request carries a ****"));
}
