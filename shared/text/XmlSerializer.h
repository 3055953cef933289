// Writes the settings of any reflectable object (its readable properties,
// nested objects and collection items) as indented XML, and sets them back
// from such text. Values read back are converted by each property's declared
// kind, and the value escaping is reversible, so what was written reads back
// unchanged. Holds per-call state only: one serializer serves any number of
// calls one after the other, never two at once.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/reflect/IReflectable.h"
#include "platform/reflect/PropertyInfo.h"
#include "platform/runtime/Export.h"
#include "platform/xml/ISaxHandler.h"

class XmlTextWriter;

class GM_EXPORT XmlSerializer : private ISaxHandler {
public:
    XmlSerializer();
    ~XmlSerializer() override;

    // Name of the no-argument method that creates, appends and returns a new
    // collection item; "Add" by default.
    QString CollectionAddMethod() const { return collectionAddMethod_; }
    void setCollectionAddMethod(const QString& value) { collectionAddMethod_ = value; }
    // Nothing assigns it.
    QString LastError() const { return QString(); }
    // "Type.Property" entries separated by ";", left out by Serialize
    // (without regard to case); blanks are removed on assignment.
    QString IgnoreList() const { return ignoreList_; }
    void setIgnoreList(const QString& v_strIgnoreList);

    // Sets TargetObject's properties from sXML. Raises the reader's error
    // (number = QXmlStreamReader code, source "SAXXMLReader") for an empty or
    // malformed text; what was set before stays set. Never returns false.
    bool Deserialize(IReflectable& TargetObject, const QString& sXML);
    QString Serialize(IReflectable& SourceObject);

private:
    void writeObject(XmlTextWriter& writer, IReflectable& object, qint32 position,
                     const QString& name, std::vector<const IReflectable*>& path);
    void writeProperty(XmlTextWriter& writer, IReflectable& object, const PropertyInfo& property,
                       std::vector<const IReflectable*>& path);
    bool isIgnored(const QString& typeName, const QString& memberName) const;
    static void setFromText(IReflectable& object, const QString& name, const QString& text);

    void startElement(const QString& localName, const SaxAttributes& attributes) override;
    void characters(const QString& text) override;
    void endElement(const QString& localName) override;
    void fatalError(int code, const QString& message) override;

    QString collectionAddMethod_;
    QString ignoreList_;  // blanks removed

    // Deserialize only. The stack's bottom is the target, held without
    // ownership; items and nested objects above it are kept alive here.
    std::vector<std::shared_ptr<IReflectable>> stack_;
    QString currentType_;     // type name of the stack's top
    QString currentElement_;  // last start tag's name, "" after any end tag
};
