#include "platform/workbook/FormulaResults.h"

#include <QSet>
#include <algorithm>

#include "platform/workbook/ColumnName.h"
#include "platform/workbook/Workbook.h"

namespace wb {

namespace {

// A function (lower-cased, without its _xlfn. mark) whose reach no reading
// of its text can know: a reference made from text or from an offset, a
// value that changes by itself or with the workbook's make-up.
bool unknownReach(const QString& function)
{
    static const QSet<QString> functions{
        QStringLiteral("indirect"), QStringLiteral("offset"),       QStringLiteral("now"),
        QStringLiteral("today"),    QStringLiteral("rand"),         QStringLiteral("randbetween"),
        QStringLiteral("randarray"), QStringLiteral("info"),        QStringLiteral("cell"),
        QStringLiteral("sheet"),    QStringLiteral("sheets"),       QStringLiteral("getpivotdata"),
        QStringLiteral("rtd"),      QStringLiteral("webservice"),   QStringLiteral("call")};
    return functions.contains(function);
}

// A function whose value is where a cell is or how a formula reads: it
// changes when anything moves, though no value it reads does.
bool readsPositions(const QString& function)
{
    static const QSet<QString> functions{QStringLiteral("row"), QStringLiteral("column"), QStringLiteral("formulatext"),
                                         QStringLiteral("formula")};
    return functions.contains(function);
}

// Where a function's result range is stretched to another argument's
// size (the top left cell of the range given, the rows and columns of the
// other): the argument stretched and the one whose size it takes, 0-based.
// alongRow: a result range of one row is read along its row, as many cells
// as the other holds (LOOKUP's result vector, as LibreOffice reads it).
struct Stretch {
    int stretched = -1, sizeOf = -1;
    bool alongRow = false;
};
Stretch stretchOf(const QString& function)
{
    if (function == u"sumif" || function == u"averageif")
        return {2, 0};
    if (function == u"lookup")
        return {2, 1, true};
    return {};
}

bool continuesWord(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'\\' || c == u'?';
}

// The intervals of one column (or of every column, for wide references)
// that may hold a changed cell: take(x) hands out every interval holding x
// and forgets it, so each is handed out once. Sorted by start, with a
// segment tree of the largest end over them: a take costs O(log n) plus
// O(log n) for each interval it hands out.
class Stabber {
public:
    struct Interval {
        qint32 a, b;
        qint32 node;
    };
    void add(Interval i) { items_.push_back(i); }
    void build()
    {
        std::sort(items_.begin(), items_.end(), [](const Interval& x, const Interval& y) { return x.a < y.a; });
        size_ = 1;
        while (size_ < items_.size())
            size_ *= 2;
        tree_.assign(2 * size_, -1);
        for (size_t k = 0; k < items_.size(); ++k)
            tree_[size_ + k] = items_[k].b;
        for (size_t k = size_ - 1; k >= 1; --k)
            tree_[k] = std::max(tree_[2 * k], tree_[2 * k + 1]);
    }
    template <typename F>
    void take(qint32 x, F&& each)
    {
        if (items_.empty())
            return;
        // Intervals [0, count) start at or before x.
        const size_t count = size_t(std::upper_bound(items_.begin(), items_.end(), x,
                                                     [](qint32 v, const Interval& i) { return v < i.a; })
                                    - items_.begin());
        // Invariant: each round hands out one interval and sets its end
        // below every x, so the rounds end.
        for (;;) {
            const size_t k = leftmost(1, 0, size_, count, x);
            if (k >= count)
                return;
            each(items_[k].node);
            tree_[size_ + k] = -1;
            for (size_t p = (size_ + k) / 2; p >= 1; p /= 2)
                tree_[p] = std::max(tree_[2 * p], tree_[2 * p + 1]);
        }
    }

private:
    // The first leaf below node (covering [lo, hi)) before limit whose end
    // reaches x; limit when none.
    size_t leftmost(size_t node, size_t lo, size_t hi, size_t limit, qint32 x) const
    {
        if (lo >= limit || tree_[node] < x)
            return limit;
        if (hi - lo == 1)
            return lo;
        const size_t mid = (lo + hi) / 2;
        const size_t left = leftmost(2 * node, lo, mid, limit, x);
        return left < limit ? left : leftmost(2 * node + 1, mid, hi, limit, x);
    }

