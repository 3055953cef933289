#include "shared/text/Transformations.h"

#include <array>
#include <memory>

#include "errors/ExceptionHandler.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Dictionary.h"
#include "platform/runtime/Failure.h"
#include "shared/text/CString.h"

namespace {

const QString kTagSource = QStringLiteral("GetStringBetweenTagsAndTruncate Function");
constexpr qint32 kStartTagMissing = qint32(0x800403FCu);
constexpr qint32 kEndTagMissing = qint32(0x80040406u);

// InStr with text compare: an empty text finds nothing; an empty search
// text is found at `start` while that lies within the text or just after it.
qsizetype inStrText(qsizetype start, const QString& text, const QString& find)
{
    if (text.isEmpty() || start > text.size() + 1)
        return 0;
    if (find.isEmpty())
        return start;
    return text.indexOf(find, start - 1, Qt::CaseInsensitive) + 1;
}

}  // namespace

QString Transformations::NormalizeText(const QString& text) const
{
    GM_TRY {
        struct Pass {
            QString search;
            QString replacement;
        };
        // Every pass puts one unit in place of one occurrence, and Replace
        // resumes one unit after the start of the last hit, so a run of
        // breaks leaves one blank per break. CR LF goes first so a pair
        // counts as one break, not two.
        const std::array<Pass, 5> passes{{
            {QStringLiteral("\r\n"), QStringLiteral(" ")},
            {QStringLiteral("\r"), QStringLiteral(" ")},
            {QStringLiteral("\n"), QStringLiteral(" ")},
            {QString(QChar(0x201C)), QStringLiteral("\"")},
            {QString(QChar(0x201D)), QStringLiteral("\"")},
        }};
        CString buffer;
        buffer.setValue(text);
        for (const Pass& pass : passes) {
            buffer.Replace(pass.search, pass.replacement, 1, Variant(false));
            pump::EventPump::instance().pumpOnce();
        }
        return buffer.Value();
    }
    GM_CATCH("Transformations.NormalizeText(Text)", text)
}

qint32 Transformations::GetFindCount(const QString& text, const QString& searchstring,
                                     qint32 MaxCount) const
{
    GM_TRY {
        CString buffer;
        buffer.setValue(text);
        return buffer.GetFindCount(searchstring, MaxCount);
    }
    GM_CATCH("Transformations.GetFindCount(Text,searchstring,MaxCount)", text, searchstring,
             MaxCount)
}

Variant Transformations::GetStringBetweenTagsAndTruncate(const QString& StartTag,
                                                         const QString& EndTag,
                                                         QString& Text) const
{
    GM_TRY {
        auto result = std::make_shared<Dictionary>();
        const qsizetype startTagAt = inStrText(1, Text, StartTag);
        if (startTagAt == 0) {
            throw Failure(kStartTagMissing, kTagSource,
                          QStringLiteral("Start Tag ") + StartTag +
                              QStringLiteral(" Does not exist in text."));
        }
        const qsizetype s = startTagAt + StartTag.size();
        const qsizetype e = inStrText(s, Text, EndTag);
        if (e == 0) {
            throw Failure(kEndTagMissing, kTagSource,
                          QStringLiteral("End Tag ") + EndTag +
                              QStringLiteral(" Does not exist in text."));
        }
        result->add(QStringLiteral("StringBetweenTags"), Text.mid(s - 1, e - s));
        QString rest = Text.mid(e - 1);
        result->add(QStringLiteral("Text"), rest);
        Text = rest;
        return Variant(std::move(result));
    }
    GM_CATCH("Transformations.GetStringBetweenTagsAndTruncate(StartTag,EndTag,Text)", StartTag,
             EndTag, Text)
}

QString Transformations::TruncateAfterString(const QString& Str, QString& Text) const
{
    GM_TRY {
        const qsizetype at = inStrText(1, Text, Str);
        if (at > 0)
            Text = Text.mid(at - 1 + Str.size());
        return Text;
    }
    GM_CATCH("Transformations.TruncateAfterString(Str,Text)", Str, Text)
}

qint32 Transformations::CountCRLF(const QString& Text) const
{
    GM_TRY {
        return GetFindCount(Text, QStringLiteral("\r\n"), -1);
    }
    GM_CATCH("Transformations.CountCRLF(Text)", Text)
}
