// The thirteen metadata columns a dataset may add to its rows, one check box
// and one label per column, bound to the run-statistics definitions by id;
// shows a dataset's selection and collects the checked columns in row
// order. A row whose definition failed to load is disabled and never
// collected. Shared by the dataset dialog and the dataset wizard.
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>

class MetaField;
class MetaFields;
class QCheckBox;
class QLabel;

class MetadataColumnsWidget : public QWidget {
    Q_OBJECT
public:
    static const QVector<qint32> kRowIds;

    MetadataColumnsWidget(const QString& windowName, QWidget* parent = nullptr);

    // Binds every row; each failure is reported and loading goes on.
    void LoadMetaFields();
    // Binds every row; the first failure is passed on (rows after it stay unbound).
    void LoadMetaFieldsOrThrow();
    void BindMetaFldToControls(qint32 MetaFldID, int row);
    void CheckSelectedMetaFields(const MetaFields& selected);
    void GetCheckedMetaFields(MetaFields& selected) const;
    QCheckBox* box(int row) const { return boxes_.at(row); }
    QLabel* columnLabel(int row) const { return labels_.at(row); }

    static QString labelText(const QString& columnName, qint32 columnLength);
    static QString labelTip(qint32 columnLength, const QString& defaultValue);

signals:
    // A box was checked or unchecked (the dialog marks itself changed).
    void boxClicked(int row, bool checked);

private:
    QByteArray label(const QString& procedure) const;

    QString windowName_;
    QVector<QCheckBox*> boxes_;
    QVector<QLabel*> labels_;
    QVector<std::shared_ptr<MetaField>> fields_;
};
