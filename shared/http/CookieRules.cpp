/*
 * Decides which hosts and paths a cookie belongs to and reads cookie expiry dates. Hosts are
 * compared as plain strings, so callers bring both sides through canonicalHost before
 * domainMatches or isPublicSuffix. The public suffix rules are read from a file on first need into
 * one list shared by later calls, and usePublicSuffixFile changes the file and empties that list.
 * parseDate works apart from these, sorting the words of a date into fields by their shape, not
 * their position.
 */
#include "shared/http/CookieRules.h"

#include <QFile>
#include <QSet>
#include <QUrl>

#include "shared/uri/HostName.h"
#include "shared/uri/Uri.h"

namespace {

const QString kSystemList = QStringLiteral("/usr/share/publicsuffix/public_suffix_list.dat");

// The list's rules in their ASCII (punycode) form: plain rules, the parents
// of "*." rules, and "!" exceptions.
struct SuffixList {
    bool loaded = false;
    QSet<QString> rules;
    QSet<QString> wildcards;
    QSet<QString> exceptions;
};

// A file that cannot be opened gives a list with loaded false, which isPublicSuffix must tell
// apart from a list that was read and has no matching rule.
SuffixList readList(const QString& file)
{
    SuffixList list;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    list.loaded = true;
    while (!f.atEnd()) {
        QString line = QString::fromUtf8(f.readLine()).trimmed();
        // A rule is the line's first word; "//" starts a comment.
        const qsizetype blank = line.indexOf(u' ');
        if (blank >= 0)
            line.truncate(blank);
        if (line.isEmpty() || line.startsWith(QLatin1String("//")))
            continue;
        QSet<QString>* into = &list.rules;
        if (line.startsWith(u'!')) {
            into = &list.exceptions;
            line.remove(0, 1);
        } else if (line.startsWith(QLatin1String("*."))) {
            into = &list.wildcards;
            line.remove(0, 2);
        }
        // Rules are stored in the form canonicalHost gives hosts, so lookups are plain set
        // lookups. Where the conversion yields nothing, the lowercased text is kept.
        const QString ascii = QString::fromLatin1(QUrl::toAce(line)).toLower();
        into->insert(ascii.isEmpty() ? line.toLower() : ascii);
    }
    return list;
}

QString& listFile()
{
    static QString file = kSystemList;
    return file;
}

// Reads the list when it is not loaded, so a failed read is tried again at the next call.
SuffixList& suffixList()
{
    static SuffixList list;
    if (!list.loaded)
        list = readList(listFile());
    return list;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A date delimiter: %x09 / %x20-2F / %x3B-40 / %x5B-60 / %x7B-7E.
bool isDateDelimiter(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60)
        || (u >= 0x7B && u <= 0x7E);
}

// The value of 1 to `most` digits at the start of token, their count in
// *used; -1 when fewer than `least`.
int leadingNumber(QStringView token, int least, int most, int* used)
{
    int n = 0;
    int value = 0;
    while (n < token.size() && n < most && isDigit(token[n])) {
        value = value * 10 + (token[n].unicode() - u'0');
        ++n;
    }
    // A longer run of digits is refused, not cut short: with most 2, "1994" gives -1 instead of
    // 19, which keeps a year from being taken as the day.
    if (n < least || (n < token.size() && isDigit(token[n])))
        return -1;
    *used = n;
    return value;
}

// Sets an unset *field from the number at the start of token.
bool takeNumber(QStringView token, int least, int most, int* field)
{
    int used = 0;
    // A field that is already set (0 or more) is left alone, so the first fitting token wins and
    // the caller can offer the token to the next field.
    const int value = *field < 0 ? leadingNumber(token, least, most, &used) : -1;
    if (value < 0)
        return false;
    *field = value;
    return true;
}

}  // namespace

bool CookieRules::isIpAddress(const QString& host)
{
    if (host.contains(u':'))
        return true;
    if (host.isEmpty())
        return false;
    for (QChar c : host)
        if (!isDigit(c) && c != u'.')
            return false;
    return true;
}

