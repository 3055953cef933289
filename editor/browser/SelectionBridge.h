// The editor's end of the page bridge: the object the page's bridge script
// reaches over the web channel. It keeps the current document's token and
// drops reports of older documents and echoes of selections the editor
// applied itself; everything else it hands on as signals. GUI thread only.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <vector>

struct SelectionPoint {
    std::vector<int> path;  // child indices from documentElement (elements and texts)
    int offset = 0;
    QString name;           // "#text" or the element's node name
    int length = 0;         // text length, or the element's child count
};

struct SelectionReport {
    QString token;
    int seq = 0;            // 0: the user's selection; else the seq it echoes
    bool empty = true;      // no range in the page
    SelectionPoint anchor;
    SelectionPoint focus;
    QString text;
    QString fragment;       // serialized contents; only ever a search key

    // Parses the bridge's JSON; false when it is not a report.
    static bool fromJson(const QString& json, SelectionReport* out);
};
Q_DECLARE_METATYPE(SelectionReport)

class SelectionBridge : public QObject {
    Q_OBJECT
public:
    explicit SelectionBridge(QObject* parent = nullptr);

    QString token() const { return token_; }
    // Forgets the document: reports are dropped until the next hello.
    void resetDocument() { token_.clear(); }
    // Takes back a document whose page stayed shown after resetDocument().
    void restoreDocument(const QString& token) { token_ = token; }
    // Sends a selection to the page; returns its seq, whose echo is dropped.
    int applySelection(const SelectionPoint& anchor, const SelectionPoint& focus);
    int applySelectionText(const QString& text, int occurrence)
    {
        emit setSelectionText(text, occurrence, ++lastSeq_);
        return lastSeq_;
    }
    void requestReport(int id) { emit reportNow(id); }
    void enableHover(bool on) { emit setHoverReporting(on); }

    // Called by the page.
    Q_INVOKABLE void hello(const QString& token, const QString& href);
    Q_INVOKABLE void selection(const QString& json);
    Q_INVOKABLE void hover(const QString& token, const QString& path);
    Q_INVOKABLE void flushed(const QString& token, int id);

signals:
    // To the page.
    void setSelection(const QString& pointsJson, int seq);
    // Selects the occurrence-th match (0-based) of text in the page's text.
    void setSelectionText(const QString& text, int occurrence, int seq);
    void setHoverReporting(bool on);
    void reportNow(int id);
    // To the editor.
    void documentReady(const QString& href);
    void selectionReported(const SelectionReport& report);
    void hoverReported(const QString& path);
    void flushDone(int id);

private:
    QString token_;     // current document's token; "" before its hello
    int lastSeq_ = 0;   // seq of the last applied selection
};
