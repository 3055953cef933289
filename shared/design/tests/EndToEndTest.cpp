// From marks on a page to extracted rows: a datapage marked through the
// scriptable browser and pane on shop.html, saved, then run by the engine on
// the text a package run reads for the same file. And the headless road: a
// plug-in without windows reads exactly the text the editor measures.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/data/Connection.h"
#include "platform/data/StoreResolver.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DocHandle.h"
#include "shared/design/TestRunStore.h"
#include "shared/design/tests/DesignTestSupport.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "shared/model/OutputTableName.h"
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakePane.h"

using namespace design_test;

namespace {

QString fixture(const QString& name)
{
    return QStringLiteral(GM_DESIGN_FIXTURES "/") + name;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The text a package run reads: cleanse twice, open, read the source.
QString runText(const QString& path, const QString& method)
{
    auto reader = CHTMLPlugin::create();
    reader->CleanseDocument(path, method);
    reader->CleanseDocument(path, method);
    reader->OpenDocument(path);
    return reader->GetSource();
}

// Every stored row of the dataset's output table, each as its cells' texts.
QList<QStringList> storedRows(const std::shared_ptr<TestRunStore>& store, const QString& datasetId)
{
    auto entity = Entity::create();
    entity->Load(datasetId);
    const QString table = OutputTableName(*entity, true, store->prefix(), db::StoreKind::OwnServer);
    db::Connection out(store->cnStr());
    const auto rows = out.execute(QStringLiteral("SELECT * FROM \"") + table + QStringLiteral("\"")).rows();
    QList<QStringList> values;
    for (const auto& row : rows) {
        QStringList cells;
        for (const auto& v : row)
            cells.append(v.toString());
        values.append(cells);
    }
    return values;
}

// The cleanse keeps what stands between <html> and </html>, so a line break
// after </html> (which the parser adds to the end of the body) is not in the
// cleansed copy: the two texts differ only in the blanks that close the body.
QString withoutBodyEndBlanks(QString text)
{
    const QString end = QStringLiteral("</body></html>");
    if (text.endsWith(end)) {
        const qsizetype at = text.size() - end.size();
        qsizetype from = at;
        while (from > 0 && text.at(from - 1) == u' ')
            --from;
        text.remove(from, at - from);
    }
    return text;
}

QString designText(const QByteArray& bytes, const QString& contentType)
{
    auto plugin = CHTMLPlugin::create();
    plugin->setActiveDocument(DocHandle::fromBytes(bytes, contentType, QStringLiteral("http://example.test/p")));
    return plugin->GetSource();
}

}  // namespace

class EndToEndTest : public DesignDbTest {};

TEST_F(EndToEndTest, HeadlessRoadReadsTheDesignText)
{
    QTemporaryDir dir;
    const QString utf8 = QDir(dir.path()).filePath("utf8.htm");
    const QByteArray utf8Bytes = QString::fromUtf8("<html><body><p>Grüße 中文</p>\r\n<p>b</p><p>c</p><p>d</p></body></html>").toUtf8();
    {
        QFile f(utf8);
        f.open(QIODevice::WriteOnly);
        f.write(utf8Bytes);
    }
    const QString utf16 = QDir(dir.path()).filePath("utf16.htm");
    QByteArray utf16Bytes("\xFF\xFE", 2);
    for (QChar c : QString::fromUtf8("<html><body><p>é 中文</p><p>x</p><p>y</p></body></html>")) {
        utf16Bytes.append(char(c.unicode() & 0xFF));
        utf16Bytes.append(char(c.unicode() >> 8));
    }
    {
        QFile f(utf16);
        f.open(QIODevice::WriteOnly);
        f.write(utf16Bytes);
    }
    const QString shop = fixture("shop.html");
    for (const QString& path : {shop, utf8, utf16}) {
        const QString expected = designText(bytesOf(path), QString());
        EXPECT_EQ(runText(path, "NONE"), expected) << path.toStdString();
    }
    EXPECT_EQ(withoutBodyEndBlanks(runText(shop, "DEFAULT")),
              withoutBodyEndBlanks(designText(bytesOf(shop), QString())));
}

TEST_F(EndToEndTest, TheEngineExtractsExactlyWhatWasMarked)
{
    const QString shop = fixture("shop.html");
    auto log = std::make_shared<QStringList>();
    FakeBrowser browser(log);
    FakePane pane(log);
    auto document = DocHandle::fromBytes(bytesOf(shop), QString(), QStringLiteral("http://example.test/shop.html"));
    browser.setDocument(document);
    auto plugin = CHTMLPlugin::create();
    plugin->setActiveDocument(document);
    plugin->setBrowserCtrl(&browser);
    plugin->setSelectedRTB(&pane);

    auto page = plugin->AddDataPage();
    // The first row, from its first cell to its last.
    html::TextRange all(document->model(), 0, 0);
    all.moveEnd(html::Unit::Character, 999999);
    const QString streamText = all.text();
    const qint32 rowStart = qint32(streamText.indexOf("X1"));
    const qint32 rowEnd = qint32(streamText.indexOf("4,50") + 4);
    browser.userSelects(html::TextRange(document->model(), rowStart, rowEnd));
    // The pane shows the row's HTML, widened over the start tags before it;
    // the user puts the caret where the row begins.
    const qint32 rowAt = qint32(pane.Text().indexOf("<tr class=\"item\"><td>X1</td>"));
    ASSERT_GE(rowAt, 0) << pane.Text().toStdString();
    pane.userSelects(rowAt, 0);
    auto dataset = plugin->AddEntity(4);
    EXPECT_EQ(dataset->InitString(), "<tr");

    QStringList marked;
    for (const QString& value : {QStringLiteral("Fish &amp; Chips"), QStringLiteral("/p/101"), QStringLiteral("4,50")}) {
        pane.userSelects(qint32(pane.Text().indexOf(value)), qint32(value.size()));
        auto field = plugin->AddAttribute();
        EXPECT_EQ(field->AttributeText(), value);
        marked.append(field->AttributeText());
    }
    page->SaveAll();
    EXPECT_TRUE(page->SkippedFields().isEmpty());

    auto store = TestRunStore::create();
    auto runtime = DataPage::create();
    runtime->Load(page->DatapageId());
    runtime->CreateDB(true, store->cnStr(), store->catalog(), store->prefix());
    QString text = runText(shop, "DEFAULT");
    runtime->Extract(text, true, {}, store->cnStr(), store->prefix());
    EXPECT_EQ(runtime->RunErrorCount(), 0);

    const QList<QStringList> values = storedRows(store, dataset->Id());
    ASSERT_EQ(values.size(), 4);
    const auto has = [&](int row, const QStringList& expected) {
        for (const QString& e : expected)
            EXPECT_TRUE(values[row].contains(e)) << row << " " << e.toStdString() << " in "
                                                 << values[row].join('|').toStdString();
    };
    has(0, marked);
    has(1, {QString::fromUtf8("Grüße Brot"), "/p/102", "2,10"});
    has(2, {"Apfel", "/p/103", "0,99"});
    has(3, {QString::fromUtf8("Käse"), "/p/104", "7,25"});
}

// Line breaks inside cells, marked and extracted as the editor and a package
// run do: a run of breaks between words is one blank in the stored value, CR
// LF, lone CR and lone LF alike, and none beside indentation or beside a
// cell's or a <pre>'s tags, inside <pre> too.
TEST_F(EndToEndTest, EachRunOfLineBreaksInAValueIsStoredAsOneBlank)
{
    struct Cell {
        const char* html;
        const char* stored;
    };
    const Cell rows[3][5] = {
        {{"red\r\napple", "red apple"}, {"one\rtwo", "one two"}, {"three\nfour", "three four"},
         {"five\n\n\r\nsix", "five six"}, {"<pre>x\n  y</pre>", "x  y"}},
        {{"green\r\npear", "green pear"}, {"uno\rdos", "uno dos"}, {"tres\ncuatro", "tres cuatro"},
         {"cinco\r\r\nseis", "cinco seis"}, {"<pre>p\r\nq\r</pre>", "p q"}},
        {{"blue\r\nplum", "blue plum"}, {"eins\rzwei", "eins zwei"}, {"drei\nvier", "drei vier"},
         {"\nfuenf\n", "fuenf"}, {"<pre>m\n\nn</pre>", "m n"}},
    };
    QByteArray page = "<html><body>\r\n<p>Breaks inside cells.</p>\r\n<table class=\"list\">\r\n";
    for (int r = 0; r < 3; ++r) {
        page += "<tr class=\"item\"><td>K" + QByteArray::number(r + 1) + "</td>";
        for (const Cell& cell : rows[r])
            page += QByteArray("<td>") + cell.html + "</td>";
        page += "<td>E" + QByteArray::number(r + 1) + "</td></tr>\r\n";
    }
    page += "</table>\r\n<p>End.</p>\r\n</body></html>\r\n";
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("breaks.html");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page);
    }

    auto log = std::make_shared<QStringList>();
    FakeBrowser browser(log);
    FakePane pane(log);
    auto document = DocHandle::fromBytes(page, QString(), QStringLiteral("http://example.test/breaks.html"));
    browser.setDocument(document);
    auto plugin = CHTMLPlugin::create();
    plugin->setActiveDocument(document);
    plugin->setBrowserCtrl(&browser);
    plugin->setSelectedRTB(&pane);
    auto datapage = plugin->AddDataPage();
    EXPECT_EQ(withoutBodyEndBlanks(plugin->GetSource()), withoutBodyEndBlanks(runText(path, "DEFAULT")));

    html::TextRange all(document->model(), 0, 0);
    all.moveEnd(html::Unit::Character, 999999);
    const QString streamText = all.text();
    browser.userSelects(html::TextRange(document->model(), qint32(streamText.indexOf("K1")),
                                        qint32(streamText.indexOf("E1") + 2)));
    const qint32 rowAt = qint32(pane.Text().indexOf("<tr class=\"item\"><td>K1</td>"));
    ASSERT_GE(rowAt, 0) << pane.Text().toStdString();
    pane.userSelects(rowAt, 0);
    auto dataset = plugin->AddEntity(3);
    for (const Cell& cell : rows[0]) {
        const QString value = QString::fromLatin1(cell.stored);
        const qint32 at = qint32(pane.Text().indexOf(value));
        ASSERT_GE(at, 0) << value.toStdString() << " in " << pane.Text().toStdString();
        pane.userSelects(at, qint32(value.size()));
        EXPECT_EQ(plugin->AddAttribute()->AttributeText(), value);
    }
    datapage->SaveAll();
    EXPECT_TRUE(datapage->SkippedFields().isEmpty());

    auto store = TestRunStore::create();
    auto runtime = DataPage::create();
    runtime->Load(datapage->DatapageId());
    runtime->CreateDB(true, store->cnStr(), store->catalog(), store->prefix());
    QString text = runText(path, "DEFAULT");
    runtime->Extract(text, true, {}, store->cnStr(), store->prefix());
    EXPECT_EQ(runtime->RunErrorCount(), 0);

    const QList<QStringList> values = storedRows(store, dataset->Id());
    ASSERT_EQ(values.size(), 3);
    for (int r = 0; r < 3; ++r) {
        for (const Cell& cell : rows[r])
            EXPECT_TRUE(values[r].contains(QString::fromLatin1(cell.stored)))
                << r << " [" << cell.stored << "] in " << values[r].join('|').toStdString();
    }
}