QString CookieRules::canonicalHost(const QString& host)
{
    QString name = HostName::decoded(host.trimmed());
    // The root dot is dropped and case folded, so "Example.COM." and "example.com" compare equal.
    while (name.endsWith(u'.'))
        name.chop(1);
    name = name.toLower();
    // Addresses and bracketed hosts are returned before the punycode step, which is meant for
    // names.
    if (name.isEmpty() || isIpAddress(name) || name.startsWith(u'['))
        return name;
    bool ascii = true;
    for (QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return name;
    const QByteArray ace = QUrl::toAce(name);
    return ace.isEmpty() ? name : QString::fromLatin1(ace).toLower();
}

QString CookieRules::siteOf(const Uri& address)
{
    // A negative port is replaced by the scheme's default, so the site text carries a port in
    // either case.
    const qint32 port = address.Port() >= 0 ? address.Port() : address.DefaultPort(address.scheme());
    return address.scheme().toLower() + QLatin1String("://") + canonicalHost(address.Host()) + u':'
        + QString::number(port);
}

QString CookieRules::hostOfSite(const QString& site)
{
    const qsizetype from = site.indexOf(QLatin1String("://"));
    const qsizetype start = from < 0 ? 0 : from + 3;
    const qsizetype colon = site.lastIndexOf(u':');
    return colon > start ? site.mid(start, colon - start) : site.mid(start);
}

bool CookieRules::domainMatches(const QString& host, const QString& domain)
{
    if (host == domain)
        return true;
    return !domain.isEmpty() && host.size() > domain.size() && host.endsWith(domain)
        && host.at(host.size() - domain.size() - 1) == u'.' && !isIpAddress(host) && !isIpAddress(domain);
}

QString CookieRules::defaultPath(const QString& requestPath)
{
    if (!requestPath.startsWith(u'/'))
        return QStringLiteral("/");
    const qsizetype last = requestPath.lastIndexOf(u'/');
    // "/a/b" gives "/a"; "/a" has its only slash at 0 and gives "/".
    return last <= 0 ? QStringLiteral("/") : requestPath.left(last);
}

bool CookieRules::pathMatches(const QString& requestPath, const QString& cookiePath)
{
    const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    if (path == cookiePath)
        return true;
    if (!path.startsWith(cookiePath))
        return false;
    // The path is longer than cookiePath here, as equality was handled above, so the index is
    // valid. "/foo" thus matches "/foo/bar" but not "/foobar".
    return cookiePath.endsWith(u'/') || path.at(cookiePath.size()) == u'/';
}

bool CookieRules::isPublicSuffix(const QString& domain)
{
    if (!domain.contains(u'.'))
        return true;
    const SuffixList& list = suffixList();
    // Without a list every domain counts as a public suffix, the strict answer.
    if (!list.loaded)
        return true;
    if (list.exceptions.contains(domain))
        return false;
    if (list.rules.contains(domain))
        return true;
    const qsizetype dot = domain.indexOf(u'.');
    return list.wildcards.contains(domain.mid(dot + 1));
}

void CookieRules::usePublicSuffixFile(const QString& file)
{
    listFile() = file.isEmpty() ? kSystemList : file;
    // Resetting the list clears loaded, so the next lookup reads the newly named file.
    suffixList() = SuffixList();
}

// In "Sun, 06 Nov 1994 08:49:37 GMT", "Sun" and "GMT" fit no open field and are passed over, "06"
// becomes the day, "Nov" the month and "1994" the year.
std::optional<QDateTime> CookieRules::parseDate(const QString& text)
{
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    qsizetype i = 0;
    // Each turn reads one token and leaves i past it: i only grows.
    while (i < text.size()) {
        while (i < text.size() && isDateDelimiter(text.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !isDateDelimiter(text.at(i)))
            ++i;
        const QStringView token = QStringView(text).mid(start, i - start);
        if (token.isEmpty())
            continue;
        if (hour < 0) {
            // hms-time: 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, then anything
            // (':' is no delimiter, so a time is one token).
            qsizetype p = 0;
            int parts[3] = {-1, -1, -1};
            int k = 0;
            for (int used = 0; k < 3; ++k, p += used + 1) {
                parts[k] = leadingNumber(token.mid(p), 1, 2, &used);
                if (parts[k] < 0 || (k < 2 && (p + used >= token.size() || token[p + used] != u':')))
                    break;
            }
            if (k == 3) {
                hour = parts[0];
                minute = parts[1];
                second = parts[2];
                continue;
            }
        }
        if (takeNumber(token, 1, 2, &day))
            continue;
        if (month < 0 && token.size() >= 3) {
            const QString name = token.left(3).toString().toLower();
            int m = 0;
            while (m < 12 && name != QLatin1String(months[m]))
                ++m;
            if (m < 12) {
                month = m + 1;
                continue;
            }
        }
        takeNumber(token, 2, 4, &year);
    }
    // Two-digit years are widened: 94 becomes 1994 and 25 becomes 2025. An unset year stays -1 and
    // fails the range check below.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (hour < 0 || day < 1 || day > 31 || month < 1 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // The ranges above still let through days a month lacks, such as 30 February; QDate rejects
    // those.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}
