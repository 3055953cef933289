/*
 * Checks rules that test one part of a Uri with an operator, and rulesets that combine such rules
 * with AND or OR. A rule is plain text until it is used: part, operator and value are set freely,
 * and keywords or patterns are judged in Validate or IsMatch. A ruleset hands out its own rule
 * objects, so a test can change a rule after adding it and match again. The later tests cover
 * one-based positions, the XML text and copying through it.
 */
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "UriTestSupport.h"
#include "shared/uri/UriRule.h"
#include "shared/uri/UriRuleset.h"

namespace {

// The setters accept unknown keywords without raising, which the tests for invalid rules rely on.
std::shared_ptr<UriRule> rule(const QString& part, const QString& op, const QString& value = QString())
{
    auto r = std::make_shared<UriRule>();
    r->setPart(part);
    r->setOperator(op);
    r->setValue(value);
    return r;
}

// Add() returns the rule the set already holds, so the setters below change the set's own copy and
// nothing has to be stored back.
void addRule(UriRuleset& set, const QString& part, const QString& op, const QString& value = QString())
{
    const auto r = set.Add();
    r->setPart(part);
    r->setOperator(op);
    r->setValue(value);
}

// A link whose [TEXT] is `text`.
std::shared_ptr<Uri> linkWithText(const QString& text)
{
    auto u = parsed(QStringLiteral("http://h/"));
    u->setLinkText(text);
    return u;
}

// Not a valid expression, since the group is never closed. It can be stored and passes Validate;
// the error comes when a match gets as far as compiling it.
const QString kInvalidRegex = QStringLiteral("(unclosed");

}  // namespace

TEST(UriRule, OperatorsTestTheSelectedText)
{
    // The text operators ignore case, while [REGEX MATCH] and [IS NEXT PAGE LINK] do not: "php$"
    // misses "x.PHP", and "next" is no next page link though "Next" is. [ENDS WITH] goes by the
    // last occurrence, so "abab" ends with "ab" although "ab" also stands at its start. [IS NEXT
    // PAGE LINK] pays no attention to the value.
    const struct {
        QString text, op, value;
        bool expected;
    } cases[] = {
        {"Index.HTML", "[CONTAINS]", "html", true},
        {"Index.HTML", "[CONTAINS]", "xml", false},
        {"Index.HTML", "[DOES NOT CONTAIN]", "xml", true},
        {"Index.HTML", "[EQUALS]", "index.html", true},
        {"Index.HTML", "[NOT EQUAL]", "index.html", false},
        {"Index.HTML", "[STARTS WITH]", "INDEX", true},
        {"Index.HTML", "[STARTS WITH]", "html", false},
        {"Index.HTML", "[DOES NOT START WITH]", "html", true},
        {"abab", "[ENDS WITH]", "ab", true},
        {"aba", "[ENDS WITH]", "ab", false},
        {"ab", "[ENDS WITH]", "abab", false},
        {"x.php", "[ENDS WITH]", "PHP", true},
        {"x.php", "[DOES NOT END WITH]", "PHP", false},
        {"x.PHP", "[REGEX MATCH]", "php$", false},
        {"x.php", "[REGEX MATCH]", "php$", true},
        {"Next", "[IS NEXT PAGE LINK]", "", true},
        {"Page 10", "[IS NEXT PAGE LINK]", "", true},
        {"2", "[IS NEXT PAGE LINK]", "ignored", true},
        {"next", "[IS NEXT PAGE LINK]", "", false},
        {"Previous", "[IS NEXT PAGE LINK]", "", false},
        // An empty value takes the string object's positions for "".
        {"abc", "[CONTAINS]", "", true},
        {"", "[CONTAINS]", "", false},
        {"abc", "[STARTS WITH]", "", true},
        {"", "[STARTS WITH]", "", false},
        {"abc", "[ENDS WITH]", "", false},
        {"", "[ENDS WITH]", "", false},
        {"", "[EQUALS]", "", true},
        {"abc", "[REGEX MATCH]", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.text + " " + c.op + " " + c.value).toStdString());
        // The sample travels as link text, so [TEXT] hands it to the operator without any parsing
        // or escaping of an address.
        EXPECT_EQ(rule(QStringLiteral("[TEXT]"), c.op, c.value)->IsMatch(*linkWithText(c.text)), c.expected);
    }
}

