/*
 * Copies names and rows at construction and answers the views from that copy. The contents do not
 * change afterwards, so the model needs no reset or row signals.
 */
#include "editor/shell/RecordsetModel.h"

#include "platform/runtime/Date.h"

RecordsetModel::RecordsetModel(const db::Recordset& rs, QObject* parent) : QAbstractTableModel(parent)
{
    for (const db::FieldInfo& f : rs.fields())
        names_ << f.name;
    rows_ = rs.rows();
}

RecordsetModel::RecordsetModel(QStringList names, std::vector<std::vector<Variant>> rows, QObject* parent)
    : QAbstractTableModel(parent), names_(std::move(names)), rows_(std::move(rows))
{
}

RecordsetModel* RecordsetModel::message(const QString& text, QObject* parent)
{
    return new RecordsetModel(QStringList{QStringLiteral("Message")}, {{Variant(text)}}, parent);
}

int RecordsetModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and table cells have no children; a count here would make the
    // model look like a tree.
    return parent.isValid() ? 0 : int(rows_.size());
}

int RecordsetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : names_.size(); }

QString RecordsetModel::displayText(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::Null:
    case Variant::Type::Empty:
    case Variant::Type::Missing:
        return QString();
    case Variant::Type::Date:
        return v.toDate().toIsoText();
    // Caught before the default, so toString() is not asked to convert an object or array.
    case Variant::Type::Object:
    case Variant::Type::Array:
        return QString();
    default:
        return v.toString();
    }
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const
{
    // isValid() already rules out negative rows and columns, so only the upper bounds are tested.
    if (!index.isValid() || index.row() >= int(rows_.size()) || index.column() >= names_.size())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const auto& row = rows_.at(size_t(index.row()));
    // A row may be shorter than the name list; its missing cells show as empty text instead of
    // making at() throw.
    if (size_t(index.column()) >= row.size())
        return QString();
    return displayText(row.at(size_t(index.column())));
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < names_.size() ? QVariant(names_.at(section)) : QVariant();
    // Row headers count from 1, so section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
