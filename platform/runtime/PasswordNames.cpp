#include "platform/runtime/PasswordNames.h"

#include <QLatin1StringView>

namespace {

bool isPasswordWord(QStringView word)
{
    static const QLatin1StringView words[] = {QLatin1StringView("password"), QLatin1StringView("passwd"),
                                              QLatin1StringView("pass"),     QLatin1StringView("pwd"),
                                              QLatin1StringView("pw"),       QLatin1StringView("pin"),
                                              QLatin1StringView("secret"),   QLatin1StringView("passphrase"),
                                              QLatin1StringView("token"),    QLatin1StringView("apikey"),
                                              QLatin1StringView("passcode"), QLatin1StringView("passwort"),
                                              QLatin1StringView("kennwort"), QLatin1StringView("senha"),
                                              QLatin1StringView("contrasena"), QLatin1StringView("wachtwoord"),
                                              QLatin1StringView("contrase\xf1" "a"), QLatin1StringView("motdepasse")};
    for (const QLatin1StringView w : words) {
        if (word.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool qualifiesPassword(QStringView word)
{
    if (word.front().isDigit())
        return true;
    static const QLatin1StringView words[] = {
        QLatin1StringView("confirm"), QLatin1StringView("confirmation"), QLatin1StringView("again"),
        QLatin1StringView("repeat"),  QLatin1StringView("retype"),       QLatin1StringView("verify"),
        QLatin1StringView("verification"), QLatin1StringView("check"),   QLatin1StringView("new"),
        QLatin1StringView("old"),     QLatin1StringView("current"),      QLatin1StringView("code"),
        QLatin1StringView("key")};
    for (const QLatin1StringView w : words) {
        if (word.compare(w, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The word of `name` that ends at `end` (exclusive; name[end - 1] is a
// letter or digit): where it starts.
qsizetype wordStart(QStringView name, qsizetype end)
{
    qsizetype i = end - 1;
    while (i > 0) {
        const QChar before = name.at(i - 1);
        const QChar c = name.at(i);
        if (!before.isLetterOrNumber() || before.isLetter() != c.isLetter())
            break;
        if (before.isLower() && c.isUpper())
            break;
        // "XMLPassword": an upper case letter that starts a lower case run.
        if (before.isUpper() && c.isUpper() && i + 1 < end && name.at(i + 1).isLower())
            break;
        --i;
    }
    return i;
}

// The word before the one that starts at `start`, past what separates
// them; empty when none.
QStringView wordBefore(QStringView name, qsizetype start)
{
    qsizetype before = start;
    while (before > 0 && !name.at(before - 1).isLetterOrNumber())
        --before;
    if (before == 0)
        return {};
    const qsizetype from = wordStart(name, before);
    return name.mid(from, before - from);
}

}  // namespace

bool isPasswordName(QStringView name)
{
    // Walks the words from the last: each step moves the end back past one
    // word, so the walk is linear in the name.
    qsizetype end = name.size();
    while (end > 0) {
        if (!name.at(end - 1).isLetterOrNumber()) {
            --end;
            continue;
        }
        const qsizetype start = wordStart(name, end);
        const QStringView word = name.mid(start, end - start);
        // "api_key", "ApiKey", "api-key": the two words name a credential.
        if (word.compare(QLatin1StringView("key"), Qt::CaseInsensitive) == 0) {
            qsizetype before = start;
            while (before > 0 && !name.at(before - 1).isLetterOrNumber())
                --before;
            if (before > 0
                && name.mid(wordStart(name, before), before - wordStart(name, before))
                           .compare(QLatin1StringView("api"), Qt::CaseInsensitive) == 0)
                return true;
        }
        if (qualifiesPassword(word)) {
            end = start;
            continue;
        }
        if (isPasswordWord(word))
            return true;
        // "mot_de_passe", "MotDePasse": three words spell one.
        if (word.compare(QLatin1StringView("passe"), Qt::CaseInsensitive) == 0) {
            const QStringView de = wordBefore(name, start);
            return de.compare(QLatin1StringView("de"), Qt::CaseInsensitive) == 0
                   && wordBefore(name, qsizetype(de.data() - name.data()))
                              .compare(QLatin1StringView("mot"), Qt::CaseInsensitive) == 0;
        }
        // "pass_word", "PassWord", "PassWd": the two words spell one.
        if (word.compare(QLatin1StringView("word"), Qt::CaseInsensitive) == 0
            || word.compare(QLatin1StringView("wd"), Qt::CaseInsensitive) == 0) {
            qsizetype before = start;
            while (before > 0 && !name.at(before - 1).isLetterOrNumber())
                --before;
            return before > 0
                   && name.mid(wordStart(name, before), before - wordStart(name, before))
                              .compare(QLatin1StringView("pass"), Qt::CaseInsensitive) == 0;
        }
        return false;
    }
    return false;
}

