/*
 * Builds a scrolling grid of check boxes, binds each row to a definition loaded by id, and moves a
 * selection in and out of the boxes. The row number ties everything together: the same index
 * reaches the id, the box, the label and the loaded field. Loading has to come before a selection
 * is shown or collected, because both skip rows without a field.
 */
#include "editor/wizards/MetadataColumnsWidget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "errors/ExceptionHandler.h"
#include "shared/metabase/MetaField.h"
#include "shared/metabase/MetaFields.h"

// The position is the row and the value is the definition's id, so row 0 shows id 7 and row 12
// shows id 9. Reordering the list reorders both the display and the collected columns.
const QVector<qint32> MetadataColumnsWidget::kRowIds = {7, 16, 14, 18, 12, 3, 4, 8, 13, 11, 20, 1, 9};

MetadataColumnsWidget::MetadataColumnsWidget(const QString& windowName, QWidget* parent)
    : QWidget(parent), windowName_(windowName)
{
    setObjectName(QStringLiteral("MetadataColumns"));
    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette p = header->palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::WindowText, Qt::white);
    header->setPalette(p);
    auto* h = new QGridLayout(header);
    h->addWidget(new QLabel(QString(), header), 0, 0);
    h->addWidget(new QLabel(QStringLiteral("Metafield Name"), header), 0, 1);
    h->addWidget(new QLabel(QStringLiteral("Destination Column Name (Size)"), header), 0, 2);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SSScroll1"));
    scroll->setWidgetResizable(true);
    auto* rows = new QWidget(scroll);
    auto* grid = new QGridLayout(rows);
    for (int r = 0; r < kRowIds.size(); ++r) {
        auto* b = new QCheckBox(rows);
        b->setObjectName(QStringLiteral("chkMetaFieldName_%1").arg(r));
        auto* l = new QLabel(rows);
        l->setObjectName(QStringLiteral("lblMetaFieldColName_%1").arg(r));
        grid->addWidget(b, r, 0);
        grid->addWidget(l, r, 1);
        boxes_ << b;
        labels_ << l;
        // A null placeholder keeps this list as long as the other two, so fields_ can be indexed
        // by row before anything has loaded.
        fields_ << nullptr;
        // toggled also fires when code changes a box, so showing a stored selection emits
        // boxClicked for each box that becomes checked.
        connect(b, &QCheckBox::toggled, this, [this, r](bool on) {
            errors::guard(label(QStringLiteral("chkMetaFieldName_Click(Index,Value)")).constData(),
                          errors::argValues(r, on ? 1 : 0), [this, r, on] { emit boxClicked(r, on); });
        });
    }
    scroll->setWidget(rows);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(header);
    v->addWidget(scroll, 1);
}

QByteArray MetadataColumnsWidget::label(const QString& procedure) const
{
    return (windowName_ + QLatin1Char('.') + procedure).toUtf8();
}

// A column "Region" of length 50 reads "Region (50)".
QString MetadataColumnsWidget::labelText(const QString& columnName, qint32 columnLength)
{
    return columnName + QStringLiteral(" (") + QString::number(columnLength) + QLatin1Char(')');
}

QString MetadataColumnsWidget::labelTip(qint32 columnLength, const QString& defaultValue)
{
    return QStringLiteral("Datatype: VARCHAR/Text  Length: ") + QString::number(columnLength) +
           QStringLiteral("  Default Value: ") + defaultValue;
}

void MetadataColumnsWidget::BindMetaFldToControls(qint32 MetaFldID, int row)
{
    GM_TRY {
        QCheckBox* b = boxes_.at(row);
        // Unbound until the definition has loaded: such a row can never be collected.
        b->setEnabled(false);
        auto field = std::make_shared<MetaField>();
        field->Load(MetaFldID);
        b->setText(field->DisplayName());
        b->setToolTip(field->Description());
        fields_[row] = field;
        labels_.at(row)->setText(labelText(field->ColumnName(), field->ColumnLength()));
        labels_.at(row)->setToolTip(labelTip(field->ColumnLength(), field->DefaultValue()));
        b->setEnabled(true);
    }
    GM_CATCH(label(QStringLiteral("BindMetaFldToControls(MetaFldID,ChkBox,Lbl)")).constData(), MetaFldID,
             QStringLiteral("chkMetaFieldName(%1)").arg(row), QStringLiteral("lblMetaFieldColName(%1)").arg(row))
}

// The guard sits inside the loop, one per row, so a failure in row 3 still lets row 4 load.
void MetadataColumnsWidget::LoadMetaFields()
{
    for (int r = 0; r < kRowIds.size(); ++r)
        errors::guard(label(QStringLiteral("LoadMetaFields")).constData(), errors::argValues(),
                      [this, r] { BindMetaFldToControls(kRowIds.at(r), r); });
}

void MetadataColumnsWidget::LoadMetaFieldsOrThrow()
{
    // Check boxes start enabled, and the loop below stops at the first failure. Without this step
    // the rows it never reaches would stay open to clicks with no field behind them.
    for (QCheckBox* b : boxes_)
        b->setEnabled(false);
    GM_TRY {
        for (int r = 0; r < kRowIds.size(); ++r)
            BindMetaFldToControls(kRowIds.at(r), r);
    }
    GM_CATCH(label(QStringLiteral("LoadMetaFields")).constData())
}

// Only ever checks boxes: one that is already checked stays so even if its id is not in the
// selection, and a selected id that matches no row is passed over.
void MetadataColumnsWidget::CheckSelectedMetaFields(const MetaFields& selected)
{
    GM_TRY {
        for (qint32 i = 1; i <= selected.Count(); ++i) {
            const qint32 id = selected.Item(Variant(i))->Id();
            for (int r = 0; r < boxes_.size(); ++r)
                if (fields_.at(r) && fields_.at(r)->Id() == id)
                    boxes_.at(r)->setChecked(true);
        }
    }
    GM_CATCH(label(QStringLiteral("CheckSelectedMetaFields")).constData())
}

// Empties the caller's collection before filling it, so earlier contents do not survive and no
// checked row means nothing is added.
void MetadataColumnsWidget::GetCheckedMetaFields(MetaFields& selected) const
{
    GM_TRY {
        selected.Clear();
        for (int r = 0; r < boxes_.size(); ++r)
            if (boxes_.at(r)->isChecked() && fields_.at(r))
                selected.Add(fields_.at(r));
    }
    GM_CATCH(label(QStringLiteral("GetCheckedMetaFields")).constData())
}
