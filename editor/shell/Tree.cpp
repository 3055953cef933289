/*
 * Turns a datapage, its datasets and their fields into nodes of an ITreeCtrl, and later removes,
 * copies or re-keys those nodes. Loading runs from the top down: LoadDataPage clears older
 * datapages, adds its own node and calls LoadEntity for each dataset, which hangs the fields under
 * the folder that AddEntity made. Node keys derive from object ids through KeyOf and are the one
 * link between steps, so a parent must be in the tree before its children are added.
 */
#include "editor/shell/Tree.h"

#include "errors/ExceptionHandler.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/ITreeCtrl.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entities.h"
#include "shared/design/UI_Entity.h"

namespace {

// Names the tree in the arguments given to GM_CATCH; a tree without an object name appears as
// "TreeCtrl".
QString treeName(const ITreeCtrl& t) { return t.objectName().isEmpty() ? QStringLiteral("TreeCtrl") : t.objectName(); }

// Every node whose key matches loses its children and then itself. The walk
// restarts after a removal, since keys after it may be gone.
template <class Pred>
void removeWhere(ITreeCtrl& tree, Pred pred)
{
    // Ends after a full walk that finds no match: three matching top-level nodes take four passes.
    bool removed = true;
    while (removed) {
        removed = false;
        for (QString k = tree.First(); !k.isEmpty(); k = tree.Next(k)) {
            if (pred(k)) {
                tree.RemoveChildren(k);
                tree.Remove(k);
                removed = true;
                break;
            }
        }
    }
}

}  // namespace

// The prefix keeps ids of different kinds apart: a field and a dataset that both have id 7 become
// "A_7" and "E_7". A null object fails all three casts and gives "", which Refresh relies on for
// the folders.
QString Tree::KeyOf(const std::shared_ptr<IObject>& object)
{
    if (auto a = std::dynamic_pointer_cast<UI_Attrib>(object))
        return QStringLiteral("A_") + a->Id();
    if (auto e = std::dynamic_pointer_cast<UI_Entity>(object))
        return QStringLiteral("E_") + e->Id();
    if (auto d = std::dynamic_pointer_cast<UI_DataPage>(object))
        return QStringLiteral("D_") + d->DatapageId();
    return QString();
}

// An empty ParentKey puts the page at the top level. The page becomes the active one only after
// its node is in, so an add that throws leaves the active page as it was.
QString Tree::AddDataPage(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_DataPage>& DPage,
                          const std::shared_ptr<IDocPlugin>& DocPlugin, const QString& ParentKey)
{
    GM_TRY {
        const QString key = KeyOf(DPage);
        TreeCtrl.Add(ParentKey, ParentKey.isEmpty() ? ITreeCtrl::LastTopLevel : ITreeCtrl::LastChild, key,
                     DPage->DisplayName(), DPage, 0);
        TreeCtrl.Reveal(key);
        DocPlugin->setActiveDPage(DPage);
        return key;
    }
    GM_CATCH("Tree.AddDataPage(TreeCtrl,DPage,DocPlugin,ParentKey)", treeName(TreeCtrl), QStringLiteral("UI_DataPage"),
             QStringLiteral("IDocPlugin"), ParentKey)
}

// Also adds the "Fields" folder, which has no object of its own. LoadEntity needs that folder as
// the parent of the fields, so both nodes are made here.
QString Tree::AddEntity(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_Entity>& Ent, const QString& ParentKey,
                        const std::shared_ptr<IDocPlugin>& DocPlugin)
{
    GM_TRY {
        const QString key = KeyOf(Ent);
        TreeCtrl.Add(ParentKey, ITreeCtrl::LastChild, key, Ent->EntityName(), Ent, 0);
        TreeCtrl.Reveal(key);
        TreeCtrl.Add(key, ITreeCtrl::LastChild, fieldsKey(key), QStringLiteral("Fields"), nullptr, 0);
        DocPlugin->setActiveEnt(Ent);
        return key;
    }
    GM_CATCH("Tree.AddEntity(TreeCtrl,Ent,ParentKey,DocPlugin)", treeName(TreeCtrl), QStringLiteral("UI_Entity"),
             ParentKey, QStringLiteral("IDocPlugin"))
}

QString Tree::AddAttrib(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_Attrib>& Attrib, const QString& ParentKey,
                        const std::shared_ptr<IDocPlugin>& DocPlugin)
{
    GM_TRY {
        const QString key = KeyOf(Attrib);
        TreeCtrl.Add(ParentKey, ITreeCtrl::LastChild, key, Attrib->DisplayName(), Attrib, 0);
        TreeCtrl.Reveal(key);
        DocPlugin->setActiveAttrib(Attrib);
        return key;
    }
    GM_CATCH("Tree.AddAttrib(TreeCtrl,Attrib,ParentKey,DocPlugin)", treeName(TreeCtrl), QStringLiteral("UI_Attrib"),
             ParentKey, QStringLiteral("IDocPlugin"))
}

