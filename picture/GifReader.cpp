/*
 * Parses a GIF into a GifState. ParseGif loads the bytes, checks the signature, reads the screen
 * descriptor and global table, then scans block by block and numbers the images it accepts from 1.
 * The readers share s_.lReadPos, a 1-based position, and each expects it at a particular byte of
 * its block. Per-frame fields in s_ collect the values of the blocks in front of an image until
 * AddFrame copies them into a cFrame. Image data is measured here, not decoded.
 */
#include "picture/GifReader.h"

#include <QFile>
#include <sys/stat.h>

#include "picture/modFunctions.h"
#include "platform/runtime/Ansi.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/Variant.h"

namespace {

constexpr quint8 kImage = 0x2C;
constexpr quint8 kExtension = 0x21;
constexpr quint8 kTrailer = 0x3B;

const QString kUnexpected = QStringLiteral("Unexpected Error");

// Reads a whole regular file of at most MaxGifBytes; false on anything else.
bool readWholeFile(const QString& name, QByteArray* out)
{
    if (name.isEmpty())
        return false;
    struct stat st {};
    const QByteArray native = QFile::encodeName(name);
    // stat follows links, so a link to a regular file passes. Pipes and devices are turned away
    // before the open, which could block on them.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size < 1 || st.st_size > modFunctions::MaxGifBytes)
        return false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = qint64(st.st_size);
    // The buffer starts uninitialised and is handed out only once the loop has filled it. A file
    // that shrank since the stat fails and leaves out untouched.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(bytes.data() + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    *out = std::move(bytes);
    return true;
}

}  // namespace

GifReader::GifReader(GifState& state, IMessageSink& sink, qint32 displayErrors,
                     std::function<bool()> stillCurrent)
    : s_(state), sink_(sink), displayErrors_(displayErrors), stillCurrent_(std::move(stillCurrent))
{
}

const QString& GifReader::formatErrorText()
{
    static const QString t = QStringLiteral("This is not a valid Gif file.");
    return t;
}

const QString& GifReader::readErrorText()
{
    static const QString t = QStringLiteral("Error reading the Gif file.");
    return t;
}

const QString& GifReader::specialErrorText()
{
    static const QString t = QStringLiteral("Error reading a Special purpose (Comment or App-Extension) block.");
    return t;
}

QString GifReader::frameErrorText(qint64 k)
{
    return QStringLiteral("Error reading Frame ( %1 ). The Gif file may be damaged.").arg(k);
}

void GifReader::show(int level, const QString& text, const QString& title)
{
    // level: 1 whole picture (1, 3), 2 one frame (2, 3), 3 special blocks (3).
    bool shown = false;
    switch (level) {
    case 1: shown = displayErrors_ == errGlobal || displayErrors_ == errAll; break;
    case 2: shown = displayErrors_ == errFrame || displayErrors_ == errAll; break;
    default: shown = displayErrors_ == errAll; break;
    }
    if (shown)
        sink_.show(text, title, 0);
}

void GifReader::readError() { show(1, readErrorText(), kUnexpected); }
void GifReader::formatError() { show(1, formatErrorText(), QStringLiteral("Invalid format")); }
void GifReader::specialError() { show(3, specialErrorText(), kUnexpected); }
void GifReader::frameError(qint64 k) { show(2, frameErrorText(k), kUnexpected); }

