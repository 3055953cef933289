#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/reflect/TypeInfo.h"
#include "platform/runtime/Failure.h"
#include "platform/xml/XmlDom.h"
#include "shared/text/XmlSerializer.h"
#include "shared/text/tests/FrameCheck.h"

using textcheck::hasFrame;

namespace {

class UriRule : public IReflectable {
public:
    const TypeInfo& typeInfo() const override
    {
        static const TypeInfo info =
            TypeInfo::Builder<UriRule>(QStringLiteral("UriRule"))
                .text(QStringLiteral("Part"), &UriRule::part, [](UriRule& r, const QString& v) { r.part = v; })
                .text(QStringLiteral("Operator"), &UriRule::op, [](UriRule& r, const QString& v) { r.op = v; })
                .text(QStringLiteral("Value"), &UriRule::value, [](UriRule& r, const QString& v) { r.value = v; })
                .build();
        return info;
    }
    QString part, op, value;
};

class UriRuleset : public IReflectable {
public:
    const TypeInfo& typeInfo() const override
    {
        static const TypeInfo info =
            TypeInfo::Builder<UriRuleset>(QStringLiteral("UriRuleset"))
                .boolean(QStringLiteral("IsAnd"), &UriRuleset::isAnd, [](UriRuleset& s, bool v) { s.isAnd = v; })
                .enumerator([](UriRuleset& s) { return s.rules; })
                .int32(QStringLiteral("Count"), [](const UriRuleset& s) { return qint32(s.rules.size()); })
                .method(QStringLiteral("Add"), [](UriRuleset& s) {
                    s.rules.push_back(std::make_shared<UriRule>());
                    return s.rules.back();
                })
                .build();
        return info;
    }
    std::shared_ptr<UriRule> add(const QString& part, const QString& op, const QString& value)
    {
        auto r = std::make_shared<UriRule>();
        r->part = part;
        r->op = op;
        r->value = value;
        rules.push_back(r);
        return r;
    }
    bool isAnd = false;
    std::vector<std::shared_ptr<UriRule>> rules;
};

// An object with a default value, as a BString is.
class TextHolder : public IObject, public IDefaultValue {
public:
    explicit TextHolder(QString t) : text(std::move(t)) {}
    Variant defaultValue() const override { return Variant(text); }
    QString text;
};

// One property of each plain kind, and one that reads an object with a
// default value.
class Settings : public IReflectable {
public:
    const TypeInfo& typeInfo() const override
    {
        static const TypeInfo info =
            TypeInfo::Builder<Settings>(QStringLiteral("Settings"))
                .text(QStringLiteral("Name"), &Settings::name, [](Settings& s, const QString& v) { s.name = v; })
                .int32(QStringLiteral("Number"), &Settings::number, [](Settings& s, qint32 v) { s.number = v; })
                .int16(QStringLiteral("Small"), &Settings::small, [](Settings& s, qint16 v) { s.small = v; })
                .boolean(QStringLiteral("Flag"), &Settings::flag, [](Settings& s, bool v) { s.flag = v; })
                .variant(QStringLiteral("Tag"), &Settings::tag, [](Settings& s, const Variant& v) { s.tag = v; })
                .text(QStringLiteral("Label"), [](const Settings& s) { return s.label; })
                .build();
        return info;
    }
    QString name = QStringLiteral("init");
    qint32 number = 99;
    qint16 small = 99;
    bool flag = true;
    Variant tag = Variant(QStringLiteral("init"));
    std::shared_ptr<TextHolder> label = std::make_shared<TextHolder>(QStringLiteral("lbl"));
};

class HttpClient : public IReflectable {
public:
    const TypeInfo& typeInfo() const override
    {
        static const TypeInfo info = TypeInfo::Builder<HttpClient>(QStringLiteral("HttpClient"))
                                         .text(QStringLiteral("Cookies"), [](const HttpClient&) { return QStringLiteral("c"); })
                                         .boolean(QStringLiteral("IsReady"), [](const HttpClient&) { return true; })
                                         .text(QStringLiteral("Url"), [](const HttpClient&) { return QStringLiteral("u"); })
                                         .build();
        return info;
    }
};

// A property getter and the enumeration fail; a parent holds it as a
// nested object, followed by a plain property.
class Faulty : public IReflectable {
public:
    const TypeInfo& typeInfo() const override
    {
        static const TypeInfo info =
            TypeInfo::Builder<Faulty>(QStringLiteral("Faulty"))
                .text(QStringLiteral("Bad"), [](const Faulty&) -> QString { throw Failure(5, "t", "bad"); })
                .text(QStringLiteral("Good"), [](const Faulty&) { return QStringLiteral("g"); })
                .enumerator([](Faulty&) -> std::vector<std::shared_ptr<UriRule>> { throw std::runtime_error("enum"); })
                .text(QStringLiteral("Unreached"), [](const Faulty&) { return QStringLiteral("u"); })
                .build();
        return info;
    }
};

class Holder : public IReflectable {
public:
    const TypeInfo& typeInfo() const override
    {
        static const TypeInfo info =
            TypeInfo::Builder<Holder>(QStringLiteral("Holder"))
                .object(QStringLiteral("Inner"), [](Holder& h) { return h.inner; })
                .object(QStringLiteral("Faulty"), [](Holder& h) { return h.faulty; })
                .object(QStringLiteral("Self"), [](Holder& h) { return h.self.lock(); })
                .text(QStringLiteral("After"), &Holder::after, [](Holder& h, const QString& v) { h.after = v; })
                .build();
        return info;
    }
    std::shared_ptr<UriRule> inner;
    std::shared_ptr<Faulty> faulty;
    std::weak_ptr<Holder> self;
    QString after = QStringLiteral("a");
};

// Elements in document order as "depth|name|attributes|own text".
void collect(const QDomElement& e, int depth, QStringList& rows)
{
    QStringList attrs;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i)
        attrs << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
    attrs.sort();
    QString text;
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isText())
            text += n.toText().data();
    }
    rows << QStringLiteral("%1|%2|%3|%4").arg(depth).arg(e.tagName(), attrs.join(QLatin1Char(',')), text);
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        collect(c, depth + 1, rows);
}

