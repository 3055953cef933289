// The authoritative text of a rich-text pane and its map onto the widget's
// document. The document turns CR LF into one block separator (and a lone CR
// or LF into one each), so string and document positions differ; no document
// position falls between the CR and the LF of a pair. Positions are 0-based
// UTF-16 units. Value type, pure.
#pragma once

#include <QString>
#include <vector>

class PaneText {
public:
    PaneText() { rebuild(); }
    explicit PaneText(const QString& text) : text_(text) { rebuild(); }

    const QString& text() const { return text_; }
    // The text as the document holds it: every line break one '\n'.
    QString documentText() const;
    int documentLength() const { return int(docToStr_.size()) - 1; }

    // String index of a document position (clamped).
    int toString(int docPos) const;
    // Document position of a string index (clamped); an index between CR and
    // LF maps to the pair's start.
    int toDocument(int strIndex) const;

    // Applies a document edit: removed document units at docPos replaced by
    // the added document characters (U+2029 is a block separator: LF).
    void applyEdit(int docPos, int removed, const QString& addedDocChars);

private:
    void rebuild();

    QString text_;
    std::vector<int> docToStr_;  // string index of each document position, plus the end
};