// False means the picture is refused or the read was abandoned, even if frames were already added.
// True also covers data that stops early between images: the frames read so far stand, which may
// be none.
bool GifReader::ParseGif(const GifSource& source)
{
    const auto current = [this] { return !stillCurrent_ || stillCurrent_(); };
    if (!ReadGifBytes(source)) {
        readError();
        return false;
    }
    if (!ReadGifHeader()) {
        formatError();
        return false;
    }
    if (!ReadScreenDescriptor()) {
        readError();
        return false;
    }
    s_.GifWidth = s_.iScreenWidth;
    s_.GifHeight = s_.iScreenHeight;
    // Byte 13 ends the screen descriptor. With a 256-entry global table the position becomes 13 +
    // 768 = 781, and the later step puts it on the first block, byte 782; without a table that is
    // byte 14.
    s_.lReadPos = 13;
    if (s_.bGlobalTableFlag && !ReadGlobalColorTable()) {
        readError();
        return false;
    }
    const GifBytes& b = s_.aGifBytes;
    const qint64 size = s_.GifSize;
    // A block of a kind whose list is full is refused before it is read, as
    // a frame past the limit is; the caller shows the picture as one it
    // cannot process.
    const auto full = [](const auto& list) { return list && list->count() >= kMaxExtensionRecords; };
    s_.lReadPos += 1;
    qint64 k = 1;
    while (s_.lReadPos <= size) {
        if (qint64(s_.aFrameStart.size()) <= k) {
            s_.aFrameStart.resize(size_t(k + 1), 0);
            s_.aFrameEnd.resize(size_t(k + 1), 0);
            s_.aDescriptorPos.resize(size_t(k + 1), 0);
        }
        ClearFrameFields();
        // The frame starts at its first extension block, not at its image separator, so
        // buildFrameStream carries the graphic control along.
        s_.aFrameStart[size_t(k)] = s_.lReadPos;
        bool skip = false;

        // The byte scanner: up to the next image separator or the trailer.
        for (;;) {
            const auto c = b.at(s_.lReadPos);
            if (!c)
                return true;
            if (*c == kImage)
                break;
            if (*c == kExtension) {
                const auto label = b.at(s_.lReadPos + 1);
                if (!label)
                    return true;
                switch (*label) {
                case 0xFF:
                    if (full(s_.AppExtensions))
                        return false;
                    s_.lReadPos += 3;
                    if (!ReadAppExtension()) {
                        specialError();
                        return current();
                    }
                    break;
                case 0xFE:
                    if (full(s_.Comments))
                        return false;
                    s_.lReadPos += 2;
                    if (!ReadComment()) {
                        specialError();
                        return current();
                    }
                    break;
                case 0x01:
                    if (full(s_.TextExtensions))
                        return false;
                    s_.lReadPos += 3;
                    if (!ReadTextExtension()) {
                        readError();
                        return false;
                    }
                    break;
                case 0xF9:
                    // Reads from the introducer at P without moving; P + 7 is the terminator of
                    // the usual eight-byte block.
                    if (!ReadGraphicControl()) {
                        readError();
                        return false;
                    }
                    s_.lReadPos += 7;
                    break;
                default:
                    break;
                }
            }
            const auto stoppedOn = b.at(s_.lReadPos);
            if (!stoppedOn)
                return true;
            if (*stoppedOn == kTrailer)
                break;
            s_.lReadPos += 1;
        }
        if (b.byte(s_.lReadPos) == kTrailer)
            return true;

        s_.aDescriptorPos[size_t(k)] = s_.lReadPos;
        s_.lReadPos += 1;
        if (!ReadImageDescriptor()) {
            frameError(k);
            skip = true;
        } else if (s_.LocalColorTableFlag && !ReadLocalColorTable(k)) {
            frameError(k);
            skip = true;
        } else {
            // TransparentBlit compares RGB values, not indices, so a second entry with the
            // transparent colour would vanish from the frame too. The table in use must be loaded
            // by now.
            if (s_.TransparentColorFlag && !IsTransparentColorUnique(k) && !MakeTransparentColorUnique(k)) {
                specialError();
                return current();
            }
            if (!SkipImageData()) {
                frameError(k);
                skip = true;
            } else {
                // SkipImageData stops one byte short of the zero terminator. The recorded end is
                // the terminator itself, which buildFrameStream leaves out and replaces by its
                // tail.
                s_.lReadPos += 1;
                s_.aFrameEnd[size_t(k)] = s_.lReadPos;
            }
        }
        if (!current())
            return false;

        if (!skip) {
            // Refused here, before any frame is decoded; the caller shows
            // the picture as one it cannot process.
            if (k > kMaxFrames)
                return false;
            if (!AddFrame(k)) {
                readError();
                return false;
            }
            s_.NumberOfFrames = qint32(k);
        } else {
            // Cancels the increment below, so the next image reuses the number and frames stay
            // numbered without gaps: if image 3 is damaged, k goes 3, 2, 3.
            k -= 1;
        }
        s_.lReadPos += 1;
        const auto next = b.at(s_.lReadPos);
        if (!next || *next == kTrailer || s_.lReadPos >= size)
            return true;
        k += 1;
    }
    return true;
}

