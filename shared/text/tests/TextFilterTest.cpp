/*
 * Checks TextFilter's text operations: tag and comment removal, conversion of HTML to text,
 * extraction of numbers, phones and e-mail addresses, the regular expression calls and
 * CSVToDictionary. Fixed tables pin exact results, including odd ones that callers may depend on.
 * Randomized tests compare the faster implementations with a plain pattern run through
 * RunRegExReplace or RunRegExMatch, so those two serve as the reference for the others. Further
 * tests cover failures raised by patterns and the time taken on very long texts.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <random>

#include "platform/runtime/Failure.h"
#include "shared/text/TextFilter.h"
#include "tests/support/FailureOf.h"
#include "tests/support/Growth.h"

namespace {

const QString CR = QStringLiteral("\r");
const QString LF = QStringLiteral("\n");
const QString CRLF = QStringLiteral("\r\n");

// Keeps the dictionary's own order, which the CSV test checks.
QStringList keysOf(const Dictionary& d)
{
    QStringList keys;
    for (const Variant& key : d.keys())
        keys << key.toString();
    return keys;
}

}  // namespace

TEST(TextFilter, EveryOperationButGetUrlGivesEmptyForEmptyText)
{
    const TextFilter f;
    // "a|b*" can match an empty text, and the result must still be empty.
    const std::function<QString()> calls[] = {
        [&] { return f.GetUSPhones(""); },
        [&] { return f.RemoveAllHtml(""); },
        [&] { return f.RemoveHtmlTags(""); },
        [&] { return f.BetterRemoveHtmlTags(""); },
        [&] { return f.RemoveHtmlComments(""); },
        [&] { return f.RemoveHTMLLiterals(""); },
        [&] { return f.ConvertHtmlToText(""); },
        [&] { return f.ConvertHtmlToTextExcept("", ""); },
        [&] { return f.ConvertHtmlToTextExcept("", "b,i"); },
        [&] { return f.GetNumbers(""); },
        [&] { return f.GetEmails(""); },
        [&] { return f.RunRegExMatch("", "a|b*", true); },
        [&] { return f.RunRegExReplace("", "<[^>]*>", "x"); },
    };
    int i = 0;
    for (const auto& call : calls)
        EXPECT_EQ(call(), "") << "call " << i++;
    EXPECT_EQ(f.CSVToDictionary("").count(), 0);
}

// Matches are joined by two blanks. In "1,250.75" the comma ends a number, so it gives "1" and
// "250.75"; a phone number starts at its first digit, so the "(" of "(555)" is lost.
TEST(TextFilter, FixedFilterTable)
{
    const TextFilter f;
    // RemoveHtmlTags ends a tag at the first ">", even inside quotes, so y">link remains of the
    // first link; BetterRemoveHtmlTags skips quoted values. Script blocks and comments on one line
    // are removed from the first opening to the last closing, which also takes the "b" between two
    // of them. A line feed stops that reach: the "b" after it survives, and a script block across
    // it keeps its content.
    const struct {
        QString actual;
        QString expected;
    } cases[] = {
        {f.GetNumbers("Price 1,250.75 and 3"), "1  250.75  3"},
        {f.GetUSPhones("call 555-123-4567 today"), "555-123-4567"},
        {f.GetUSPhones("call 555-123-4567 x12 today"), "555-123-4567 x12"},
        {f.GetUSPhones("call 555-123-4567 X12 today"), "555-123-4567 X12"},
        {f.GetUSPhones("(555) 123 4567 or 555.987.6543"), "555) 123 4567  555.987.6543"},
        {f.GetEmails("mail Ann.Lee@Mail.Example.com, bob-x@host.org."), "Ann.Lee@Mail.Example.com  bob-x@host.org"},
        {f.RemoveHtmlTags("<a title=\"x>y\">link</a>"), "y\">link"},
        {f.BetterRemoveHtmlTags("<a title=\"x>y\">link</a>"), "link"},
        {f.BetterRemoveHtmlTags("<a title='x>y'>link</a>"), "link"},
        {f.BetterRemoveHtmlTags("a<script>var a=1;</script>b<SCRIPT x>c</script >d"), "ad"},
        // A script block across a line feed loses only its tags.
        {f.BetterRemoveHtmlTags("<script>var a=1;" + LF + "var b=2;</script>x"), "var a=1;" + LF + "var b=2;x"},
        {f.RemoveHtmlComments("a<!-- c1 -->b<!-- c2 -->c"), "ac"},
        {f.RemoveHtmlComments("a<!-- c1 -->" + LF + "b<!-- c2 --><i>c</i>"), "a" + LF + "bc"},
        {f.RemoveAllHtml("&lt;b&gt;"), "<b>"},
        {f.RemoveAllHtml("&amp;lt;"), "<"},
        {f.RemoveAllHtml("  <p>x&nbsp;</p>  "), "x "},  // trimmed before the decoding
        {f.RemoveHTMLLiterals("&Quot;a&nbsp;"), "\"a "},
    };
    // The actual values were computed while the table was built, so a filter that throws ends the
    // test before any row is compared.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.expected.toStdString();
}

// Each kind of tag leaves its own trace: li a line break and "-", br one break, p two, div one at
// either end, and a closing td or span a blank. A b tag with an attribute gives two breaks as
// well, although a plain one gives none.
TEST(TextFilter, ConvertHtmlToTextTable)
{
    const TextFilter f;
    // Four blanks come out as two, so a change that repeats the shrinking of blanks until nothing
    // more changes would break the row "a    b".
    const struct {
        QString html;
        QString expected;
    } cases[] = {
        {"<li>one<li>two", CRLF + "-one" + CRLF + "-two"},
        {"<td>a</td><td>b</td>", "a b"},
        {"<p>Hello<br>World</p>", CRLF + CRLF + "Hello" + CRLF + "World"},
        {"<P class=x>a<Br />b<LI type=1>c", CRLF + CRLF + "a" + CRLF + "b" + CRLF + "-c"},
        {"<b class=x>bold</b>", CRLF + CRLF + "bold"},
        {"<table><tr><td>a</td></tr></table>x", CRLF + "a " + CRLF + CRLF + "x"},
        {"<div>a</div><span>b</span>c", CRLF + "a" + CRLF + "b c"},
        {"a &amp;lt; <script>x()</script>b", "a < b"},
        // Steps 18 to 20 are single passes.
        {"a    b", "a  b"},
        {"a<br>   b", "a" + CRLF + " b"},
        {"a<br><br><br><br>b", "a" + CRLF + CRLF + CRLF + "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.ConvertHtmlToText(c.html), c.expected) << c.html.toStdString();
}

// The keep list takes names with or without brackets, in a comma-separated text: "p,td" keeps the
// opening and closing tags of both. A name with a blank before it matches nothing, so " B" does
// not keep b.
TEST(TextFilter, ConvertHtmlToTextExceptTable)
{
    const TextFilter f;
    // With every listed name kept, the opening b tag with a quoted attribute still goes, while its
    // closing tag and the plain i tags stay.
    const QString all = TextFilter::tagList();
    // Tags outside the known list, such as section and x-y, stay when written without attributes,
    // and so do comments. A script block goes with its content unless "script" is kept. Entities
    // are decoded before blanks shrink, so four "&nbsp;" end as two blanks.
    const struct {
        QString html;
        QString keep;
        QString expected;
    } cases[] = {
        {"x<b>bold</b>y", "<b>,</b>", "x<b>bold</b>y"},
        {"x<b>bold</b>y", " B", "xboldy"},  // names are not trimmed
        {"x<b class=k>bold</b>y", "", "x" + CRLF + CRLF + "boldy"},
        {"<section class=\"a\">t</section><section>u", "", "t</section><section>u"},
        {"<b class=\"x\">t</b><i>u</i>", all, "t</b><i>u</i>"},
        {"<p>a</p><!-- c --><x-y>b</x-y>", "", CRLF + CRLF + "a<!-- c --><x-y>b</x-y>"},
        {"<p>a</p><td>b</td>", "p,td", "<p>a</p><td>b</td>"},
        {"<script>s()</script><i>x</i>", "script", "<script>s()</script>x"},
        {"<script>s()</script><i>x</i>", "i", "<i>x</i>"},
        {"a&nbsp;&nbsp;&nbsp;&nbsp;b", "", "a  b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.ConvertHtmlToTextExcept(c.html, c.keep), c.expected)
            << c.html.toStdString() << " / " << c.keep.toStdString();
}

// Matching ignores case, also for Cyrillic, while "\w" covers ASCII only, so "été" gives just "t".
// The dot matches a carriage return but not a line feed.
TEST(TextFilter, RegExTable)
{
    const TextFilter f;
    // In the blank-trimming row the matches are " a  " and "b "; joined by two blanks and trimmed
    // at the ends they leave four blanks between the letters. In replacements a group that took no
    // part gives nothing, and a number without a group stays as written: with two groups "$3" is
    // literal, while "$10" is read as "$1" and "0". "x*" matches the empty text at all four
    // positions of "abc", hence four hyphens.
    const struct {
        QString actual;
        QString expected;
    } cases[] = {
        {f.RunRegExMatch("a" + CR + "b a" + LF + "b", "a.b", true), "a" + CR + "b"},
        {f.RunRegExMatch(QString::fromUtf8("ДОМ дом"), QString::fromUtf8("дом"), true), QString::fromUtf8("ДОМ  дом")},
        {f.RunRegExMatch(QString::fromUtf8("été"), "\\w+", true), "t"},
        {f.RunRegExMatch("x1 x2 x3", "x\\d", false), "x1"},
        {f.RunRegExMatch("x1 x2", "y", true), ""},
        {f.RunRegExMatch(" a  b ", "\\s*\\w\\s*", true), "a    b"},  // trimmed only at the ends
        {f.RunRegExMatch("a" + QString(QChar(0xD800)) + "b", "b", true), "b"},
        {f.RunRegExReplace("abc", "x*", "-"), "-a-b-c-"},
        {f.RunRegExReplace("john@host", "(\\w+)@(\\w+)", "$2 at $1 [$&] $$ $3 $10"),
         "host at john [john@host] $ $3 john0"},
        {f.RunRegExReplace("b", "(a)?b", "<$1>"), "<>"},
        {f.RunRegExReplace("abc", "b", "[$`|$']"), "a[a|c]c"},
        {f.RunRegExReplace("  Ab  ", "B", "c" + CRLF), "Ac" + CRLF},  // blanks trimmed, CR LF kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.expected.toStdString();
}

// The tag removal is a hand-written scan; it must leave what the pattern
// pass "<[^>]*>" leaves (text and null-ness), and TEXTONLY what that pass
// followed by the five entity replacements leaves, for any text: unclosed
// and nested brackets, entities in any case and chained, blanks at the ends,
// lone and paired surrogates.
TEST(TextFilter, TagRemovalEqualsThePatternPass)
{
    const TextFilter f;
    const QString pattern = QStringLiteral("<[^>]*>");
    // The order is part of the reference: "&amp;lt;" becomes "&lt;" and then "<", whereas
    // "&amp;nbsp;" stops at "&nbsp;" because that entity was already handled.
    auto decoded = [](QString s) {
        s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
        s.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
        s.replace(QStringLiteral("&gt;"), QStringLiteral(">"), Qt::CaseInsensitive);
        s.replace(QStringLiteral("&lt;"), QStringLiteral("<"), Qt::CaseInsensitive);
        s.replace(QStringLiteral("&quot;"), QStringLiteral("\""), Qt::CaseInsensitive);
        return s;
    };
    auto check = [&](const QString& text) {
        const QString tags = f.RemoveHtmlTags(text);
        const QString byPattern = f.RunRegExReplace(text, pattern, QString());
        EXPECT_EQ(tags, byPattern) << text.toStdString();
        // A null QString equals an empty one, so the comparison above cannot see this difference;
        // it needs its own check.
        EXPECT_EQ(tags.isNull(), byPattern.isNull()) << text.toStdString();
        const QString all = f.RemoveAllHtml(text);
        const QString allByPattern = decoded(byPattern);
        EXPECT_EQ(all, allByPattern) << text.toStdString();
        EXPECT_EQ(all.isNull(), allByPattern.isNull()) << text.toStdString();
    };

    const QString fixed[] = {QString(), QStringLiteral(""), QStringLiteral(" "), QStringLiteral("<"),
                             QStringLiteral(">"), QStringLiteral("<>"), QStringLiteral("><"),
                             QStringLiteral("<b>"), QStringLiteral(" <b> "), QStringLiteral("<b></b>"),
                             QStringLiteral("a<b"), QStringLiteral("a<b>c<d"), QStringLiteral("<<b>>"),
                             QStringLiteral("<a title=\"x>y\">link</a>"), QStringLiteral(" x <i>y</i> "),
                             QStringLiteral("<b>&amp;lt;</b>"), QStringLiteral("&LT;b&Gt;"),
                             QStringLiteral("a\n<b\nc>\nd"), QStringLiteral("&nbsp;<br>&nbsp;")};
    for (const QString& text : fixed)
        check(text);

    // Some pieces matter only next to others: "&" before "amp;" forms an entity across the joint,
    // and the two lone surrogates form a pair when they meet in order.
    const QString pieces[] = {QStringLiteral("<"),      QStringLiteral(">"),     QStringLiteral("a"),
                              QStringLiteral("B"),      QStringLiteral(" "),     QStringLiteral("\n"),
                              QStringLiteral("&"),      QStringLiteral("&amp;"), QStringLiteral("&LT;"),
                              QStringLiteral("&gt;"),   QStringLiteral("&NbSp;"), QStringLiteral("&quot;"),
                              QStringLiteral("\""),     QStringLiteral("<td>"),  QStringLiteral("</b>"),
                              QString(QChar(0xD800)),   QString(QChar(0xDC00)),  QStringLiteral("\U0001F600"),
                              QStringLiteral("\u00e9"), QStringLiteral("amp;")};
    // A fixed seed repeats the same texts on each run with the same standard library, so a failing
    // text can be reproduced.
    std::mt19937 rng(20261212u);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 4000; ++round) {
        QString text;
        // A drawn length of 0 leaves the text null, so that case is covered here as well.
        for (int n = length(rng); n > 0; --n)
            text += pieces[pick(rng)];
        check(text);
    }
}

TEST(TextFilter, RejectedPatternRaises5017UnderTheOperationLabel)
{
    const TextFilter f;
    // The group is never closed, so the pattern is rejected before any matching. The call-stack
    // line must carry the arguments as passed, with the boolean written as True.
    const Failure failure = failureOf([&] { f.RunRegExMatch("abc", "(abc", true); });
    EXPECT_EQ(failure.number(), 5017);
    EXPECT_TRUE(failure.description().startsWith("Syntax error in regular expression"));
    EXPECT_TRUE(failure.description().contains(
        "Call Stack: TextFilter.RunRegExMatch(text='abc', Pattern='(abc', matchAll=True)"));

    // The replace operation must report under its own name, not under that of the match operation.
    const Failure replace = failureOf([&] { f.RunRegExReplace("abc", "[", "x"); });
    EXPECT_EQ(replace.number(), 5017);
    EXPECT_TRUE(replace.description().contains(
        "Call Stack: TextFilter.RunRegExReplace(text='abc', Pattern='[', Replacement='x')"));
}

TEST(TextFilter, CatastrophicUserPatternRaises28InsteadOfHanging)
{
    const TextFilter f;
    // "(a+)+" can split thirty letters in 2^29 ways, and the final "b" makes "$" fail for each.
    // The text is short on purpose: the cost lies in the backtracking, which must end in failure
    // 28.
    const QString text = QString(30, u'a') + u'b';
    const Failure failure = failureOf([&] { f.RunRegExMatch(text, "(a+)+$", true); });
    EXPECT_EQ(failure.number(), 28);
    EXPECT_TRUE(failure.description().contains(
        "Call Stack: TextFilter.RunRegExMatch(text='" + text + "', Pattern='(a+)+$', matchAll=True)"));
}

TEST(TextFilter, NumbersOfLongInputComplete)
{
    const TextFilter f;
    // The whole run has to come back as one match, with and without other letters around it; a
    // limit on the length of a match would cut it or raise.
    const QString digits(200000, u'7');
    EXPECT_EQ(f.GetNumbers(digits), digits);
    EXPECT_EQ(f.GetNumbers("x" + digits + "y"), digits);

    // About a million match calls: each must not re-validate the whole text.
    QString page;
    QStringList expected;
    // Each round adds 12 characters and one number, so the page ends with 87,382 numbers, and the
    // joined result shows that none was lost or split.
    while (page.size() < 1024 * 1024) {
        page += QStringLiteral("word 12.5 x ");
        expected << QStringLiteral("12.5");
    }
    EXPECT_EQ(f.GetNumbers(page), expected.join(QStringLiteral("  ")));
}

namespace {

// The e-mail pattern as it was before its starts were restricted: the
// reference for what GetEmails finds.
const QString kOldEmailPattern = QStringLiteral("[\\w-]+(?:\\.[\\w-]+)*@(?:[\\w-]+\\.)+[a-zA-Z]{2,7}");

}  // namespace

TEST(TextFilter, GetEmailsFindsWhatTheOldPatternFound)
{
    // Texts of addresses, words and the pieces that make a start fail or
    // succeed late: runs joined by dots and hyphens, doubled dots, "@" in
    // runs, top-level names longer than seven letters (the next search then
    // starts inside a run), the letters that fold to K and s.
    const TextFilter f;
    // A failing ASSERT_EQ returns from this lambda only, so the remaining texts are still
    // compared.
    const auto same = [&](const QString& text) {
        ASSERT_EQ(f.GetEmails(text), f.RunRegExMatch(text, kOldEmailPattern, true)) << text.toStdString();
    };
    const QString fixed[] = {"a@b.cd-e@f.gh", "x@a.bcdefghijk@c.de", "x@a.bc.1x@y.zz", "a.@b.cc", "..a@b.cc",
                             "a..b@c.de", "a@b.c.d@e.fg", "-@-.xx", "a.b.c.d@e.f.g.hi",
                             QString::fromUtf8("m@x.Ka k@y.ſs")};
    for (const QString& text : fixed)
        same(text);

    // Neighbouring pieces run together, so "abcdefghij" after a dot makes an overlong top-level
    // name, and "é" breaks a run because it is not a word character here.
    const QString pieces[] = {"a",  "Bc", "1",  "_",     "-",        ".",      "..",  "@",
                              " ", "\n", ",", "com",   "example", "abcdefghij", "x.y", "mail@host.org",
                              QString::fromUtf8("é"), QString::fromUtf8("K"), QString::fromUtf8("ſ")};
    std::mt19937 rng(20261214u);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(0, 30);
    for (int round = 0; round < 6000; ++round) {
        QString text;
        for (int n = length(rng); n > 0; --n)
            text += pieces[pick(rng)];
        same(text);
    }

    // A megabyte of ordinary addresses in prose.
    QString page;
    int i = 0;
    // Each line holds two addresses and a bare "@" with a number, which must not match. The first
    // arg call fills every %1 and the second fills %2, so their order matters.
    while (page.size() < 1024 * 1024) {
        page += QStringLiteral("Write to first.last%1@mail-%2.example.com or desk_%1@host.org, not to @%1.\n")
                    .arg(i)
                    .arg(i % 7);
        ++i;
    }
    same(page);
}

TEST(TextFilter, GetEmailsIsLinearOnRunsWithoutAnAt)
{
    // Every start inside a long run of words joined by dots or hyphens used
    // to search to the run's end: 64 KB of "a.a.a." then a line feed and
    // "@" took seconds, a megabyte never ended.
    const TextFilter f;
    // None of these pages holds an address, so a search has to give up everywhere. The first two
    // have no word character before their "@", the third has a dot there, and the fourth starts
    // like an address but never reaches a top-level name of letters.
    const struct {
        const char* name;
        QString head;
        QString unit;
        QString tail;
    } shapes[] = {
        {"dotted run", "", "a.", "\n@"},
        {"hyphenated run", "", "a-", "\n@"},
        {"run ending in a dot before the at", "", "ab.", "@x.com"},
        {"domain of numbers", "me@", "1.", "\n@"},
    };
    // Megabytes at either size, against a pass over the same text measured
    // back to back, which meets the same caches.
    const qsizetype n = 1024 * 1024;
    for (const auto& shape : shapes) {
        // Only whole units are repeated, so a size is approximate: "ab." at 256 gives 85 units,
        // 255 characters, plus the tail.
        const auto page = [&](qsizetype size) {
            return shape.head + shape.unit.repeated(size / shape.unit.size()) + shape.tail;
        };
        // Short enough for the old pattern to finish, so the results can be compared before the
        // time is measured.
        const QString small = page(256);
        EXPECT_EQ(f.GetEmails(small), f.RunRegExMatch(small, kOldEmailPattern, true)) << shape.name;
        const testsupport::BaselinedGrowth growth = testsupport::timedGrowthOverBaseline(
            n, "characters",
            [&](qint64 size) {
                // Built before the two steps and captured by value, so each step owns its text
                // after this lambda returns and building the page is not part of its work.
                const QString text = page(size);
                return testsupport::StepAndBaseline{[&f, text] { f.GetEmails(text); },
                                                    [text] { testsupport::passOver(text); }};
            },
            {.mostSize = 8 * n});
        EXPECT_TRUE(testsupport::isLinearOverBaseline(growth)) << shape.name;
        // Four megabytes end far within the pass budget.
        const QString large = page(4 * n);
        // Growth alone would accept a slow but linear search, so this also sets an absolute limit
        // of one second for a single run.
        EXPECT_LT(testsupport::bestNanos([&] { f.GetEmails(large); }, 1), 1'000'000'000) << shape.name;
    }
}

TEST(TextFilter, CSVToDictionaryAddsUpperCasedPiecesLastToFirst)
{
    const TextFilter f;
    // Pieces are taken from the end, so the later "B" is added first and the earlier "b",
    // upper-cased to the same key, adds nothing. The empty piece becomes a key of its own, and "
    // c" keeps its blank, which is why "C" is not found below.
    const Dictionary d = f.CSVToDictionary("b,a, c,B,,td");
    EXPECT_EQ(keysOf(d), QStringList({"TD", "", "B", " C", "A"}));
    EXPECT_EQ(d.value("A").toString(), "A");
    EXPECT_FALSE(d.exists("C"));
    EXPECT_FALSE(d.exists("a"));  // keys compare exactly

    // The order is reversed here too: XMP comes first because it ends the tag list, and A comes
    // last because it opens it. The count changes whenever a distinct name is added to or taken
    // from that list.
    const Dictionary all = f.CSVToDictionary(TextFilter::tagList());
    EXPECT_EQ(all.count(), 92);
    EXPECT_EQ(keysOf(all).first(), "XMP");
    EXPECT_EQ(keysOf(all).last(), "A");
}
