/*
 * Checks how bytes become text, first for documents and then for files on disk. The document tests
 * run tables of inputs through decodeDocument and compare the text, the rule that decided, the
 * encoding name and whether the input bytes were kept. The file tests write small files to a
 * temporary directory and read them back, checking the text, the error numbers and the size of the
 * buffer. They share one piece of state outside the fixture, the file size cap, which is set back
 * after each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "platform/html/Decoded.h"
#include "tests/support/FailureOf.h"

using html::Decoded;

namespace {

// Takes a list because a string literal turned into a QByteArray would stop at its first zero
// byte, and the UTF-16 inputs contain zeros.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

struct DecodeCase {
    const char* label;
    QByteArray input;
    QString contentType;
    // Null and empty differ here: {} skips the check, while an empty non-null string would demand
    // empty text.
    QString text;             // expected text; null: not checked
    Decoded::By by;
    QString encoding;         // null: not checked
};

}  // namespace

TEST(DecodeDocument, FirstApplicableRuleDecides)
{
    // The 1020 spaces leave only "<met" inside the first 1024 bytes, so the tag must go unseen.
    const QByteArray meta1020 = QByteArray(1020, ' ') + "<meta charset=windows-1251>" + bytes({0xE9});
    // The lone 0xE9 is not valid UTF-8, so once the commented meta is ignored the result is
    // Fallback and not Utf8.
    const QByteArray commented = "<!-- <meta charset=windows-1251> -->" + bytes({0xE9});
    // The bytes are chosen to tell encodings apart: 0xE9 is é in windows-1252, й in windows-1251
    // and invalid alone in UTF-8. 0x80 is the euro sign in windows-1252 but a control character in
    // true iso-8859-1.
    const DecodeCase cases[] = {
        {"UTF-8 BOM beats the header", bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), "text/html; charset=windows-1252",
         QStringLiteral("é"), Decoded::By::Bom, "UTF-8"},
        {"UTF-16LE BOM", bytes({0xFF, 0xFE, 0x61, 0x00}), {}, "a", Decoded::By::Bom, "UTF-16LE"},
        {"UTF-16BE BOM", bytes({0xFE, 0xFF, 0x00, 0x61}), {}, "a", Decoded::By::Bom, "UTF-16BE"},
        {"iso-8859-1 is windows-1252", bytes({0x80}), "text/html; charset=iso-8859-1", QStringLiteral("€"),
         Decoded::By::ContentType, "windows-1252"},
        {"quoted upper-case header label", bytes({0xE9}), "text/html; CHARSET=\"WINDOWS-1251\"",
         QStringLiteral("й"), Decoded::By::ContentType, "windows-1251"},
        {"meta charset", "<meta charset=windows-1251>" + bytes({0xE9}), {},
         QStringLiteral("<meta charset=windows-1251>й"), Decoded::By::Meta, "windows-1251"},
        {"meta http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">", {}, {},
         Decoded::By::Meta, "koi8-r"},
        {"meta inside a comment", commented, {}, {}, Decoded::By::Fallback, "windows-1252"},
        {"meta cut at byte 1024", meta1020, {}, {}, Decoded::By::Fallback, "windows-1252"},
        {"meta naming UTF-16 means UTF-8", "<meta charset=utf-16>" + bytes({0xC3, 0xA9}), {},
         QStringLiteral("<meta charset=utf-16>é"), Decoded::By::Meta, "UTF-8"},
        {"unknown meta label passed over", "<meta charset=bogus>" + bytes({0xC3, 0xA9}), {},
         QStringLiteral("<meta charset=bogus>é"), Decoded::By::Utf8, "UTF-8"},
        {"unknown header label passed over", bytes({0xC3, 0xA9}), "text/html; charset=nonsense", QStringLiteral("é"),
         Decoded::By::Utf8, "UTF-8"},
        {"invalid UTF-8 falls back", bytes({0xE9}), {}, QStringLiteral("é"), Decoded::By::Fallback, "windows-1252"},
        {"undefined 1252 bytes are C1 controls", bytes({0x81, 0x8D, 0x8F, 0x90, 0x9D}), {},
         QString(QChar(0x81)) + QChar(0x8D) + QChar(0x8F) + QChar(0x90) + QChar(0x9D), Decoded::By::Fallback,
         "windows-1252"},
        {"meta pragma without http-equiv ignored", "<meta content=\"text/html; charset=koi8-r\">", {}, {},
         Decoded::By::Utf8, "UTF-8"},
    };
    for (const auto& c : cases) {
        const Decoded d = html::decodeDocument(c.input, c.contentType);
        // Cast to int so that a failure prints a readable number; the label tells which row
        // failed.
        EXPECT_EQ(int(d.by), int(c.by)) << c.label;
        if (!c.text.isNull()) {
            EXPECT_EQ(d.text, c.text) << c.label;
        }
        if (!c.encoding.isNull()) {
            EXPECT_EQ(d.encoding, c.encoding) << c.label;
        }
        // Holds for each row: a byte-order mark picks the encoding but must not remain in the
        // text.
        EXPECT_FALSE(d.text.startsWith(QChar(0xFEFF))) << c.label;
    }
}

// Being equal to the text's UTF-8 is not enough: "abc" named windows-1252 would encode to the same
// bytes, yet is not kept. Bytes that needed repair are not kept either, such as ED A0 80, which
// would encode a surrogate, or E6 9D, which lacks its third byte.
TEST(DecodeDocument, KeepsTheBytesOnlyWhenTheyAreTheUtf8OfTheText)
{
    const struct {
        const char* label;
        QByteArray input;
        QString contentType;
        bool kept;
    } cases[] = {
        {"valid UTF-8 found by its bytes", bytes({0x61, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}), {}, true},
        {"UTF-8 named by the header", bytes({0xC3, 0xA9}), "text/html; charset=utf-8", true},
        {"UTF-8 named by a meta", "<meta charset=utf-8>" + bytes({0xC3, 0xA9}), {}, true},
        {"a NUL is UTF-8 too", bytes({0x61, 0x00, 0x62}), "text/html; charset=utf-8", true},
        {"byte-order mark", bytes({0xEF, 0xBB, 0xBF, 0x61}), {}, false},
        {"invalid UTF-8 under a UTF-8 header", bytes({0x61, 0xE9}), "text/html; charset=utf-8", false},
        {"an encoded surrogate", bytes({0xED, 0xA0, 0x80}), "text/html; charset=utf-8", false},
        {"a sequence cut at the end", bytes({0x61, 0xE6, 0x9D}), "text/html; charset=utf-8", false},
        {"ASCII named windows-1252", "abc", "text/html; charset=windows-1252", false},
        {"empty", "", {}, false},
    };
    for (const auto& c : cases) {
        const Decoded d = html::decodeDocument(c.input, c.contentType);
        // An empty utf8 means not kept, so an empty input cannot count as kept.
        EXPECT_EQ(!d.utf8.isEmpty(), c.kept) << c.label;
        if (c.kept) {
            EXPECT_EQ(d.utf8, c.input) << c.label;
            EXPECT_EQ(d.text.toUtf8(), c.input) << c.label;
        }
    }
}

class ReadTextFile : public ::testing::Test {
protected:
    // The cap outlives a test's body, so without this the 1024 or 64 set below would carry over
    // into later tests.
    void TearDown() override { html::setFileSizeCap(0); }
    // The file is closed, and so flushed, when f goes out of scope, before the caller reads the
    // returned path. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(ReadTextFile, DecodesByBomThenUtf8ThenWindows1252)
{
    EXPECT_EQ(html::readTextFile(write("a", bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}))), QStringLiteral("é"));
    EXPECT_EQ(html::readTextFile(write("b", bytes({0xFF, 0xFE, 0xE9, 0x00}))), QStringLiteral("é"));
    EXPECT_EQ(html::readTextFile(write("c", bytes({0xFE, 0xFF, 0x00, 0xE9}))), QStringLiteral("é"));
    EXPECT_EQ(html::readTextFile(write("d", bytes({0xC3, 0xA9}))), QStringLiteral("é"));
    // E9 opens a three-byte sequence that 80 does not complete, so the whole input is read as
    // windows-1252: é, then €.
    EXPECT_EQ(html::readTextFile(write("e", bytes({0xE9, 0x80}))), QStringLiteral("é€"));
}

TEST_F(ReadTextFile, RaisesFileErrors)
{
    // The numbers expected are 53 for a missing file, 75 for a directory or FIFO and 7 for a file
    // over the cap.
    EXPECT_EQ(failureNumber([&] { html::readTextFile(dir.filePath("missing.htm")); }), 53);
    EXPECT_EQ(failureNumber([&] { html::readTextFile(dir.path()); }), 75);
    const QString fifo = dir.filePath("fifo");
    // A blocking open of a FIFO for reading waits for a writer, and there is none here, so a
    // reader that did so would hang this test.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_EQ(failureNumber([&] { html::readTextFile(fifo); }), 75);
    html::setFileSizeCap(1024);
    // The cap is inclusive: 1025 bytes are refused, and the 1024 written below are read in full.
    const QString big = write("big", QByteArray(1025, 'x'));
    EXPECT_EQ(failureNumber([&] { html::readTextFile(big); }), 7);
    EXPECT_EQ(html::readTextFile(write("fits", QByteArray(1024, 'x'))).size(), 1024);
}

// A file costs its own size, not the cap's: the buffer read into is as large
// as the file (a byte more) under the default 64 MiB cap. A file that says
// it is empty and still gives bytes (as /proc's do) is read whole, up to the
// cap and refused past it.
TEST_F(ReadTextFile, ReadsAFileAtItsOwnSize)
{
    QByteArray read;
    ASSERT_EQ(html::readRegularFile(write("small", QByteArray(100, 'x')), read), 0);
    EXPECT_EQ(read, QByteArray(100, 'x'));
    // Leaves room for the allocator's rounding on 100 bytes, yet fails if the buffer is sized by
    // the cap.
    EXPECT_LE(read.capacity(), 4096);
    // The same array is passed again, so the 100 bytes of the previous read must be cleared.
    ASSERT_EQ(html::readRegularFile(write("empty", QByteArray()), read), 0);
    EXPECT_TRUE(read.isEmpty());

    QFile status(QStringLiteral("/proc/self/status"));
    // Confirms the precondition of the next checks, that this file reports size 0 although it has
    // content.
    ASSERT_EQ(QFileInfo(status).size(), 0);
    ASSERT_EQ(html::readRegularFile(status.fileName(), read), 0);
    EXPECT_TRUE(read.startsWith("Name:")) << read.left(40).constData();
    // This line stands well after the first, so finding it shows that reading went on past the
    // start.
    EXPECT_TRUE(read.contains("\nVmRSS:"));
    html::setFileSizeCap(64);
    EXPECT_EQ(html::readRegularFile(status.fileName(), read), 7);
    // A refused read must leave no partial content in the array, which still held the whole status
    // text before the call.
    EXPECT_TRUE(read.isEmpty());
}
