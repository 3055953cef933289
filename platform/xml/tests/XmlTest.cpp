/*
 * Pins down the XML helpers by what comes out of them: the exact text of the writer, the events
 * and error codes of the SAX reader, the result or failure of the DOM loader, and the bounds on
 * depth and length. RecordingHandler flattens the SAX events into strings, so a test can compare a
 * whole parse with one list. Its fatalError stores code and message before it throws, so both can
 * still be checked once the parse has failed.
 */
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/runtime/Failure.h"
#include "platform/xml/SaxReader.h"
#include "platform/xml/XmlBounds.h"
#include "platform/xml/XmlDom.h"
#include "platform/xml/XmlTextWriter.h"

namespace {

// Records every event as one line; a fatal error is recorded and raised.
class RecordingHandler : public ISaxHandler {
public:
    void startElement(const QString& localName, const SaxAttributes& attributes) override
    {
        QString line = QStringLiteral("start ") + localName;
        for (const auto& [name, value] : attributes)
            line += QStringLiteral(" %1=%2").arg(name, value);
        events << line;
    }
    void characters(const QString& text) override { events << QStringLiteral("text [%1]").arg(text); }
    void endElement(const QString& localName) override { events << QStringLiteral("end ") + localName; }
    void fatalError(int code, const QString& message) override
    {
        errorCode = code;
        errorMessage = message;
        throw Failure(code, QStringLiteral("test"), message);
    }

    QStringList events;
    int errorCode = 0;
    QString errorMessage;
};

TEST(XmlTextWriter, WritesNoDeclarationAndNoLeadingBreak)
{
    XmlTextWriter w;
    w.startElement(QStringLiteral("Root"));
    w.attribute(QStringLiteral("Object"), QStringLiteral("True"));
    w.startElement(QStringLiteral("Value"));
    w.characters(QStringLiteral("a < b"));
    w.endElement();
    w.startElement(QStringLiteral("Empty"));
    w.endElement();
    w.endElement();
    // Text content suppresses the line break before an end tag, so Value stays on one line. The
    // four spaces are the stream writer's default indent.
    EXPECT_EQ(w.text(), QStringLiteral("<Root Object=\"True\">\n"
                                       "    <Value>a &lt; b</Value>\n"
                                       "    <Empty/>\n"
                                       "</Root>"));
}

TEST(XmlTextWriter, CarriageReturnsSurviveReading)
{
    XmlTextWriter w;
    w.startElement(QStringLiteral("v"));
    // Covers a CR before a LF, a lone CR, and a CR at the very end, where the writer's loop finds
    // no text left after the last reference.
    w.characters(QStringLiteral("a\r\nb\rc\r"));
    w.endElement();
    EXPECT_EQ(w.text(), QStringLiteral("<v>a&#13;\nb&#13;c&#13;</v>"));

    RecordingHandler h;
    SaxReader::parse(w.text(), h);
    // One text event is expected, although three character references interrupt the text.
    EXPECT_EQ(h.events.join(QLatin1Char('|')),
              QStringLiteral("start v|text [a\r\nb\rc\r]|end v"));
}

TEST(SaxReader, ReportsEventsInDocumentOrder)
{
    RecordingHandler h;
    SaxReader::parse(QStringLiteral("<?xml version=\"1.0\"?><!-- c --><r a=\"1\" b=\"x&amp;y\">\n"
                                    "  <v>t</v><?pi x?><e/></r>"),
                     h);
    // The declaration, the comment and the processing instruction yield no event, the entity in b
    // arrives decoded, and the white space between two tags counts as text.
    EXPECT_EQ(h.events, QStringList({QStringLiteral("start r a=1 b=x&y"), QStringLiteral("text [\n  ]"),
                                     QStringLiteral("start v"), QStringLiteral("text [t]"),
                                     QStringLiteral("end v"), QStringLiteral("start e"),
                                     QStringLiteral("end e"), QStringLiteral("end r")}));
    EXPECT_EQ(h.errorCode, 0);
}

TEST(SaxReader, ReaderErrorsReachFatalErrorWithCodeAndMessage)
{
    struct Case {
        QString text;
        int code;
        // What the handler has already received when the error is met; fatalError itself adds no
        // event.
        QStringList eventsBefore;
    };
    // The codes are QXmlStreamReader::Error values: 4 for a document that ends too early, which
    // includes an empty one, and 3 for one that is not well formed.
    const Case cases[] = {
        {QString(), 4, {}},
        {QStringLiteral("<r><v>1</v>"), 4, {"start r", "start v", "text [1]", "end v"}},
        {QStringLiteral("<r><v>1</r>"), 3, {"start r", "start v", "text [1]"}},
        {QStringLiteral("<r/><s/>"), 3, {"start r", "end r"}},
    };
    for (const Case& c : cases) {
        RecordingHandler h;
        EXPECT_THROW(SaxReader::parse(c.text, h), Failure) << c.text.toStdString();
        EXPECT_EQ(h.errorCode, c.code) << c.text.toStdString();
        EXPECT_FALSE(h.errorMessage.isEmpty());
        EXPECT_EQ(h.events, c.eventsBefore) << c.text.toStdString();
    }
}

TEST(SaxReader, NeverReadsAnExternalEntity)
{
    QTemporaryDir dir;
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET");
    secret.close();
    // The entity names a file that really exists, so its content could turn up if the entity were
    // resolved.
    const QString doc = QStringLiteral("<!DOCTYPE r [<!ENTITY x SYSTEM \"file://%1\">]><r>a&x;b</r>")
                            .arg(secretPath);

    RecordingHandler h;
    // Either outcome is accepted, a failure or a finished parse; only the file's content must not
    // appear.
    try {
        SaxReader::parse(doc, h);
    } catch (const Failure&) {
    }
    EXPECT_FALSE(h.events.join(QString()).contains(QStringLiteral("SECRET")));

    try {
        EXPECT_FALSE(XmlDom::toText(XmlDom::load(doc), 1).contains(QStringLiteral("SECRET")));
    } catch (const Failure&) {
    }
}

TEST(XmlDom, LoadsAndWritesADocument)
{
    const QDomDocument doc = XmlDom::load(QStringLiteral("<r a=\"1\"><v>t</v></r>"));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(doc.documentElement().firstChildElement(QStringLiteral("v")).text(), QStringLiteral("t"));
    EXPECT_EQ(XmlDom::toText(doc, 2), QStringLiteral("<r a=\"1\">\n  <v>t</v>\n</r>\n"));
}

TEST(XmlDom, MalformedTextRaisesTheReadersCode)
{
    try {
        // The end tag of r arrives while v is still open, which the reader reports as
        // NotWellFormedError, 3.
        XmlDom::load(QStringLiteral("<r><v></r>"));
        FAIL() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), 3);
        EXPECT_EQ(f.source(), QStringLiteral("XmlDom"));
        EXPECT_FALSE(f.description().isEmpty());
    }
}

}  // namespace

