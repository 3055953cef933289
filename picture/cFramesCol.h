// The frames of one loaded picture, keyed by the decimal frame number. Add
// stores a copy of the caller's record; Item never raises (a missing key or
// a key without a text form gives null). Count keeps the low 16 bits.
#pragma once

#include <memory>

#include "picture/cFrame.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/KeyedCollection.h"
#include "platform/runtime/Variant.h"

class GM_EXPORT cFramesCol {
public:
    qint16 Count() const { return narrowCount(frames_.count()); }
    std::shared_ptr<cFrame> Item(const Variant& sKey) const;
    // Raises 457 on a taken key, before anything changes.
    void Add(const cFrame& mFrame, const QString& sKey = {});

    // The 16-bit reading of a count: the low bits as a signed value.
    static qint16 narrowCount(qint64 n) { return static_cast<qint16>(n); }

private:
    KeyedCollection<std::shared_ptr<cFrame>> frames_;
};