bool GifReader::ReadGifBytes(const GifSource& source)
{
    QByteArray bytes;
    if (source.fromStored) {
        if (!source.storedHasElements || source.stored.isEmpty()
            || source.stored.size() > modFunctions::MaxGifBytes)
            return false;
        bytes = source.stored;
    } else {
        if (!readWholeFile(source.filename, &bytes))
            return false;
        // keepBytes gets the bytes as read; MakeTransparentColorUnique may later patch those in
        // aGifBytes.
        if (source.keepBytes)
            source.keepBytes(bytes);
    }
    s_.GifSize = qint32(bytes.size());
    s_.aGifBytes = GifBytes(std::move(bytes));
    return true;
}

// Accepts the first three letters in any case, so gif89a passes, and does not check the version;
// decodeCopy writes a uniform signature later.
bool GifReader::ReadGifHeader()
{
    const GifBytes& b = s_.aGifBytes;
    if (!b.hasRange(1, 6))
        return false;
    QString sig;
    for (qint64 i = 1; i <= 3; ++i)
        sig += ansiChar(b.byte(i));
    if (sig.toUpper() != QLatin1String("GIF"))
        return false;
    QString header;
    for (qint64 i = 1; i <= 6; ++i)
        header += ansiChar(b.byte(i));
    s_.GifHeader = header;
    return true;
}

// The flags and size codes are ORed into s_, so those fields must start out zeroed. Packed byte
// 0xF7 gives a global table, colour resolution 7, no sort flag and size code 7, that is 256
// entries.
bool GifReader::ReadScreenDescriptor()
{
    const GifBytes& b = s_.aGifBytes;
    if (!b.hasRange(7, 13))
        return false;
    s_.iScreenWidth = static_cast<qint16>(b.u16(7));
    s_.iScreenHeight = static_cast<qint16>(b.u16(9));
    s_.bytScreenPacked = b.byte(11);
    s_.bytBackgroundIndex = b.byte(12);
    s_.bytAspectRatio = b.byte(13);
    const quint8 p = s_.bytScreenPacked;
    s_.bGlobalTableFlag = s_.bGlobalTableFlag || (p & 0x80);
    s_.bytColorResolution |= quint8((p >> 4) & 7);
    s_.bScreenSortFlag = s_.bScreenSortFlag || (p & 0x08);
    s_.bytGlobalTableSize |= quint8(p & 7);
    return true;
}

// Expects the table right after the 13 header bytes. Size code 7 means 1 << 8 = 256 colours in
// bytes 14 to 781, and the position ends on the last of them.
bool GifReader::ReadGlobalColorTable()
{
    const int n = s_.bytGlobalTableSize;
    const qint64 t = GifState::tableBytes(n);
    if (!s_.aGifBytes.hasRange(14, 13 + t)) {
        s_.GifColors = 0;
        return false;
    }
    QByteArray table = s_.aGifBytes.range(14, 13 + t);
    table.resize(768, '\0');
    s_.aGlobalColorTable = GifBytes(table);
    s_.lGlobalTablePos = 14;
    s_.GifColors = qint32(1) << (n + 1);
    s_.lReadPos = 13 + t;
    return true;
}

// Reads the identifier at P+3 to P+10, the length s at P+14 and the first data sub-block, whose
// last byte is where the position stops. The three bytes after the identifier are not kept.
bool GifReader::ReadAppExtension()
{
    const GifBytes& b = s_.aGifBytes;
    const qint64 p3 = s_.lReadPos;  // P+3
    if (!b.hasRange(p3, p3 + 11))
        return false;
    const QByteArray id = b.range(p3, p3 + 7);
    const qint64 s = b.byte(p3 + 11);
    const bool netscape = id == QByteArrayLiteral("NETSCAPE");
    if (!b.hasRange(p3 + 12, p3 + 11 + s) || (netscape && !b.hasRange(p3 + 13, p3 + 14)))
        return false;
    QString data;
    data.reserve(qsizetype(s));
    for (qint64 i = 0; i < s; ++i)
        data += ansiChar(b.byte(p3 + 12 + i));
    // The sub-block is 03 01 lo hi, so the count sits two bytes past the length: 05 00 sets
    // GifLoops to 5.
    if (netscape)
        s_.GifLoops = static_cast<qint16>(b.u16(p3 + 13));
    auto rec = std::make_shared<cAppExtension>();
    rec->setApplicationIdentifier(fromAnsi(id));
    rec->setApplicationData(data);
    if (!s_.AppExtensions)
        s_.AppExtensions = std::make_shared<RecordList<cAppExtension>>();
    s_.AppExtensions->add(rec);
    s_.lReadPos = p3 + 11 + s;
    return true;
}

