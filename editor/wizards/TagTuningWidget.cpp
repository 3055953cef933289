/*
 * Lets a person set the least length of the text before and after a field's value and shows the
 * tags that result. A slider move goes to sliderChanged, which stores the length in the field, has
 * the tags recalculated from the page source and shows them through setStartTag and setEndTag,
 * each of which rebuilds the tag view. followTagLength then raises the slider to the tag's real
 * length if that is longer. In dialog mode a typed length passes through typedLength to the same
 * slider. attrib_ must point to a field before load, captureRestoreValues, restore or writeTags is
 * called.
 */
#include "editor/wizards/TagTuningWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <limits>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/IUiAttrib.h"
#include "editor/wizards/TagLengthSlider.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"

const QString TagTuningWidget::kDefaultMessage = QStringLiteral(
    "Extraction Tags are variable length strings of underlying source that immediately preceed and follow the "
    "selected template field.  The important thing right now is to make sure that neither tag contains data that "
    "may change from row to row (dynamic data).  Later you may wish to tweak the tags to optimize the accuracy of "
    "the overall extraction template.");
const QString TagTuningWidget::kCannotDecrease = QStringLiteral(
    "Cannot decrease the tag length further because it would not be unique enough.  If this is an issue, create a "
    "field between the previous field (or init string) and this field, or create a 'junk' field.");
const QString TagTuningWidget::kCannotIncrease =
    QStringLiteral("Cannot increase the tag length further because it would overlap with another field.");
const QString TagTuningWidget::kInvalidLength =
    QStringLiteral("Invalid tag length.  A tag length must be a positive integer.");
const QString TagTuningWidget::kDialogTip =
    QStringLiteral("Tip: For best results use the longest tags possible without including dynamic content. ");

namespace {
QSlider* slider(const char* name, int maximum, QWidget* parent)
{
    auto* s = new TagLengthSlider(parent);
    s->setObjectName(QLatin1String(name));
    // A length below 1 never reaches the field (a 0 set while loading clamps).
    s->setMinimum(1);
    s->setMaximum(maximum);
    return s;
}
QLabel* tagLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    // Tags are pieces of HTML; with the default automatic format the label could render them as
    // markup instead of showing their text.
    l->setTextFormat(Qt::PlainText);
    // A long tag is cut at the label's edge (the tag view shows it whole):
    // the window keeps its size whatever the tag.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}
}  // namespace

