// Page markup and text as rich as real pages, for the differential tests of
// the design-time fast paths against their reference searches: astral
// letters and emoji (a case pair among them, and a skin-tone modifier),
// case pairs that fold to other lengths (ß, ǅ, İ, ﬃ, the Kelvin sign),
// combining marks and format characters, no-break spaces, entities in
// either case, comments, <pre> with CR, LF and CR LF, inline and block
// tags, and the same text several times over. Deterministic per seed.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <string>

namespace testsupport {

class RichPageText {
public:
    // astral: whether letters beyond the basic plane are drawn too.
    RichPageText(quint32 seed, bool astral);

    QRandomGenerator& random() { return random_; }
    // One piece: a word, a blank, a line break, a tag, an entity, a letter...
    QString piece();
    // Pieces, count of them.
    QString pieces(int count);
    // A page: a body of a few pieces, often two or three times over and
    // sometimes inside <pre>, UTF-8.
    QByteArray page();
    // Text with every unit outside printable ASCII as \uXXXX, so that a
    // failure shows a half pair.
    static std::string escaped(QStringView text);

    // A list of rows that differ in a few pieces, each row's field after an
    // astral letter or a case pair now and then: a window for tag inference.
    QString rows();

private:
    QRandomGenerator random_;
    bool astral_;
};

}  // namespace testsupport
