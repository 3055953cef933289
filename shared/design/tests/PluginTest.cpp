// The HTML plug-in through the scriptable browser and pane: the relay's
// notifications, documents and their source text, cleansing on a working
// copy, selections in words, and adding datapages, datasets and fields.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextRange.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Clock.h"
#include "shared/design/CHTMLPlugin.h"
#include "shared/design/DesignErrors.h"
#include "shared/design/DocHandle.h"
#include "shared/design/EventTunnel.h"
#include "shared/design/tests/DesignTestSupport.h"
#include "shared/text/Transformations.h"
#include "tests/support/FakeBrowser.h"
#include "tests/support/FakePane.h"
#include "tests/support/FakeTree.h"

using namespace design_test;

namespace {

// Drives the HTML plug-in without a real browser: show() puts bytes into a fake browser and pane,
// while the file tests write pages to a temporary folder and open or cleanse them by path.
// Cleansing leaves the user's file alone and writes a working copy, which a later OpenDocument of
// the same path reads and GetSource returns. A second cleanse works on that copy, so tests that
// want a fresh start create a new plug-in. The helpers here write and read raw bytes, so that
// encodings and byte-order marks can be compared exactly.
QByteArray utf16File(const QString& text)
{
    // FF FE marks UTF-16 with the low byte first, and the loop follows that order: é (U+00E9)
    // becomes E9 00. A QChar is one 16-bit unit, so a character outside the basic plane comes out
    // as its two surrogates.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A cleansed working copy's bytes: UTF-8 after its byte-order mark.
QByteArray copyFile(const QString& text)
{
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// Opening for writing empties an existing file, so a test can reuse a name with shorter content.
// The file closes when the function returns, so the bytes are written out before the caller uses
// the path.
QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Opened without text mode, so line ends and the byte-order mark arrive as they are on disk.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

const QByteArray kListPage =
    "<html><head><title>List</title></head><body>\n<p>Intro text here.</p>\n<table>"
    "<tr><td class=\"n\">Apple</td><td>1.20</td></tr>"
    "<tr><td class=\"n\">Pear</td><td>0.90</td></tr>"
    "<tr><td class=\"n\">Fig</td><td>3.00</td></tr></table>\n<p>Footer words.</p></body></html>";

}  // namespace

class PluginTest : public DesignDbTest {
protected:
    void SetUp() override
    {
        DesignDbTest::SetUp();
        plugin = CHTMLPlugin::create();
        log = std::make_shared<QStringList>();
        // Browser and pane share one log, so that a single list shows the order of calls across
        // both.
        browser = std::make_unique<FakeBrowser>(log);
        pane = std::make_unique<FakePane>(log);
    }

    // Shows bytes in the browser and wires the plug-in as the editor does.
    void show(const QByteArray& bytes, const QString& url = QStringLiteral("http://example.test/list"))
    {
        // The same handle goes to the browser and to the plug-in. When the browser is later given
        // another one, the plug-in can tell that its own is out of date.
        document = DocHandle::fromBytes(bytes, QStringLiteral("text/html; charset=utf-8"), url);
        browser->setDocument(document);
        plugin->setActiveDocument(document);
        plugin->setBrowserCtrl(browser.get());
        plugin->setSelectedRTB(pane.get());
    }

    // The stream range of the first occurrence of text..lastText in the page's units.
    html::TextRange rangeOf(const QString& first, const QString& last)
    {
        // The range starts empty and is stretched by far more characters than the test pages have,
        // so it covers the whole stream. Offsets in its text then serve as stream positions. The
        // search for last begins where first was found, so rangeOf("Apple", "Apple") is just that
        // word. Both texts have to occur in the page, because indexOf gives -1 otherwise.
        html::TextRange all(document->model(), 0, 0);
        all.moveEnd(html::Unit::Character, 999999);
        const QString text = all.text();
        const qint32 start = qint32(text.indexOf(first));
        const qint32 end = qint32(text.indexOf(last, start) + last.size());
        return html::TextRange(document->model(), start, end);
    }

    std::shared_ptr<CHTMLPlugin> plugin;
    std::shared_ptr<QStringList> log;
    std::unique_ptr<FakeBrowser> browser;
    std::unique_ptr<FakePane> pane;
    std::shared_ptr<DocHandle> document;
};

TEST_F(PluginTest, SettersNotifyThroughTheRelayOnly)
{
    auto dataset = UI_Entity::create();
    plugin->setActiveEnt(dataset);  // no relay yet: the carry-over raises nothing
    auto relay = EventTunnel::create();
    int entChanges = 0, attribChanges = 0, docChanges = 0;
    std::vector<UI_Attrib*> attribs;
    QObject::connect(relay.get(), &EventTunnel::OnActiveEntChange, [&](std::shared_ptr<UI_Entity>&) { ++entChanges; });
    QObject::connect(relay.get(), &EventTunnel::OnActiveAttribChange, [&](std::shared_ptr<UI_Attrib>& a) {
        ++attribChanges;
        attribs.push_back(a.get());
    });
    QObject::connect(relay.get(), &EventTunnel::OnActiveDocChange, [&](std::shared_ptr<DocHandle>&) { ++docChanges; });
    plugin->setEventSvc(relay);
    EXPECT_EQ(entChanges, 0);
    plugin->setActiveEnt(dataset);
    // Setting the same dataset again notifies again; the plug-in does not compare with the value
    // it holds.
    plugin->setActiveEnt(dataset);
    EXPECT_EQ(entChanges, 2);
    // Clearing the field is announced as well, so a listener must expect a null pointer.
    plugin->setActiveAttrib(nullptr);
    EXPECT_EQ(attribs, std::vector<UI_Attrib*>{nullptr});
    // ShowDataPage raises none of the three counted signals: 2 dataset changes and 1 field change
    // still make 3.
    plugin->ShowDataPage();
    EXPECT_EQ(entChanges + attribChanges + docChanges, 3);

    // A throwing listener: the value stays stored, the failure passes both labels.
    QObject::connect(relay.get(), &EventTunnel::OnActiveDpageChange,
                     [](std::shared_ptr<UI_DataPage>&) { raiseRuntime(5); });
    auto page = UI_DataPage::create();
    // The property is stored before the listeners run, so a listener that throws can't undo it.
    // The failure reaches the caller with a call stack naming both the relay and the setter it
    // passed through.
    const Failure f = raisedFailure([&] { plugin->setActiveDPage(page); });
    EXPECT_EQ(f.number(), 5);
    EXPECT_TRUE(f.description().contains("Call Stack: EventTunnel.RaiseActiveDpageChange("));
    EXPECT_TRUE(f.description().contains("CHTMLPlugin.IDocPlugin_ActiveDPage(RHS="));
    EXPECT_EQ(plugin->ActiveDPage(), page);

    // Swapping the shown document re-attaches the plug-in once.
    show(kListPage);
    // show() has set a document itself, so the counter starts again and sees just the swap.
    docChanges = 0;
    auto other = DocHandle::fromBytes(kListPage, "text/html", "http://example.test/other");
    browser->setDocument(other);
    qint32 length = 1;
    // Any selection would do here: the call finds that the browser shows another document and
    // makes that one active first.
    plugin->SetBrowserSelection(0, length);
    EXPECT_EQ(plugin->ActiveDocument(), other);
    EXPECT_EQ(docChanges, 1);
}

TEST_F(PluginTest, GetSourceReadsTheOnePipeline)
{
    QTemporaryDir dir;
    // Five elements or fewer with the file present: the decoded file.
    const QString small = writeFile(dir.path(), "small.htm", "<html><body>caf\xC3\xA9\r\n</body></html>");
    plugin->OpenDocument(small);
    EXPECT_EQ(plugin->GetSource(), QString::fromUtf8("<html><body>café</body></html>"));
    // Six elements: the normalised serialization.
    const QByteArray sixBytes = "<html><head></head><body><p>a</p><b>b\r\nc</b></body></html>";
    const QString six = writeFile(dir.path(), "six.htm", sixBytes);
    plugin->OpenDocument(six);
    EXPECT_EQ(plugin->SourceText(),
              Transformations().NormalizeText(plugin->ActiveDocument()->model()->serialization()));
    EXPECT_EQ(plugin->SourceText(), "<html><head></head><body><p>a</p><b>b c</b></body></html>");
    // The editor's live page: the serialization of the page's own bytes.
    show(kListPage);
    EXPECT_EQ(plugin->GetSource(), Transformations().NormalizeText(document->model()->serialization()));
    // No document and no file: "" and the next read reads again.
    auto bare = CHTMLPlugin::create();
    // A plug-in that has nothing to read answers with an empty text and does not raise. It is
    // ready when no flag asks for anything, but not when the fifth one does.
    EXPECT_EQ(bare->GetSource(), "");
    EXPECT_TRUE(bare->IsReady(false, false, false, false, false));
    EXPECT_FALSE(bare->IsReady(false, false, false, false, true));
}

TEST_F(PluginTest, OpenDocumentNeverKeepsThePreviousDocument)
{
    QTemporaryDir dir;
    const QString good = writeFile(dir.path(), "good.htm", "<html><body><p>first</p><p>x</p><p>y</p><i>z</i></body></html>");
    plugin->OpenDocument(good);
    ASSERT_TRUE(plugin->ActiveDocument());
    const QString missing = dir.filePath("missing.htm");
    const Failure f = raisedFailure([&] { plugin->OpenDocument(missing); });
    EXPECT_EQ(f.number(), design::err::kOpenFailed);
    EXPECT_TRUE(f.description().contains("The document " + missing + " could not be opened: File not found."))
        << f.description().toStdString();
    // The failed open has to clear the old document and its text, or the caller would go on
    // working with the previous page under the new name.
    EXPECT_FALSE(plugin->ActiveDocument());
    EXPECT_FALSE(plugin->GetSource().contains("first"));

    const Failure ftp = raisedFailure([&] { plugin->OpenDocument("ftp://h/x"); });
    EXPECT_EQ(ftp.number(), design::err::kOpenFailed);
    EXPECT_TRUE(ftp.description().contains("could not be opened: Invalid procedure call or argument."))
        << ftp.description().toStdString();

    // A reason that ends its own sentence gets no second period.
    plugin->setDocumentOpener([](const QString&) -> std::shared_ptr<DocHandle> {
        throw Failure(5, QStringLiteral("Opener"), QStringLiteral("The server said no."));
    });
    const Failure said = raisedFailure([&] { plugin->OpenDocument("http://site.test/x"); });
    // Accepts the reason either at the very end or followed by a space, since the description may
    // carry more text after it.
    EXPECT_TRUE(said.description().contains("could not be opened: The server said no. ")
                || said.description().endsWith("could not be opened: The server said no."))
        << said.description().toStdString();
    EXPECT_FALSE(said.description().contains("no..")) << said.description().toStdString();
}

TEST_F(PluginTest, OpenDocumentWaitsOnThePumpClock)
{
    TestClock clock(0);
    // Each reading moves the clock on by 10000, so the time limit is reached after a few readings
    // and the test need not wait for real.
    clock.setStepPerRead(10000);
    auto& pump = pump::EventPump::instance();
    pump.setClock(&clock);
    const int savedBlock = pump.maxBlockMs();
    pump.setMaxBlockMs(10);
    struct Case {
        QString state;
        qint32 error;
    };
    // "interactive" is enough for the open to succeed; a document that stays at "loading" ends in
    // the timeout.
    for (const Case& c : {Case{"complete", 0}, Case{"interactive", 0}, Case{"loading", design::err::kOpenTimeout}}) {
        plugin->setDocumentOpener([&](const QString& uri) { return DocHandle::scripted(uri, c.state); });
        const Failure f = failureOf([&] { plugin->OpenDocument("http://example.test/slow"); });
        EXPECT_EQ(f.number(), c.error) << c.state.toStdString();
        if (c.error) {
            EXPECT_TRUE(f.description().contains(
                "Timeout occurred trying to open the document http://example.test/slow."));
        }
    }
    // The pump is shared by the whole process and the clock is a local object, so both settings
    // have to be put back before this function returns.
    pump.setMaxBlockMs(savedBlock);
    pump.setClock(nullptr);
}

TEST_F(PluginTest, CleanseRewritesAPrivateCopy)
{
    QTemporaryDir dir;
    const QString body40 = QString(40, 'b');
    struct Case {
        QString method;
        QString parameters;
        QString input;
        QString expected;
    };
    // The 40 letters make the HTML part longer than what stands before it, so the doctype and the
    // trailing x are dropped. In the second case the comment in front (30 characters) is longer
    // than <HTML>ab</HTML> (15), and the expected result keeps it inside the new tags.
    const QString doc = "<!DOCTYPE html><HTML>" + body40 + "</HTML>x";
    // Method names match in any case, and the default cleanse follows whatever the method did,
    // which is why the results are wrapped in <HTML>. Parameters are split at commas: "x,y,z"
    // replaces x by y and ignores z. A missing replacement, an empty search text, a pattern that
    // doesn't compile or a start that isn't a positive number leaves the text as it was. Tag pairs
    // are removed from an opening to the next closing tag, so a closing tag without an opening one
    // before it stays.
    const Case cases[] = {
        {"DEFAULT", "", doc, "<HTML>" + body40 + "</HTML>"},
        {"default", "", "<!-- a long prolog of text --><HTML>ab</HTML>", "<HTML><!-- a long prolog of text -->ab</HTML>"},
        {"Default", "", "text</html>", "<HTML>text</HTML>"},
        {"", "", "<a ONERROR=x oNeRrOr=y>", "<HTML><a OnEror=x OnEror=y></HTML>"},
        {"OBJECTS", "", "a<Object 1>x</OBJECT>b<object>y</object>c", "<HTML>abc</HTML>"},
        {"OBJECTS", "", "a</object>b<object>c", "<HTML>a</object>b<object>c</HTML>"},
        {"REMOVETAGS", "<i>,</i>", "a<i>x</i>b</i>c", "<HTML>ab</i>c</HTML>"},
        {"Replace", "x", "axb", "<HTML>axb</HTML>"},
        {"REPLACE", "x,y,z", "axb", "<HTML>ayb</HTML>"},
        {"REPLACE", ",x", "ab", "<HTML>ab</HTML>"},
        {"REMOVETAGS", ",</b>", "a</b>c", "<HTML>a</b>c</HTML>"},
        {"REGEXREPLACE", "(\\w+)@(\\w+),$2 at $1", "me@home", "<HTML>home at me</HTML>"},
        {"REGEXREPLACE", ",x", "ab", "<HTML>ab</HTML>"},
        {"REGEXREPLACE", "(,x", "ab", "<HTML>ab</HTML>"},
        {"REMOVESTART", "3", "abcdef", "<HTML>def</HTML>"},
        {"REMOVESTART", " 3 ", "abcdef", "<HTML>def</HTML>"},
        {"REMOVESTART", "x", "abcdef", "<HTML>abcdef</HTML>"},
        {"REMOVESTART", "-1", "abcdef", "<HTML>abcdef</HTML>"},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(dir.path(), "page.htm", c.input.toUtf8());
        // A new plug-in for each case, because the same path is used throughout and an existing
        // copy would be cleansed a second time.
        auto reader = CHTMLPlugin::create();
        reader->CleanseDocument(path, c.method, c.parameters);
        const QString copy = reader->workingCopyPath();
        ASSERT_FALSE(copy.isEmpty()) << c.method.toStdString();
        EXPECT_EQ(readFile(copy), copyFile(c.expected)) << c.method.toStdString() << " " << c.input.toStdString();
        EXPECT_EQ(readFile(path), c.input.toUtf8());  // the user's file is never written
    }
    // "None" makes no copy; two passes compound on the copy.
    const QString path = writeFile(dir.path(), "six.htm", "abcdef");
    auto reader = CHTMLPlugin::create();
    reader->CleanseDocument(path, "None");
    EXPECT_TRUE(reader->workingCopyPath().isEmpty());
    // Turns abcdef into <HTML>def</HTML>. The next pass starts from that text, cuts it to
    // ML>def</HTML> and adds the opening tag it now lacks.
    reader->CleanseDocument(path, "REMOVESTART", "3");
    reader->CleanseDocument(path, "REMOVESTART", "3");
    // The second pass cuts the first pass's wrapper: "<HT" goes.
    EXPECT_EQ(readFile(reader->workingCopyPath()), copyFile("<HTML>ML>def</HTML>"));
}

TEST_F(PluginTest, ACleanseStepThatFailsIsSkippedAndKeptForTheRun)
{
    // "$`" copies the page before every match: the result would be
    // gigabytes. The step is skipped, the default cleanse stays, and the
    // failure is there for the package run to log and count, saying why.
    QTemporaryDir dir;
    // Already in the form the default cleanse produces, so the copy must equal this text when the
    // extra step is skipped.
    const QString page = "<HTML>" + QString(8192, 'x') + "</HTML>";
    const QString path = writeFile(dir.path(), "page.htm", page.toUtf8());
    auto reader = CHTMLPlugin::create();
    reader->CleanseDocument(path, "REGEXREPLACE", "x,$`");
    std::vector<Failure> failures = reader->CleanseFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].number(), 28);
    EXPECT_EQ(failures[0].description(), "Out of stack space (the result of the replacement would be too large)");
    EXPECT_EQ(readFile(reader->workingCopyPath()), copyFile(page));

