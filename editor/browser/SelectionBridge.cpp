/*
 * Turns the page's JSON reports into SelectionReport values and the editor's selections into JSON
 * for the page. A greeting from the page sets the token that later page calls must carry to be
 * passed on as signals. A counter shared by both ways of applying a selection numbers each one,
 * which is how its echo is recognised when it comes back.
 */
#include "editor/browser/SelectionBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// May leave *out half filled when it returns false, so callers must drop the point then. Only the
// path is mandatory: a missing offset or length reads as 0 and a missing name as empty.
bool readPoint(const QJsonValue& v, SelectionPoint* out)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    const QJsonValue path = o.value(QLatin1String("path"));
    if (!path.isArray())
        return false;
    out->path.clear();
    for (const QJsonValue& i : path.toArray()) {
        if (!i.isDouble() || i.toDouble() < 0)
            return false;
        out->path.push_back(i.toInt());
    }
    out->offset = o.value(QLatin1String("offset")).toInt();
    out->name = o.value(QLatin1String("name")).toString();
    out->length = o.value(QLatin1String("length")).toInt();
    return true;
}

QJsonObject writePoint(const SelectionPoint& p)
{
    QJsonArray path;
    for (int i : p.path)
        path.append(i);
    return QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("offset"), p.offset},
                       {QStringLiteral("name"), p.name},
                       {QStringLiteral("length"), p.length}};
}

}  // namespace

bool SelectionReport::fromJson(const QString& json, SelectionReport* out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    SelectionReport r;
    r.token = o.value(QLatin1String("token")).toString();
    r.seq = o.value(QLatin1String("seq")).toInt();
    r.text = o.value(QLatin1String("text")).toString();
    r.fragment = o.value(QLatin1String("fragment")).toString();
    const QJsonValue anchor = o.value(QLatin1String("anchor"));
    const QJsonValue focus = o.value(QLatin1String("focus"));
    // A null on either side means no selection, and the report stays empty. A missing key is
    // undefined, not null, so it goes on to readPoint, which refuses it.
    if (!anchor.isNull() && !focus.isNull()) {
        if (!readPoint(anchor, &r.anchor) || !readPoint(focus, &r.focus))
            return false;
        r.empty = false;
    }
    *out = std::move(r);
    return true;
}

SelectionBridge::SelectionBridge(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("gmBridge")); }

int SelectionBridge::applySelection(const SelectionPoint& anchor, const SelectionPoint& focus)
{
    // Counted up before the emit, so an echo that arrives during the emit already matches. The
    // first number is 1, which keeps 0 free for the user's own selections.
    ++lastSeq_;
    const QJsonObject points{{QStringLiteral("anchor"), writePoint(anchor)}, {QStringLiteral("focus"), writePoint(focus)}};
    emit setSelection(QString::fromUtf8(QJsonDocument(points).toJson(QJsonDocument::Compact)), lastSeq_);
    return lastSeq_;
}

void SelectionBridge::hello(const QString& token, const QString& href)
{
    // Stored before the signal, so a slot of documentReady already sees the new token.
    token_ = token;
    emit documentReady(href);
}

void SelectionBridge::selection(const QString& json)
{
    SelectionReport r;
    if (!SelectionReport::fromJson(json, &r))
        return;
    // The empty check matters after resetDocument(): without it a report with no token would equal
    // the cleared one and pass.
    if (token_.isEmpty() || r.token != token_)
        return;
    if (r.seq != 0 && r.seq == lastSeq_)
        return;  // the echo of the editor's own selection
    emit selectionReported(r);
}

void SelectionBridge::hover(const QString& token, const QString& path)
{
    if (!token_.isEmpty() && token == token_)
        emit hoverReported(path);
}

void SelectionBridge::flushed(const QString& token, int id)
{
    if (!token_.isEmpty() && token == token_)
        emit flushDone(id);
}
