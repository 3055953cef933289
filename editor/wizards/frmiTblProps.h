// The dataset properties dialog: name and description, occurrence count and
// initialization string, the output store and table, automatic column
// sizes and the metadata columns of one dataset, edited in memory; Apply
// and OK write them and refresh the editor's tree, Cancel (also Esc and the
// close box) writes nothing. Recalculating the count writes at once.
#pragma once

#include "editor/wizards/PropsDialog.h"
#include <memory>

class DestinationChooser;
class HotLink;
class IUiEntity;
class MetadataColumnsWidget;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class frmiTblProps : public PropsDialog {
    Q_OBJECT
public:
    frmiTblProps(IEditorHost& host, std::shared_ptr<IUiEntity> ent, QWidget* owner = nullptr);
    ~frmiTblProps() override;

    DestinationChooser& chooser() const { return *chooser_; }
    MetadataColumnsWidget& metadata() const { return *metadata_; }
    void RecalcOccurCt();

private:
    void Form_Load();
    void writeAll() override;
    // Shows the refusal of a local database name; true when there was one.
    bool refused() const override;

    std::shared_ptr<IUiEntity> ent_;
    QLineEdit* txtName_;
    QLineEdit* txtDescription_;
    QLineEdit* txtOccurCount_;
    QPushButton* cmdRecalcOccurCt_;
    QPlainTextEdit* txtInitStr_;
    HotLink* lnkEditInitStr_;
    DestinationChooser* chooser_;
    QCheckBox* chkAutoCalcColSize_;
    MetadataColumnsWidget* metadata_;
};
