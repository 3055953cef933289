#include "shared/uri/StaticURIVariables.h"

#include "platform/runtime/Ansi.h"
#include "platform/runtime/HexValue.h"
#include "platform/runtime/StringFunctions.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

StaticURIVariables::CharClass StaticURIVariables::CharClass::with(QStringView chars) const
{
    CharClass result = *this;
    for (QChar c : chars) {
        Q_ASSERT(c.unicode() < 256);
        result.bits_.set(c.unicode());
    }
    return result;
}

StaticURIVariables::CharClass StaticURIVariables::CharClass::with(const CharClass& other) const
{
    CharClass result = *this;
    result.bits_ |= other.bits_;
    return result;
}

const StaticURIVariables& StaticURIVariables::InitTables()
{
    static const StaticURIVariables tables;
    return tables;
}

StaticURIVariables::StaticURIVariables()
    : defaultPorts_{{QStringLiteral("http"), 80},     {QStringLiteral("shttp"), 80},   {QStringLiteral("http-ng"), 80},
                    {QStringLiteral("coffee"), 80},   {QStringLiteral("https"), 443},  {QStringLiteral("ftp"), 21},
                    {QStringLiteral("telnet"), 23},   {QStringLiteral("nntp"), 119},   {QStringLiteral("news"), 119},
                    {QStringLiteral("snews"), 563},   {QStringLiteral("hnews"), 80},   {QStringLiteral("smtp"), 25},
                    {QStringLiteral("gopher"), 70},   {QStringLiteral("wais"), 210},   {QStringLiteral("whois"), 43},
                    {QStringLiteral("whois++"), 63},  {QStringLiteral("rwhois"), 4321}, {QStringLiteral("imap"), 143},
                    {QStringLiteral("pop"), 110},     {QStringLiteral("prospero"), 1525}, {QStringLiteral("irc"), 194},
                    {QStringLiteral("ldap"), 389},    {QStringLiteral("nfs"), 2049},   {QStringLiteral("z39.50r"), 210},
                    {QStringLiteral("z39.50s"), 210}, {QStringLiteral("vemmi"), 575},  {QStringLiteral("videotex"), 516},
                    {QStringLiteral("cmp"), 829}},
      genericSchemes_{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("shttp"), QStringLiteral("coffee"), QStringLiteral("ftp"), QStringLiteral("file"),
                      QStringLiteral("nntp"), QStringLiteral("news"),  QStringLiteral("snews"), QStringLiteral("hnews"),  QStringLiteral("imap"), QStringLiteral("wais"),
                      QStringLiteral("nfs"),  QStringLiteral("sip"),   QStringLiteral("sips"),  QStringLiteral("sipt"),   QStringLiteral("sipu")},
      semiGenericSchemes_{QStringLiteral("ldap"),   QStringLiteral("irc"),      QStringLiteral("gopher"), QStringLiteral("videotex"),
                          QStringLiteral("rwhois"), QStringLiteral("whois++"),  QStringLiteral("smtp"),   QStringLiteral("telnet"),
                          QStringLiteral("prospero"), QStringLiteral("pop"),    QStringLiteral("vemmi"),  QStringLiteral("z39.50r"),
                          QStringLiteral("z39.50s"), QStringLiteral("stream"),  QStringLiteral("cmp")}
{
    for (const auto& [scheme, port] : defaultPorts_)
        portOf_.insert(scheme, port);
    for (const QString& scheme : genericSchemes_)
        generic_.insert(scheme);
    for (const QString& scheme : semiGenericSchemes_)
        semiGeneric_.insert(scheme);

    alphanum = CharClass().with(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    mark = CharClass().with(u"-_.!~*'()");
    reserved = CharClass().with(u";/?:@&=+$,");
    unreserved = alphanum.with(mark);
    uric = unreserved.with(reserved).with(u"%");
    pchar = unreserved.with(u"%:@&=+$,");
    userinfo = unreserved.with(u"%;:&=+$,");
    OpaqueChars = uric;
    PathChars = pchar.with(u"/;");
    QueryChars = uric;
    FragmentChars = uric;

    SchemeKeepChars = CharClass().with(u":");
    UserInfoKeepChars = CharClass().with(u"@");
    HostKeepChars = CharClass().with(u":/?#");
    PathKeepChars = CharClass().with(u"/;?#");
    QueryKeepChars = CharClass().with(u"#");
}

QString StaticURIVariables::normalisedScheme(const QString& pScheme)
{
    return rt::LCase(rt::Trim(pScheme));
}

int StaticURIVariables::DefaultPort(const QString& pScheme) const
{
    return portOf_.value(normalisedScheme(pScheme), 0);
}

bool StaticURIVariables::UsesGenericSyntax(const QString& pScheme) const
{
    return generic_.contains(normalisedScheme(pScheme));
}

bool StaticURIVariables::UsesSemiGenericSyntax(const QString& pScheme) const
{
    return semiGeneric_.contains(normalisedScheme(pScheme));
}

QString StaticURIVariables::Escape(QStringView strData, const CharClass& allowed)
{
    qsizetype first = 0;
    qsizetype last = strData.size();
    while (first < last && strData[first] == u' ')
        ++first;
    while (last > first && strData[last - 1] == u' ')
        --last;

    QString result;
    result.reserve(last - first);
    for (qsizetype i = first; i < last; ++i) {
        const QChar c = strData[i];
        if (allowed.contains(c)) {
            result.append(c);
        } else {
            const quint8 code = ansiCode(c);
            result.append(u'%');
            result.append(QChar(kHexDigits[code >> 4]));
            result.append(QChar(kHexDigits[code & 0xF]));
        }
    }
    return result;
}

bool StaticURIVariables::decodeEscapes(const QString& text, const CharClass& keep, QString* out)
{
    QString& result = *out;
    result.clear();
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (keep.contains(c)) {
            result.append(c);
        } else if (c == u'+') {
            result.append(u' ');
        } else if (c == u'%') {
            // Up to two digits; one digit only where the text ends after it.
            if (i + 1 >= n)
                return false;
            const int high = rt::hexValue(text[i + 1]);
            if (high < 0)
                return false;
            if (i + 2 >= n) {
                result.append(ansiChar(quint8(high)));
                i += 1;
                continue;
            }
            const int low = rt::hexValue(text[i + 2]);
            if (low < 0)
                return false;
            result.append(ansiChar(quint8(high * 16 + low)));
            i += 2;
        } else {
            result.append(c);
        }
    }
    return true;
}

QString StaticURIVariables::Unescape(const QString& text, const CharClass& keep)
{
    if (text.isEmpty())
        return QString();
    QString result;
    if (!decodeEscapes(text, keep, &result))
        return text;
    return result;
}