    reader->CleanseDocument(path, "REGEXREPLACE", "x");  // the replacement is missing
    // The list covers the latest call only: it holds one failure here and not two, and a call that
    // succeeds leaves it empty.
    failures = reader->CleanseFailures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].number(), 9);
    // The two failed steps left the copy unchanged, so this pass still finds all 8192 letters to
    // replace.
    reader->CleanseDocument(path, "REGEXREPLACE", "x,y");
    EXPECT_TRUE(reader->CleanseFailures().empty());
    EXPECT_EQ(readFile(reader->workingCopyPath()), copyFile("<HTML>" + QString(8192, 'y') + "</HTML>"));
}

// Files of this process may grow to `bytes` while it lives; a write past
// that fails (EFBIG) instead of raising SIGXFSZ, as on a full disk.
class FileSizeLimit {
public:
    // The limit and the signal handler apply to the whole process, so an object of this class
    // should live just around the one call that is meant to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Lowers the soft limit alone. The hard limit stays, which is what lets the destructor
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The old limit comes back before the old handler, so at no moment can a write hit the low
    // limit with the signal active.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(PluginTest, AFailedCopyWriteKeepsWhatTheDocumentReadBefore)
{
    QTemporaryDir dir;
    const QString page = "<html><body><p>" + QString(100, 'a') + "</p></body></html>";
    const QString path = writeFile(dir.path(), "page.htm", page.toUtf8());
    const QString grown = "<html><body><p>" + QString(400, 'b') + "</p></body></html>";
    const QString cleansed = "<HTML><body><p>" + QString(100, 'a') + "</p></body></HTML>";
    // Room for the first copy, not for the grown one.
    const rlim_t limit = rlim_t(copyFile(cleansed).size() + 64);

    // A later copy that cannot be written leaves the one before, and
    // nothing beside it.
    auto reader = CHTMLPlugin::create();
    reader->CleanseDocument(path, "DEFAULT");
    const QString copy = reader->workingCopyPath();
    ASSERT_EQ(readFile(copy), copyFile(cleansed));
    {
        FileSizeLimit full(limit);
        // Swaps the 100 letters for 400, which is what pushes the copy over the limit.
        reader->CleanseDocument(path, "REPLACE", QString(100, 'a') + "," + QString(400, 'b'));
    }
    EXPECT_EQ(reader->workingCopyPath(), copy);
    EXPECT_EQ(readFile(copy), copyFile(cleansed));
    // The copy sits in a folder of its own under the page's name. Hidden files are listed too, so
    // a leftover partial file would be noticed.
    EXPECT_EQ(QDir(QFileInfo(copy).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"page.htm"});
    reader->OpenDocument(path);
    // The page is small enough for GetSource to return the decoded file, and the tags in capitals
    // show that the copy was read and not the user's file.
    EXPECT_EQ(reader->GetSource(), cleansed);

    // A first copy that cannot be written leaves the document its own file.
    const QString big = writeFile(dir.path(), "big.htm", grown.toUtf8());
    auto second = CHTMLPlugin::create();
    {
        FileSizeLimit full(limit);
        second->CleanseDocument(big, "DEFAULT");
    }
    EXPECT_EQ(second->workingCopyPath(), "");
    second->OpenDocument(big);
    // With no copy made, the text comes from the user's file, where the html tags are still in
    // small letters.
    EXPECT_EQ(second->GetSource(), grown);
    // The next cleanse that can write makes the copy.
    second->CleanseDocument(big, "DEFAULT");
    EXPECT_EQ(readFile(second->workingCopyPath()),
              copyFile("<HTML><body><p>" + QString(400, 'b') + "</p></body></HTML>"));
}

TEST_F(PluginTest, WorkingCopyKeepsEveryEncodingAndGoesAway)
{
    QTemporaryDir dir;
    const QString text = QString::fromUtf8("<html><body><p>é 中文</p><p>b</p><p>c</p><p>d</p></body></html>");
    // é has the same byte in Latin-1 and windows-1252, so toLatin1 below gives a file that agrees
    // with its meta tag.
    const QString latin = QString::fromUtf8("<html><head><meta charset=\"windows-1252\"></head><body><p>é</p><p>b</p><p>c</p></body></html>");
    const QList<QPair<QString, QByteArray>> files = {
        {"w1252.htm", latin.toLatin1()},
        {"utf8.htm", text.toUtf8()},
        {"utf16.htm", utf16File(text)},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = writeFile(dir.path(), name, bytes);
        auto reader = CHTMLPlugin::create();
        reader->CleanseDocument(path, "DEFAULT");
        // The second pass reads the first one's copy, which is UTF-8 with a mark. For the
        // windows-1252 page the mark has to outweigh the charset named in the meta tag, or é would
        // come out wrong.
        reader->CleanseDocument(path, "DEFAULT");
        reader->OpenDocument(path);
        const QString source = reader->GetSource();
        EXPECT_TRUE(source.contains(QString::fromUtf8("é"))) << name.toStdString();
        if (name != "w1252.htm") {
            EXPECT_TRUE(source.contains(QString::fromUtf8("中文"))) << name.toStdString();
        }
        EXPECT_EQ(readFile(path), bytes);
        const QString copy = reader->workingCopyPath();
        EXPECT_TRUE(QFile::exists(copy));
        // A plug-in keeps one working copy at a time, so cleansing another path removes this one,
        // even though no file other.htm was written.
        reader->CleanseDocument(dir.filePath("other.htm"), "DEFAULT");
        EXPECT_FALSE(QFile::exists(copy));
        reader->CleanseDocument(path, "DEFAULT");
        const QString second = reader->workingCopyPath();
        // This is the last holder of the plug-in, and its working copy has to disappear with it.
        reader.reset();
        EXPECT_FALSE(QFile::exists(second));
    }
}