// Joins sub-blocks into one text until a zero length byte: 02 48 69 01 21 00 gives "Hi!", and the
// position stays on the final 00. If the data breaks off, no record is added and lReadPos keeps
// its value.
bool GifReader::ReadComment()
{
    const GifBytes& b = s_.aGifBytes;
    const qint64 size = s_.GifSize;
    qint64 pos = s_.lReadPos;
    QString text;
    for (;;) {
        const auto s = b.at(pos);
        if (!s)
            return false;
        if (*s == 0)
            break;
        // The data would end at pos + s, and at least the terminator must follow, so a sub-block
        // reaching the last byte of the file already fails.
        if (pos + *s >= size)
            return false;
        text.reserve(text.size() + *s);
        for (int i = 0; i < *s; ++i) {
            pos += 1;
            text += ansiChar(b.byte(pos));
        }
        pos += 1;
    }
    auto rec = std::make_shared<cComment>();
    rec->setText(text);
    if (!s_.Comments)
        s_.Comments = std::make_shared<RecordList<cComment>>();
    s_.Comments->add(rec);
    s_.lReadPos = pos;
    return true;
}

// Fills the fields for the next image. Flags accumulate when several of these blocks precede one
// image, while the delay and transparent index come from the last.
bool GifReader::ReadGraphicControl()
{
    const GifBytes& b = s_.aGifBytes;
    const qint64 p = s_.lReadPos;
    if (!b.hasRange(p, p + 6))
        return false;
    const quint8 packed = b.byte(p + 3);
    s_.bytGcePacked = packed;
    s_.DelayTime = b.u16(p + 4);
    s_.TransparentColorIndex = b.byte(p + 6);
    // Packed 0x09 gives code 2 and the transparency flag. Codes 4 to 7 replace an earlier disposal
    // value; 1 to 3 are ORed in, so 1 followed by 2 gives 3.
    const quint8 code = quint8((packed >> 2) & 7);
    if (code & 4)
        s_.DisposalMethod = 4;
    s_.DisposalMethod |= quint8(code & 3);
    s_.UserInputFlag = s_.UserInputFlag || (packed & 0x02);
    s_.TransparentColorFlag = s_.TransparentColorFlag || (packed & 0x01);
    return true;
}

bool GifReader::ReadTextExtension()
{
    const GifBytes& b = s_.aGifBytes;
    const qint64 p3 = s_.lReadPos;  // P+3
    if (!b.hasRange(p3, p3 + 12))
        return false;
    const qint64 s = b.byte(p3 + 12);
    if (!b.hasRange(p3 + 13, p3 + 12 + s))
        return false;
    auto rec = std::make_shared<cTextExtension>();
    rec->setTextGridLeft(static_cast<qint16>(b.u16(p3)));
    rec->setTextGridTop(static_cast<qint16>(b.u16(p3 + 2)));
    rec->setTextGridWidth(static_cast<qint16>(b.u16(p3 + 4)));
    rec->setTextGridHeight(static_cast<qint16>(b.u16(p3 + 6)));
    rec->setCharCellWidth(b.byte(p3 + 8));
    rec->setCharCellHeight(b.byte(p3 + 9));
    rec->setTextForeColorIndex(b.byte(p3 + 10));
    rec->setTextBackColorIndex(b.byte(p3 + 11));
    QString text;
    text.reserve(qsizetype(s));
    for (qint64 i = 0; i < s; ++i)
        text += ansiChar(b.byte(p3 + 13 + i));
    rec->setPlainText(text);
    if (!s_.TextExtensions)
        s_.TextExtensions = std::make_shared<RecordList<cTextExtension>>();
    s_.TextExtensions->add(rec);
    s_.lReadPos = p3 + 12 + s;
    return true;
}

