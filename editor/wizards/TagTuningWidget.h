// The tag-tuning page of the field dialog and the new-field wizard: two
// sliders for the minimum lengths of the start and end tag, whose every move
// stores the minimum in the field, recalculates both tags over the editor's
// page source and shows them around the sample value; in the dialog two
// number boxes beside the sliders, in the wizard a message on why a tag
// could not change. Keeps the field's opening tags for Cancel.
#pragma once

#include <QPair>
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "editor/shell/IUiAttrib.h"

class IEditorHost;
class QLabel;
class QLineEdit;
class QSlider;
class QTextEdit;

class TagTuningWidget : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Dialog, Wizard };

    struct TagView {
        QString text;
        QVector<QPair<int, int>> boldBlueRanges;  // [start, end)
        QPair<int, int> selection;                // start, length
    };

    static const QString kDefaultMessage;
    static const QString kCannotDecrease;
    static const QString kCannotIncrease;
    static const QString kInvalidLength;
    static const QString kDialogTip;

    TagTuningWidget(Mode mode, const QString& windowName, IEditorHost& host, QWidget* parent = nullptr);

    // The field the sliders write into; null detaches.
    void setAttrib(std::shared_ptr<IUiAttrib> attrib) { attrib_ = std::move(attrib); }
    // Where the tag view takes the sample value from (the field's text by default).
    void setSampleSource(std::function<QString()> source) { sample_ = std::move(source); }
    // While loading, slider moves recalculate nothing.
    void setLoading(bool on) { loading_ = on; }
    // Fills labels and sliders from the field (dialog: maxima raised to the stored minima).
    void load();
    // Each slider below its tag's own length stands at that length: every
    // smaller minimum gives the same tag, so each step from there changes
    // it. Nothing is recalculated or written.
    void followTagLengths();
    void setStartTag(const QString& tag);
    void setEndTag(const QString& tag);
    QString startTag() const;
    QString endTag() const;
    // Raises the maximum when needed (dialog), then sets the value.
    void setStartLength(qint32 n);
    void setEndLength(qint32 n);
    qint32 startLength() const;
    qint32 endLength() const;
    // Takes the field's tags, minimum lengths and marks of unsaved change.
    void captureRestoreValues();
    // Puts the captured tags, minimum lengths and marks back into the field.
    void restore();
    // Writes labels and slider values into the field (the automatic rows of
    // the confirmation table).
    void writeTags();
    void BuildTagView();
    QString message() const;
    // Whether the page says the start tag is missing.
    bool saysNoStartTag() const;

    static QString tagMessage(const QString& CurrTagVal, const QString& PrevTagVal, qint32 CurrMinLength,
                              qint32 PrevMinLength);
    static TagView tagView(const QString& S, const QString& V, const QString& E);
    // A tag as its label shows it: every blank and line end of the page's
    // source stands as a visible mark of its own, so that each character a
    // step adds or takes away is seen.
    static QString shownTag(const QString& tag);
    static std::optional<qint32> parseTypedLength(const QString& text);

signals:
    // A slider moved (dialog: the window marks itself changed).
    void changed();

private:
    void sliderChanged(bool start);
    void followTagLength(bool start);
    void typedLength(bool start);
    QByteArray label(const QString& procedure) const;

    Mode mode_;
    QString windowName_;
    IEditorHost& host_;
    std::shared_ptr<IUiAttrib> attrib_;
    std::function<QString()> sample_;
    bool loading_ = false;
    QSlider* sldStartTagLength_;
    QSlider* sldEndTagLength_;
    QLabel* lblStartTagVal_;      // shows shownTag(startTag_)
    QLabel* lblEndTagVal_;        // shows shownTag(endTag_)
    QString startTag_;            // the tags as the field takes them
    QString endTag_;
    QLabel* lblNoStartTag_ = nullptr;
    QTextEdit* rtbTags_;
    QLabel* lblTagsDef_;
    QLineEdit* txtStartTagLength_ = nullptr;
    QLineEdit* txtEndTagLength_ = nullptr;
    QString restoreStart_;
    QString restoreEnd_;
    qint32 restoreStartLen_ = 0;
    qint32 restoreEndLen_ = 0;
    IUiAttrib::DirtyMarks restoreMarks_;
};
