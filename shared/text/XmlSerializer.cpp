/*
 * Turns a graph of reflectable objects into XML text and fills such a graph again from that text.
 * Writing is recursive: writeObject opens one element per object and hands each property to
 * writeProperty, which calls writeObject again for a nested object. Reading is driven by events:
 * Deserialize puts the target on stack_ and SaxReader then calls startElement, characters and
 * endElement, which share stack_, currentType_ and currentElement_. The attribute Object="True"
 * marks an object's element and a numeric Index marks a collection item; an element without the
 * flag is a plain value for the object on top of the stack.
 */
#include "shared/text/XmlSerializer.h"

#include <algorithm>
#include <optional>

#include "errors/ExceptionHandler.h"
#include "platform/reflect/TypeInfo.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/StringFunctions.h"
#include "platform/runtime/Variant.h"
#include "platform/xml/SaxReader.h"
#include "platform/xml/XmlTextWriter.h"

namespace {

// Written by writeObject and compared exactly, case included, by startElement; a change here makes
// texts already written unreadable as objects.
const QString kObject = QStringLiteral("Object");
const QString kIndex = QStringLiteral("Index");
const QString kTrue = QStringLiteral("True");

// A reference for the argument list of an error report only: the report
// reads the type name at once and keeps nothing.
Variant objectArg(IReflectable& object)
{
    // Aliasing an empty shared_ptr gives a pointer that is not null but owns nothing, so dropping
    // the Variant never deletes the caller's object.
    return Variant(std::shared_ptr<IObject>(std::shared_ptr<void>(), static_cast<IObject*>(&object)));
}

// Tells whether the two units at this position are 25, 26, 3C or 3E, the last digit in either
// case.
bool isEscapedCode(const QString& text, qsizetype at)
{
    // Callers pass a position just after a "%" or a code without checking it, so it may equal the
    // text's length.
    if (at + 2 > text.size())
        return false;
    const QChar a = text.at(at);
    const QChar b = text.at(at + 1).toUpper();
    return (a == u'2' && (b == u'5' || b == u'6')) || (a == u'3' && (b == u'C' || b == u'E'));
}

// "&", ">", "<" become "%26", "%3E", "%3C"; a "%" that would otherwise read
// back as the start of one of these codes (or of "%25") becomes "%25".
QString escapeValue(const QString& text)
{
    // For example "a%26<b" becomes "a%2526%3Cb", while the "%" in "50%" is followed by no code and
    // stays as it is.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&')
            out += QStringLiteral("%26");
        else if (c == u'>')
            out += QStringLiteral("%3E");
        else if (c == u'<')
            out += QStringLiteral("%3C");
        else if (c == u'%' && isEscapedCode(text, i + 1))
            out += QStringLiteral("%25");
        else
            out += c;
    }
    return out;
}

