/*
 * Cuts a field's value out of a row's text, cleans it by column type and reports each step to the
 * OnParserAction signal and an optional sink. A successful cut moves the caller's slice on to the
 * end tag, so the next field searches from there; a missing tag raises nothing but returns "" and
 * leaves the reason in status_. While the row memo is armed, an Extract without a sink keeps its
 * outcome and a later one with a sink replays it on the same slice. The rest loads, saves and
 * deletes the field's row and manages the link to its dataset; a completed Load or Save clears the
 * mark of unsaved change.
 */
#include "shared/model/Attrib.h"

#include <QMetaMethod>

#include "errors/ExceptionHandler.h"
#include "platform/runtime/StringFunctions.h"
#include "shared/metabase/IDoc.h"
#include "shared/model/Attributes.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "shared/model/ModelErrors.h"
#include "shared/model/ParserActionSink.h"
#include "shared/model/TextSearch.h"
#include "shared/rulesdb/D_Attrib.h"
#include "shared/text/CGUIDGen.h"
#include "shared/text/TextFilter.h"

namespace {

// Joins column type and parameter into the one text that Save() stores. Load() splits it at the
// first comma and trims both halves, so a type name must not contain a comma itself.
const QString kSeparator = QStringLiteral(" , ");
const QString kNoStartTagText = QStringLiteral("The field has no start tag.");

QString textOf(const Variant& v) { return v.toString(); }

}  // namespace

// A new field has its own id from the start; Load() replaces it with the id of the row.
Attrib::Attrib()
{
    GM_TRY {
        id_ = CGUIDGen().NewGUID();
    } GM_CATCH("Attrib.Class_Initialize")
}

Attrib::~Attrib() = default;

// The constructor is private, which rules out std::make_shared. Shared ownership is required:
// Extract() and Delete() lock weak_from_this() to keep the object alive while they run.
std::shared_ptr<Attrib> Attrib::create()
{
    return std::shared_ptr<Attrib>(new Attrib());
}

QString Attrib::typeName() const { return QStringLiteral("Attrib"); }

void Attrib::action(ParserActionSink* sink, TokenTypeEnum type, qint32 startIndex, const QString& value,
                    const TextSlice& source, const QString& message)
{
    // Emitting without receivers costs less than asking for them first.
    emit OnParserAction(columnName_, type, startIndex, value, source, message);
    if (sink)
        sink->fieldParserAction(columnName_, type, startIndex, value, source, message);
}

// Runs the slice version and turns the moved slice back into text. With tags <b> and </b>,
// "<b>x</b>" returns "x" and leaves "</b>" in SrcHTML.
QString Attrib::Extract(QString& SrcHTML)
{
    TextSlice slice(SrcHTML);
    // Copies only if the slice has moved, so a missing tag leaves the caller's string untouched.
    auto writeBack = [&] {
        if (slice.begin() != 0 || slice.length() != SrcHTML.size())
            SrcHTML = slice.toString();
    };
    try {
        QString value = Extract(slice);
        writeBack();
        return value;
    } catch (...) {
        // A filter can fail after the slice has moved; the caller then still sees the text
        // consumed, as with the slice version.
        writeBack();
        throw;
    }
}

// Arming clears as well as disarming. Kept cuts know their text only by buffer address, so they
// must not outlive the row: another text could later lie at the same address.
void Attrib::armRowMemo(bool armed)
{
    memoArmed_ = armed;
    cuts_.clear();  // keeps its capacity: the next row allocates nothing
    nextCut_ = 0;
}

// Counts connections to the signal only; a sink handed to Extract() does not show here.
bool Attrib::hasParserActionListeners() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&Attrib::OnParserAction));
}