TagTuningWidget::TagTuningWidget(Mode mode, const QString& windowName, IEditorHost& host, QWidget* parent)
    : QWidget(parent), mode_(mode), windowName_(windowName), host_(host)
{
    setObjectName(QStringLiteral("TagTuning"));
    // In wizard mode the maximum stays at 1000. In dialog mode it starts at 100 and is raised when
    // a longer length is loaded, typed or followed.
    const int maximum = mode == Mode::Dialog ? 100 : 1000;
    sldStartTagLength_ = slider("sldStartTagLength", maximum, this);
    sldEndTagLength_ = slider("sldEndTagLength", maximum, this);
    lblStartTagVal_ = tagLabel("lblStartTagVal", this);
    lblEndTagVal_ = tagLabel("lblEndTagVal", this);
    rtbTags_ = new QTextEdit(this);
    rtbTags_->setObjectName(QStringLiteral("rtbTags"));
    rtbTags_->setReadOnly(true);
    rtbTags_->setAcceptRichText(false);
    // The selected sample value stays visible when the view has no focus.
    QPalette pal = rtbTags_->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    rtbTags_->setPalette(pal);
    lblTagsDef_ = new QLabel(mode == Mode::Dialog ? kDialogTip : kDefaultMessage, this);
    lblTagsDef_->setObjectName(QStringLiteral("lblTagsDef"));
    lblTagsDef_->setWordWrap(true);

    auto frame = [&](const QString& caption, QSlider* s, QLabel* tag, QLineEdit** box, const char* boxName) {
        auto* g = new QGroupBox(caption, this);
        auto* grid = new QGridLayout(g);
        grid->addWidget(new QLabel(QStringLiteral("Min. Length:"), g), 0, 0);
        grid->addWidget(s, 0, 1);
        // Wizard mode makes no boxes, so code that uses txtStartTagLength_ or txtEndTagLength_ has
        // to test the mode first.
        if (mode_ == Mode::Dialog) {
            *box = new QLineEdit(g);
            (*box)->setObjectName(QLatin1String(boxName));
            (*box)->setMaximumWidth(60);
            grid->addWidget(*box, 0, 2);
        }
        grid->addWidget(new QLabel(QStringLiteral("Tag:"), g), 1, 0);
        grid->addWidget(tag, 1, 1, 1, 2);
        if (tag == lblStartTagVal_)
            grid->addWidget(lblNoStartTag_, 2, 1, 1, 2);
        return g;
    };
    // Must exist before frame is called, because frame places it in the start tag's grid.
    lblNoStartTag_ = tagLabel("lblNoStartTag", this);
    lblNoStartTag_->setText(IUiAttrib::noStartTagText());
    lblNoStartTag_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    lblNoStartTag_->setVisible(false);
    auto* v = new QVBoxLayout(this);
    v->addWidget(frame(QStringLiteral("Start Tag"), sldStartTagLength_, lblStartTagVal_, &txtStartTagLength_,
                       "txtStartTagLength"));
    v->addWidget(frame(QStringLiteral("End Tag"), sldEndTagLength_, lblEndTagVal_, &txtEndTagLength_, "txtEndTagLength"));
    v->addWidget(rtbTags_, 1);
    v->addWidget(lblTagsDef_);

    // valueChanged also fires when code sets the slider. Code that must not recalculate the tags
    // blocks the slider's signals or runs while loading_ is set.
    connect(sldStartTagLength_, &QSlider::valueChanged, this, [this] {
        errors::guard(label(QStringLiteral("sldStartTagLength_Change")).constData(), errors::argValues(),
                      [this] { sliderChanged(true); });
    });
    connect(sldEndTagLength_, &QSlider::valueChanged, this, [this] {
        errors::guard(label(QStringLiteral("sldEndTagLength_Change")).constData(), errors::argValues(),
                      [this] { sliderChanged(false); });
    });
    // A drag follows the tag once it is let go: moved under the mouse, the
    // handle would jump back and forth.
    connect(sldStartTagLength_, &QSlider::sliderReleased, this, [this] { followTagLength(true); });
    connect(sldEndTagLength_, &QSlider::sliderReleased, this, [this] { followTagLength(false); });
    if (mode_ == Mode::Dialog) {
        connect(txtStartTagLength_, &QLineEdit::textChanged, this, [this] {
            errors::guard(label(QStringLiteral("txtStartTagLength_Change")).constData(), errors::argValues(),
                          [this] { typedLength(true); });
        });
        connect(txtEndTagLength_, &QLineEdit::textChanged, this, [this] {
            errors::guard(label(QStringLiteral("txtEndTagLength_Change")).constData(), errors::argValues(),
                          [this] { typedLength(false); });
        });
    }
}

QByteArray TagTuningWidget::label(const QString& procedure) const
{
    return (windowName_ + QLatin1Char('.') + procedure).toUtf8();
}

void TagTuningWidget::load()
{
    // The tags go in before the lengths, because followTagLengths compares the sliders with
    // startTag_ and endTag_. With a stored length of 5 and a tag of 12 characters the slider ends
    // at 12.
    setStartTag(attrib_->StartTag());
    setEndTag(attrib_->EndTag());
    // A slider that changes here calls sliderChanged, which returns early while loading_ is set;
    // otherwise it would recalculate the field's tags in the middle of the load.
    setStartLength(attrib_->StartTagMinLength());
    setEndLength(attrib_->EndTagMinLength());
    followTagLengths();
    if (mode_ == Mode::Dialog) {
        // The sliders' values: a stored 0 has clamped to 1 without a message.
        txtStartTagLength_->setText(QString::number(startLength()));
        txtEndTagLength_->setText(QString::number(endLength()));
    }
}

