#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "shared/metabase/IDoc.h"
#include "shared/model/Attrib.h"
#include "shared/model/Attributes.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/tests/ModelTestSupport.h"

namespace {

struct Action {
    TokenTypeEnum type;
    qint32 start;
    bool operator==(const Action&) const = default;
};

void PrintTo(const Action& a, std::ostream* os) { *os << int(a.type) << ":" << a.start; }


struct ExtractCase {
    const char* name;
    const char* text;
    std::vector<Action> actions;
    qint32 status;
    const char* textAfter;
    const char* extraction;  // after a first successful call that left "previous"
};

void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

class AttribExtractCases : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(AttribExtractCases, ActionsStatusAndRemainingText)
{
    const ExtractCase& c = GetParam();
    auto field = Attrib::create();
    field->setStartTag(QStringLiteral("<b>"));
    field->setEndTag(QStringLiteral("</b>"));
    field->setColumnName(QStringLiteral("title"));
    field->setColumnType(QStringLiteral("textonly"));
    QString first = QStringLiteral("<b>previous</b>");
    field->Extract(first);
    ASSERT_EQ(field->Extraction(), QStringLiteral("previous"));

    std::vector<Action> actions;
    QObject::connect(field.get(), &Attrib::OnParserAction,
                     [&](const QString& name, TokenTypeEnum type, qint32 start, const QString&, const TextSlice&,
                         const QString&) {
                         EXPECT_EQ(name, QStringLiteral("title"));
                         actions.push_back({type, start});
                     });
    QString text = QString::fromUtf8(c.text);
    field->Extract(text);
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(field->lastStatus().number, c.status);
    EXPECT_EQ(text, QString::fromUtf8(c.textAfter));
    EXPECT_EQ(field->Extraction(), QString::fromUtf8(c.extraction));
}

// "</b>pre<B>" puts the start tag at 8, the value at 11 and the end tag at 25.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, AttribExtractCases,
    ::testing::Values(
        ExtractCase{"TagsFoundIgnoringCaseAndEarlierEndTag",
                    "</b>pre<B>Hello <i>w</i></b>tail",
                    {{FieldStartTag, 8}, {FieldEndTag, 25}, {FieldValue, 11}, {FilteredFieldValue, 11}},
                    0,
                    "</b>tail",
                    "Hello w"},
        ExtractCase{"StartTagMissing", "no tags here", {{FieldStartTagNotFound, -1}},
                    model::err::kStartTagMissing, "no tags here", "previous"},
        ExtractCase{"EndTagMissing", "x<b>open", {{FieldStartTag, 2}, {FieldEndTagNotFound, -1}},
                    model::err::kEndTagMissing, "x<b>open", "previous"},
        ExtractCase{"EndTagRightAfterStartTag", "<b></b>z",
                    {{FieldStartTag, 1}, {FieldEndTag, 4}, {FieldValue, 4}, {FilteredFieldValue, 4}}, 0,
                    "</b>z", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttribExtract, MissingTagsLeaveStatusTexts)
{
    auto field = Attrib::create();
    field->setStartTag(QStringLiteral("<x>"));
    field->setEndTag(QStringLiteral("</x>"));
    QString text = QStringLiteral("abc");
    field->Extract(text);
    EXPECT_EQ(field->lastStatus().source, QStringLiteral("Attrib.Extract"));
    EXPECT_EQ(field->lastStatus().description, QStringLiteral("Start Tag <x> Does not exist in SrcHTML."));
    text = QStringLiteral("<x>abc");
    field->Extract(text);
    EXPECT_EQ(field->lastStatus().description, QStringLiteral("End Tag </x> Does not exist in SrcHTML."));
    text = QStringLiteral("<x>abc</x>");
    field->Extract(text);
    EXPECT_FALSE(field->lastStatus().failed());
}

// Without a start tag the field is not searched for at all: an empty needle
// would be found at the text's first character and cut the row's own markup.
TEST(AttribExtract, UntaggedFieldIsNeverCut)
{
    auto field = Attrib::create();
    field->setEndTag(QStringLiteral("<td"));
    EXPECT_TRUE(field->IsUntagged());
    std::vector<Action> actions;
    QObject::connect(field.get(), &Attrib::OnParserAction,
                     [&](const QString&, TokenTypeEnum type, qint32 start, const QString&, const TextSlice&,
                         const QString&) { actions.push_back({type, start}); });
    for (const char* row : {"<tr><td valign=\"top\">x<td>y", "", "no end tag"}) {
        QString text = QString::fromUtf8(row);
        EXPECT_EQ(field->Extract(text), QString());
        EXPECT_EQ(text, QString::fromUtf8(row));
        EXPECT_EQ(field->lastStatus().number, model::err::kStartTagMissing);
        EXPECT_EQ(field->lastStatus().description, QStringLiteral("The field has no start tag."));
    }
    EXPECT_EQ(actions, (std::vector<Action>(3, Action{FieldStartTagNotFound, -1})));
    field->setStartTag(QStringLiteral("\">"));
    EXPECT_FALSE(field->IsUntagged());
    QString text = QStringLiteral("<tr><td valign=\"top\">x<td>y");
    EXPECT_EQ(field->Extract(text), QStringLiteral("x"));
}

TEST(AttribExtract, StartTagActionCarriesWholeText)
{
    auto field = Attrib::create();
    field->setStartTag(QStringLiteral("<b>"));
    field->setEndTag(QStringLiteral("</b>"));
    QString source;
    QObject::connect(field.get(), &Attrib::OnParserAction,
                     [&](const QString&, TokenTypeEnum type, qint32, const QString&, const TextSlice& text,
                         const QString&) {
                         if (type == FieldStartTag)
                             source = text.toString();
                     });
    QString text = QStringLiteral("ab<b>c</b>d");
    field->Extract(text);
    EXPECT_EQ(source, QStringLiteral("ab<b>c</b>d"));
}

struct FilterCase {
    const char* type;
    const char* expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << "'" << c.type << "'"; }

class ColumnTypeCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ColumnTypeCases, OnlyExactKeywordsFilter)
{
    auto field = Attrib::create();
    field->setStartTag(QStringLiteral("["));
    field->setEndTag(QStringLiteral("]"));
    field->setColumnType(QString::fromLatin1(GetParam().type));
    QString text = QStringLiteral("[<i>bold</i> text]");
    EXPECT_EQ(field->Extract(text), QString::fromLatin1(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Keywords, ColumnTypeCases,
                         ::testing::Values(FilterCase{"textonly", "bold text"}, FilterCase{"TEXTONLY", "bold text"},
                                           FilterCase{" TEXTONLY", "<i>bold</i> text"},
                                           FilterCase{"FOO", "<i>bold</i> text"},
                                           FilterCase{"", "<i>bold</i> text"},
                                           FilterCase{"RAW", "<i>bold</i> text"}));

TEST(AttribExtract, TextToHtmlExceptLeavesParameter)
{
    auto field = Attrib::create();
    field->setStartTag(QStringLiteral("["));
    field->setEndTag(QStringLiteral("]"));
    field->setColumnType(QStringLiteral("TEXTTOHTMLEXCEPT"));
    field->setColumnTypeParameter(QStringLiteral("b, i"));
    QString text = QStringLiteral("[<i>x</i><p>y</p>]");
    field->Extract(text);
    EXPECT_EQ(field->ColumnTypeParameter(), QStringLiteral("b, i"));
}

class PageDoc : public IDoc {
public:
    QString SourceUri() const override { return QStringLiteral("http://shop.test/list/p1.html"); }
    std::shared_ptr<MetaDoc> Metadata() override { return nullptr; }
};

class AttribUrl : public model_test::ModelDbTest {
protected:
    QString extractLink(const QString& href, bool withDoc)
    {
        auto page = DataPage::create();
        if (withDoc)
            page->setDoc(std::make_shared<PageDoc>());
        auto entity = Entity::create();
        auto fields = entity->Attributes();
        entity->setDataPage(page);
        auto field = Attrib::create();
        fields->Add(field);
        field->setStartTag(QStringLiteral("href=\""));
        field->setEndTag(QStringLiteral("\""));
        field->setColumnType(QStringLiteral("URL"));
        QString text = QStringLiteral("<a href=\"") + href + QStringLiteral("\">x</a>");
        return field->Extract(text);
    }
};

TEST_F(AttribUrl, RelativeLinkResolvesAgainstDocument)
{
    EXPECT_EQ(extractLink(QStringLiteral("../b/2.html"), true), QStringLiteral("http://shop.test/b/2.html"));
}

TEST_F(AttribUrl, WithoutDocumentOnlyAbsoluteLinksResolve)
{
    EXPECT_EQ(extractLink(QStringLiteral("http://other.test/a.html"), false),
              QStringLiteral("http://other.test/a.html"));
    EXPECT_EQ(extractLink(QStringLiteral("../b/2.html"), false), QString());
}

}  // namespace
