/*
 * Checks TextFilter::GetUrl against scripted URI services. The fixture installs a
 * ScriptedUriServices in the setting that TextFilter holds statically and puts the previous one
 * back afterwards. GetUrl obtains its ScriptedUri objects from it, and these record each parse in
 * that same services object. A test scripts the outcome through failingParses, kinds and
 * externalFormFails before the call, then reads the recorded calls.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <vector>

#include "platform/runtime/Failure.h"
#include "shared/text/BString.h"
#include "shared/text/IUriServices.h"
#include "shared/text/TextFilter.h"

namespace {

class ScriptedUriServices;

// One recorded call of Parse or GetResourceType. The base is a non-owning pointer that the tests
// compare but never follow.
struct ParseCall {
    QString relUri;
    const IUriRef* base;
};

// An address that remembers the text it last read; its external form is that
// text. Parsing a text listed in failingParses reads it, then throws.
class ScriptedUri : public IUriRef {
public:
    explicit ScriptedUri(const ScriptedUriServices& services) : services_(services) {}
    void Parse(const QString& relUri, const IUriRef* base) override;
    std::shared_ptr<BString> ToExternalForm() const override;

private:
    // Calls are recorded here and failures looked up here, so the services object must outlive
    // each address it creates.
    const ScriptedUriServices& services_;
    QString read_;
};

class ScriptedUriServices : public IUriServices {
public:
    std::shared_ptr<IUriRef> NewUri() const override
    {
        auto uri = std::make_shared<ScriptedUri>(*this);
        created.push_back(uri.get());
        return uri;
    }
    ResourceType GetResourceType(const QString& text, const IUriRef* base) const override
    {
        classified.push_back(ParseCall{text, base});
        // A text without an entry counts as Unknown, for which GetUrl gives an empty result.
        return kinds.value(text, ResourceType::Unknown);
    }

    QSet<QString> failingParses;
    bool externalFormFails = false;
    QMap<QString, ResourceType> kinds;

    // Mutable because the interface's methods are const, and ScriptedUri too holds only a const
    // reference, yet both must record.
    mutable std::vector<const IUriRef*> created;
    mutable std::vector<ParseCall> parses;
    mutable std::vector<ParseCall> classified;
};

void ScriptedUri::Parse(const QString& relUri, const IUriRef* base)
{
    // Recording and storing come before the throw, so a failed parse is still counted and
    // ToExternalForm can still give the text.
    services_.parses.push_back(ParseCall{relUri, base});
    read_ = relUri;
    if (services_.failingParses.contains(relUri))
        throw Failure(qint32(0xAA84279Cu), "Uri.Parse", "No Scheme found in Uri: " + relUri);
}

std::shared_ptr<BString> ScriptedUri::ToExternalForm() const
{
    if (services_.externalFormFails)
        throw Failure(5, "Uri.ToExternalForm", "Invalid procedure call or argument");
    return BString::create(read_);
}

class TextFilterGetUrl : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = TextFilter::uriServices();
        services = std::make_shared<ScriptedUriServices>();
        TextFilter::setUriServices(services);
    }
    void TearDown() override { TextFilter::setUriServices(previous_); }

    std::shared_ptr<ScriptedUriServices> services;
    TextFilter filter;

private:
    std::shared_ptr<const IUriServices> previous_;
};

}  // namespace

TEST_F(TextFilterGetUrl, StripsTheAttributeAndResolvesAgainstTheParsedBase)
{
    // Keyed by the text after cleaning: the attribute, the quotes, the ">" and the blank in "a
    // b.htm" are gone before the address is parsed.
    services->kinds["/news/ab.htm"] = ResourceType::http;
    EXPECT_EQ(filter.GetUrl("href = \"/news/a b.htm\">", "http://host/"), "/news/ab.htm");

    // The order matters: the base is created and parsed first, without a base of its own, and the
    // address is then parsed against that object. The type is asked for the external form, with no
    // base.
    ASSERT_EQ(services->created.size(), 2u);
    ASSERT_EQ(services->parses.size(), 2u);
    EXPECT_EQ(services->parses[0].relUri, "http://host/");
    EXPECT_EQ(services->parses[0].base, nullptr);
    EXPECT_EQ(services->parses[1].relUri, "/news/ab.htm");
    EXPECT_EQ(services->parses[1].base, services->created[0]);
    ASSERT_EQ(services->classified.size(), 1u);
    EXPECT_EQ(services->classified[0].relUri, "/news/ab.htm");
    EXPECT_EQ(services->classified[0].base, nullptr);
}

TEST_F(TextFilterGetUrl, AttributeFormsAreStripped)
{
    const struct {
        QString text;
        QString reachesParse;
    } cases[] = {
        {"SRC='img/a.gif'", "img/a.gif"},
        {"href\t=\t' \"x.htm\" '", "x.htm"},
        {"<a href=\"x.htm\">", "<ax.htm"},  // what is not the attribute stays
    };
    for (const auto& c : cases) {
        // The services object serves all rows, so the calls of the row before must go for the
        // count of one to hold.
        services->parses.clear();
        filter.GetUrl(c.text, "");
        ASSERT_EQ(services->parses.size(), 1u) << c.text.toStdString();  // no base parse for ""
        EXPECT_EQ(services->parses[0].relUri, c.reachesParse);
    }
}

TEST_F(TextFilterGetUrl, ParseFailuresArePassedOver)
{
    // Both parses throw, yet GetUrl goes on: the second still receives the base object, and
    // "x.htm", read before its throw, is returned because FileSystem is a kept type.
    services->failingParses = {"bad base", "x.htm"};
    services->kinds["x.htm"] = ResourceType::FileSystem;
    EXPECT_EQ(filter.GetUrl("x.htm", "bad base"), "x.htm");
    ASSERT_EQ(services->parses.size(), 2u);
    EXPECT_EQ(services->parses[1].base, services->created[0]);  // the base as far as it was read
}

TEST_F(TextFilterGetUrl, FailingExternalFormGivesEmptyText)
{
    services->externalFormFails = true;
    // http would be kept, so the empty result can only come from the failing external form; the
    // type is then not even asked for.
    services->kinds["http://a/"] = ResourceType::http;
    EXPECT_EQ(filter.GetUrl("http://a/", ""), "");
    EXPECT_TRUE(services->classified.empty());
}

TEST_F(TextFilterGetUrl, ResourceTypeDecidesTheResult)
{
    // The text is the same in every row, so the type alone decides between the address and an
    // empty text.
    const struct {
        ResourceType kind;
        bool kept;
    } cases[] = {
        {ResourceType::http, true},     {ResourceType::FileSystem, true}, {ResourceType::FTP, true},
        {ResourceType::email, false},   {ResourceType::Unknown, false},   {ResourceType::Invalid, false},
    };
    for (const auto& c : cases) {
        services->kinds["scheme:x"] = c.kind;
        EXPECT_EQ(filter.GetUrl("scheme:x", "http://h/"), c.kept ? "scheme:x" : "") << int(c.kind);
    }
}

TEST_F(TextFilterGetUrl, WithoutServicesRaises91UnderItsLabel)
{
    // With no services the call must raise instead of giving an empty text; TearDown still puts
    // the previous services back.
    TextFilter::setUriServices(nullptr);
    try {
        filter.GetUrl("a.htm", "http://h/");
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), 91);
        EXPECT_TRUE(failure.description().startsWith("Object variable or With block variable not set"));
        EXPECT_TRUE(failure.description().contains(
            "Call Stack: TextFilter.GetUrl(text='a.htm', SrcUrl='http://h/')"));
    }
}