TEST(UriRule, PartsSelectTheLinksTexts)
{
    // The escaped blank tells two parts apart: [URL] shows it as a blank, [URLPATH] keeps "%20".
    // [EQUALS] ignores case, so the lower-case "https" below does not prove how the scheme is
    // stored.
    const auto u = parsed(QStringLiteral("HTTPS://Host.com/a%20b/File.tar.GZ?q=1#f"));
    u->setLinkText(QStringLiteral("anchor"));
    const struct {
        QString part, value;
    } cases[] = {
        {"[URL]", "https://Host.com/a b/File.tar.GZ?q=1#f"},
        {"[SCHEME]", "https"},
        {"[HOST]", "Host.com"},
        {"[URLPATH]", "/a%20b/File.tar.GZ"},
        {"[URLQUERY]", "q=1"},
        {"[FILENAME]", "File.tar.GZ"},
        {"[FILEEXT]", "GZ"},
        {"[TEXT]", "anchor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part.toStdString());
        EXPECT_TRUE(rule(c.part, QStringLiteral("[EQUALS]"), c.value)->IsMatch(*u));
    }
    // The same difference with a literal blank in the input: the path holds it escaped, so a
    // search for " " finds it in [URL] but not in [URLPATH].
    const auto spaced = parsed(QStringLiteral("http://h/a b"));
    EXPECT_FALSE(rule(QStringLiteral("[URLPATH]"), QStringLiteral("[CONTAINS]"), QStringLiteral(" "))->IsMatch(*spaced));
    EXPECT_TRUE(rule(QStringLiteral("[URL]"), QStringLiteral("[CONTAINS]"), QStringLiteral(" "))->IsMatch(*spaced));
    // The value is one character longer than the extension. If the end were tested by one-based
    // position, 3 - 4 + 1 gives 0, the same as "not found", and "htm" would wrongly seem to end
    // with "html".
    EXPECT_FALSE(rule(QStringLiteral("[FILEEXT]"), QStringLiteral("[ENDS WITH]"), QStringLiteral("html"))
                     ->IsMatch(*parsed(QStringLiteral("http://h/a.htm"))));
    EXPECT_TRUE(rule(QStringLiteral("[FILEEXT]"), QStringLiteral("[DOES NOT END WITH]"), QStringLiteral("html"))
                    ->IsMatch(*parsed(QStringLiteral("http://h/a.htm"))));
}

// Keywords must match exactly, including case and blanks. "zzz" does not occur in "x", so a rule
// that was really evaluated would give false; the round with a true fallback therefore proves that
// the default was returned.
TEST(UriRule, UnknownKeywordsGiveTheDefaultValue)
{
    const auto u = linkWithText(QStringLiteral("x"));
    for (const bool fallback : {true, false}) {
        EXPECT_EQ(rule(QStringLiteral("[text]"), QStringLiteral("[CONTAINS]"), "zzz")->IsMatch(*u, fallback), fallback);
        EXPECT_EQ(rule(QStringLiteral("[TEXT]"), QStringLiteral("[contains]"), "zzz")->IsMatch(*u, fallback), fallback);
        EXPECT_EQ(rule(QStringLiteral(" [TEXT]"), QStringLiteral("[CONTAINS]"), "zzz")->IsMatch(*u, fallback), fallback);
    }
}

TEST(UriRule, ValidateRaisesForThePartFirstThenTheOperator)
{
    const QString partText = QStringLiteral(
        "Invalid Uri part specified in uri rule.  Valid values are [URLPATH], [URL], [URLQUERY], "
        "[FILENAME], [HOST], [FILEEXT], and [SCHEME]");
    const QString operatorText = QStringLiteral(
        "Invalid Operator specified in uri rule.  Valid values are [EQUALS], [NOT EQUAL], [CONTAINS], "
        "[DOES NOT CONTAIN], [STARTS WITH], [DOES NOT START WITH], [ENDS WITH], and [DOES NOT END WITH]");
    // Both keywords are wrong here, and the part is the one reported. The operator error shows up
    // once the part is valid, as in badOperator.
    const auto badBoth = rule(QStringLiteral("[url]"), QStringLiteral("[bad]"));
    expectReported(failureOf([&] { badBoth->Validate(); }), UriRule::kInvalidPart,
                   QStringLiteral("UriRule.Validate()"), partText);
    EXPECT_FALSE(badBoth->IsValid());
    const auto badOperator = rule(QStringLiteral("[URL]"), QStringLiteral("[bad]"));
    expectReported(failureOf([&] { badOperator->Validate(); }), UriRule::kInvalidOperator,
                   QStringLiteral("UriRule.Validate()"), operatorText);
    EXPECT_FALSE(badOperator->IsValid());

    // Validate looks at the keywords and not at the value, so a broken pattern still counts as
    // valid.
    const auto regex = rule(QStringLiteral("[TEXT]"), QStringLiteral("[REGEX MATCH]"), kInvalidRegex);
    EXPECT_FALSE(failureOf([&] { regex->Validate(); }).has_value());
    EXPECT_TRUE(regex->IsValid());
    EXPECT_TRUE(rule(QStringLiteral("[TEXT]"), QStringLiteral("[IS NEXT PAGE LINK]"))->IsValid());
}

TEST(UriRule, InvalidPatternRaisesEachTimeItIsReached)
{
    const auto u = linkWithText(QStringLiteral("x"));
    const auto regex = rule(QStringLiteral("[TEXT]"), QStringLiteral("[REGEX MATCH]"), kInvalidRegex);
    // Two rounds, because a rule that remembered its first attempt could raise once and then
    // quietly answer on the second call.
    for (int i = 0; i < 2; ++i) {
        const auto failure = failureOf([&] { regex->IsMatch(*u); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->number(), 5017);
    }
    // A new value must replace the broken pattern completely, on the same rule object.
    regex->setValue(QStringLiteral("x"));
    EXPECT_TRUE(regex->IsMatch(*u));

    // Short-circuited rules are not reached: nothing is raised.
    for (const bool isAnd : {true, false}) {
        SCOPED_TRACE(isAnd ? "AND" : "OR");
        UriRuleset set;
        set.setIsAnd(isAnd);
        // The link text is "x", so this first rule settles the result: under AND "y" fails and
        // gives false, under OR "x" matches and gives true. The broken pattern behind it is never
        // compiled, hence !isAnd below.
        addRule(set, QStringLiteral("[TEXT]"), QStringLiteral("[EQUALS]"), isAnd ? "y" : "x");
        addRule(set, QStringLiteral("[TEXT]"), QStringLiteral("[REGEX MATCH]"), kInvalidRegex);
        EXPECT_EQ(set.IsMatch(*u), !isAnd);
        // Turns the first rule's answer around, so it no longer settles the result and the second
        // rule has to be evaluated.
        set.Item(1)->setValue(isAnd ? "x" : "y");
        const auto failure = failureOf([&] { set.IsMatch(*u); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->number(), 5017);
        // The error keeps the number it had in the rule, while its description also names the
        // ruleset call it passed through.
        EXPECT_TRUE(failure->description().contains(QStringLiteral("UriRuleset.IsMatch(u")));
    }
}

// Invalid rules are skipped and count for neither side: next to a matching rule under AND the
// result stays true, next to a failing one under OR it stays false. With no valid rule left, the
// answer is false in both modes, so an empty AND set matches nothing.
TEST(UriRuleset, CombinesValidRulesWithAndOrOr)
{
    const auto u = linkWithText(QStringLiteral("Next page"));
    const struct {
        bool isAnd;
        std::vector<std::pair<QString, QString>> rules;  // (operator, value) on [TEXT]; "?" = invalid part
        bool expected;
    } cases[] = {
        {false, {}, false},
        {true, {}, false},
        {true, {{"?", "x"}}, false},
        {false, {{"?", "x"}}, false},
        {true, {{"[CONTAINS]", "next"}, {"[ENDS WITH]", "PAGE"}}, true},
        {true, {{"[CONTAINS]", "next"}, {"[ENDS WITH]", "x"}}, false},
        {true, {{"?", ""}, {"[CONTAINS]", "next"}}, true},
        {false, {{"[CONTAINS]", "zzz"}, {"[ENDS WITH]", "PAGE"}}, true},
        {false, {{"[CONTAINS]", "zzz"}, {"?", ""}}, false},
    };
    for (const auto& c : cases) {
        UriRuleset set;
        set.setIsAnd(c.isAnd);
        for (const auto& [op, value] : c.rules) {
            // "[Text]" differs from the valid "[TEXT]" in case alone, which is enough to make the
            // part invalid.
            if (op == u"?")
                addRule(set, QStringLiteral("[Text]"), QStringLiteral("[CONTAINS]"), value);
            else
                addRule(set, QStringLiteral("[TEXT]"), op, value);
        }
        EXPECT_EQ(set.IsMatch(*u), c.expected) << (c.isAnd ? "AND " : "OR ") << c.rules.size();
    }
}

TEST(UriRuleset, CollectionPositionsAreOneBased)
{
    UriRuleset set;
    const auto first = set.Add();
    const auto second = set.Add();
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set.Item(1), first);
    // A position may arrive as a floating-point number. Text that is no number raises 5, whereas a
    // number outside the collection raises 9.
    EXPECT_EQ(set.Item(2.0), second);
    EXPECT_EQ(failureOf([&] { set.Item(3); })->number(), 9);
    EXPECT_EQ(failureOf([&] { set.Item(QStringLiteral("a")); })->number(), 5);
    // Removing the first rule moves the second one down to position 1, so positions must not be
    // kept across a removal.
    set.Remove(1);
    EXPECT_EQ(set.Item(1), second);
    EXPECT_EQ(failureOf([&] { set.Remove(0); })->number(), 9);
}

TEST(UriRuleset, SerializeWritesIsAndRulesAndCount)
{
    UriRuleset set;
    set.setIsAnd(true);
    // The value holds the characters that would break the markup. They are written as percent
    // escapes, "&" as %26, "<" as %3C and ">" as %3E, and not as XML entities.
    addRule(set, QStringLiteral("[HOST]"), QStringLiteral("[CONTAINS]"), QStringLiteral("a&b<c>d"));
    // No value is given, which has to come out as the self-closing <Value/>.
    addRule(set, QStringLiteral("[TEXT]"), QStringLiteral("[IS NEXT PAGE LINK]"));
    const QString expected = QStringLiteral(
        "<UriRuleset Object=\"True\">\n"
        "    <IsAnd>True</IsAnd>\n"
        "    <UriRule Object=\"True\" Index=\"1\">\n"
        "        <Part>[HOST]</Part>\n"
        "        <Operator>[CONTAINS]</Operator>\n"
        "        <Value>a%26b%3Cc%3Ed</Value>\n"
        "    </UriRule>\n"
        "    <UriRule Object=\"True\" Index=\"2\">\n"
        "        <Part>[TEXT]</Part>\n"
        "        <Operator>[IS NEXT PAGE LINK]</Operator>\n"
        "        <Value/>\n"
        "    </UriRule>\n"
        "    <Count>2</Count>\n"
        "</UriRuleset>");
    // Compares the whole text, so element order, the four-space indentation and the missing line
    // break at the end are all fixed by this test.
    EXPECT_EQ(set.Serialize(), expected);
}

TEST(UriRuleset, DeserializeAppendsAndCloneKeepsTextValues)
{
    UriRuleset set;
    set.setIsAnd(true);
    // These values look like a number, a truth value and markup. Each has to come back as the same
    // text: "007" must not turn into 7, nor "true" into another spelling.
    addRule(set, QStringLiteral("[HOST]"), QStringLiteral("[EQUALS]"), QStringLiteral("007"));
    addRule(set, QStringLiteral("[TEXT]"), QStringLiteral("[CONTAINS]"), QStringLiteral("true"));
    addRule(set, QStringLiteral("[URL]"), QStringLiteral("[REGEX MATCH]"), QStringLiteral("a<b & 2.5"));

    const auto copy = set.cloneRuleset();
    EXPECT_TRUE(copy->IsAnd());
    ASSERT_EQ(copy->Count(), 3);
    // Written out again instead of read from the set, so a copy that altered both sides would
    // still be noticed.
    const QString values[] = {QStringLiteral("007"), QStringLiteral("true"), QStringLiteral("a<b & 2.5")};
    for (qint32 i = 1; i <= 3; ++i) {
        // The copy needs rule objects of its own; shared ones would carry the change made below
        // back into the original.
        EXPECT_NE(copy->Item(i), set.Item(i));
        EXPECT_EQ(copy->Item(i)->Part(), set.Item(i)->Part());
        EXPECT_EQ(copy->Item(i)->Operator(), set.Item(i)->Operator());
        EXPECT_EQ(copy->Item(i)->Value(), values[i - 1]);
    }
    copy->Item(1)->setValue(QStringLiteral("changed"));
    EXPECT_EQ(set.Item(1)->Value(), QStringLiteral("007"));
    // Clone() returns a more general pointer type, so the cast checks that the object behind it is
    // still a ruleset.
    EXPECT_TRUE(std::dynamic_pointer_cast<UriRuleset>(set.Clone()));

    UriRuleset target;
    addRule(target, QStringLiteral("[SCHEME]"), QStringLiteral("[EQUALS]"), QStringLiteral("ftp"));
    addRule(target, QStringLiteral("[SCHEME]"), QStringLiteral("[EQUALS]"), QStringLiteral("http"));
    // Deserialize keeps the rules already present and adds the new ones after them: 2 + 3 makes 5,
    // with the old rules at 1 and 2 and "007" at 3. A caller that wants only the loaded rules has
    // to start from an empty set.
    target.Deserialize(set.Serialize());
    ASSERT_EQ(target.Count(), 5);
    EXPECT_TRUE(target.IsAnd());
    EXPECT_EQ(target.Item(2)->Value(), QStringLiteral("http"));
    EXPECT_EQ(target.Item(3)->Value(), QStringLiteral("007"));
    EXPECT_EQ(target.Item(5)->Value(), QStringLiteral("a<b & 2.5"));
}
