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
    EXPECT_EQ(runText(shop, "DEFAULT"), designText(bytesOf(shop), QString()));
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

    auto entity = Entity::create();
    entity->Load(dataset->Id());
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
