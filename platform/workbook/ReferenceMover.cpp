#include "platform/workbook/ReferenceMover.h"

#include <algorithm>

#include <QRegularExpression>

#include "platform/workbook/ColumnName.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XlsxReader.h"

namespace wb {

IndexCut::IndexCut(std::vector<qint32> newOf, qsizetype tailShift) : newOf_(std::move(newOf)), tailShift_(tailShift)
{
    const qint32 n = qint32(newOf_.size());
    qint32 last = -1;
    for (qint32 k = 0; k < n; ++k) {
        const qint32 to = newOf_[size_t(k)];
        if (to < 0) {
            ++removed_;
        } else {
            ordered_ = ordered_ && to > last;
            last = to;
        }
        identity_ = identity_ && to == k;
    }
    identity_ = identity_ && tailShift_ == 0;
    if (identity_)
        return;
    nextKept_.assign(size_t(n), n);
    prevKept_.assign(size_t(n), -1);
    for (qint32 k = n - 1; k >= 0; --k)
        nextKept_[size_t(k)] = newOf_[size_t(k)] >= 0 ? k : (k + 1 < n ? nextKept_[size_t(k) + 1] : n);
    for (qint32 k = 0; k < n; ++k)
        prevKept_[size_t(k)] = newOf_[size_t(k)] >= 0 ? k : (k > 0 ? prevKept_[size_t(k) - 1] : -1);
}

IndexCut IndexCut::removing(const std::vector<bool>& removed)
{
    std::vector<qint32> newOf(removed.size(), -1);
    qint32 next = 0;
    for (size_t k = 0; k < removed.size(); ++k)
        if (!removed[k])
            newOf[k] = next++;
    const qsizetype shift = qsizetype(next) - qsizetype(removed.size());
    return IndexCut(std::move(newOf), shift);
}

qsizetype IndexCut::firstKept(qsizetype a, qsizetype b) const
{
    if (identity_ || a >= qsizetype(newOf_.size()))
        return a <= b ? a : -1;
    const qsizetype k = nextKept_[size_t(std::max<qsizetype>(a, 0))];
    return k <= b ? k : -1;
}

qsizetype IndexCut::lastKept(qsizetype a, qsizetype b) const
{
    if (identity_ || b >= qsizetype(newOf_.size()))
        return a <= b ? b : -1;
    if (b < 0)
        return -1;
    const qsizetype k = prevKept_[size_t(b)];
    return k >= a ? k : -1;
}

namespace {

bool isLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A character that continues a name, a number or a reference.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\' || c == u'?';
}

// One end of a reference: a cell, a column or a row, each part perhaps
// $-anchored. row/column -1 where the end has none.
struct End {
    qsizetype row = -1, column = -1;
    bool rowAbs = false, columnAbs = false;
};

// Column letters at i (1 to 3, within the sheet's columns): the column and
// how many characters; 0 when none.
qsizetype columnAt(QStringView t, qsizetype i, qsizetype* column)
{
    qsizetype k = 0, value = 0;
    while (i + k < t.size() && isLetter(t[i + k]) && k < 4) {
        value = value * 26 + (t[i + k].toUpper().unicode() - u'A' + 1);
        ++k;
    }
    if (k == 0 || k > 3 || value > Workbook::kMaxColumns)
        return 0;
    *column = value - 1;
    return k;
}

// Row digits at i (within the sheet's rows): the row and how many characters.
qsizetype rowAt(QStringView t, qsizetype i, qsizetype* row)
{
    qsizetype k = 0;
    qint64 value = 0;
    while (i + k < t.size() && isDigit(t[i + k]) && k < 8) {
        value = value * 10 + (t[i + k].unicode() - u'0');
        ++k;
    }
    if (k == 0 || k >= 8 || value < 1 || value > Workbook::kMaxRows)
        return 0;
    *row = qsizetype(value - 1);
    return k;
}

enum class Kind { None, Cell, Columns, Rows };

// One end at i of the given kind, or of any kind (Kind::None): the
// characters it takes, 0 when there is none.
qsizetype endAt(QStringView t, qsizetype i, Kind want, End* e, Kind* got)
{
    qsizetype p = i;
    const bool colAbs = p < t.size() && t[p] == u'$';
    if (colAbs)
        ++p;
    qsizetype column = -1, row = -1;
    const qsizetype letters = want == Kind::Rows ? 0 : columnAt(t, p, &column);
    if (letters > 0) {
        qsizetype q = p + letters;
        const bool rowAbs = q < t.size() && t[q] == u'$';
        const qsizetype digits = rowAt(t, rowAbs ? q + 1 : q, &row);
        if (digits > 0 && want != Kind::Columns) {
            *e = End{row, column, rowAbs, colAbs};
            *got = Kind::Cell;
            return (rowAbs ? q + 1 : q) + digits - i;
        }
        if (!rowAbs && (q >= t.size() || !isNameChar(t[q])) && want != Kind::Cell) {
            *e = End{-1, column, false, colAbs};
            *got = Kind::Columns;
            return q - i;
        }
        if (want != Kind::None)
            return 0;
    }
    if (want == Kind::Cell || want == Kind::Columns)
        return 0;
    const qsizetype digits = rowAt(t, p, &row);
    if (digits > 0 && (p + digits >= t.size() || !isNameChar(t[p + digits]))) {
        *e = End{row, -1, colAbs, false};
        *got = Kind::Rows;
        return p + digits - i;
    }
    return 0;
}

// A reference at i: a cell, a cell range, or a whole-column or whole-row
// range (those two need both ends). Its length, 0 when none; a reference
// must not run on into a name, a call or a sheet mark.
qsizetype referenceAt(QStringView t, qsizetype i, Kind* kind, End* a, End* b, bool* twoEnds = nullptr)
{
    if (twoEnds)
        *twoEnds = false;
    Kind first = Kind::None;
    const qsizetype n1 = endAt(t, i, Kind::None, a, &first);
    if (n1 == 0)
        return 0;
    qsizetype end = i + n1;
    const auto ends = [&](qsizetype at) {
        return at >= t.size() || (!isNameChar(t[at]) && t[at] != u'(' && t[at] != u'!' && t[at] != u'$');
    };
    if (end < t.size() && t[end] == u':') {
        Kind second = Kind::None;
        const qsizetype n2 = endAt(t, end + 1, first, b, &second);
        if (n2 > 0 && second == first && ends(end + 1 + n2)) {
            *kind = first;
            if (twoEnds)
                *twoEnds = true;
            return end + 1 + n2 - i;
        }
    }
    if (first != Kind::Cell || !ends(end))
        return 0;
    *b = *a;
    *kind = Kind::Cell;
    return end - i;
}

QString endText(const End& e, Kind kind)
{
    QString s;
    if (kind != Kind::Rows) {
        if (e.columnAbs)
            s += u'$';
        s += columnName(int(e.column));
    }
    if (kind != Kind::Columns) {
        if (e.rowAbs)
            s += u'$';
        s += QString::number(e.row + 1);
    }
    return s;
}

// Moves one axis of a reference, a..b on cut, whose indices end at last
// (the sheet's last row or column). False when nothing is left. An end at
// the axis's last index stays there: a range to the sheet's end still
// reaches it. Rows added above push what is below down: a cell pushed off
// the sheet is lost, a range keeps to the sheet's end.
bool moveAxis(const IndexCut& cut, qsizetype& a, qsizetype& b, bool single, qsizetype last, bool* shrunk)
{
    if (cut.identity())
        return true;
    if (single) {
        a = b = cut.newIndex(a);
        return a >= 0 && a <= last;
    }
    const bool reversed = a > b;
    qsizetype lo = reversed ? b : a, hi = reversed ? a : b;
    const qsizetype first = cut.firstKept(lo, hi);
    const qsizetype keptLast = cut.lastKept(lo, hi);
    if (first < 0 || keptLast < 0)
        return false;
    qsizetype na = cut.newIndex(first), nb = cut.newIndex(keptLast);
    if (na < 0 || nb < 0)
        return false;
    if (na > nb)
        std::swap(na, nb);  // kept rows that changed places: the range spans them
    if (na > last)
        return false;
    if (hi == last)
        nb = last;
    nb = std::min(nb, last);
    if (nb - na < hi - lo)
        *shrunk = true;
    a = reversed ? nb : na;
    b = reversed ? na : nb;
    return true;
}

// The reference moved: its text, or empty when nothing of it is left. A
// reference written with two ends keeps both, one cell or not.
QString movedReference(const IndexCut& rows, const IndexCut& columns, Kind kind, End a, End b, bool twoEnds,
                       bool* shrunk)
{
    const bool single = kind == Kind::Cell && a.row == b.row && a.column == b.column;
    const bool isRange = !(kind == Kind::Cell && single) || twoEnds;
    if (kind != Kind::Columns
        && !moveAxis(rows, a.row, b.row, kind == Kind::Cell && single, Workbook::kMaxRows - 1, shrunk))
        return {};
    if (kind != Kind::Rows
        && !moveAxis(columns, a.column, b.column, kind == Kind::Cell && single, Workbook::kMaxColumns - 1, shrunk))
        return {};
    if (!isRange)
        return endText(a, kind);
    return endText(a, kind) + u':' + endText(b, kind);
}

// One axis of a reference over several sheets, a..b, when one of them
// loses or gains indices (cut): the spreadsheet program leaves it where it
// is, narrowed by the indices removed inside it and widened by those added
// inside it; an end at the axis's last index stays there. False when it
// keeps nothing there, or the indices it keeps changed places.
bool spanAxis(const IndexCut& cut, qsizetype& a, qsizetype& b, qsizetype last, bool* shrunk)
{
    if (cut.identity())
        return true;
    const bool reversed = a > b;
    const qsizetype lo = reversed ? b : a, hi = reversed ? a : b;
    const qsizetype first = cut.firstKept(lo, hi), keptLast = cut.lastKept(lo, hi);
    if (first < 0 || keptLast < 0)
        return false;
    const qsizetype na = cut.newIndex(first), nb = cut.newIndex(keptLast);
    if (na < 0 || nb < na)
        return false;
    // What it now spans: its kept indices and those added between them.
    const qsizetype newHi = hi == last ? last : std::min(lo + (nb - na), last);
    if (newHi - lo < hi - lo)
        *shrunk = true;
    a = reversed ? newHi : lo;
    b = reversed ? lo : newHi;
    return true;
}

QString unquotedSheet(QStringView quoted)
{
    QString s;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        s += quoted[i];
        if (quoted[i] == u'\'' && i + 1 < quoted.size() && quoted[i + 1] == u'\'')
            ++i;
    }
    return s;
}

}  // namespace