QString TagTuningWidget::shownTag(const QString& tag)
{
    // Each replacement is one character for one, so the shown text is as long as the tag. Only
    // this copy changes; startTag_ and endTag_ keep the real characters, which writeTags stores.
    QString shown = tag;
    for (QChar& c : shown) {
        switch (c.unicode()) {
        case u' ':
            c = QChar(0x00B7);  // middle dot
            break;
        case u'\t':
            c = QChar(0x2192);  // rightwards arrow
            break;
        case u'\n':
            c = QChar(0x21B5);  // downwards arrow with corner leftwards
            break;
        case u'\r':
            c = QChar(0x2190);  // leftwards arrow
            break;
        case 0x00A0:
            c = QChar(0x2423);  // open box
            break;
        default:
            break;
        }
    }
    return shown;
}

void TagTuningWidget::setStartTag(const QString& tag)
{
    startTag_ = tag;
    lblStartTagVal_->setText(shownTag(tag));
    // An empty start tag is a field the run cannot find: said, not shown blank.
    lblNoStartTag_->setVisible(tag.isEmpty());
    // The view holds both tags and is rebuilt after either changes, so between setStartTag and
    // setEndTag it shows the new start tag with the old end tag.
    errors::guard(label(QStringLiteral("BuildTagView")).constData(), errors::argValues(), [this] { BuildTagView(); });
}

void TagTuningWidget::setEndTag(const QString& tag)
{
    endTag_ = tag;
    lblEndTagVal_->setText(shownTag(tag));
    errors::guard(label(QStringLiteral("BuildTagView")).constData(), errors::argValues(), [this] { BuildTagView(); });
}

QString TagTuningWidget::startTag() const { return startTag_; }
QString TagTuningWidget::endTag() const { return endTag_; }
// Read from the slider and not from the typed text, so text that is no valid length leaves the
// last good one in force.
qint32 TagTuningWidget::startLength() const { return sldStartTagLength_->value(); }
qint32 TagTuningWidget::endLength() const { return sldEndTagLength_->value(); }
QString TagTuningWidget::message() const { return lblTagsDef_->text(); }

void TagTuningWidget::setStartLength(qint32 n)
{
    // setValue clamps to the range, so the maximum goes up first: in dialog mode a length of 250
    // raises it from 100 to 250. In wizard mode a length above 1000 becomes 1000.
    if (mode_ == Mode::Dialog && sldStartTagLength_->maximum() < n)
        sldStartTagLength_->setMaximum(n);
    sldStartTagLength_->setValue(n);
}

void TagTuningWidget::setEndLength(qint32 n)
{
    if (mode_ == Mode::Dialog && sldEndTagLength_->maximum() < n)
        sldEndTagLength_->setMaximum(n);
    sldEndTagLength_->setValue(n);
}

void TagTuningWidget::captureRestoreValues()
{
    restoreStart_ = attrib_->StartTag();
    restoreEnd_ = attrib_->EndTag();
    restoreStartLen_ = attrib_->StartTagMinLength();
    restoreEndLen_ = attrib_->EndTagMinLength();
    // Taken together with the values, so that restore can put back both from the same moment.
    restoreMarks_ = attrib_->dirtyMarks();
}

void TagTuningWidget::restore()
{
    // captureRestoreValues must have run before, as these members are written whatever they hold.
    // The dirty marks come after the four setters, so that marks left by the setters are
    // overwritten too.
    attrib_->setStartTag(restoreStart_);
    attrib_->setEndTag(restoreEnd_);
    attrib_->setStartTagMinLength(restoreStartLen_);
    attrib_->setEndTagMinLength(restoreEndLen_);
    // The field holds what it held when the values were taken: a Cancel
    // leaves no unsaved change behind.
    attrib_->restoreDirtyMarks(restoreMarks_);
}