bool GifReader::ReadImageDescriptor()
{
    const GifBytes& b = s_.aGifBytes;
    const qint64 p1 = s_.lReadPos;  // P+1
    if (!b.hasRange(p1, p1 + 8))
        return false;
    s_.FrameLeft = static_cast<qint16>(b.u16(p1));
    s_.FrameTop = static_cast<qint16>(b.u16(p1 + 2));
    s_.FrameWidth = static_cast<qint16>(b.u16(p1 + 4));
    s_.FrameHeight = static_cast<qint16>(b.u16(p1 + 6));
    const quint8 packed = b.byte(p1 + 8);
    s_.bytImagePacked = packed;
    s_.LocalColorTableFlag = s_.LocalColorTableFlag || (packed & 0x80);
    s_.InterLaceFlag = s_.InterLaceFlag || (packed & 0x40);
    s_.SortFlag = s_.SortFlag || (packed & 0x20);
    s_.SizeOfLocalColorTable |= quint8(packed & 7);
    s_.lReadPos = p1 + 9;
    // Zero sizes are refused, and so are those above 32767, which became negative in the signed
    // fields.
    return s_.FrameWidth >= 1 && s_.FrameHeight >= 1;
}

// Keeps both a copy of the table and its file position: buildFrameStream needs the position to cut
// the table out, and MakeTransparentColorUnique patches both places. The position moves on to the
// LZW code size byte.
bool GifReader::ReadLocalColorTable(qint64 k)
{
    const qint64 t = GifState::tableBytes(s_.SizeOfLocalColorTable);
    const qint64 pos = s_.lReadPos;
    if (!s_.aGifBytes.hasRange(pos, pos + t - 1))
        return false;
    if (qint64(s_.aLocalColorTables.size()) <= k) {
        s_.aLocalColorTables.resize(size_t(k + 1));
        s_.aLocalTablePos.resize(size_t(k + 1), 0);
    }
    s_.aLocalColorTables[size_t(k)] = GifBytes(s_.aGifBytes.range(pos, pos + t - 1));
    s_.aLocalTablePos[size_t(k)] = pos;
    s_.lReadPos = pos + t;
    return true;
}

// Walks the sub-blocks by their lengths, keeping the position one byte in front of the next length
// byte. With the code size at 100, length 3 at 101 and the terminator at 105, it goes 100, 103,
// 104 and returns there.
bool GifReader::SkipImageData()
{
    const GifBytes& b = s_.aGifBytes;
    const qint64 size = s_.GifSize;
    const auto fail = [&] {
        // Puts the position near the end, so ParseGif's step brings it to size - 1 and a trailer
        // in the last two bytes is still found.
        s_.lReadPos = size - 2;
        return false;
    };
    const auto minCode = b.at(s_.lReadPos);
    if (!minCode)
        return fail();
    s_.LZWMinimumCodeSize = *minCode;
    for (;;) {
        const auto s = b.at(s_.lReadPos + 1);
        if (!s)
            return fail();
        if (*s == 0)
            return true;
        s_.lReadPos += *s;
        if (s_.lReadPos >= size)
            return fail();
        s_.lReadPos += 1;
    }
}

// Needed before each image because the block readers OR flags and size codes into these fields;
// leftovers would pass to the next frame.
void GifReader::ClearFrameFields()
{
    s_.bytGcePacked = 0;
    s_.bytImagePacked = 0;
    s_.DisposalMethod = 0;
    s_.UserInputFlag = false;
    s_.TransparentColorFlag = false;
    s_.DelayTime = 0;
    s_.TransparentColorIndex = 0;
    s_.FrameLeft = 0;
    s_.FrameTop = 0;
    s_.FrameWidth = 0;
    s_.FrameHeight = 0;
    s_.LocalColorTableFlag = false;
    s_.InterLaceFlag = false;
    s_.SortFlag = false;
    s_.SizeOfLocalColorTable = 0;
    s_.LZWMinimumCodeSize = 0;
}

