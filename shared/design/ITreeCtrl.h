// The datapage tree as the document plug-in and the editor see it: nodes by
// unique key, each with a caption, an attached design-time object and a
// number. The document plug-in only stores it, hands it back and checks it is
// set; the editor's tree works through it. The editor implements it over its
// tree widget; tests use tests/support/FakeTree.
//
// Contract:
// - Add inserts as the last child of relativeKey (LastChild) or as the last
//   top-level node (LastTopLevel, relativeKey ignored) and returns the key;
//   a key already in use raises.
// - First/Next walk the nodes in display pre-order; "" ends the walk.
// - RemoveChildren("") removes every node; Remove takes the node and its
//   subtree.
// - Reveal expands the node's ancestors and scrolls it into view; the current
//   node stays as it was.
// - Mouse signals carry key "" for empty space.
// Controls belong to the editor; holders keep them as QPointer. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"

class GM_EXPORT ITreeCtrl : public QObject {
    Q_OBJECT
public:
    enum Relationship { LastTopLevel = 1, LastChild = 4 };

    ~ITreeCtrl() override;

    virtual QString Add(const QString& relativeKey, Relationship relationship, const QString& key,
                        const QString& caption, std::shared_ptr<IObject> object, qint32 value) = 0;
    virtual bool IsValid(const QString& key) const = 0;
    virtual QString Caption(const QString& key) const = 0;
    virtual void setCaption(const QString& key, const QString& caption) = 0;
    virtual void setKey(const QString& key, const QString& newKey) = 0;
    virtual std::shared_ptr<IObject> Object(const QString& key) const = 0;
    virtual void setObject(const QString& key, std::shared_ptr<IObject> object) = 0;
    virtual QString Parent(const QString& key) const = 0;
    virtual qint32 Value(const QString& key) const = 0;
    virtual QString First() const = 0;
    virtual QString Next(const QString& key) const = 0;
    virtual void RemoveChildren(const QString& key) = 0;
    virtual void Remove(const QString& key) = 0;
    virtual void Reveal(const QString& key) = 0;

signals:
    void AfterSelChange(const QString& key);
    void LButtonDown(const QString& key, int x, int y);
    void RButtonDown(const QString& key, int x, int y);
    void LButtonDblClick(const QString& key, int x, int y);
    void BeforeLabelEdit(const QString& key, bool& accept);
    void AfterLabelEdit(const QString& newText, bool& accept);

protected:
    explicit ITreeCtrl(QObject* parent = nullptr);
};
