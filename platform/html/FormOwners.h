// The form owner of every listed element (button, fieldset, input, object,
// output, select, textarea) of a parsed page, as the browser gives it. A
// control with a form attribute belongs to the first element of the page
// with that id when it is a form, and otherwise to none. Any other control
// belongs to the form the tree builder's form element pointer named when the
// control was made, and without one to its nearest form ancestor.
//
// gumbo's tree does not keep that pointer, so it is rebuilt from the page's
// own tokens: one scan of the source text finds every tag token as the
// tokenizer reads it (attribute values, comments, doctypes, bogus comments
// and CDATA never hold a tag). A form start tag gumbo made a form from sets
// the pointer; a </form> end tag clears it unless the tree builder never
// takes it to the form: with a template open (template content leaves the
// pointer alone), with a select open (a select ignores the tag), or when a
// form element of SVG or MathML closes on it. What the text alone cannot
// tell, the walk of gumbo's tree notes while it runs (HtmlDocument): where a
// start tag put the tokenizer into raw text and where that ended, where each
// template and select was open, and where foreign content reads CDATA.
//
// Left out: a control the adoption agency moves out of its form's subtree
// after it was made (a formatting element such as <b> closed around a block
// that holds it) loses its form in the browser and takes its nearest form
// ancestor where it lands; here it keeps the form the pointer gave it. gumbo
// marks moved nodes but not when they moved.
//
// Every step is linear in the page: the scan moves forward on every token,
// and positions are put in order by radix sorts.
#pragma once

#include <QStringView>
#include <vector>

#include "platform/html/HtmlDocument.h"

namespace html {

class FormOwners {
public:
    // One note of the tree walk; positions are UTF-16 offsets of the source.
    struct Mark {
        qint32 start;
        qint32 end;
        qint32 kind;
    };

    void reserve(size_t marks) { marks_.reserve(marks); }
    // An element read as raw text (script, textarea, ...) whose start tag is
    // at startTag: the tokenizer reads text up to end, its end tag or the end
    // of the page.
    void noteRawContent(qint32 startTag, qint32 end) { marks_.push_back({startTag, end, kRawContent}); }
    // A template or select on the stack of open elements from its start tag
    // to the token at end that took it off.
    void noteOpen(qint32 start, qint32 end) { marks_.push_back({start, end, kOpen}); }
    // Text in foreign content, where "<![CDATA[" opens a CDATA section.
    void noteForeignText(qint32 start, qint32 end) { marks_.push_back({start, end, kForeignText}); }
    // An end tag at `at` that closed a form element of SVG or MathML.
    void noteForeignFormEnd(qint32 at) { marks_.push_back({at, at, kForeignFormEnd}); }

    // Sets formOwner of every listed element of the document's tree (-1 for
    // none). elements: the elements outside template content, in tree
    // order; their parents come before them in nodes.
    void assign(QStringView source, std::vector<HtmlDocument::Node>& nodes,
                const std::vector<HtmlDocument::Attr>& attrs, const std::vector<qint32>& elements);

private:
    enum Kind : qint32 { kRawContent, kOpen, kForeignText, kForeignFormEnd };
    std::vector<Mark> marks_;
};

}  // namespace html