    std::vector<Interval> items_;
    std::vector<qint32> tree_;
    size_t size_ = 1;
};

qint64 cellKey(int sheet, qsizetype row, qsizetype column)
{
    return (qint64(sheet) << 40) | (qint64(row) << 16) | qint64(column);
}

}  // namespace

struct FormulaResults::State {
    QHash<QString, int> sheets;  // lower-cased name -> index
    QStringList names;           // by index, as given
    struct Sheet {
        bool all = false;
        std::vector<qsizetype> rows, columns;  // changed; sorted in decide()
        bool rowsCut = false, columnsCut = false;
    };
    std::vector<Sheet> sheet;
    bool positionsMoved = false;
    struct Point {
        int sheet;
        qsizetype row, column;
    };
    std::vector<Point> written;

    struct Node {
        int sheet = -1;  // of a formula cell, or the home of a local name
        qsizetype row = -1, column = -1;
        bool isName = false;
        bool lost = false;
        bool member = false;
        QString text;
        std::vector<int> users;  // of a name: the nodes reading it
    };
    std::vector<Node> nodes;
    QHash<QString, int> globalNames;  // lower-cased name -> node
    QHash<QString, int> localNames;   // "<sheet>:<lower-cased name>" -> node
    QHash<qint64, int> formulaAt;     // cellKey -> node
    struct Table {
        int sheet;
        qsizetype row1, row2, column1, column2;
    };
    QHash<QString, Table> tables;  // lower-cased name -> its range

    struct Ref {
        int node, sheet;
        qsizetype row1, row2, column1, column2;
    };

    int nameNode(int home, const QString& lowered) const
    {
        if (home >= 0) {
            const auto local = localNames.constFind(QString::number(home) + u':' + lowered);
            if (local != localNames.cend())
                return *local;
        }
        return globalNames.value(lowered, -1);
    }

