// The user's saved connections: up to 100 options "SavedConnection0" to
// "SavedConnection99", each "<name>|<connection string>". A name runs to the
// first "|", the string is everything after it; a slot without a bar is
// skipped. Names compare whole, letter case counting.
#pragma once

#include <QString>
#include <vector>

class Settings;

struct SavedConnection {
    QString name;
    QString cnStr;
};

class SavedConnections {
public:
    static constexpr int kMaxSlots = 100;

    // "a|x|y" gives "a" and "x|y"; false for a text without a bar.
    static bool parseSlot(const QString& text, SavedConnection& out);
    static SavedConnections load(Settings& settings);
    // Writes all 100 slots (unused ones "") in one transaction: all or none.
    void store(Settings& settings) const;

    const std::vector<SavedConnection>& items() const { return items_; }
    int indexOf(const QString& name) const;
    // The first entry whose string equals cnStr exactly, or -1.
    int indexOfCnStr(const QString& cnStr) const;
    // Adds a new name or replaces the string of an existing one in place.
    // Raises for a name with "|" and for a new name when 100 exist.
    void put(const QString& name, const QString& cnStr);
    void remove(int index);

    static QString barMessage();
    static QString fullMessage();

private:
    std::vector<SavedConnection> items_;
};
