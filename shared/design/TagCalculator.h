// Tag inference: finds a Selection Pane text in the normalised page source
// (and from it the marked field's position), and grows the shortest start tag
// leftwards and end tag rightwards that cut the field out of its row the way
// the extraction engine does. Every search finds what the engine's own
// case-insensitive search finds. The tags grow a unit at a time as the
// engine would search for each; one table per tag (FoldedMatches over the
// window) answers every step in O(1), so the inference costs O(window) in
// time and memory however long the tags grow. A candidate that opens on the
// second half of a surrogate pair is never found at its own place, as the
// engine never finds it there, so it is never taken: the tag grows on to
// the whole letter. Stateless; positions are 1-based in the normalised
// source. One thread.
#pragma once

#include <QString>
#include <QStringView>

#include "platform/runtime/Export.h"

class GM_EXPORT TagCalculator {
public:
    // Where a selection was found: "OuterSelPos", "OuterSelLen", "InnerSelPos".
    struct Place {
        qint32 OuterSelPos = 0;
        qint32 OuterSelLen = 0;
        qint32 InnerSelPos = 0;
    };
    struct Tags {
        QString StartTag;
        QString EndTag;
    };

    // Finds OuterSelection in SrcText, shortening it where the source lacks
    // trailing end tags, leading tags or trailing characters; OuterSelection
    // holds the text finally found. Raises 0x86BEBEDD (empty, or not found)
    // or 0xC7A93BAE (found more than once).
    Place FindSelection(const QString& SrcText, QString& OuterSelection, qint32 InnerWithinOuter);

    // Library-internal.
    Tags CalculateAttributeTags(const QString& Text, qint32 AttributePos, qint32 AttribLen, bool AllowSpaces,
                                qint32 PrevTagPos, qint32 NextAttributePos, qint32 StartTagMinLength,
                                qint32 EndTagMinLength);
    // FindSelection without an error report: 0 and place set when found,
    // else the number FindSelection would raise. Loops that expect many
    // failures in a row call this, so no report is built per try.
    static qint32 findSelectionCore(QStringView SrcText, QString& OuterSelection, qint32 InnerWithinOuter,
                                    Place& place);
    // Raises the failure findSelectionCore returned, through the labelled path.
    void raiseFindFailure(qint32 number, const QString& SrcText, const QString& OuterSelection,
                          qint32 InnerWithinOuter);
    // How many failures have taken FindSelection's labelled path in this process.
    static qint64 labelledFindFailures();

private:
    struct Grown {
        QString Tag;
        qint32 TagPosition = 0;
        qint32 TagLength = 0;
    };
    Grown GetUniqueTagBeforeAttribute(QStringView Text, qint32 AttributePos, bool AllowSpaces, qint32 MinTagLength);
    Grown GetUniqueTagAfterAttribute(QStringView Text, qint32 AttribLen, qint32 AttributePos, bool AllowSpaces,
                                     qint32 MinTagLength);
};