void TagTuningWidget::writeTags()
{
    attrib_->setStartTag(startTag());
    attrib_->setEndTag(endTag());
    // followTagLength moves a slider without writing to the field, so a followed length is stored
    // here: with a minimum of 10 and a tag of 14 characters the slider stands at 14, and 14 is
    // written.
    attrib_->setStartTagMinLength(startLength());
    attrib_->setEndTagMinLength(endLength());
}

void TagTuningWidget::sliderChanged(bool start)
{
    // Nothing is calculated while loading or without a field. A dialog still emits changed during
    // a load, so a listener cannot tell a load from an edit by the signal alone.
    if (loading_ || !attrib_) {
        if (mode_ == Mode::Dialog && loading_)
            emit changed();
        return;
    }
    QSlider* s = start ? sldStartTagLength_ : sldEndTagLength_;
    // The tags are cut from the page's document: on a page that could not be
    // read the length goes back to the field's own.
    if (host_.refuseUnreadPage(QStringLiteral("The field's tags were not recalculated."))) {
        const qint32 kept = start ? attrib_->StartTagMinLength() : attrib_->EndTagMinLength();
        {
            // Unblocked, setting the slider back would fire valueChanged, enter this method again
            // and ask about the unread page a second time.
            const QSignalBlocker still(s);
            s->setValue(kept);
        }
        if (mode_ == Mode::Dialog)
            (start ? txtStartTagLength_ : txtEndTagLength_)->setText(QString::number(kept));
        followTagLength(start);
        return;
    }
    const qint32 value = s->value();
    // Taken before CalcTags, since the field holds only the new tag afterwards and tagMessage
    // needs both.
    const QString prev = start ? attrib_->StartTag() : attrib_->EndTag();
    if (start)
        attrib_->setStartTagMinLength(value);
    else
        attrib_->setEndTagMinLength(value);
    // The new text comes back through typedLength, which finds the slider already at this value
    // and stops there.
    if (mode_ == Mode::Dialog)
        (start ? txtStartTagLength_ : txtEndTagLength_)->setText(QString::number(value));
    QString src = host_.SourceHTML();
    // The new length has to be in the field by now, because the call passes only the page source.
    attrib_->CalcTags(src);
    setStartTag(attrib_->StartTag());
    setEndTag(attrib_->EndTag());
    // Keys, the wheel and typed lengths have no release to wait for, so the slider follows at
    // once.
    if (!s->isSliderDown())
        followTagLength(start);
    if (mode_ == Mode::Wizard) {
        GM_TRY {
            const QString curr = start ? attrib_->StartTag() : attrib_->EndTag();
            const qint32 lowered = start ? attrib_->StartTagMinLength() : attrib_->EndTagMinLength();
            lblTagsDef_->setText(tagMessage(curr, prev, value, lowered));
        }
        GM_CATCH(label(QStringLiteral("SetTagMessage(CurrTagVal,PrevTagVal,CurrMinLength,PrevMinLength)")).constData())
    } else {
        emit changed();
    }
}

void TagTuningWidget::followTagLengths()
{
    followTagLength(true);
    followTagLength(false);
}

void TagTuningWidget::followTagLength(bool start)
{
    QSlider* s = start ? sldStartTagLength_ : sldEndTagLength_;
    const qint32 length = qint32((start ? startTag_ : endTag_).size());
    // The slider is raised here and not lowered: a tag no longer than the minimum leaves it alone.
    // In wizard mode a tag beyond the maximum also leaves it alone, instead of pushing it to the
    // end.
    if (length <= s->value() || (mode_ == Mode::Wizard && length > s->maximum()))
        return;
    // With signals blocked, the field keeps the minimum that was asked for, although the slider
    // now shows the tag's length.
    const QSignalBlocker still(s);
    if (s->maximum() < length)
        s->setMaximum(length);
    s->setValue(length);
    if (mode_ == Mode::Dialog) {
        QLineEdit* box = start ? txtStartTagLength_ : txtEndTagLength_;
        const QSignalBlocker quiet(box);
        box->setText(QString::number(length));
    }
}