QStringList tree(const QString& xml)
{
    QStringList rows;
    collect(XmlDom::load(xml).documentElement(), 0, rows);
    return rows;
}

QString elementText(const QString& xml, const QString& name)
{
    return XmlDom::load(xml).documentElement().firstChildElement(name).text();
}

QString settingsXml(const QString& element, const QString& content)
{
    return QStringLiteral("<Settings Object=\"True\"><%1>%2</%1></Settings>").arg(element, content);
}

TEST(XmlSerializer, WritesTheRulesetTree)
{
    UriRuleset set;
    set.isAnd = true;
    set.add("[URL]", "[CONTAINS]", "news");
    set.add("[TEXT]", "[EQUALS]", "x");
    EXPECT_EQ(tree(XmlSerializer().Serialize(set)),
              QStringList({"0|UriRuleset|Object=True|", "1|IsAnd||True",
                           "1|UriRule|Index=1,Object=True|", "2|Part||[URL]", "2|Operator||[CONTAINS]",
                           "2|Value||news", "1|UriRule|Index=2,Object=True|", "2|Part||[TEXT]",
                           "2|Operator||[EQUALS]", "2|Value||x", "1|Count||2"}));
}

TEST(XmlSerializer, RulesetReadsBackThroughAdd)
{
    UriRuleset set;
    set.isAnd = true;
    set.add("[URL]", "[CONTAINS]", "news");
    set.add("[TEXT]", "[EQUALS]", "x");
    const QString xml = XmlSerializer().Serialize(set);

    UriRuleset copy;
    copy.add("[OLD]", "", "kept");
    EXPECT_TRUE(XmlSerializer().Deserialize(copy, xml));
    EXPECT_TRUE(copy.isAnd);
    ASSERT_EQ(copy.rules.size(), 3u);
    EXPECT_EQ(copy.rules[0]->value, QStringLiteral("kept"));
    EXPECT_EQ(copy.rules[1]->part, QStringLiteral("[URL]"));
    EXPECT_EQ(copy.rules[1]->value, QStringLiteral("news"));
    EXPECT_EQ(copy.rules[2]->op, QStringLiteral("[EQUALS]"));
}

