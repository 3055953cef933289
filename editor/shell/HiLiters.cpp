/*
 * Fills a list of rules from query rows or by Add, then paints their spans onto an array of text
 * positions and reads the final spans back from it. The order in items_ matters, since it decides
 * which rule wins in colorSpans. Loading swallows its failures, while the other operations here
 * hand theirs to GM_CATCH.
 */
#include "editor/shell/HiLiters.h"

#include <QColor>

#include "errors/ExceptionHandler.h"
#include "shared/rulesdb/D_HiLiter.h"

HiLiters::HiLiters()
    : query_([](const QString& docType) { return D_HiLiter().SelectAll(docType); })
{
}

void HiLiters::LoadAll(const QString& DocType)
{
    if (DocType == lastDocType_)
        return;
    // Set before the query runs, so a query that throws still counts as this type's load.
    lastDocType_ = DocType;
    db::Recordset rs;
    try {
        rs = query_(DocType);
        if (rs.eof())
            return;
        rs.moveFirst();
    } catch (...) {
        return;
    }
    // Each property on its own: a value that cannot be read or converted
    // leaves that property alone and the rule is still added.
    auto read = [&rs](const char* column, auto&& assign) {
        try {
            assign(rs.value(QString::fromLatin1(column)));
        } catch (...) {
        }
    };
    // Covers moving through the rows as well: a failure there ends the load, and the rules added
    // so far stay.
    try {
        while (!rs.eof()) {
            auto h = std::make_shared<HiLiter>();
            read("color", [&](const Variant& v) { h->Color = v.toInt32(); });
            read("description", [&](const Variant& v) { h->Description = v.toString(); });
            read("display_name", [&](const Variant& v) { h->DisplayName = v.toString(); });
            read("doc_type", [&](const Variant& v) { h->DocType = v.toString(); });
            read("enabled", [&](const Variant& v) { h->Enabled = v.toBool(); });
            read("end_tag", [&](const Variant& v) { h->EndTag = v.toString(); });
            read("highlight_id", [&](const Variant& v) { h->Id = v.toInt32(); });
            read("include_tags", [&](const Variant& v) { h->IncludeTags = v.toBool(); });
            read("start_tag", [&](const Variant& v) { h->StartTag = v.toString(); });
            read("step", [&](const Variant& v) { h->Step = v.toInt32(); });
            items_.add(h);
            rs.moveNext();
        }
    } catch (...) {
    }
}

// The list and the caller share the rule object, so changing its colour or Enabled later affects
// the next colorSpans call.
std::shared_ptr<HiLiter> HiLiters::Add(std::shared_ptr<HiLiter> HiLtr, const QString& sKey)
{
    GM_TRY {
        items_.add(HiLtr, sKey);
        return HiLtr;
    }
    GM_CATCH("HiLiters.Add(HiLtr,sKey)", sKey)
}

std::shared_ptr<HiLiter> HiLiters::Item(const Variant& vntIndexKey) const
{
    GM_TRY { return items_.item(vntIndexKey); }
    GM_CATCH("HiLiters.Item(vntIndexKey)", vntIndexKey)
}

void HiLiters::Remove(const Variant& vntIndexKey)
{
    GM_TRY { items_.remove(vntIndexKey); }
    GM_CATCH("HiLiters.Remove(vntIndexKey)", vntIndexKey)
}

std::vector<ColorSpan> HiLiters::colorSpans(const QString& text) const
{
    GM_TRY {
        // One colour slot per position up to the search window; later rules
        // overwrite earlier ones.
        const qsizetype n = std::min<qsizetype>(text.size(), HiLiter::kSearchEnd);
        std::vector<int> owner(size_t(n), -1);
        std::vector<QRgb> colors;
        const qsizetype count = items_.count();
        for (qsizetype i = 1; i <= count; ++i) {
            const auto& rule = items_.item(i);
            // Null entries can get in through Add, so they are skipped along with disabled rules.
            if (!rule || !rule->Enabled)
                continue;
            for (const ColorSpan& s : rule->spans(text)) {
                // Positions store an index into colors instead of the colour itself, which leaves
                // -1 free to mean "uncoloured". If one rule covers 2 to 5 and a later one 4 to 7,
                // positions 2 and 3 keep slot 0 and 4 to 7 get slot 1, giving spans (2, length 2)
                // and (4, length 4).
                const int slot = int(colors.size());
                colors.push_back(s.color);
                // The p < n test keeps writes inside owner, which has only n entries.
                for (qsizetype p = s.start; p < s.start + s.length && p < n; ++p)
                    owner[size_t(p)] = slot;
            }
        }
        std::vector<ColorSpan> out;
        qsizetype p = 0;
        while (p < n) {
            if (owner[size_t(p)] < 0) {
                ++p;
                continue;
            }
            const QRgb c = colors[size_t(owner[size_t(p)])];
            qsizetype q = p + 1;
            // Colours are compared, not slots, so touching spans of equal colour from different
            // rules come out as one: (2, length 2) and (4, length 3) become (2, length 5).
            while (q < n && owner[size_t(q)] >= 0 && colors[size_t(owner[size_t(q)])] == c)
                ++q;
            out.push_back(ColorSpan{qint32(p), qint32(q - p), c});
            // Position q is uncoloured, differently coloured or the end, so the scan resumes there
            // without skipping anything.
            p = q;
        }
        return out;
    }
    GM_CATCH("HiLiters.HiLiteAll(rtbSource,rtbInvisible)")
}
