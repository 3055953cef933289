// A read-only table model over a copy of a recordset's field names and rows.
// It never refers back to the recordset (copies of a db::Recordset share one
// recordset, so a later change there must not show here). Null and Empty show
// as "", a date as yyyy-MM-dd HH:mm:ss, anything else as its CStr text.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "platform/data/Recordset.h"
#include "platform/runtime/Variant.h"

class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordsetModel(const db::Recordset& rs, QObject* parent = nullptr);
    // One column "Message" holding text in its one row.
    static RecordsetModel* message(const QString& text, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The column of a field name (exact), or -1.
    int column(const QString& fieldName) const { return names_.indexOf(fieldName); }
    const Variant& value(int row, int column) const { return rows_.at(row).at(column); }
    static QString displayText(const Variant& v);

private:
    RecordsetModel(QStringList names, std::vector<std::vector<Variant>> rows, QObject* parent);
    QStringList names_;
    std::vector<std::vector<Variant>> rows_;
};
