// Generated references, malformed and well-formed, from a fixed seed. Also
// worth running in the GLENMARROW_SANITIZE build.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <random>
#include <vector>

#include "UriTestSupport.h"
#include "shared/uri/StaticURIVariables.h"

namespace {

// Builds random address text from one engine. Each draw advances rng_, so adding, removing or
// reordering a draw changes the inputs that follow it, even in other methods. A seed repeats its
// inputs with the same standard library, but the algorithm of uniform_int_distribution is left to
// the implementation, so another library may produce different ones.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // The distribution includes both ends, hence n - 1: below(5) gives 0 to 4. n must be at least
    // 1, or the range is invalid.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }
    // Returns a reference into the list, which must not be empty. Callers that pass a braced list
    // get a temporary that dies with the full expression, so they have to copy the string within
    // that same statement.
    template <class T>
    const T& pick(const std::vector<T>& items) { return items[size_t(below(int(items.size())))]; }

    QString scheme()
    {
        const StaticURIVariables& t = StaticURIVariables::InitTables();
        switch (below(5)) {
        case 0:
            return t.GenericSchemes()[size_t(below(int(t.GenericSchemes().size())))];
        case 1:
            return t.SemiGenericSchemes()[size_t(below(int(t.SemiGenericSchemes().size())))];
        case 2:
            // Upper case makes the parser meet known schemes in another spelling than the table's.
            return t.DefaultPorts()[size_t(below(int(t.DefaultPorts().size())))].first.toUpper();
        case 3:
            return pick<QString>({"mailto", "urn", "foo", "c", "x-y+z", "", " http ", "ht tp"});
        default:
            return piece();
        }
    }

    QString port()
    {
        // Mixes plain ports with signs, blanks, fractions and escapes. 2147483647 is the largest
        // 32-bit signed value, 2147483648 is one above it, and -2147483649 is one below the
        // smallest.
        return pick<QString>({"80", "-1", "+8080", " 443 ", "8080.5", "1e3", "&H50", "2147483647",
                              "2147483648", "-2147483649", "99999999999999999999", "", " ", "0",
                              "12abc", "%38%30", "1,000", "1.5e308"});
    }

    // A short run of troublesome material.
    QString piece()
    {
        static const std::vector<QString> fixed = {
            "url:", "URI:", "uRl:url:", "//", "/./", "/../", "..", ".", "&amp;", "&AMP;lt;", "@", "[",
            "]", "[::1]", "%", "%4", "%G1", "%2F", "%23", "+", " ", "\t", "\r\n", QString(QChar(0)),
            "\f\v", "\u00e9", "\u20ac", "\u4e2d\u6587", "\U0001F600", "?", "#", ":", ";", "\\", "'"};
        // Values 3 to 5 fall to the default, so half of the pieces come from the fixed list and a
        // sixth from each other kind.
        switch (below(6)) {
        case 0: {
            static const QString symbols = QStringLiteral(":/?#@[]%");
            QString run;
            // n is drawn once, before the loop, giving a run of one to six symbols; drawing it in
            // the condition would change the bound on each pass.
            for (int i = 0, n = 1 + below(6); i < n; ++i)
                run.append(symbols[below(int(symbols.size()))]);
            return run;
        }
        case 1:
            // The offset runs from 0 to 0x7FF, which covers 0xD800 to 0xDFFF, both high and low
            // halves.
            return QString(QChar(char16_t(0xD800 + below(0x800))));  // lone surrogate
        case 2:
            return QStringLiteral(":") + port();
        default:
            return pick(fixed);
        }
    }

    // Scheme, authority and tail are each left out at times, so the text can be empty: 0.4 * 0.5 *
    // 1/8 gives 2.5 percent with all three missing. Some results are well-formed by chance, so
    // callers must accept success as well as failure.
    QString malformed()
    {
        QString text;
        if (chance(60))
            text = scheme() + (chance(80) ? QStringLiteral(":") : QString());
        if (chance(50))
            text += QStringLiteral("//") + piece() + (chance(50) ? QStringLiteral(":") + port() : QString());
        for (int i = 0, n = below(8); i < n; ++i)
            text += chance(50) ? piece() : QStringLiteral("seg");
        return text;
    }

