#include "editor/testrun/SavedConnections.h"

#include "platform/runtime/Failure.h"
#include "shared/rulesdb/Settings.h"

namespace {

QString slotName(int i)
{
    return QStringLiteral("SavedConnection%1").arg(i);
}

}  // namespace

QString SavedConnections::barMessage()
{
    return QStringLiteral("A connection name cannot contain the character |.");
}

QString SavedConnections::fullMessage()
{
    return QStringLiteral("You can save at most 100 connections.  Delete one before saving another.");
}

bool SavedConnections::parseSlot(const QString& text, SavedConnection& out)
{
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return false;
    out.name = text.left(bar);
    out.cnStr = text.mid(bar + 1);
    return true;
}

SavedConnections SavedConnections::load(Settings& settings)
{
    SavedConnections result;
    for (int i = 0; i < kMaxSlots; ++i) {
        const Variant v = settings.GetOption(slotName(i));
        if (v.isEmpty())
            continue;
        SavedConnection c;
        if (parseSlot(v.toString(), c))
            result.items_.push_back(std::move(c));
    }
    return result;
}

void SavedConnections::store(Settings& settings) const
{
    std::vector<OptionWrite> writes;
    writes.reserve(kMaxSlots);
    for (int i = 0; i < kMaxSlots; ++i) {
        const QString text = i < int(items_.size()) ? items_[i].name + QLatin1Char('|') + items_[i].cnStr : QString();
        writes.push_back({slotName(i), Variant(text), Settings::DataType::Str});
    }
    settings.PutOptions(writes);
}

int SavedConnections::indexOf(const QString& name) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].name == name)
            return int(i);
    return -1;
}

int SavedConnections::indexOfCnStr(const QString& cnStr) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].cnStr == cnStr)
            return int(i);
    return -1;
}

void SavedConnections::put(const QString& name, const QString& cnStr)
{
    if (name.contains(QLatin1Char('|')))
        throw Failure(5, QStringLiteral("SavedConnections"), barMessage());
    const int at = indexOf(name);
    if (at >= 0) {
        items_[at].cnStr = cnStr;
        return;
    }
    if (int(items_.size()) >= kMaxSlots)
        throw Failure(5, QStringLiteral("SavedConnections"), fullMessage());
    items_.push_back({name, cnStr});
}

void SavedConnections::remove(int index)
{
    if (index >= 0 && index < int(items_.size()))
        items_.erase(items_.begin() + index);
}