TEST(XmlBounds, DeepNestingIsRefusedBeforeAnyDomOrHandlerSeesIt)
{
    const auto nested = [](int depth) {
        return QStringLiteral("<a>").repeated(depth) + QStringLiteral("</a>").repeated(depth);
    };
    // A depth of exactly 256 is still within the bound.
    EXPECT_FALSE(XmlBounds::check(nested(XmlBounds::kMaxDepth)).has_value());
    EXPECT_NO_THROW(XmlDom::load(nested(XmlBounds::kMaxDepth)));

    // One level too many and 40000 levels must give the same breach, because check() returns at
    // the 257th start tag and never looks further.
    for (const int depth : {XmlBounds::kMaxDepth + 1, 40000}) {
        const auto breach = XmlBounds::check(nested(depth));
        ASSERT_TRUE(breach.has_value()) << depth;
        EXPECT_EQ(breach->message, QStringLiteral("the elements are nested deeper than 256 levels"));
        EXPECT_EQ(breach->line, 1);
        // Each start tag is three characters long and the text is one line, so the reader stands
        // at column 3 * 257 = 771 after the offending tag.
        EXPECT_EQ(breach->column, 3 * (XmlBounds::kMaxDepth + 1));
        try {
            XmlDom::load(nested(depth));
            ADD_FAILURE() << "no failure at depth " << depth;
        } catch (const Failure& f) {
            EXPECT_EQ(f.number(), 3);
            EXPECT_EQ(f.description(), breach->message);
        }
        RecordingHandler h;
        EXPECT_THROW(SaxReader::parse(nested(depth), h), Failure);
        EXPECT_EQ(h.errorCode, 3);
        EXPECT_EQ(h.errorMessage, breach->message);
        // These are 256 start events; the parse stops before the first end tag.
        EXPECT_EQ(h.events.size(), XmlBounds::kMaxDepth) << "only the elements within the bound are reported";
    }
    // The tags add 3 + 4 characters to a content that alone fills the bound, so the text is 7
    // characters too long.
    const QString tooLong = QStringLiteral("<a>") + QString(XmlBounds::kMaxLength, u'x') + QStringLiteral("</a>");
    ASSERT_TRUE(XmlBounds::check(tooLong).has_value());
    EXPECT_EQ(XmlBounds::check(tooLong)->message, QStringLiteral("the text is longer than 16777216 characters"));
}