    // Text whose first parse loses nothing the second parse would read
    // differently: no entity text in the query, no "@" in user information.
    QString component(const QString& extra)
    {
        static const std::vector<QString> parts = {"a", "Z9", "%23", "%26", "%3D", "%2B", "%2F", "+",
                                                   " ", "\u00e9", "\u4e2d", "-_.~", "'()"};
        QString text;
        // One to four parts, so the component is never empty. About one in five is `extra`, the
        // delimiters the caller wants to see inside that component, such as "=&?/" in a query.
        for (int i = 0, n = 1 + below(4); i < n; ++i)
            text += chance(80) ? pick(parts) : extra;
        return text;
    }

    // A host: ASCII with escapes and symbols, or a name past ASCII that has
    // an IDNA form (one that has none is refused, see UriParse; so is one
    // holding a blank, "#" or "/", escaped or not).
    QString host()
    {
        if (chance(50)) {
            static const std::vector<QString> parts = {"a", "Z9", "%26", "%3D", "%2B", "+", "-_.~", "'()", "."};
            // The leading "h" keeps the host from being empty or starting with a dot or a symbol.
            QString text = QStringLiteral("h");
            for (int i = 0, n = 1 + below(4); i < n; ++i)
                text += pick(parts);
            return text;
        }
        static const std::vector<QString> labels = {"a", "Z9", "\u00e9", "\u4e2d", "b-\u00e9", "%C3%A9", "x_y"};
        QString text = QStringLiteral("h");
        // The dot goes before the second and third labels only, so the first one joins the "h":
        // "a" and "x_y" give "ha.x_y".
        for (int i = 0, n = 1 + below(3); i < n; ++i)
            text += (i > 0 ? QStringLiteral(".") : QString()) + pick(labels);
        return text;
    }

    QString wellFormed()
    {
        QString text = pick<QString>({"http", "HTTPS", "ftp"}) + QStringLiteral("://");
        if (chance(30))
            text += component(QStringLiteral(":")) + QStringLiteral("@");
        text += host();
        // Covers the whole port range, 0 to 65535.
        if (chance(40))
            text += QStringLiteral(":") + QString::number(below(65536));
        for (int i = 0, n = below(4); i < n; ++i)
            text += QStringLiteral("/") + component(QStringLiteral(".."));
        if (chance(60))
            text += QStringLiteral("?") + component(QStringLiteral("=&?/"));
        if (chance(40))
            text += QStringLiteral("#") + component(QStringLiteral("#?"));
        return text;
    }

private:
    std::mt19937 rng_;
};

// The errors a parse may raise for bad text. Any other number in the malformed test counts as a
// defect, so a new parse error has to be added here too.
bool allowedError(qint32 number)
{
    return number == Uri::kNoScheme || number == Uri::kCannotResolve || number == Uri::kNoClosingBracket ||
           number == Uri::kInvalidHost || number == Uri::kInvalidPort;
}

// What a parsed (or partly parsed) object offers must never raise.
void readEverything(const Uri& u)
{
    // The calls share one lambda, so the first one that raises ends the round and its description
    // is what gets reported.
    const auto failure = failureOf([&] {
        u.ToExternalForm();
        u.ToString();
        u.HashCode();
        (void)u.FileName();
        (void)u.FileExtension();
        (void)u.PathWithoutFile();
        (void)u.PathAndQuery();
        u.cloneUri()->HashCode();
    });
    EXPECT_FALSE(failure.has_value()) << (failure ? failure->description().toStdString() : "");
}

// The default comparison takes in all members, so a field added here is compared at once.
// snapshot() fills it by position, which is why Port() comes last there, after the strings.
struct Snapshot {
    QString scheme, userInfo, host, path, query, fragment, opaque, identity, external;
    qint32 port;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const Uri& u)
{
    return {u.scheme(), u.userInfo(), u.Host(), u.path(), u.QueryString(), u.Fragment(), u.OpaquePart(),
            u.HashCode(), u.ToExternalForm()->ToString(), u.Port()};
}

}  // namespace