ReferenceMover::ReferenceMover(QString sheet, IndexCut rows, IndexCut columns, QStringList sheets)
    : ReferenceMover(std::vector<SheetCut>{SheetCut{std::move(sheet), std::move(rows), std::move(columns)}},
                     std::move(sheets))
{
}

ReferenceMover::ReferenceMover(std::vector<SheetCut> cuts, QStringList sheets) : sheets_(std::move(sheets))
{
    if (!cuts.empty())
        home_ = cuts.front();
    for (SheetCut& c : cuts)
        if (!c.identity())
            cuts_.push_back(std::move(c));
}

ReferenceMover ReferenceMover::homedAt(const QString& sheet) const
{
    ReferenceMover m = *this;
    const SheetCut* own = cutOf(sheet);
    m.home_ = own ? *own : SheetCut{sheet, IndexCut(), IndexCut()};
    return m;
}

ReferenceMover ReferenceMover::without(const QString& sheet) const
{
    ReferenceMover m = *this;
    std::erase_if(m.cuts_, [&](const SheetCut& c) { return c.sheet.compare(sheet, Qt::CaseInsensitive) == 0; });
    if (m.home_.sheet.compare(sheet, Qt::CaseInsensitive) == 0)
        m.home_ = SheetCut{sheet, IndexCut(), IndexCut()};
    return m;
}

