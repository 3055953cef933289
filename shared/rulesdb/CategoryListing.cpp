/*
 * Turns a flat listing into a category list and a member list. Each display name is split once,
 * the members are ordered as asked, and one pass then rebuilds their rows and collects the
 * distinct categories. The sort has to come before that pass, because the first member met fixes
 * the spelling of its category.
 */
#include "shared/rulesdb/CategoryListing.h"

#include <QHash>
#include <algorithm>
#include <vector>

#include "shared/rulesdb/DisplayName.h"

CategoryListing CategoryListing::group(const db::Recordset& listing, Order order)
{
    struct Member {
        DisplayName split;
        const std::vector<Variant>* row;
    };
    // Member::row points into this local vector, so it must stay unchanged until the member rows
    // are built.
    const std::vector<std::vector<Variant>> rows = listing.rows();
    std::vector<Member> members;
    for (const std::vector<Variant>& r : rows) {
        const QString displayName = r[1].isNull() ? QString() : r[1].toString();
        members.push_back({DisplayName::split(displayName), &r});
    }
    if (order == Order::ByName) {
        std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
            return a.split.name.compare(b.split.name, Qt::CaseInsensitive) < 0;
        });
    }

    QHash<QString, QString> spelling;  // case-folded category -> its spelling
    std::vector<QString> categories;
    std::vector<std::vector<Variant>> memberRows;
    for (const Member& m : members) {
        // Example: with "Sales" met first and "SALES" later, both fold to "sales", one category is
        // listed and both members carry "Sales".
        const QString key = m.split.category.toCaseFolded();
        auto it = spelling.find(key);
        if (it == spelling.end()) {
            it = spelling.insert(key, m.split.category);
            categories.push_back(m.split.category);
        }
        const std::vector<Variant>& r = *m.row;
        std::vector<Variant> row{r[0], Variant(it.value()), Variant(m.split.name)};
        // Column 1, the display name, is replaced by its two parts: {7, display name, x} becomes
        // {7, category, name, x}.
        row.insert(row.end(), r.begin() + 2, r.end());
        memberRows.push_back(std::move(row));
    }
    // Categories are sorted whatever order was chosen for the members.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });

    // The members are built rows, not table rows: their fields name no base column.
    auto plain = [](db::FieldInfo info) {
        info.baseTable.clear();
        info.baseColumn.clear();
        return info;
    };
    const db::FieldInfo category = db::FieldInfo::make(QStringLiteral("category"), db::FieldType::VarChar, 50);
    const std::vector<db::FieldInfo>& in = listing.fields();
    std::vector<db::FieldInfo> fields{plain(in[0]), category,
                                      db::FieldInfo::make(QStringLiteral("Name"), db::FieldType::VarChar, 50)};
    // Must mirror the row layout built above: id, category, Name, then the input columns from
    // index 2.
    for (size_t i = 2; i < in.size(); ++i)
        fields.push_back(plain(in[i]));

    std::vector<std::vector<Variant>> categoryRows;
    for (const QString& c : categories)
        categoryRows.push_back({Variant(c)});

    CategoryListing result;
    result.categories = db::Recordset::fromRows({category}, std::move(categoryRows));
    result.members = db::Recordset::fromRows(std::move(fields), std::move(memberRows));
    return result;
}