    // Reads what node's text reads into refs and the names' users; true
    // when its reach cannot be known. Unqualified references are home's
    // (-1: none, so such a reference is of unknown reach). A word that is
    // no reference, function, defined name, Table or literal is of unknown
    // reach (a name another program keeps, a LAMBDA's own). One pass.
    bool read(int node, int home, bool name, std::vector<Ref>& refs, bool* positional)
    {
        const QString& t = nodes[size_t(node)].text;
        const qsizetype n = t.size();
        qsizetype i = 0;
        // The open calls and brackets: of a stretching function, which
        // argument is being read and where each argument's references
        // begin in refs (names read count against knowing the size).
        struct Open {
            Stretch stretch;
            int argument = 0;
            std::vector<std::pair<size_t, int>> starts;  // per argument: refs.size(), names read
        };
        std::vector<Open> open;
        int namesRead = 0;
        const auto beginArgument = [&] {
            if (!open.empty() && open.back().stretch.stretched >= 0)
                open.back().starts.emplace_back(refs.size(), namesRead);
        };
        // A stretching call closed: its stretched argument's references take
        // the size of the other's one reference; unknown when that size is.
        const auto closeCall = [&](const Open& call) {
            const int k = call.stretch.stretched, s = call.stretch.sizeOf;
            if (k >= int(call.starts.size()))
                return true;  // the argument is not given: nothing stretches
            const auto end = [&](int a) {
                return a + 1 < int(call.starts.size()) ? call.starts[size_t(a) + 1] : std::pair(refs.size(), namesRead);
            };
            const auto [from, fromNames] = call.starts[size_t(s)];
            const auto [to, toNames] = end(s);
            if (to - from != 1 || toNames != fromNames)
                return false;
            const Ref size = refs[from];
            const auto [first, firstNames] = call.starts[size_t(k)];
            const auto [last, lastNames] = end(k);
            if (lastNames != firstNames)
                return false;
            for (size_t r = first; r < last; ++r) {
                if (call.stretch.alongRow && refs[r].row1 == refs[r].row2) {
                    const qint64 cells = qint64(size.row2 - size.row1 + 1) * (size.column2 - size.column1 + 1);
                    refs[r].column2 = qsizetype(std::min<qint64>(std::max<qint64>(refs[r].column2, refs[r].column1 + cells - 1),
                                                              Workbook::kMaxColumns - 1));
                    continue;
                }
                refs[r].row2 = std::min(std::max(refs[r].row2, refs[r].row1 + size.row2 - size.row1),
                                        Workbook::kMaxRows - 1);
                refs[r].column2 = std::min(std::max(refs[r].column2, refs[r].column1 + size.column2 - size.column1),
                                           Workbook::kMaxColumns - 1);
            }
            return true;
        };
        // A reference at i on sheet s; false when there is none.
        const auto area = [&](int s) {
            ReferenceMover::Area a;
            const qsizetype length = ReferenceMover::areaAt(t, i, &a);
            if (length == 0 || s < 0 || (name && !a.anchored))
                return false;
            refs.push_back(Ref{node, s, a.row1, a.row2, a.column1, a.column2});
            i += length;
            return true;
        };
        // Invariant: every round moves i forward by at least one character.
        while (i < n) {
            const QChar c = t[i];
            if (c == u'"') {
                ++i;
                while (i < n && !(t[i] == u'"' && (i + 1 >= n || t[i + 1] != u'"')))
                    i += t[i] == u'"' ? 2 : 1;
                ++i;
                continue;
            }
            if (c == u'[' || c == u':')
                return true;  // another workbook, a structured reference, a range joined from what is no reference
            if (c == u'(' || c == u'{') {
                open.push_back(Open{});
                ++i;
                continue;
            }
            if (c == u')' || c == u'}') {
                if (!open.empty()) {
                    if (open.back().stretch.stretched >= 0 && !closeCall(open.back()))
                        return true;
                    open.pop_back();
                }
                ++i;
                continue;
            }
            if (c == u',' || c == u';') {
                if (!open.empty()) {
                    ++open.back().argument;
                    beginArgument();
                }
                ++i;
                continue;
            }
            if (c == u'\'') {
                QString sheetName;
                ++i;
                while (i < n) {
                    if (t[i] == u'\'') {
                        if (i + 1 < n && t[i + 1] == u'\'') {
                            sheetName += u'\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    sheetName += t[i++];
                }
                if (i >= n || t[i] != u'!')
                    return true;
                ++i;
                if (!area(sheets.value(sheetName.toLower(), -1)))
                    return true;  // several sheets, a sheet the workbook lacks, a name of a sheet
                continue;
            }
            if (c == u'#') {
                ++i;
                while (i < n && (t[i].isLetterOrNumber() || t[i] == u'/'))
                    ++i;
                if (i < n && (t[i] == u'!' || t[i] == u'?'))
                    ++i;
                continue;
            }
            if (!continuesWord(c) && c != u'$') {
                ++i;
                continue;
            }
            const qsizetype start = i;
            qsizetype j = i;
            while (j < n && (continuesWord(t[j]) || t[j] == u'$'))
                ++j;
            if (j < n && t[j] == u'!') {
                i = j + 1;
                if (!area(sheets.value(t.mid(start, j - start).toLower(), -1)))
                    return true;
                continue;
            }
            const QString word = t.mid(start, j - start).toLower();
            if (j < n && t[j] == u'(') {
                // A defined name called (a LAMBDA's) reads what the name reads.
                const int called = nameNode(home, word);
                if (called >= 0) {
                    nodes[size_t(called)].users.push_back(node);
                    ++namesRead;
                    i = j;
                    continue;
                }
                QString function = word;
                if (function.startsWith(QLatin1StringView("_xlfn.")) || function.startsWith(QLatin1StringView("_xlws.")))
                    function = function.mid(6);
                if (unknownReach(function))
                    return true;
                if (readsPositions(function))
                    *positional = true;
                open.push_back(Open{stretchOf(function), 0, {}});
                beginArgument();
                i = j + 1;
                continue;
            }
            if (area(home))
                continue;
            if (ReferenceMover::Area a; ReferenceMover::areaAt(t, i, &a) > 0)
                return true;  // unqualified where no sheet is home, or a relative part in a name
            i = j;
            if (c.isDigit() || c == u'.') {
                // A number; its exponent's sign and digits follow as a word.
                if (word.endsWith(u'e') && i < n && (t[i] == u'+' || t[i] == u'-'))
                    ++i;
                continue;
            }
            if (word == u"true" || word == u"false" || word.startsWith(QLatin1StringView("_xlpm.")))
                continue;  // a literal; a LAMBDA's or LET's own parameter, read where it is given
            const int used = nameNode(home, word);
            if (used >= 0) {
                nodes[size_t(used)].users.push_back(node);
                ++namesRead;
                continue;
            }
            const auto table = tables.constFind(word);
            if (table == tables.cend())
                return true;
            // A Table named bare reads its range, and the row below it,
            // which an added row makes its own.
            refs.push_back(Ref{node, table->sheet, table->row1, std::min(table->row2 + 1, Workbook::kMaxRows - 1),
                               table->column1, table->column2});
        }
        return false;
    }

    void markLost(int node, std::vector<int>& work)
    {
        Node& n = nodes[size_t(node)];
        if (n.lost)
            return;
        n.lost = true;
        work.push_back(node);
    }
};

FormulaResults::FormulaResults(const QStringList& sheets) : s_(std::make_unique<State>())
{
    for (qsizetype k = 0; k < sheets.size(); ++k)
        s_->sheets.insert(sheets[k].toLower(), int(k));
    s_->sheet.resize(size_t(sheets.size()));
    s_->names = sheets;
}

const QString& FormulaResults::sheetName(int index) const
{
    return s_->names.at(index);
}

FormulaResults::~FormulaResults() = default;

int FormulaResults::sheetIndex(QStringView sheet) const
{
    return s_->sheets.value(sheet.toString().toLower(), -1);
}

void FormulaResults::sheetChanged(QStringView sheet)
{
    const int k = sheetIndex(sheet);
    if (k >= 0)
        s_->sheet[size_t(k)].all = true;
}

void FormulaResults::cut(const SheetCut& cut)
{
    const int k = sheetIndex(cut.sheet);
    if (k < 0 || cut.identity())
        return;
    s_->positionsMoved = true;
    State::Sheet& sheet = s_->sheet[size_t(k)];
    const auto axis = [&](const IndexCut& c, std::vector<qsizetype>& changed, bool& moved) {
        if (c.identity())
            return;
        moved = true;
        if (!c.ordered()) {
            sheet.all = true;
            return;
        }
        // Removed indices changed; so did the gap that rows added above an
        // index open before it (its new index jumps).
        const qsizetype size = qsizetype(c.newOf().size());
        qsizetype previous = -1;
        for (qsizetype i = 0; i <= size; ++i) {
            const qsizetype to = c.newIndex(i);
            if (to < 0) {
                changed.push_back(i);
                continue;
            }
            if (to != previous + 1)
                changed.push_back(i);
            previous = to;
        }
    };
    axis(cut.rows, sheet.rows, sheet.rowsCut);
    axis(cut.columns, sheet.columns, sheet.columnsCut);
}

void FormulaResults::rowChanged(int sheet, qsizetype row)
{
    if (sheet >= 0)
        s_->sheet[size_t(sheet)].rows.push_back(row);
}

void FormulaResults::cellWritten(int sheet, qsizetype row, qsizetype column)
{
    if (sheet >= 0)
        s_->written.push_back(State::Point{sheet, row, column});
}

void FormulaResults::name(const QString& name, const QString& localSheet, const QString& text)
{
    State::Node node;
    node.isName = true;
    node.text = text;
    node.sheet = localSheet.isEmpty() ? -1 : sheetIndex(localSheet);
    const int id = int(s_->nodes.size());
    s_->nodes.push_back(std::move(node));
    if (localSheet.isEmpty())
        s_->globalNames.insert(name.toLower(), id);
    else
        s_->localNames.insert(QString::number(s_->nodes.back().sheet) + u':' + name.toLower(), id);
}

void FormulaResults::table(const QString& name, int sheet, qsizetype row1, qsizetype row2, qsizetype column1,
                           qsizetype column2)
{
    if (sheet >= 0)
        s_->tables.insert(name.toLower(), State::Table{sheet, row1, row2, column1, column2});
}

void FormulaResults::formula(int sheet, qsizetype row, qsizetype column, const QString& text, bool member)
{
    if (sheet < 0)
        return;
    State::Node node;
    node.sheet = sheet;
    node.row = row;
    node.column = column;
    node.text = text;
    node.member = member;
    s_->formulaAt.insert(cellKey(sheet, row, column), int(s_->nodes.size()));
    s_->nodes.push_back(std::move(node));
}

void FormulaResults::decide()
{
    State& s = *s_;
    for (State::Sheet& sheet : s.sheet) {
        for (std::vector<qsizetype>* v : {&sheet.rows, &sheet.columns}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
    }
    const auto anyIn = [](const std::vector<qsizetype>& v, qsizetype a, qsizetype b) {
        const auto at = std::lower_bound(v.begin(), v.end(), a);
        return at != v.end() && *at <= b;
    };
    std::vector<int> work;
    std::vector<State::Ref> refs;
    QHash<qint64, Stabber> columns;  // (sheet << 16 | column) -> the narrow references over it
    std::vector<Stabber> wide(s.sheet.size());
    for (int id = 0; id < int(s.nodes.size()); ++id) {
        State::Node& node = s.nodes[size_t(id)];
        refs.clear();
        bool positional = false;
        const bool unknown = s.read(id, node.sheet, node.isName, refs, &positional);
        bool lost = unknown || (positional && s.positionsMoved);
        for (const State::Ref& r : refs) {
            if (lost)
                break;
            const State::Sheet& sheet = s.sheet[size_t(r.sheet)];
            lost = sheet.all || anyIn(sheet.rows, r.row1, r.row2) || anyIn(sheet.columns, r.column1, r.column2)
                   // A range to the sheet's last row or column keeps that end
                   // when rows or columns move: it then spans more or fewer.
                   || (sheet.rowsCut && r.row2 == Workbook::kMaxRows - 1)
                   || (sheet.columnsCut && r.column2 == Workbook::kMaxColumns - 1);
        }
        if (lost) {
            s.markLost(id, work);
            continue;
        }
        for (const State::Ref& r : refs) {
            const Stabber::Interval interval{qint32(r.row1), qint32(r.row2), qint32(id)};
            if (r.column2 - r.column1 + 1 > kNarrowColumns) {
                wide[size_t(r.sheet)].add(interval);
                continue;
            }
            for (qsizetype c = r.column1; c <= r.column2; ++c)
                columns[(qint64(r.sheet) << 16) | c].add(interval);
        }
    }
    for (Stabber& st : columns)
        st.build();
    for (Stabber& st : wide)
        st.build();
    // A changed cell: every formula and name reading it changes.
    const auto stab = [&](int sheet, qsizetype row, qsizetype column) {
        const auto each = [&](qint32 node) { s.markLost(node, work); };
        const auto found = columns.find((qint64(sheet) << 16) | column);
        if (found != columns.end())
            found->take(qint32(row), each);
        wide[size_t(sheet)].take(qint32(row), each);
    };
    for (const State::Point& p : s.written)
        stab(p.sheet, p.row, p.column);
    // Invariant: a node enters work once (when it is first lost), so the
    // loop ends; each interval is handed out once.
    while (!work.empty()) {
        const int id = work.back();
        work.pop_back();
        const State::Node& node = s.nodes[size_t(id)];
        if (!node.isName)
            stab(node.sheet, node.row, node.column);
        for (const int user : node.users)
            s.markLost(user, work);
    }
}

QString FormulaResults::dataTableReach(QStringView ref, QStringView r1, QStringView r2)
{
    ReferenceMover::Area a;
    if (ref.isEmpty() || ReferenceMover::areaAt(ref, 0, &a) != ref.size())
        return QStringLiteral("INDIRECT(\"\")");
    QString reach = columnName(int(std::max<qsizetype>(a.column1 - 1, 0))) + QString::number(std::max<qsizetype>(a.row1, 1))
                    + u':' + columnName(int(a.column2)) + QString::number(a.row2 + 1);
    for (const QStringView cell : {r1, r2}) {
        if (cell.isEmpty())
            continue;
        if (ReferenceMover::areaAt(cell, 0, &a) != cell.size())
            return QStringLiteral("INDIRECT(\"\")");
        reach += u',' + cell.toString();
    }
    return reach;
}

void FormulaResults::Arrays::master(qsizetype row, qsizetype column, QStringView ref, const QString& text)
{
    ReferenceMover::Area a;
    if (ReferenceMover::areaAt(ref, 0, &a) != ref.size() || a.row1 != row || a.column1 != column)
        return;
    if (a.row2 == a.row1 && a.column2 == a.column1)
        return;  // one cell: no other cell to follow it
    byFirstColumn_[a.column1] = Range{a.row1, a.row2, a.column2, text};
}

const QString* FormulaResults::Arrays::at(qsizetype row, qsizetype column)
{
    // Invariant: each round that goes on erases a range, so the rounds end.
    for (;;) {
        auto found = byFirstColumn_.upper_bound(column);
        if (found == byFirstColumn_.begin())
            return nullptr;
        --found;
        const Range& r = found->second;
        if (r.row2 < row) {
            byFirstColumn_.erase(found);  // rows are read in order: it is behind
            continue;
        }
        const bool inside = row >= r.row1 && column <= r.column2 && !(row == r.row1 && column == found->first);
        return inside ? &r.text : nullptr;
    }
}

bool FormulaResults::keeps(int sheet, qsizetype row, qsizetype column) const
{
    const int id = s_->formulaAt.value(cellKey(sheet, row, column), -1);
    return id >= 0 && !s_->nodes[size_t(id)].lost;
}

std::vector<FormulaResults::Outcome> FormulaResults::outcomeBySheet() const
{
    std::vector<Outcome> out(s_->sheet.size());
    for (const State::Node& node : s_->nodes) {
        if (node.isName || node.sheet < 0 || size_t(node.sheet) >= out.size())
            continue;
        Outcome& o = out[size_t(node.sheet)];
        if (node.lost)
            o.lost.push_back(Lost{node.row, node.column, node.text, node.member});
        else
            ++o.kept;
    }
    return out;
}

}  // namespace wb