TEST(UriRobustness, MalformedReferencesRaiseOnlyParseErrors)
{
    Generator gen(20240611);
    std::vector<QString> inputs;
    for (int i = 0; i < 300; ++i)
        inputs.push_back(gen.malformed());
    for (int i = 0; i < 3; ++i) {
        QString huge = gen.malformed();
        // Each pass adds at least "/x", so the loop is sure to end.
        while (huge.size() < 100000)
            huge += gen.piece() + QStringLiteral("/x");
        inputs.push_back(huge);
    }
    inputs.push_back(QString(100000, QChar(u' ')));

    const auto generic = parsed(QStringLiteral("http://u@h:81/a/b/c?q#f"));
    const auto semiGeneric = parsed(QStringLiteral("ldap://h/o=x"));
    const auto opaque = parsed(QStringLiteral("mailto:x@y"));
    const Uri neverParsed;
    // Borrowed pointers: the objects declared above must live until the loops finish. They cover
    // no base, a base with all components, a semi-generic one, an opaque one and one that was
    // never parsed.
    const std::vector<const Uri*> bases = {nullptr, generic.get(), semiGeneric.get(), opaque.get(),
                                           &neverParsed};

    for (const QString& input : inputs) {
        // Cut to 200 characters, as some inputs have 100000 or more.
        SCOPED_TRACE(input.left(200).toStdString());
        for (const Uri* base : bases) {
            // A new object for each base, so nothing is left over from the parse before.
            Uri u;
            const auto failure = failureOf([&] { u.Parse(input, base); });
            if (failure) {
                EXPECT_TRUE(allowedError(failure->number())) << failure->description().toStdString();
            }
            // Runs after a failed parse too, when the object may be only partly filled.
            readEverything(u);
        }
        auto self = parsed(QStringLiteral("http://h/a/b"));
        // The object is its own base here, so Parse may overwrite fields that it still needs to
        // read. The resulting address is not compared; only the kind of error and the later reads
        // are.
        const auto failure = failureOf([&] { self->Parse(input, self.get()); });
        if (failure) {
            EXPECT_TRUE(allowedError(failure->number())) << failure->description().toStdString();
        }
        readEverything(*self);
    }
    // The same base served all inputs, so this shows that parsing against it leaves it unchanged.
    EXPECT_EQ(generic->ToExternalForm()->ToString(), QStringLiteral("http://u@h:81/a/b/c?q#f"));
}

TEST(UriRobustness, WellFormedAddressesReparseFromTheirExternalForm)
{
    Generator gen(7);
    for (int i = 0; i < 300; ++i) {
        const QString text = gen.wellFormed();
        SCOPED_TRACE(text.toStdString());
        const auto first = parsed(text);
        const Snapshot expected = snapshot(*first);
        // The generated host starts with "h", so an empty one means the parser lost it.
        EXPECT_FALSE(expected.host.isEmpty());
        const auto again = parsed(expected.external);
        // Compares the components, the hash code and the external form, so writing an address out
        // and reading it back must reach a fixed point after one round.
        EXPECT_EQ(snapshot(*again), expected) << again->ToExternalForm()->ToString().toStdString();
    }
}

// An opening bracket without its closing one makes the parse fail after the user information, and
// the error text quotes that part of the address. The password must appear there as "****".
TEST(UriRobustness, AFailedParseNeverShowsThePasswordOfItsUserInformation)
{
    const struct {
        const char* text;
        const char* shown;  // what the report quotes of the user information
    } cases[] = {
        {"HTTP://bob:PaSsB4@[::1/x", "bob:****@[::1"},
        {"http://bob:PaSsB4@[::1", "bob:****@[::1"},
        {"https://bob:PaSsB4@[v1.x?q", "bob:****@[v1.x"},
        {"ftp://bob:Pa:SsB4@[::1#f", "bob:****@[::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Uri u;
        const auto failure = failureOf([&] { u.Parse(QString::fromUtf8(c.text)); });
        ASSERT_TRUE(failure.has_value());
        const QString report = failure->description();
        // "SsB4" ends both passwords in the table. For "Pa:SsB4" it catches a mask that starts at
        // the last colon instead of the first, which would leave part of the password readable.
        EXPECT_FALSE(report.contains(QStringLiteral("SsB4"))) << report.toStdString();
        EXPECT_TRUE(report.contains(QString::fromUtf8(c.shown))) << report.toStdString();
    }
}