// Runs after SkipImageData, which supplies the LZW code size. A Failure thrown on the way becomes
// false, and ParseGif then refuses the picture.
bool GifReader::AddFrame(qint64 k)
{
    try {
        cFrame f;
        f.setFrameLeft(s_.FrameLeft);
        f.setFrameTop(s_.FrameTop);
        f.setFrameWidth(s_.FrameWidth);
        f.setFrameHeight(s_.FrameHeight);
        f.setLocalColorTableFlag(s_.LocalColorTableFlag);
        f.setInterLaceFlag(s_.InterLaceFlag);
        f.setSortFlag(s_.SortFlag);
        f.setSizeOfLocalColorTable(s_.SizeOfLocalColorTable);
        f.setDisposalMethod(s_.DisposalMethod);
        f.setTransparentColorFlag(s_.TransparentColorFlag);
        f.setUserInputFlag(s_.UserInputFlag);
        // The file counts in hundredths of a second, the frame in milliseconds. A delay of 10
        // becomes 100; 5000 would be 50000 and is capped at 32767 to fit qint16.
        const qint32 ms = qint32(s_.DelayTime) * 10;
        f.setDelayTime(qint16(std::min<qint32>(ms, 32767)));
        f.setTransparentColorIndex(s_.TransparentColorIndex);
        f.setLZWMinimumCodeSize(s_.LZWMinimumCodeSize);
        if (!s_.Frames)
            s_.Frames = std::make_shared<cFramesCol>();
        s_.Frames->Add(f, QString::number(k));
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// A local table takes precedence over the global one. Null means there is no table to look at.
const GifBytes* GifReader::tableInUse(qint64 k, int* sizeCode) const
{
    if (s_.LocalColorTableFlag) {
        *sizeCode = s_.SizeOfLocalColorTable;
        return k >= 0 && k < qint64(s_.aLocalColorTables.size()) ? &s_.aLocalColorTables[size_t(k)] : nullptr;
    }
    if (s_.bGlobalTableFlag) {
        *sizeCode = s_.bytGlobalTableSize;
        return &s_.aGlobalColorTable;
    }
    return nullptr;
}

GifBytes* GifReader::tableInUse(qint64 k, int* sizeCode, qint64* position)
{
    auto* table = const_cast<GifBytes*>(static_cast<const GifReader*>(this)->tableInUse(k, sizeCode));
    if (table)
        *position = s_.LocalColorTableFlag ? s_.localTablePos(k) : s_.lGlobalTablePos;
    return table;
}

// Compares RGB values, with entry i at table bytes 3i+1 to 3i+3, so index 2 is bytes 7 to 9. No
// table, or an index beyond it, counts as unique because there is nothing to change.
bool GifReader::IsTransparentColorUnique(qint64 k) const
{
    int n = 0;
    const GifBytes* table = tableInUse(k, &n);
    if (!table)
        return true;
    const qint64 entries = qint64(1) << (n + 1);
    const qint64 t = s_.TransparentColorIndex;
    if (t >= entries)
        return true;
    for (qint64 i = 0; i < entries; ++i) {
        if (i == t)
            continue;
        if (table->byte(3 * i + 1) == table->byte(3 * t + 1) && table->byte(3 * i + 2) == table->byte(3 * t + 2)
            && table->byte(3 * i + 3) == table->byte(3 * t + 3))
            return false;
    }
    return true;
}

// Gives the transparent entry half of the table's second largest colour value. It changes the
// table in use, the same bytes in aGifBytes and, for the global table, the record colorTableFor
// consults.
bool GifReader::MakeTransparentColorUnique(qint64 k)
{
    int n = 0;
    qint64 tablePos = 0;
    GifBytes* table = tableInUse(k, &n, &tablePos);
    if (!table)
        return true;
    const qint64 entries = qint64(1) << (n + 1);
    const qint64 t = s_.TransparentColorIndex;
    if (t >= entries)
        return true;
    qint64 max = 0;
    qint64 second = 0;
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 v = table->byte(3 * i + 1) + 256 * qint64(table->byte(3 * i + 2))
                         + 65536 * qint64(table->byte(3 * i + 3));
        if (v > max) {
            second = max;
            max = v;
        } else if (v > second) {
            second = v;
        }
    }
    // With two white entries second is 16777215; half is 8388607.5, rounded to the even 8388608,
    // which splits into red 0, green 0, blue 128.
    const qint64 value = qint64(rt::roundHalfEven(double(second) / 2.0));
    const bool global = !s_.LocalColorTableFlag;
    // Saved before the change, since colorTableFor gives the saved colours to frames with another
    // transparent index.
    if (global)
        s_.aSavedGlobalColorTable = s_.aGlobalColorTable;
    const quint8 rgb[3] = {quint8(value % 256), quint8((value / 256) % 256), quint8((value / 65536) % 256)};
    for (int c = 0; c < 3; ++c) {
        table->set(3 * t + 1 + c, rgb[c]);
        // Table positions start at 1 and tablePos is the table's first byte in the file: with
        // tablePos 14 and t 2, table bytes 7 to 9 are file bytes 20 to 22.
        s_.aGifBytes.set(tablePos + 3 * t + c, rgb[c]);
    }
    // A local table serves one frame only, so just a global change has to be remembered.
    if (global) {
        s_.bGlobalTableChanged = true;
        s_.lChangedColorIndex = qint32(t);
    }
    return true;
}