namespace {

// Equal texts; a string compared with a copy of itself is told at once.
bool sameText(const QString& a, const QString& b)
{
    return (a.isSharedWith(b) && a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

}  // namespace

// Matches the slice by address, position and length without comparing its text. The four settings
// must match too, so a tag or type changed between the two passes leads to a new search. The
// pointer leads into cuts_ and is good only until the next keepCut() or armRowMemo().
const Attrib::Cut* Attrib::keptCut(const TextSlice& slice) const
{
    for (const Cut& cut : cuts_)
        if (cut.buffer == slice.buffer().constData() && cut.begin == slice.begin() && cut.length == slice.length()
            && sameText(cut.startTag, startTag_) && sameText(cut.endTag, endTag_)
            && sameText(cut.columnType, columnType_) && sameText(cut.columnTypeParameter, columnTypeParameter_))
            return &cut;
    return nullptr;
}

// Misses are kept too, with -1 for the tag not found, so that a replay can report them without
// searching. The slice passed must be the one from before the cut, since that is what the second
// pass starts with.
void Attrib::keepCut(const TextSlice& slice, qsizetype start, qsizetype end, const QString& raw,
                     const QString& filtered)
{
    // A URL's base comes from the document and a user pattern runs on a time
    // budget: those outcomes are made afresh every time.
    const QStringView type(columnType_);
    // Ignores case because the filter compares the type in upper case; the length test spares most
    // types the comparison.
    if ((type.size() == 3 && type.compare(u"URL", Qt::CaseInsensitive) == 0)
        || (type.size() == 7 && type.compare(u"RXMATCH", Qt::CaseInsensitive) == 0))
        return;
    Cut cut{slice.buffer().constData(), slice.begin(), slice.length(), startTag_, endTag_, columnType_,
            columnTypeParameter_, start, end, raw, filtered};
    // Fills up to kMaxCuts slots, then overwrites in a circle: the ninth cut replaces slot 0 and
    // nextCut_ becomes 1; after slot 7 it returns to 0.
    if (cuts_.size() < kMaxCuts) {
        cuts_.reserve(kMaxCuts);
        cuts_.push_back(std::move(cut));
    } else {
        cuts_[nextCut_] = std::move(cut);
        nextCut_ = (nextCut_ + 1) % kMaxCuts;
    }
}

// The same actions, in the same order and with the same texts, as the search
// that made the cut.
QString Attrib::replay(const Cut& cut, TextSlice& SrcHTML, ParserActionSink* sink)
{
    // What the actions need, copied: listeners may disarm the memo or cut
    // again meanwhile, which changes or drops the kept cut.
    struct Kept {
        qsizetype start, end;
        QString startTag, endTag, raw, filtered;
    } const kept{cut.start, cut.end, cut.startTag, cut.endTag, cut.raw, cut.filtered};
    // Same outcome as a live miss: status set, "" returned, slice not moved.
    if (kept.start < 0) {
        action(sink, FieldStartTagNotFound, -1, kept.startTag, TextSlice(),
               QStringLiteral("Could not find the field start tag."));
        status_ = {model::err::kStartTagMissing, QStringLiteral("Attrib.Extract"),
                   QStringLiteral("Start Tag ") + kept.startTag + QStringLiteral(" Does not exist in SrcHTML.")};
        return QString();
    }
    // Kept offsets count from 0 within the slice, reported positions from 1. They fit this slice
    // because keptCut() matched its begin and length.
    action(sink, FieldStartTag, qint32(kept.start + 1), kept.startTag, SrcHTML, QStringLiteral("Found field start tag."));
    if (kept.end < 0) {
        action(sink, FieldEndTagNotFound, -1, kept.endTag, TextSlice(),
               QStringLiteral("Could not find the field end tag."));
        status_ = {model::err::kEndTagMissing, QStringLiteral("Attrib.Extract"),
                   QStringLiteral("End Tag ") + kept.endTag + QStringLiteral(" Does not exist in SrcHTML.")};
        return QString();
    }
    // First character of the value. For "<b>x</b>" start is 0 and end is 4, so v is 3; the value
    // is reported at 4 and the end tag at 5.
    const qsizetype v = kept.start + kept.startTag.size();
    action(sink, FieldEndTag, qint32(kept.end + 1), kept.endTag, TextSlice(), QStringLiteral("Found field end tag."));
    action(sink, FieldValue, qint32(v + 1), kept.raw, TextSlice(),
           QStringLiteral("Extracted field value from between the start and end tags."));
    // Moved between the raw and the filtered value, at the same point as in a live cut, so
    // listeners find the caller's slice in the same state.
    SrcHTML = SrcHTML.mid(kept.end);
    action(sink, FilteredFieldValue, qint32(v + 1), kept.filtered, TextSlice(),
           QStringLiteral("Applied any applicable cleansing filters to the field value."));
    // Set on success only; after a missing tag Extraction() still returns the previous value.
    extraction_ = kept.filtered;
    return kept.filtered;
}

// The end tag is searched from behind the start tag, so both may be the same text: with "|" for
// both, "a|b|c" gives "b" and leaves "|c". The slice moves only once both tags are found.
QString Attrib::Extract(TextSlice& SrcHTML, ParserActionSink* sink)
{
    // Clears the previous row's status, as a success writes none of its own.
    status_.clear();
    const auto self = weak_from_this().lock();  // listeners may drop their reference
    GM_TRY {
        // Without a start tag there is nowhere to begin the cut: an empty
        // needle would match at once and take the row's own markup as the
        // value. The field is reported as untagged and consumes nothing.
        if (startTag_.isEmpty()) {
            action(sink, FieldStartTagNotFound, -1, startTag_, TextSlice(), kNoStartTagText);
            status_ = {model::err::kStartTagMissing, QStringLiteral("Attrib.Extract"), kNoStartTagText};
            return QString();
        }
        if (memoArmed_ && sink) {
            // Only a call with a sink looks for a kept cut, and only a call without one stores it,
            // so the silent pass has to come first.
            if (const Cut* cut = keptCut(SrcHTML))
                return replay(*cut, SrcHTML, sink);
        }
        const bool keep = memoArmed_ && !sink;
        const TextSlice searched = SrcHTML;
        startSearch_.setNeedle(startTag_);
        const qsizetype p = startSearch_.indexIn(SrcHTML.view());
        if (p < 0) {
            action(sink, FieldStartTagNotFound, -1, startTag_, TextSlice(),
                   QStringLiteral("Could not find the field start tag."));
            status_ = {model::err::kStartTagMissing, QStringLiteral("Attrib.Extract"),
                       QStringLiteral("Start Tag ") + startTag_ + QStringLiteral(" Does not exist in SrcHTML.")};
            // Remembers the miss under the slice as it was on entry.
            if (keep)
                keepCut(searched, -1, -1, QString(), QString());
            return QString();
        }
        action(sink, FieldStartTag, qint32(p + 1), startTag_, SrcHTML, QStringLiteral("Found field start tag."));
        const qsizetype v = p + startTag_.size();
        endSearch_.setNeedle(endTag_);
        const qsizetype e = endSearch_.indexIn(SrcHTML.view(), v);
        if (e < 0) {
            action(sink, FieldEndTagNotFound, -1, endTag_, TextSlice(),
                   QStringLiteral("Could not find the field end tag."));
            status_ = {model::err::kEndTagMissing, QStringLiteral("Attrib.Extract"),
                       QStringLiteral("End Tag ") + endTag_ + QStringLiteral(" Does not exist in SrcHTML.")};
            // The start position is kept along with the missing end, because the replay must
            // announce the start tag before it reports the miss.
            if (keep)
                keepCut(searched, p, -1, QString(), QString());
            return QString();
        }
        action(sink, FieldEndTag, qint32(e + 1), endTag_, TextSlice(), QStringLiteral("Found field end tag."));
        const QString raw = SrcHTML.view().mid(v, e - v).toString();
        action(sink, FieldValue, qint32(v + 1), raw, TextSlice(),
               QStringLiteral("Extracted field value from between the start and end tags."));
        SrcHTML = SrcHTML.mid(e);
        const QString filtered = filterAsColumnType(raw);
        action(sink, FilteredFieldValue, qint32(v + 1), filtered, TextSlice(),
               QStringLiteral("Applied any applicable cleansing filters to the field value."));
        extraction_ = filtered;
        if (keep)
            keepCut(searched, p, e, raw, filtered);
        return filtered;
    } GM_CATCH("Attrib.Extract(SrcHTML)", SrcHTML.toString())
}

// Picks the base for relative addresses: the column parameter if there is one, otherwise the
// source address of the document reached through dataset and page. If a link of that chain is
// missing, the base is empty. Not a plain read: Entity() may create and load the dataset.
QString Attrib::urlBase()
{
    if (!columnTypeParameter_.isEmpty())
        return columnTypeParameter_;
    const auto entity = Entity();
    const auto page = entity ? entity->DataPage() : nullptr;
    const auto doc = page ? page->Doc() : nullptr;
    return doc ? doc->SourceUri() : columnTypeParameter_;
}

// The type name is compared without regard to case. An empty or unknown type is no error and
// returns the text unchanged, just like RAW.
QString Attrib::filterAsColumnType(const QString& rawText)
{
    GM_TRY {
        if (!sameText(typeSeen_, columnType_)) {
            // Both members change together: typeSeen_ tells which type typeUpper_ belongs to, so
            // setColumnType() need not know about this cache.
            typeUpper_ = columnType_.toUpper();
            typeSeen_ = columnType_;
        }
        const QString type = typeUpper_;
        if (type == u"RAW")
            return rawText;
        if (type == u"FORMATTEDTEXT")
            return TextFilter().ConvertHtmlToText(rawText);
        if (type == u"TEXTTOHTMLEXCEPT") {
            const QString keep = columnTypeParameter_;
            return TextFilter().ConvertHtmlToTextExcept(rawText, keep);
        }
        if (type == u"TEXTONLY")
            return TextFilter().RemoveAllHtml(rawText);
        if (type == u"NOLITERALS")
            return TextFilter().RemoveHTMLLiterals(rawText);
        if (type == u"URL") {
            const QString base = urlBase();
            return TextFilter().GetUrl(rawText, base);
        }
        if (type == u"EMAIL")
            return TextFilter().GetEmails(rawText);
        if (type == u"USPHONE")
            return TextFilter().GetUSPhones(rawText);
        if (type == u"NUMBER")
            return TextFilter().GetNumbers(rawText);
        if (type == u"RXMATCH")
            return TextFilter().RunRegExMatch(rawText, columnTypeParameter_, true);
        if (type == u"NOHTMLCOMMENTS")
            return TextFilter().RemoveHtmlComments(rawText);
        if (type == u"BETTERTEXTONLY")
            return TextFilter().BetterRemoveHtmlTags(rawText);
        return rawText;
    } GM_CATCH("Attrib.FilterAsColumnType(rawText)", rawText)
}

// The mark of unsaved change goes only after the row is written; if the write fails, the field
// still counts as changed.
bool Attrib::Save()
{
    GM_TRY {
        D_Attrib dao;
        dao.Save(id_, entityId_, columnName_, startTag_, endTag_, Variant(step_), isPK_,
                 columnType_ + kSeparator + columnTypeParameter_, columnSize_, isOptional_);
        isDirty_ = false;
        return true;
    } GM_CATCH("Attrib.Save")
}

void Attrib::Delete()
{
    // Leaving the collection may drop the last reference to this field while the method is still
    // running.
    const auto self = weak_from_this().lock();
    GM_TRY {
        D_Attrib().Delete(id_);
        try {
            // The row is deleted first, then the field leaves its dataset. Without a held link
            // Entity() loads the dataset by id, which is where a dataset already deleted shows up
            // as kEntityNotFound.
            Entity()->Attributes()->Remove(Variant(id_));
        } catch (const Failure& f) {
            // The dataset's row went first: there is no collection to leave.
            if (f.number() != model::err::kEntityNotFound)
                throw;
        }
    } GM_CATCH("Attrib.Delete")
}

// Releases nothing and returns false; the field keeps its values.
bool Attrib::Unload()
{
    return false;
}

// Exactly one row must match; none or several raise a failure before any member is changed. A NULL
// column leaves its member as it was. The mark of unsaved change is cleared last because
// setIsOptional() sets it on the way.
bool Attrib::Load(const QString& Id)
{
    GM_TRY {
        db::Recordset rs = D_Attrib().Selectx(Id);
        if (rs.recordCount() == 0)
            throw Failure(model::err::kAttribNotFound, QStringLiteral("Attrib.Load"),
                          QStringLiteral("The specified Attribute Id does not exist."));
        if (rs.recordCount() > 1)
            throw Failure(model::err::kAttribDuplicate, QStringLiteral("Attrib.Load"),
                          QStringLiteral("Data consistency error within the database.  There is more than one "
                                         "Attribute with that ID."));
        rs.moveFirst();
        auto col = [&rs](const char* name) { return rs.value(QString::fromLatin1(name)); };
        Variant v;
        if (!(v = col("A_Id")).isNull())
            id_ = textOf(v);
        if (!(v = col("ColumnName")).isNull())
            columnName_ = textOf(v);
        if (!(v = col("EndTag")).isNull())
            endTag_ = textOf(v);
        if (!(v = col("StartTag")).isNull())
            startTag_ = textOf(v);
        if (!(v = col("Step")).isNull())
            step_ = v.toInt16();
        if (!(v = col("EntityId")).isNull())
            entityId_ = textOf(v);
        if (!(v = col("IsPK")).isNull())
            isPK_ = v.toBool();
        if (!(v = col("ColumnType")).isNull()) {
            // "type , parameter": only the first comma separates, so a tag
            // list in the parameter comes back whole.
            const QString text = textOf(v);
            // For "TEXTTOHTMLEXCEPT , b,i" the comma is at 17: the type is what stands before it,
            // and the parameter is "b,i" with its own comma intact.
            const qsizetype comma = text.indexOf(u',');
            if (comma < 0) {
                columnType_ = rt::Trim(text);
            } else {
                columnType_ = rt::Trim(text.left(comma));
                columnTypeParameter_ = rt::Trim(text.mid(comma + 1));
            }
        }
        if (!(v = col("ColumnSize")).isNull())
            columnSize_ = v.toInt32();
        if (!(v = col("IsOptional")).isNull())
            setIsOptional(v.toBool());
        isDirty_ = false;
        return true;
    } GM_CATCH("Attrib.Load(Id)", Id)
}

// The collection's link wins while its dataset lives; otherwise the dataset the field loaded
// itself, or null if there is none.
std::shared_ptr<::Entity> Attrib::linkedEntity() const
{
    if (auto linked = entityLink_.lock())
        return linked;
    return ownEntity_;
}

// Without an EntityId the new dataset is a fresh one and the field takes over its id. ownEntity_
// is set last, so after a failed load nothing is held and the next call tries again.
std::shared_ptr<::Entity> Attrib::Entity()
{
    GM_TRY {
        if (auto linked = linkedEntity())
            return linked;
        auto made = Entity::create();
        if (!entityId_.isEmpty())
            made->Load(entityId_);
        else
            entityId_ = made->Id();
        ownEntity_ = made;
        return made;
    } GM_CATCH("Attrib.Entity")
}

// Drops the dataset the field made itself, or linkedEntity() would fall back to it once the new
// link expires. EntityId is not touched here.
void Attrib::setEntity(const std::shared_ptr<::Entity>& vData)
{
    entityLink_ = vData;
    ownEntity_.reset();
    isDirty_ = true;
}

// Keeps a dataset to one key: turning the mark on takes it from the previous key field, switches
// off the surrogate key and names this column as the key. Turning it off changes only this field.
// The flag is set last, so a failure on the way leaves it as it was.
void Attrib::setIsPK(bool vData)
{
    GM_TRY {
        if (vData && !isPK_) {
            // Asks for the held link only, so marking a key never loads a dataset; with none
            // linked it raises 91.
            const auto entity = linkedEntity();
            if (!entity)
                raiseRuntime(91);
            // The nested call passes false and so skips this whole block, which ends the recursion
            // after one step.
            if (const auto key = entity->PKAttribute(); key && key.get() != this)
                key->setIsPK(false);
            if (entity->IsPKSurrogate())
                entity->setIsPKSurrogate(false);
            entity->setPKColumn(columnName_);
        }
        isPK_ = vData;
        isDirty_ = true;
    } GM_CATCH("Attrib.IsPK(vData)", vData)
}

// The setters mark the field changed even if the value is the same. Tags and type need no reset of
// the row memo, since keptCut() compares them with the settings of each cut.
void Attrib::setColumnType(const QString& vData) { columnType_ = vData; isDirty_ = true; }
void Attrib::setColumnTypeParameter(const QString& vData) { columnTypeParameter_ = vData; isDirty_ = true; }
void Attrib::setColumnSize(qint32 vData) { columnSize_ = vData; isDirty_ = true; }
void Attrib::setStep(qint16 vData) { step_ = vData; isDirty_ = true; }
void Attrib::setStartTag(const QString& vData) { startTag_ = vData; isDirty_ = true; }
void Attrib::setEndTag(const QString& vData) { endTag_ = vData; isDirty_ = true; }
void Attrib::setColumnName(const QString& vData) { columnName_ = vData; isDirty_ = true; }
void Attrib::setIsOptional(bool vData) { isOptional_ = vData; isDirty_ = true; }