TEST(XmlSerializer, ItemsFollowDocumentOrderWhateverTheirIndex)
{
    UriRuleset set;
    XmlSerializer().Deserialize(set, QStringLiteral(
        "<UriRuleset Object=\"True\"><UriRule Object=\"True\" Index=\"7\"><Value>first</Value></UriRule>"
        "<UriRule Object=\"True\" Index=\" 1.5 \"><Value>second</Value></UriRule>"
        "<UriRule Object=\"True\" Index=\"x\"><Value>third</Value></UriRule></UriRuleset>"));
    // A non-numeric Index makes no item: "UriRule" names no property of the
    // ruleset, so the third element creates nothing.
    ASSERT_EQ(set.rules.size(), 2u);
    EXPECT_EQ(set.rules[0]->value, QStringLiteral("first"));
    EXPECT_EQ(set.rules[1]->value, QStringLiteral("second"));
}

TEST(XmlSerializer, EscapedValuesReadBackUnchanged)
{
    const QString values[] = {"a < b & c", "%26", "%3c", "%3E", "100%", "%25", "%2526", "%%3C>",
                              "a\r\nb", "a\rb\n", "  padded  "};
    for (const QString& value : values) {
        Settings s;
        s.name = value;
        const QString xml = XmlSerializer().Serialize(s);
        Settings back;
        XmlSerializer().Deserialize(back, xml);
        EXPECT_EQ(back.name, value) << xml.toStdString();
    }
}

