/*
 * Looks frames up by text key and hands out the stored record itself, so a change made through it
 * reaches later callers.
 */
#include "picture/cFramesCol.h"

std::shared_ptr<cFrame> cFramesCol::Item(const Variant& sKey) const
{
    try {
        const QString key = sKey.toString();
        if (!frames_.exists(key))
            return {};
        return frames_.item(key);
    } catch (const Failure&) {
        return {};
    }
}

void cFramesCol::Add(const cFrame& mFrame, const QString& sKey)
{
    frames_.add(std::make_shared<cFrame>(mFrame), sKey);
}
