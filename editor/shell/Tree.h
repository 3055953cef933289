// Builds and keeps a datapage tree on any ITreeCtrl: the datapage node
// ("D_" + id), its datasets in one flat list ("E_" + id), a "Fields" folder
// per dataset ("Fields_E_" + id) holding its fields ("A_" + id). Every add
// makes its object the plug-in's active one of its kind. Holds no state; the
// editor's tree, the wizard pane and the URL-list wizard use it alike.
#pragma once

#include <QString>
#include <memory>

class IDocPlugin;
class IObject;
class ITreeCtrl;
class UI_Attrib;
class UI_DataPage;
class UI_Entity;

class Tree {
public:
    void LoadDataPage(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_DataPage>& DPage,
                      const std::shared_ptr<IDocPlugin>& DocPlugin, const QString& ParentKey);
    void LoadEntity(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_Entity>& Ent, const QString& ParentKey,
                    const std::shared_ptr<IDocPlugin>& DocPlugin);
    void LoadAttrib(ITreeCtrl&, const std::shared_ptr<UI_Attrib>&, const QString&, const std::shared_ptr<IDocPlugin>&) {}
    QString AddDataPage(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_DataPage>& DPage,
                        const std::shared_ptr<IDocPlugin>& DocPlugin, const QString& ParentKey);
    QString AddEntity(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_Entity>& Ent, const QString& ParentKey,
                      const std::shared_ptr<IDocPlugin>& DocPlugin);
    QString AddAttrib(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_Attrib>& Attrib, const QString& ParentKey,
                      const std::shared_ptr<IDocPlugin>& DocPlugin);
    void RemoveNode(ITreeCtrl& TreeCtrl, const QString& NodeKey);
    // Makes ToTree a copy of FromTree; never fails (a node that cannot be
    // added is left out, and with it everything below it).
    void SynchTreeData(ITreeCtrl& FromTree, ITreeCtrl& ToTree);
    // Re-reads every object node's caption from its object, and its key: a
    // datapage copied by Save As gives its objects new ids.
    void Refresh(ITreeCtrl& TreeCtrl);

    // The key of the node that shows object ("" for none of the three kinds).
    static QString KeyOf(const std::shared_ptr<IObject>& object);

    static QString fieldsKey(const QString& entityNodeKey) { return QStringLiteral("Fields_") + entityNodeKey; }
};
