// Dense but ordinary markup built to a size: the kinds of data pages at
// their densest, with end tags left out where HTML allows it. Each page
// knows how many elements its markup holds.
#pragma once

#include <QByteArray>
#include <array>

namespace htmltest {

struct DensePage {
    QByteArray markup;
    qint64 elements = 0;  // html, head and body included
};

inline constexpr std::array<const char*, 6> kDenseKinds = {
    "list-items",     // <ul><li>1<li>2...
    "open-cells",     // <table><tr><td>1<td>2<td>3... one-character cells, no end tags
    "closed-cells",   // <table><tr><td>12</td>...</tr>... short numbers, end tags
    "spans",          // <p><span>1</span><span>2</span>...
    "classed-cells",  // <table><tr class=r><td class=c1>7... no end tags
    "paragraphs",     // <p>x<p>x...
};

// At least `bytes` bytes of kind k of kDenseKinds.
inline DensePage densePage(size_t k, qint64 bytes)
{
    DensePage page;
    QByteArray& m = page.markup;
    m.reserve(bytes + 256);
    page.elements = 3;  // html, head, body
    qint64 i = 0;
    auto number = [](qint64 v) { return QByteArray::number(v); };
    switch (k) {
    case 0:
        m += "<ul>";
        ++page.elements;
        while (m.size() < bytes) {
            m += "<li>" + number(++i % 1000);
            ++page.elements;
        }
        break;
    case 1:
    case 2:
    case 4:
        m += "<table>";
        page.elements += 2;  // table, tbody
        while (m.size() < bytes) {
            m += k == 4 ? "<tr class=r>" : "<tr>";
            ++page.elements;
            for (int c = 0; c < 10; ++c, ++page.elements) {
                ++i;
                if (k == 1)
                    m += "<td>" + number(i % 10);
                else if (k == 2)
                    m += "<td>" + number(i % 100) + "</td>";
                else
                    m += "<td class=c" + number(c) + ">" + number(i % 100);
            }
            if (k == 2)
                m += "</tr>\n";
        }
        if (k == 2)
            m += "</table>";
        break;
    case 3:
        m += "<p>";
        ++page.elements;
        while (m.size() < bytes) {
            m += "<span>" + number(++i % 1000) + "</span>";
            ++page.elements;
        }
        break;
    default:
        while (m.size() < bytes) {
            m += "<p>x";
            ++page.elements;
        }
        break;
    }
    return page;
}

}  // namespace htmltest
