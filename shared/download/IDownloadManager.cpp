/*
 * Hands out download managers from one process-wide factory slot, which create() reads on each
 * call and setFactory() overwrites, without a lock.
 */
#include "shared/download/IDownloadManager.h"

#include "shared/download/DownloadMgr.h"

namespace {

IDownloadManager::Factory& installedFactory()
{
    static IDownloadManager::Factory factory;
    return factory;
}

}  // namespace

IDownloadManager::~IDownloadManager() = default;

std::shared_ptr<IDownloadManager> IDownloadManager::create()
{
    if (const auto& factory = installedFactory())
        return factory();
    return std::make_shared<DownloadMgr>();
}

void IDownloadManager::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}
