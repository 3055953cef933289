/*
 * Joins two recordsets in memory by an equality key. relate() indexes the child rows by a text key
 * made by matchKey(), looks up each parent row's key in that index and hands the resulting subsets
 * to the parent as one chapter field. Both columns are resolved before any row is read, so a
 * missing column raises with the parent unchanged.
 */
#include "platform/data/Shape.h"

#include <QHash>

#include "platform/data/DataErrors.h"
#include "platform/runtime/Failure.h"

namespace db {

namespace {

// A text that equal values share: numbers by value whatever their width,
// texts exactly, dates by instant. Null has none (it never matches).
bool matchKey(const Variant& v, QString* key)
{
    // The prefix keeps the types apart: the number 5 gives "n:5" whether it is Int16, Int32 or
    // Double, while the text "5" gives "s:5" and does not match it.
    switch (v.type()) {
    case Variant::Type::Null:
    case Variant::Type::Empty:
    case Variant::Type::Missing:
        return false;
    case Variant::Type::Int16:
    case Variant::Type::Int32:
    case Variant::Type::Double:
        *key = QStringLiteral("n:") + QString::number(v.toDouble(), 'g', 17);
        return true;
    case Variant::Type::Boolean:
        *key = v.toBool() ? QStringLiteral("b:1") : QStringLiteral("b:0");
        return true;
    case Variant::Type::Date:
        *key = QStringLiteral("d:") + QString::number(v.toDate().msecs());
        return true;
    default:
        *key = QStringLiteral("s:") + v.toString();
        return true;
    }
}

qint32 columnOf(const Recordset& rs, const QString& name)
{
    const qint32 i = rs.fieldIndex(name);
    if (i < 0)
        throw Failure(err::kItemNotFound, QStringLiteral("Shape"),
                      dataErrorText(err::kItemNotFound) + QStringLiteral(" (") + name + u')');
    return i;
}

}  // namespace

void Shape::relate(Recordset& parent, const Recordset& child, const QString& parentCol, const QString& childCol,
                   const QString& chapterName)
{
    if (!parent.isOpen() || !child.isOpen())
        raiseDataError(err::kObjectClosed, QStringLiteral("Shape"));
    const qint32 pc = columnOf(parent, parentCol);
    const qint32 cc = columnOf(child, childCol);

    QHash<QString, std::vector<qint32>> childrenByKey;
    const auto childRows = child.rows();
    for (qint32 i = 0; i < qint32(childRows.size()); ++i) {
        QString key;
        if (matchKey(childRows[size_t(i)][size_t(cc)], &key))
            childrenByKey[key].push_back(i);
    }
    // One chapter per parent row, in row order. A parent with a Null key or no match still adds a
    // subset of no rows, because chapters are paired with rows by position.
    std::vector<Recordset> chapters;
    for (const auto& row : parent.rows()) {
        QString key;
        std::vector<qint32> matching;
        if (matchKey(row[size_t(pc)], &key))
            matching = childrenByKey.value(key);
        chapters.push_back(child.subset(matching));
    }
    parent.appendChapter(chapterName, std::move(chapters));
    parent.moveFirst();
}

}  // namespace db