void TagTuningWidget::typedLength(bool start)
{
    QLineEdit* box = start ? txtStartTagLength_ : txtEndTagLength_;
    QSlider* s = start ? sldStartTagLength_ : sldEndTagLength_;
    const std::optional<qint32> n = parseTypedLength(box->text());
    // Empty text, letters and 0 are refused alike, and the slider and the field's length stay as
    // they were.
    if (!n) {
        prompt::Prompter::current().messageBox(kInvalidLength, prompt::Buttons::OK);
        return;
    }
    // Raised first, or setValue would cut a typed 400 down to the old maximum.
    if (s->maximum() < *n)
        s->setMaximum(*n);
    // Setting the slider runs sliderChanged, which does the storing and recalculating. An equal
    // value stops here, which ends the round from slider to box and back.
    if (s->value() != *n)
        s->setValue(*n);
}

void TagTuningWidget::BuildTagView()
{
    // A sample function takes precedence over the field's own text; with neither, the value is
    // empty and the two tags stand side by side.
    const QString V = sample_ ? sample_() : (attrib_ ? attrib_->AttributeText() : QString());
    const TagView view = tagView(startTag(), V, endTag());
    rtbTags_->clear();
    QTextCursor c(rtbTags_->document());
    c.insertText(view.text);
    QTextCharFormat tagFormat;
    tagFormat.setFontWeight(QFont::Bold);
    tagFormat.setForeground(QColor(0, 0, 255));
    for (const auto& r : view.boldBlueRanges) {
        // Setting the position and then moving it with KeepAnchor selects the range, and the
        // format applies to that selection.
        c.setPosition(r.first);
        c.setPosition(r.second, QTextCursor::KeepAnchor);
        c.mergeCharFormat(tagFormat);
    }
    c.setPosition(view.selection.first);
    c.setPosition(view.selection.first + view.selection.second, QTextCursor::KeepAnchor);
    // c is a separate cursor on the document, so the value is selected in the view only once the
    // cursor is handed over.
    rtbTags_->setTextCursor(c);
}

QString TagTuningWidget::tagMessage(const QString& CurrTagVal, const QString& PrevTagVal, qint32 CurrMinLength,
                                    qint32 PrevMinLength)
{
    QString text = kDefaultMessage;
    // The tag did not grow and is still longer than the length asked for: 12 characters before, 12
    // now, 8 requested.
    if (PrevTagVal.size() >= CurrTagVal.size() && CurrMinLength < CurrTagVal.size())
        text = kCannotDecrease;
    // sliderChanged passes the requested length as CurrMinLength and the length the field holds
    // after CalcTags as PrevMinLength. Asked for 30 and left with 22, the field could not go
    // higher. Tested last, this message wins when both conditions hold.
    if (PrevMinLength < CurrMinLength)
        text = kCannotIncrease;
    return text;
}

TagTuningWidget::TagView TagTuningWidget::tagView(const QString& S, const QString& V, const QString& E)
{
    TagView v;
    v.text = S + V + E;
    const int s = int(S.size());
    const int sv = s + int(V.size());
    // The ranges hold start and end, while selection holds start and length. A start tag of 3
    // characters, a value of 2 and an end tag of 4 give the ranges 0 to 3 and 5 to 9, and the
    // selection 3 with length 2.
    v.boldBlueRanges = {{0, s}, {sv, sv + int(E.size())}};
    v.selection = {s, int(V.size())};
    return v;
}

std::optional<qint32> TagTuningWidget::parseTypedLength(const QString& text)
{
    bool ok = false;
    // Parsed in 64 bits and then checked against the 32-bit range: 2147483647 is accepted,
    // 2147483648 is not. Spaces around the number are ignored, and a fraction such as 4.5 fails to
    // parse.
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok || n < 1 || n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(n);
}

// isHidden tells whether the label itself was hidden; isVisible would also be false while the
// window is not yet shown.
bool TagTuningWidget::saysNoStartTag() const { return !lblNoStartTag_->isHidden(); }