// Every "D_" node goes first, with all that is below it, so reloading the same page does not meet
// its own old keys. Item counts from 1, and a null collection counts as empty.
void Tree::LoadDataPage(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_DataPage>& DPage,
                        const std::shared_ptr<IDocPlugin>& DocPlugin, const QString& ParentKey)
{
    GM_TRY {
        removeWhere(TreeCtrl, [](const QString& k) { return k.startsWith(QLatin1String("D_")); });
        const QString dpKey = AddDataPage(TreeCtrl, DPage, DocPlugin, ParentKey);
        auto entities = DPage->Entities();
        const qint32 count = entities ? entities->Count() : 0;
        for (qint32 i = 1; i <= count; ++i)
            LoadEntity(TreeCtrl, entities->Item(Variant(i)), dpKey, DocPlugin);
    }
    GM_CATCH("Tree.LoadDataPage(TreeCtrl,DPage,DocPlugin,ParentKey)", treeName(TreeCtrl), QStringLiteral("UI_DataPage"),
             QStringLiteral("IDocPlugin"), ParentKey)
}

// Fields go under the folder, not the dataset node: for a dataset keyed "E_5" the parent passed on
// is "Fields_E_5". Each AddAttrib call makes its field active, so the last field is the last one
// set.
void Tree::LoadEntity(ITreeCtrl& TreeCtrl, const std::shared_ptr<UI_Entity>& Ent, const QString& ParentKey,
                      const std::shared_ptr<IDocPlugin>& DocPlugin)
{
    GM_TRY {
        const QString entKey = AddEntity(TreeCtrl, Ent, ParentKey, DocPlugin);
        auto attributes = Ent->Attributes();
        const qint32 count = attributes ? attributes->Count() : 0;
        for (qint32 i = 1; i <= count; ++i)
            AddAttrib(TreeCtrl, attributes->Item(Variant(i)), fieldsKey(entKey), DocPlugin);
    }
    GM_CATCH("Tree.LoadEntity(TreeCtrl,Ent,ParentKey,DocPlugin)", treeName(TreeCtrl), QStringLiteral("UI_Entity"),
             ParentKey, QStringLiteral("IDocPlugin"))
}

// An unknown or empty key matches no node and changes nothing, whereas TreeCtrl::Remove throws for
// it.
void Tree::RemoveNode(ITreeCtrl& TreeCtrl, const QString& NodeKey)
{
    GM_TRY { removeWhere(TreeCtrl, [&](const QString& k) { return k == NodeKey; }); }
    GM_CATCH("Tree.RemoveNode(TreeCtrl,NodeKey)", treeName(TreeCtrl), NodeKey)
}

// The two must be different trees, since ToTree is emptied before FromTree is read. Objects are
// shared by pointer, not cloned.
void Tree::SynchTreeData(ITreeCtrl& FromTree, ITreeCtrl& ToTree)
{
    // The empty key asks for the whole tree to be cleared. If that fails the copy still goes on,
    // and nodes whose keys are still taken are skipped.
    try {
        ToTree.RemoveChildren(QString());
    } catch (...) {
    }
    QString k;
    try {
        k = FromTree.First();
    } catch (...) {
        return;
    }
    bool first = true;
    while (!k.isEmpty()) {
        try {
            // The walk starts at a top-level node, so the first one needs no parent lookup.
            const QString parent = first ? QString() : FromTree.Parent(k);
            ToTree.Add(parent, parent.isEmpty() ? ITreeCtrl::LastTopLevel : ITreeCtrl::LastChild, k,
                       FromTree.Caption(k), FromTree.Object(k), FromTree.Value(k));
        } catch (...) {
        }
        first = false;
        // Without a next key there is no way to go on, so the copy stops and keeps the nodes added
        // so far.
        try {
            k = FromTree.Next(k);
        } catch (...) {
            return;
        }
    }
}

void Tree::Refresh(ITreeCtrl& TreeCtrl)
{
    GM_TRY {
        // Pre-order: a parent has its new key before its "Fields" folder is met.
        for (QString k = TreeCtrl.First(); !k.isEmpty(); k = TreeCtrl.Next(k)) {
            const std::shared_ptr<IObject> object = TreeCtrl.Object(k);
            QString key = KeyOf(object);
            // A folder has no object to take a key from, so its key follows its parent's. When a
            // dataset's id goes from 5 to 9, "E_5" becomes "E_9", and then "Fields_E_5" becomes
            // "Fields_E_9".
            if (key.isEmpty() && k.startsWith(QLatin1String("Fields_")))
                key = fieldsKey(TreeCtrl.Parent(k));
            if (!key.isEmpty() && key != k) {
                TreeCtrl.setKey(k, key);
                // The old key no longer names a node; the caption calls below and Next need the
                // new one.
                k = key;
            }
            if (auto a = std::dynamic_pointer_cast<UI_Attrib>(object))
                TreeCtrl.setCaption(k, a->DisplayName());
            else if (auto e = std::dynamic_pointer_cast<UI_Entity>(object))
                TreeCtrl.setCaption(k, e->EntityName());
            else if (auto d = std::dynamic_pointer_cast<UI_DataPage>(object))
                TreeCtrl.setCaption(k, d->DisplayName());
        }
    }
    GM_CATCH("Tree.Refresh(TreeCtrl)", treeName(TreeCtrl))
}