bool ReferenceMover::identity() const
{
    return cuts_.empty() && renames_.empty();
}

const QString* ReferenceMover::renamed(QStringView sheet) const
{
    for (const auto& [from, to] : renames_)
        if (QStringView(from).compare(sheet, Qt::CaseInsensitive) == 0)
            return &to;
    return nullptr;
}

QString ReferenceMover::qualifier(const QString& first, const QString& last)
{
    // A plain word needs no quotes unless it could be read as something
    // else: a cell (A1, XFD9), an R1C1 reference (R, C2, R1C1) or a Boolean.
    const auto plain = [](const QString& name) {
        if (name.isEmpty() || !(isLetter(name[0]) || name[0] == u'_'))
            return false;
        for (const QChar c : name)
            if (!(isLetter(c) || isDigit(c) || c == u'_' || c == u'.'))
                return false;
        qsizetype column = 0, row = 0;
        const qsizetype letters = columnAt(name, 0, &column);
        if (letters > 0 && letters < name.size() && rowAt(name, letters, &row) == name.size() - letters)
            return false;
        static const QRegularExpression r1c1(QStringLiteral("^(R[0-9]*)?(C[0-9]*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
        if (r1c1.match(name).hasMatch())
            return false;
        return name.compare(QLatin1StringView("TRUE"), Qt::CaseInsensitive) != 0
               && name.compare(QLatin1StringView("FALSE"), Qt::CaseInsensitive) != 0;
    };
    const auto quoted = [](const QString& name) {
        QString q = name;
        q.replace(u'\'', QStringLiteral("''"));
        return u'\'' + q + u'\'';
    };
    if (last.isEmpty())
        return (plain(first) ? first : quoted(first)) + u'!';
    if (plain(first) && plain(last))
        return first + u':' + last + u'!';
    // Over several sheets from a plain name, the last is quoted on its own
    // (Items:'My Rates'!): LibreOffice reads no other form of it.
    if (plain(first))
        return first + u':' + quoted(last) + u'!';
    return quoted(first + u':' + last) + u'!';
}

const SheetCut* ReferenceMover::cutOf(QStringView sheet) const
{
    for (const SheetCut& c : cuts_)
        if (QStringView(c.sheet).compare(sheet, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

ReferenceMover::Moved ReferenceMover::formula(QStringView t, bool onCutSheet) const
{
    return formula(t, onCutSheet ? QStringView(home_.sheet) : QStringView());
}

ReferenceMover::Moved ReferenceMover::formula(QStringView t, QStringView homeSheet) const
{
    Moved m;
    if (identity()) {
        m.text = t.toString();
        return m;
    }
    QString& out = m.text;
    out.reserve(t.size() + 8);
    const qsizetype n = t.size();
    qsizetype i = 0;
    // Just past the quote that closes the quoted name opening at k ('' a
    // quote within it); n when none does.
    const auto quotedEnd = [&](qsizetype k) {
        for (++k; k < n; ++k) {
            if (t[k] != u'\'')
                continue;
            if (k + 1 < n && t[k + 1] == u'\'') {
                ++k;
                continue;
            }
            return k + 1;
        }
        return n;
    };
    const SheetCut* home = homeSheet.isEmpty() ? nullptr : cutOf(homeSheet);
    // Where the sheet a reference names is: a cut one, another, or several
    // taking in cut ones (span; none known: unknown ends).
    enum class Whose { Cut, Other, Spanning };
    struct Target {
        Whose whose;
        const SheetCut* cut = nullptr;
        std::vector<const SheetCut*> span = {};
    };
    const auto indexOf = [&](QStringView name) {
        for (qsizetype k = 0; k < sheets_.size(); ++k)
            if (QStringView(sheets_[k]).compare(name, Qt::CaseInsensitive) == 0)
                return k;
        return qsizetype(-1);
    };
    const auto whoseOf = [&](const QString& first, const QString& last) -> Target {
        const SheetCut* a = cutOf(first);
        if (last.isEmpty() || last.compare(first, Qt::CaseInsensitive) == 0)
            return a ? Target{Whose::Cut, a} : Target{Whose::Other};
        const qsizetype ia = indexOf(first), ib = indexOf(last);
        if (ia < 0 || ib < 0)
            return cuts_.empty() ? Target{Whose::Other} : Target{Whose::Spanning, a ? a : cutOf(last)};  // it may take a cut sheet in
        Target spanning{Whose::Spanning};
        for (const SheetCut& c : cuts_) {
            const qsizetype is = indexOf(c.sheet);
            if (is < 0)
                return Target{Whose::Spanning, &c};
            if (is >= std::min(ia, ib) && is <= std::max(ia, ib))
                spanning.span.push_back(&c);
        }
        return spanning.span.empty() ? Target{Whose::Other} : spanning;
    };
    // The qualifier written for one as it stands (original): renamed where
    // it names a renamed sheet.
    const auto prefixFor = [&](QStringView original, const QString& first, const QString& last, bool external) {
        if (renames_.empty() || external)
            return original.toString();
        const QString* newFirst = renamed(first);
        const QString* newLast = last.isEmpty() ? nullptr : renamed(last);
        if (!newFirst && !newLast)
            return original.toString();
        m.touched = true;
        return qualifier(newFirst ? *newFirst : first, last.isEmpty() ? QString() : newLast ? *newLast : last);
    };
    // A reference at i for the sheet `whose`, after its qualifier (written
    // as prefix): moved, or copied when it is none of the cut sheets'.
    const auto reference = [&](const QString& prefix, Target target) {
        Kind kind = Kind::None;
        End a, b;
        bool twoEnds = false;
        const qsizetype length = referenceAt(t, i, &kind, &a, &b, &twoEnds);
        if (length == 0)
            return false;
        const Whose whose = target.whose;
        if (whose == Whose::Cut) {
            m.touched = true;
            const QString moved = movedReference(target.cut->rows, target.cut->columns, kind, a, b, twoEnds, &m.shrunk);
            if (moved.isEmpty()) {
                out += QLatin1StringView("#REF!");
                m.lost = true;
            } else {
                out += prefix;
                out += moved;
            }
        } else if (whose == Whose::Spanning) {
            m.touched = true;
            const SheetCut* lostOn = !target.span.empty() ? nullptr : target.cut ? target.cut : &cuts_.front();
            bool shrunk = false;
            for (const SheetCut* c : target.span) {
                if ((kind != Kind::Columns && !spanAxis(c->rows, a.row, b.row, Workbook::kMaxRows - 1, &shrunk))
                    || (kind != Kind::Rows
                        && !spanAxis(c->columns, a.column, b.column, Workbook::kMaxColumns - 1, &shrunk))) {
                    lostOn = c;
                    break;
                }
            }
            out += prefix;
            if (lostOn) {
                if (m.unmovable.isEmpty()) {
                    m.unmovable = prefix + t.mid(i, length).toString();
                    m.unmovableSheet = lostOn->sheet;
                }
                out += t.mid(i, length);
            } else {
                const bool single = kind == Kind::Cell && a.row == b.row && a.column == b.column;
                out += endText(a, kind);
                if (!single || twoEnds)
                    out += u':' + endText(b, kind);
                m.shrunk = m.shrunk || shrunk;
            }
        } else {
            out += prefix;
            out += t.mid(i, length);
        }
        i += length;
        return true;
    };
    bool external = false;  // the qualifier follows [n]: another workbook's
    while (i < n) {
        const QChar c = t[i];
        if (c == u'"') {
            // A text, a doubled quote standing for itself.
            const qsizetype start = i++;
            while (i < n) {
                if (t[i] == u'"') {
                    if (i + 1 < n && t[i + 1] == u'"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out += t.mid(start, i - start);
            external = false;
            continue;
        }
        if (c == u'[') {
            // Brackets nest in structured references; ' escapes the next
            // character inside them.
            const qsizetype start = i;
            int depth = 0;
            while (i < n) {
                const QChar d = t[i];
                if (d == u'\'' && i + 1 < n) {
                    i += 2;
                    continue;
                }
                ++i;
                if (d == u'[')
                    ++depth;
                else if (d == u']' && --depth == 0)
                    break;
            }
            out += t.mid(start, i - start);
            external = i < n && (t[i] == u'\'' || isNameChar(t[i]));
            continue;
        }
        if (c == u'\'') {
            // A quoted sheet name (or two, for a reference over sheets).
            const qsizetype start = i++;
            while (i < n) {
                if (t[i] == u'\'') {
                    if (i + 1 < n && t[i + 1] == u'\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            const bool wasExternal = std::exchange(external, false);
            // 'First':Last! or 'First':'Last'!: each sheet of a reference
            // over several quoted on its own.
            qsizetype lastEnd = -1;
            QString lastOwn;
            if (i + 1 < n && t[i] == u':' && i - start >= 2) {
                qsizetype k = i + 1;
                if (t[k] == u'\'') {
                    k = quotedEnd(k);
                    if (k < n && t[k] == u'!' && k - i - 1 >= 2)
                        lastOwn = unquotedSheet(t.mid(i + 2, k - i - 3));
                } else {
                    while (k < n && isNameChar(t[k]))
                        ++k;
                    if (k > i + 1 && k < n && t[k] == u'!')
                        lastOwn = t.mid(i + 1, k - i - 1).toString();
                }
                if (!lastOwn.isEmpty())
                    lastEnd = k;
            }
            if (lastEnd > 0) {
                const QString first = unquotedSheet(t.mid(start + 1, i - start - 2));
                i = lastEnd + 1;
                const Target whose = wasExternal ? Target{Whose::Other} : whoseOf(first, lastOwn);
                const QString prefix = prefixFor(t.mid(start, i - start), first, lastOwn, wasExternal);
                if (!reference(prefix, whose))
                    out += prefix;
                continue;
            }
            if (i < n && t[i] == u'!' && i - start >= 2) {
                const QString name = unquotedSheet(t.mid(start + 1, i - start - 2));
                ++i;
                const qsizetype colon = name.indexOf(u':');
                const QString first = colon < 0 ? name : name.left(colon);
                const QString last = colon < 0 ? QString() : name.mid(colon + 1);
                const Target whose = wasExternal ? Target{Whose::Other} : whoseOf(first, last);
                const QString prefix = prefixFor(t.mid(start, i - start), first, last, wasExternal);
                if (!reference(prefix, whose))
                    out += prefix;
                continue;
            }
            out += t.mid(start, i - start);
            continue;
        }
        if (c == u'#') {
            // An error value (#REF!, #N/A, #DIV/0!).
            const qsizetype start = i++;
            while (i < n && (isLetter(t[i]) || isDigit(t[i]) || t[i] == u'/'))
                ++i;
            if (i < n && (t[i] == u'!' || t[i] == u'?'))
                ++i;
            out += t.mid(start, i - start);
            external = false;
            continue;
        }
        if (!isNameChar(c) && c != u'$') {
            out += c;
            ++i;
            if (c != u' ')
                external = false;
            continue;
        }
        // A word: a sheet qualifier, a function, a reference, a name or a number.
        const bool wasExternal = std::exchange(external, false);
        const qsizetype start = i;
        qsizetype j = i;
        while (j < n && (isNameChar(t[j]) || t[j] == u'$'))
            ++j;
        if (j < n && t[j] == u'!') {
            i = j + 1;
            const QString name = t.mid(start, j - start).toString();
            const Target whose = wasExternal ? Target{Whose::Other} : whoseOf(name, QString());
            const QString prefix = prefixFor(t.mid(start, i - start), name, QString(), wasExternal);
            if (!reference(prefix, whose))
                out += prefix;
            continue;
        }
        if (j + 1 < n && t[j] == u':' && t[j + 1] == u'\'') {
            // Sheet1:'My Rates'!A1: the last sheet quoted on its own.
            const qsizetype k = quotedEnd(j + 1);
            if (k < n && t[k] == u'!' && k - j - 1 >= 2) {
                i = k + 1;
                const QString first = t.mid(start, j - start).toString();
                const QString last = unquotedSheet(t.mid(j + 2, k - j - 3));
                const Target whose = wasExternal ? Target{Whose::Other} : whoseOf(first, last);
                const QString prefix = prefixFor(t.mid(start, i - start), first, last, wasExternal);
                if (!reference(prefix, whose))
                    out += prefix;
                continue;
            }
        }
        if (j < n && t[j] == u':') {
            // Sheet1:Sheet3!A1, a reference over several sheets.
            qsizetype k = j + 1;
            while (k < n && (isNameChar(t[k]) || t[k] == u'$'))
                ++k;
            if (k > j + 1 && k < n && t[k] == u'!') {
                i = k + 1;
                const QString first = t.mid(start, j - start).toString(), last = t.mid(j + 1, k - j - 1).toString();
                const Target whose = wasExternal ? Target{Whose::Other} : whoseOf(first, last);
                const QString prefix = prefixFor(t.mid(start, i - start), first, last, wasExternal);
                if (!reference(prefix, whose))
                    out += prefix;
                continue;
            }
        }
        if (j < n && t[j] == u'(') {
            out += t.mid(start, j - start);
            i = j;
            continue;
        }
        if (reference(QString(), home && !wasExternal ? Target{Whose::Cut, home} : Target{Whose::Other}))
            continue;
        out += t.mid(start, j - start);
        i = j;
    }
    m.changed = out != t;
    return m;
}

ReferenceMover::Moved ReferenceMover::anchoredFormula(QStringView text, qsizetype oldRow, qsizetype oldColumn,
                                                      qsizetype keptRow, qsizetype keptColumn) const
{
    if (identity()) {
        Moved m;
        m.text = text.toString();
        return m;
    }
    const QString atKept = keptRow == oldRow && keptColumn == oldColumn
                               ? text.toString()
                               : XlsxReader::movedFormula(text.toString(), keptRow - oldRow, keptColumn - oldColumn);
    Moved m = formula(atKept, true);
    m.changed = m.text != text;
    return m;
}

QString ReferenceMover::range(QStringView text, bool* shrunk) const
{
    Kind kind = Kind::None;
    End a, b;
    bool twoEnds = false;
    const qsizetype length = referenceAt(text, 0, &kind, &a, &b, &twoEnds);
    if (length == 0 || length != text.size())
        return text.toString();  // no range: left as it is
    bool narrowed = false;
    const QString moved = movedReference(home_.rows, home_.columns, kind, a, b, twoEnds, &narrowed);
    if (shrunk && narrowed)
        *shrunk = true;
    return moved;
}

QString ReferenceMover::rangeList(QStringView text, bool* shrunk, bool* lost) const
{
    QString out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text[i] == u' ')
            ++i;
        qsizetype j = i;
        while (j < n && text[j] != u' ')
            ++j;
        if (j > i) {
            const QString moved = range(text.mid(i, j - i), shrunk);
            if (moved.isEmpty()) {
                if (lost)
                    *lost = true;
            } else {
                if (!out.isEmpty())
                    out += u' ';
                out += moved;
            }
        }
        i = j;
    }
    return out;
}

bool ReferenceMover::firstCell(QStringView text, qsizetype* row, qsizetype* column)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    qsizetype j = i;
    while (j < text.size() && text[j] != u' ')
        ++j;
    Kind kind = Kind::None;
    End a, b;
    if (j == i || referenceAt(text.mid(i, j - i), 0, &kind, &a, &b) != j - i)
        return false;
    *row = kind == Kind::Columns ? 0 : std::min(a.row, b.row);
    *column = kind == Kind::Rows ? 0 : std::min(a.column, b.column);
    return true;
}

qsizetype ReferenceMover::areaAt(QStringView t, qsizetype i, Area* area)
{
    Kind kind = Kind::None;
    End a, b;
    const qsizetype length = referenceAt(t, i, &kind, &a, &b);
    if (length == 0)
        return 0;
    const bool rows = kind != Kind::Columns, columns = kind != Kind::Rows;
    area->row1 = rows ? std::min(a.row, b.row) : 0;
    area->row2 = rows ? std::max(a.row, b.row) : Workbook::kMaxRows - 1;
    area->column1 = columns ? std::min(a.column, b.column) : 0;
    area->column2 = columns ? std::max(a.column, b.column) : Workbook::kMaxColumns - 1;
    area->anchored = (!rows || (a.rowAbs && b.rowAbs)) && (!columns || (a.columnAbs && b.columnAbs));
    return length;
}

}  // namespace wb
