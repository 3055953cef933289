/*
 * Builds numbered failures and holds the table that gives runtime error numbers their messages.
 * raiseRuntime() goes through Failure::runtime(), which looks the text up and copies it into the
 * new object, so a later change to the table does not affect failures already built. The table is
 * shared by the whole process and is changed without a lock, so registrations have to finish
 * before other threads look up texts.
 */
#include "platform/runtime/Failure.h"

#include <QHash>

// what_ is made from the member description_, not from the parameter, which has been moved from by
// then. This relies on description_ being declared before what_ in the class.
Failure::Failure(qint32 number, QString source, QString description, QString helpFile,
                 qint32 helpContext)
    : number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      helpFile_(std::move(helpFile)),
      helpContext_(helpContext),
      what_(description_.toUtf8()) {}

// Defined here and not inline, the destructor anchors the class's vtable and type information in
// this one object file.
Failure::~Failure() = default;

Failure Failure::runtime(qint32 number, const QString& source) {
    return Failure(number, source, runtimeErrorText(number));
}

void Failure::setDescription(const QString& d) {
    description_ = d;
    // The UTF-8 copy must follow each change of the description, or what() would report the old
    // text. Pointers obtained earlier from what() become invalid here.
    what_ = d.toUtf8();
}

const char* Failure::what() const noexcept {
    // The conversion was done beforehand because this function is noexcept and must not allocate.
    // The pointer is never null, even for a default-constructed Failure, and lasts until the
    // description changes or the object goes away.
    return what_.constData();
}

namespace {

// Built on first use; later subsystems add their numbers through
// registerRuntimeErrorText() from KestrovaShared::initialise().
QHash<qint32, QString>& runtimeTable() {
    static QHash<qint32, QString> table{
        {5, QStringLiteral("Invalid procedure call or argument")},
        {6, QStringLiteral("Overflow")},
        {7, QStringLiteral("Out of memory")},
        {9, QStringLiteral("Subscript out of range")},
        {11, QStringLiteral("Division by zero")},
        {13, QStringLiteral("Type mismatch")},
        {28, QStringLiteral("Out of stack space")},
        {53, QStringLiteral("File not found")},
        {58, QStringLiteral("File already exists")},
        {61, QStringLiteral("Disk full")},
        {62, QStringLiteral("Input past end of file")},
        {70, QStringLiteral("Permission denied")},
        {75, QStringLiteral("Path/File access error")},
        {76, QStringLiteral("Path not found")},
        {91, QStringLiteral("Object variable or With block variable not set")},
        {94, QStringLiteral("Invalid use of Null")},
        {380, QStringLiteral("Invalid property value")},
        {438, QStringLiteral("Object doesn't support this property or method")},
        {457, QStringLiteral("This key is already associated with an element of this collection")},
        {3021, QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. "
                              "Requested operation requires a current record.")},
        {3265, QStringLiteral("Item cannot be found in the collection corresponding to the "
                              "requested name or ordinal.")},
        {3367, QStringLiteral("Object is already in collection. Cannot append.")},
        {3704, QStringLiteral("Operation is not allowed when the object is closed.")},
        {5017, QStringLiteral("Syntax error in regular expression")},
        // Dictionary.Remove of a key that is not there.
        {32811, QStringLiteral("Element not found")},
    };
    return table;
}

}  // namespace

QString runtimeErrorText(qint32 number) {
    const auto& table = runtimeTable();
    auto it = table.constFind(number);
    if (it != table.constEnd())
        return *it;
    return QStringLiteral("Application-defined or object-defined error");
}

void registerRuntimeErrorText(qint32 number, const QString& text) {
    // insert() overwrites an existing entry, so the last registration of a number wins.
    runtimeTable().insert(number, text);
}

void raiseRuntime(qint32 number, const QString& source) {
    // It never returns, so value-returning functions such as Dictionary::indexKey can end with
    // this call.
    throw Failure::runtime(number, source);
}