TEST(XmlSerializer, EscapesOnlyWhatWouldNotReadBack)
{
    const struct {
        QString value;
        QString written;
    } cases[] = {
        {"a < b & c", "a %3C b %26 c"},
        {"%26", "%2526"},
        {"%3c", "%253c"},
        {"100%", "100%"},
        {"%41", "%41"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.name = c.value;
        EXPECT_EQ(elementText(XmlSerializer().Serialize(s), "Name"), c.written);
    }
}

TEST(XmlSerializer, OldTextsReadAsBefore)
{
    const struct {
        QString content;
        QString read;
    } cases[] = {
        {"a %3C b", "a < b"}, {"%3E%26", ">&"}, {"%25", "%25"}, {"%41", "%41"}, {"%3c", "%3c"},
    };
    for (const auto& c : cases) {
        Settings s;
        XmlSerializer().Deserialize(s, settingsXml("Name", c.content));
        EXPECT_EQ(s.name, c.read) << c.content.toStdString();
    }
}

TEST(XmlSerializer, ConvertsTextByDeclaredKind)
{
    const struct {
        QString property;
        Variant initial;
        QString text;
        Variant expected;
    } cases[] = {
        {"Name", "init", "007", "007"},
        {"Name", "init", "2.5", "2.5"},
        {"Name", "init", "true", "true"},
        {"Number", qint32(99), "2.5", qint32(2)},
        {"Number", qint32(99), "3.5", qint32(4)},
        {"Number", qint32(99), "-2.5", qint32(-2)},
        {"Number", qint32(99), "1,000", qint32(1000)},
        {"Number", qint32(99), " 1e3 ", qint32(1000)},
        {"Number", qint32(99), "True", qint32(-1)},
        {"Number", qint32(99), "abc", qint32(99)},
        {"Number", qint32(99), "2147483648", qint32(99)},
        {"Small", qint16(99), "40000", qint16(99)},
        {"Small", qint16(99), "-32768", qint16(-32768)},
        {"Small", qint16(99), "false", qint16(0)},
        {"Flag", true, " FALSE ", false},
        {"Flag", false, "1.5", true},
        {"Flag", true, "0.5", false},
        {"Flag", true, "abc", true},
        {"Flag", false, "abc", false},
        {"Tag", "init", "true", true},
        {"Tag", "init", "2.5", qint32(2)},
        {"Tag", "init", "007", qint32(7)},
        {"Tag", "init", "abc", "abc"},
    };
    for (const auto& c : cases) {
        Settings s;
        const PropertyInfo* p = s.typeInfo().property(c.property);
        p->set(s, c.initial);
        XmlSerializer().Deserialize(s, settingsXml(c.property, c.text));
        EXPECT_EQ(p->get(s), c.expected) << c.property.toStdString() << " " << c.text.toStdString();
    }
}

TEST(XmlSerializer, EmptyOrBlankTextLeavesTheValue)
{
    Settings s;
    s.name.clear();
    const QString xml = XmlSerializer().Serialize(s);
    EXPECT_TRUE(xml.contains(QStringLiteral("<Name/>"))) << xml.toStdString();

    for (const QString& content : {QString(), QStringLiteral("   ")}) {
        Settings t;
        XmlSerializer().Deserialize(t, settingsXml("Name", content));
        EXPECT_EQ(t.name, QStringLiteral("init"));
    }
}

TEST(XmlSerializer, WritesPlainValuesAndDefaultValues)
{
    Settings s;
    s.flag = false;
    s.number = -5;
    s.tag = Variant::null();
    const QStringList rows = tree(XmlSerializer().Serialize(s));
    EXPECT_EQ(rows, QStringList({"0|Settings|Object=True|", "1|Name||init", "1|Number||-5", "1|Small||99",
                                 "1|Flag||False", "1|Label||lbl"}));
}

TEST(XmlSerializer, IgnoreListExcludesEntriesWithoutCase)
{
    XmlSerializer serializer;
    EXPECT_EQ(serializer.IgnoreList(), QStringLiteral("Parent"));
    HttpClient client;
    EXPECT_EQ(tree(serializer.Serialize(client)).size(), 4);

    serializer.setIgnoreList(QStringLiteral("HttpClient.Cookies; httpclient.ISREADY"));
    EXPECT_EQ(serializer.IgnoreList(), QStringLiteral("HttpClient.Cookies;httpclient.ISREADY"));
    EXPECT_EQ(tree(serializer.Serialize(client)),
              QStringList({"0|HttpClient|Object=True|", "1|Url||u"}));
}

TEST(XmlSerializer, RootNamedAfterAnotherClassSetsSameNamedProperties)
{
    UriRuleset set;
    XmlSerializer().Deserialize(set, QStringLiteral("<Other Object=\"True\">\n  <IsAnd>True</IsAnd>\n"
                                                    "  <Count>5</Count>\n</Other>"));
    EXPECT_TRUE(set.isAnd);
    EXPECT_TRUE(set.rules.empty());
}

TEST(XmlSerializer, FailingMembersAreSkippedAndTheWalkGoesOn)
{
    auto holder = std::make_shared<Holder>();
    holder->faulty = std::make_shared<Faulty>();
    holder->self = holder;
    holder->after = QStringLiteral("z");
    EXPECT_EQ(tree(XmlSerializer().Serialize(*holder)),
              QStringList({"0|Holder|Object=True|", "1|Faulty|Object=True|", "2|Good||g", "1|After||z"}));
}

TEST(XmlSerializer, NestedObjectsAreWrittenAndRead)
{
    Holder holder;
    holder.inner = std::make_shared<UriRule>();
    holder.inner->part = QStringLiteral("p");
    const QString xml = XmlSerializer().Serialize(holder);
    EXPECT_EQ(tree(xml), QStringList({"0|Holder|Object=True|", "1|Inner|Object=True|", "2|Part||p",
                                      "2|Operator||", "2|Value||", "1|After||a"}));

    Holder back;
    back.inner = std::make_shared<UriRule>();
    XmlSerializer().Deserialize(back, xml);
    EXPECT_EQ(back.inner->part, QStringLiteral("p"));
}

TEST(XmlSerializer, ReaderErrorsRaiseAfterEarlierValuesWereSet)
{
    const struct {
        QString xml;
        qint32 number;
    } cases[] = {
        {QString(), 4},
        {QStringLiteral("<UriRuleset Object=\"True\"><IsAnd>True</IsAnd></Wrong>"), 3},
        {QStringLiteral("<UriRuleset Object=\"True\"><IsAnd>True</IsAnd>"), 4},
    };
    for (const auto& c : cases) {
        UriRuleset set;
        try {
            XmlSerializer().Deserialize(set, c.xml);
            ADD_FAILURE() << "no failure for " << c.xml.toStdString();
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), c.number);
            EXPECT_TRUE(f.description().contains(QStringLiteral("Source: SAXXMLReader")));
            EXPECT_TRUE(hasFrame(f, QStringLiteral(
                "XmlSerializer.IVBSAXErrorHandler_fatalError(oLocator,strErrorMessage,nErrorCode)")));
            EXPECT_TRUE(hasFrame(f, QStringLiteral("XmlSerializer.Deserialize(TargetObject,sXML)")));
        }
        EXPECT_EQ(set.isAnd, !c.xml.isEmpty());
    }
}

}  // namespace
