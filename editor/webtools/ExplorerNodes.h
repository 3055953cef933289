// How the explorer's forms tree shows a web form or a form control: the
// node's text, picture key and text colour, from the object's id, value,
// kind and action address. Pure; the window applies the rest (font, bold,
// expanded) and keeps the object on the node.
#pragma once

#include <QColor>
#include <QString>

struct NodeLook {
    QString text;
    QString picture;  // "" = no picture
    QRgb color = qRgb(0, 0, 0);

    bool operator==(const NodeLook&) const = default;
};

class ExplorerNodes {
public:
    static constexpr qsizetype kShortLimit = 50;
    static QRgb black() { return qRgb(0, 0, 0); }
    static QRgb hiddenGrey() { return qRgb(119, 119, 119); }
    static QRgb selectedYellow() { return qRgb(255, 255, 0); }
    static QRgb unselectedWhite() { return qRgb(255, 255, 255); }

    // "" for an empty value, else ": " and the value in double quotes, cut
    // to 47 characters and "..." when longer than 50.
    static QString ShortenText(const QString& s);
    // A control node; controlType is the CtrlType value (outside 0..12: the id alone, no picture).
    static NodeLook control(qint32 controlType, const QString& id, const QString& value);
    // A form node: id, "(", the path of the (absolute) action address, ")".
    // An action that is no address raises, as its parse does.
    static NodeLook form(const QString& id, const QString& action);
};
