// A field of a dataset: where its value lies in a row's text (between a start
// and an end tag), which column-type filter cleans it, and which output column
// receives it; with its row in the rules database. Held by std::shared_ptr
// (create()). The dataset link is weak when the owning collection set it and
// strong when the field loaded its dataset itself. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/IObject.h"
#include "platform/runtime/TextSlice.h"
#include "shared/model/ExtractStatus.h"
#include "shared/model/TagSearcher.h"
#include "shared/model/TokenTypeEnum.h"

class Entity;
class ParserActionSink;

class GM_EXPORT Attrib : public QObject, public IObject, public std::enable_shared_from_this<Attrib> {
    Q_OBJECT
public:
    static std::shared_ptr<Attrib> create();
    ~Attrib() override;
    QString typeName() const override;

    // Cuts the value out of the row text and filters it. On success SrcHTML
    // becomes its own text from the end tag on; on a missing tag it stays and
    // lastStatus() holds 0x800403FC or 0x80040406. A field without a start
    // tag (IsUntagged) is never searched: it gives "" with 0x800403FC.
    QString Extract(QString& SrcHTML);
    // The same on a slice of the page: nothing is copied but the value.
    // sink receives every action besides the OnParserAction signal.
    QString Extract(TextSlice& SrcHTML, ParserActionSink* sink = nullptr);
    const ExtractStatus& lastStatus() const { return status_; }

    bool Save();
    void Delete();
    bool Unload();
    bool Load(const QString& Id);

    // The dataset link; when none is held, the field makes and loads its
    // dataset (by EntityId) and keeps it alive itself.
    std::shared_ptr<::Entity> Entity();
    bool IsPK() const { return isPK_; }
    void setIsPK(bool vData);
    QString ColumnType() const { return columnType_; }
    void setColumnType(const QString& vData);
    QString ColumnTypeParameter() const { return columnTypeParameter_; }
    void setColumnTypeParameter(const QString& vData);
    qint32 ColumnSize() const { return columnSize_; }
    void setColumnSize(qint32 vData);
    qint16 Step() const { return step_; }
    void setStep(qint16 vData);
    QString StartTag() const { return startTag_; }
    // No start tag: the field keeps its column, which stays empty.
    bool IsUntagged() const { return startTag_.isEmpty(); }
    void setStartTag(const QString& vData);
    QString EndTag() const { return endTag_; }
    void setEndTag(const QString& vData);
    QString ColumnName() const { return columnName_; }
    void setColumnName(const QString& vData);
    bool IsOptional() const { return isOptional_; }
    void setIsOptional(bool vData);
    QString Extraction() const { return extraction_; }
    QString Id() const { return id_; }
    bool IsDirty() const { return isDirty_; }

    // Library-internal.
    // Puts back the mark of unsaved change after a rolled-back edit.
    void restoreDirty(bool dirty) { isDirty_ = dirty; }
    // The link set by the owning collection: held weakly; marks the field changed.
    void setEntity(const std::shared_ptr<::Entity>& vData);
    QString EntityId() const { return entityId_; }
    void setEntityId(const QString& vData) { entityId_ = vData; }
    void setId(const QString& vData) { id_ = vData; }
    // The dataset if one is linked now; never loads.
    std::shared_ptr<::Entity> linkedEntity() const;
    // While armed (a dataset's row: the skip-map trial, then the row itself),
    // an Extract without a sink keeps its outcome per slice, and an Extract
    // with a sink on the same slice replays it (the same actions, status,
    // value and remaining text) instead of searching and filtering again.
    // Disarming forgets every kept outcome.
    void armRowMemo(bool armed);
    // Whether anything listens to OnParserAction now.
    bool hasParserActionListeners() const;

signals:
    void OnParserAction(const QString& AttribName, TokenTypeEnum TokenType, qint32 StartIndex,
                        const QString& TokenValue, const TextSlice& SourceText, const QString& message);

private:
    Attrib();
    QString filterAsColumnType(const QString& rawText);
    void action(ParserActionSink* sink, TokenTypeEnum type, qint32 startIndex, const QString& value,
                const TextSlice& source, const QString& message);
    QString urlBase();
    // The outcome of an Extract on one slice, kept while the row memo is armed.
    struct Cut {
        const QChar* buffer = nullptr;  // the slice it was made on
        qsizetype begin = 0;
        qsizetype length = 0;
        QString startTag, endTag, columnType, columnTypeParameter;  // the settings it was made with
        qsizetype start = -1;  // start tag; -1 missing
        qsizetype end = -1;    // end tag; -1 missing
        QString raw;
        QString filtered;
    };
    static constexpr size_t kMaxCuts = 8;
    const Cut* keptCut(const TextSlice& slice) const;
    void keepCut(const TextSlice& slice, qsizetype start, qsizetype end, const QString& raw, const QString& filtered);
    QString replay(const Cut& cut, TextSlice& SrcHTML, ParserActionSink* sink);

    QString id_;
    std::weak_ptr<::Entity> entityLink_;    // set by the owning collection
    std::shared_ptr<::Entity> ownEntity_;   // made by Entity() when no link was held
    QString columnName_;
    QString endTag_;
    QString startTag_;
    qint16 step_ = 0;
    QString extraction_;
    QString entityId_;
    bool isDirty_ = false;
    bool isPK_ = false;
    QString columnType_;
    qint32 columnSize_ = 0;  // 0 or less: unlimited
    bool isOptional_ = false;
    QString columnTypeParameter_;
    QString typeSeen_;   // the column type typeUpper_ was made from
    QString typeUpper_;  // upper case of typeSeen_: the filter asks on every value
    ExtractStatus status_;
    TagSearcher startSearch_;  // rebuilt when the tag changes
    TagSearcher endSearch_;
    bool memoArmed_ = false;
    std::vector<Cut> cuts_;  // at most kMaxCuts; the oldest is overwritten
    size_t nextCut_ = 0;     // the slot keepCut() fills once cuts_ is full
};