// One left-to-right pass. "%26", "%3E", "%3C" (upper case, as always
// written) decode; "%25" decodes only before a code the writer protects, so
// texts written before "%" was escaped read as they always did.
QString unescapeValue(const QString& text)
{
    // "%2526" shows why one pass matters: "%25" yields "%", the scan moves on three units and
    // copies "26", giving "%26". Decoding code by code over the whole text would turn that result
    // into "&".
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        // Needs two units after the "%"; a "%" nearer to the end is copied as plain text.
        if (c == u'%' && i + 2 < text.size()) {
            const QStringView code = QStringView(text).mid(i + 1, 2);
            if (code == u"26") {
                out += u'&';
                i += 3;
                continue;
            }
            if (code == u"3E") {
                out += u'>';
                i += 3;
                continue;
            }
            if (code == u"3C") {
                out += u'<';
                i += 3;
                continue;
            }
            // Looks at the two units after "%25". In "%25 off" they form no code, so the text
            // stays unchanged, just as the writer would have left "%25" out there.
            if (code == u"25" && isEscapedCode(text, i + 3)) {
                out += u'%';
                i += 3;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// Folds only the letters a to z and only in the first argument, so the second must already be
// upper case.
bool equalsAsciiUpper(const QString& text, QLatin1String upper)
{
    if (text.size() != upper.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        if (c != char16_t(upper.at(i).unicode()))
            return false;
    }
    return true;
}

// No value means "not a Boolean word", which lets the callers go on to try the text as a number.
std::optional<bool> booleanWord(const QString& value)
{
    const QString trimmed = rt::Trim(value);
    if (equalsAsciiUpper(trimmed, QLatin1String("TRUE")))
        return true;
    if (equalsAsciiUpper(trimmed, QLatin1String("FALSE")))
        return false;
    return std::nullopt;
}

bool isNumericText(const QString& value)
{
    return rt::IsNumeric(Variant(value));
}

// Numeric text rounded half to even; none when it is not numeric or does
// not fit 32 bits.
std::optional<qint32> wholeNumber(const QString& value)
{
    const Variant text(value);
    if (!rt::IsNumeric(text))
        return std::nullopt;
    // A number beyond 32 bits makes CLng fail; that becomes "no value" here. Other exceptions
    // travel on to the catch in setFromText.
    try {
        return rt::CLng(text);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// The value to assign for a text read back, by the property's declared
// kind; none when the kind cannot take the text (the property keeps its value).
std::optional<Variant> valueForKind(PropType kind, const QString& value)
{
    switch (kind) {
    case PropType::Text:
        // Taken as it is, blanks included, even when it looks like a number or a Boolean word.
        return Variant(value);
    case PropType::Int32:
    case PropType::Int16: {
        // The words count as -1 and 0, the Basic values of True and False; other text must be a
        // number.
        std::optional<qint32> n;
        if (const auto b = booleanWord(value))
            n = *b ? -1 : 0;
        else
            n = wholeNumber(value);
        if (!n)
            return std::nullopt;
        if (kind == PropType::Int32)
            return Variant(*n);
        // Checked before narrowing, because 40000 cast to 16 bits would wrap to -25536.
        if (*n < -32768 || *n > 32767)
            return std::nullopt;
        return Variant(qint16(*n));
    }
    case PropType::Boolean:
        if (const auto b = booleanWord(value))
            return Variant(*b);
        // The number is rounded before the test against zero, so "0.4" gives False and "2" gives
        // True.
        if (const auto n = wholeNumber(value))
            return Variant(*n != 0);
        return std::nullopt;
    case PropType::Variant:
        // A Variant declares no kind, so the look of the text decides, in this order: Boolean
        // word, number, plain text. "true" becomes a Boolean and "12" a whole number.
        if (const auto b = booleanWord(value))
            return Variant(*b);
        if (isNumericText(value)) {
            if (const auto n = wholeNumber(value))
                return Variant(*n);
            return std::nullopt;
        }
        return Variant(value);
    // Text never sets an object; its own properties are filled through the elements nested in its
    // element.
    case PropType::Object:
        break;
    }
    return std::nullopt;
}

// The nested object a property holds: an Object property's object, or a
// Variant property holding a reflectable object.
std::shared_ptr<IReflectable> nestedObject(IReflectable& object, const PropertyInfo& property)
{
    // Getters can throw, so both callers, writeProperty and startElement, call this inside a try
    // block.
    if (property.type == PropType::Object)
        return property.getObject ? property.getObject(object) : nullptr;
    if (property.type == PropType::Variant && property.get) {
        const Variant value = property.get(object);
        // The cast yields null for an object that is not reflectable.
        if (value.isObject())
            return std::dynamic_pointer_cast<IReflectable>(value.toObject());
    }
    return nullptr;
}

}  // namespace

XmlSerializer::XmlSerializer()
    : collectionAddMethod_(QStringLiteral("Add")), ignoreList_(QStringLiteral("Parent"))
{
}

XmlSerializer::~XmlSerializer() = default;

void XmlSerializer::setIgnoreList(const QString& v_strIgnoreList)
{
    // isIgnored compares whole entries, so a blank left after a ";" would keep that entry from
    // matching.
    GM_TRY {
        QString list = v_strIgnoreList;
        list.remove(QLatin1Char(' '));
        ignoreList_ = list;
    }
    GM_CATCH("XmlSerializer.IgnoreList(v_strIgnoreList)", v_strIgnoreList)
}

bool XmlSerializer::isIgnored(const QString& typeName, const QString& memberName) const
{
    // The separators on both sides force a match of the whole entry: with the list "Foo.Bar", the
    // member "Foo.Ba" looks for ";Foo.Ba;" and is not found.
    const QString entry = QLatin1Char(';') + typeName + QLatin1Char('.') + memberName + QLatin1Char(';');
    const QString list = QLatin1Char(';') + ignoreList_ + QLatin1Char(';');
    return list.contains(entry, Qt::CaseInsensitive);
}

QString XmlSerializer::Serialize(IReflectable& SourceObject)
{
    // The root goes in with position 0 and no name, so its element bears its type name and has no
    // Index.
    GM_TRY {
        XmlTextWriter writer;
        std::vector<const IReflectable*> path;
        writeObject(writer, SourceObject, 0, QString(), path);
        return writer.text();
    }
    GM_CATCH("XmlSerializer.Serialize(SourceObject)", objectArg(SourceObject))
}

// Failures inside the walk are never reported: a property that cannot be
// read writes no element, and a failing enumeration ends this object's
// walk with its element closed.
void XmlSerializer::writeObject(XmlTextWriter& writer, IReflectable& object, qint32 position,
                                const QString& name, std::vector<const IReflectable*>& path)
{
    // An object graph with a cycle would otherwise nest without end.
    if (std::find(path.begin(), path.end(), &object) != path.end())
        return;
    // Fetched before the element is opened, so a failure here leaves no trace in the output.
    const TypeInfo* type = nullptr;
    try {
        type = &object.typeInfo();
    } catch (...) {
        return;
    }
    // The path holds only the objects now being written, from the root down. An object reached
    // through two separate branches is therefore written twice; only a return to one of its own
    // ancestors is cut.
    path.push_back(&object);
    writer.startElement(name.isEmpty() ? type->typeName() : name);
    writer.attribute(kObject, kTrue);
    if (position > 0)
        writer.attribute(kIndex, QString::number(position));
    try {
        for (const Member& member : type->members()) {
            if (member.isEnumerator()) {
                qint32 index = 0;
                for (const auto& item : type->enumerate(object)) {
                    // Counted before the null test, so a null item leaves a gap in the numbers.
                    // The reader only checks that Index is numeric.
                    ++index;
                    if (item)
                        writeObject(writer, *item, index, QString(), path);
                }
            } else if (!isIgnored(type->typeName(), member.property.name)) {
                writeProperty(writer, object, member.property, path);
            }
        }
    } catch (...) {
    }
    // Stands after the catch so that the element is closed and the path shortened even when the
    // walk broke off.
    writer.endElement();
    path.pop_back();
}

void XmlSerializer::writeProperty(XmlTextWriter& writer, IReflectable& object,
                                  const PropertyInfo& property, std::vector<const IReflectable*>& path)
{
    // Everything that can throw while reading the property happens before an element is opened, so
    // a failing getter cannot leave a half-written one.
    std::shared_ptr<IReflectable> nested;
    QString text;
    try {
        if (property.type == PropType::Object) {
            nested = nestedObject(object, property);
            if (!nested)
                return;
        } else {
            if (!property.get)
                return;
            Variant value = property.get(object);
            if (value.isNull() || value.isArray())
                return;
            if (value.isObject()) {
                const std::shared_ptr<IObject> held = value.toObject();
                if (!held)
                    return;
                // An object stands for its default value; one without a
                // default value is written as a nested object.
                if (!dynamic_cast<const IDefaultValue*>(held.get()))
                    nested = std::dynamic_pointer_cast<IReflectable>(held);
            }
            if (!nested)
                text = rt::CStr(value);
        }
    } catch (...) {
        return;
    }
    if (nested) {
        // Position 0 writes no Index, which makes the reader look for a property of this name
        // instead of adding an item.
        writeObject(writer, *nested, 0, property.name, path);
        return;
    }
    writer.startElement(property.name);
    if (!text.isEmpty())
        writer.characters(escapeValue(text));
    writer.endElement();
}

// currentType_ starts as the target's type name, so a root element of that name is recognised as
// the object already on the stack and is not pushed again.
bool XmlSerializer::Deserialize(IReflectable& TargetObject, const QString& sXML)
{
    GM_TRY {
        struct Reset {
            // Runs on every way out, exceptions included: the stack holds a bare pointer to the
            // target, which must not outlast the call.
            XmlSerializer& s;
            ~Reset()
            {
                s.stack_.clear();
                s.currentElement_.clear();
            }
        } reset{*this};
        stack_.clear();
        currentElement_.clear();
        currentType_ = TargetObject.typeInfo().typeName();
        stack_.push_back(std::shared_ptr<IReflectable>(std::shared_ptr<void>(), &TargetObject));
        SaxReader::parse(sXML, *this);
        return true;
    }
    GM_CATCH("XmlSerializer.Deserialize(TargetObject,sXML)", objectArg(TargetObject), sXML)
}

void XmlSerializer::startElement(const QString& localName, const SaxAttributes& attributes)
{
    // Stored before the early return below, because characters needs the name of a value element.
    currentElement_ = localName;
    QString objectFlag;
    QString index;
    for (const auto& [name, value] : attributes) {
        if (name == kObject)
            objectFlag = value;
        else if (name == kIndex)
            index = value;
    }
    // A value element, or the element of the object that is current already.
    if (localName == currentType_ || objectFlag != kTrue || stack_.empty())
        return;

    IReflectable& top = *stack_.back();
    std::shared_ptr<IReflectable> child;
    try {
        const TypeInfo& type = top.typeInfo();
        // The number itself is not used: each item comes from a call of the add method on the
        // current object, so items are appended in document order. Without an Index the element
        // names a property, and the object already held there is filled.
        if (isNumericText(index)) {
            child = type.invoke(top, collectionAddMethod_);
        } else if (const PropertyInfo* property = type.property(localName)) {
            child = nestedObject(top, *property);
        }
        if (!child)
            return;
        // Read before the push, so a throw leaves both the stack and the type name as they were.
        currentType_ = child->typeInfo().typeName();
    } catch (...) {
        return;
    }
    stack_.push_back(std::move(child));
}

void XmlSerializer::characters(const QString& text)
{
    // An empty name means that an end tag came last, so this is the layout between elements; a
    // name equal to the type means text directly inside the object's own element.
    if (stack_.empty() || currentElement_.isEmpty() || currentElement_ == currentType_)
        return;
    // Drops the indentation after a nested object's start tag, where currentElement_ still holds
    // the property's name. Other text is passed on untrimmed.
    if (rt::Trim(text).isEmpty())
        return;
    setFromText(*stack_.back(), currentElement_, text);
}

// Any refusal (no such property, read-only, a text the declared kind cannot
// take, a setter that throws) leaves the property as it was, unreported.
void XmlSerializer::setFromText(IReflectable& object, const QString& name, const QString& text)
{
    try {
        const PropertyInfo* property = object.typeInfo().property(name);
        if (!property || !property->set)
            return;
        const std::optional<Variant> value = valueForKind(property->type, unescapeValue(text));
        if (value)
            property->set(object, *value);
    } catch (...) {
    }
}

void XmlSerializer::endElement(const QString& localName)
{
    // Cleared for every end tag, so that the line break and indentation after it are not taken for
    // a value.
    currentElement_.clear();
    if (localName != currentType_ || stack_.empty())
        return;
    stack_.pop_back();
    // After a pop the type name has to describe the new top; the stack is empty once the root is
    // closed.
    if (!stack_.empty()) {
        try {
            currentType_ = stack_.back()->typeInfo().typeName();
        } catch (...) {
        }
    }
}

void XmlSerializer::fatalError(int code, const QString& message)
{
    // The handler is given no locator, so Nothing fills that place in the reported argument list.
    const Variant locator = Variant::nothing();
    // Thrown and caught in the same method so that the report carries this handler's label and
    // arguments.
    GM_TRY {
        throw Failure(code, QStringLiteral("SAXXMLReader"), message);
    }
    GM_CATCH("XmlSerializer.IVBSAXErrorHandler_fatalError(oLocator,strErrorMessage,nErrorCode)",
             locator, message, code)
}
