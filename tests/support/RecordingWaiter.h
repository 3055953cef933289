// A DownloadWaiter for tests: logs every call ("pump", "sleep 250",
// "wait 600000") and keeps waits short. sleepAndPump pumps once; waitFor
// lets events run for at most waitLimitMs (default 2000) of real time until
// the predicate holds, else returns false as if the whole limit had passed.
#pragma once

#include <QString>
#include <QStringList>

#include "shared/download/DownloadWaiter.h"

class RecordingWaiter : public DownloadWaiter {
public:
    void pump() override;
    void sleepAndPump(int ms) override;
    bool waitFor(int ms, const std::function<bool()>& p) override;

    void setWaitLimitMs(int ms) { waitLimitMs_ = ms; }
    const QStringList& log() const { return log_; }
    // The entries equal to text.
    int count(const QString& text) const { return int(log_.count(text)); }
    void clear() { log_.clear(); }

private:
    QStringList log_;
    int waitLimitMs_ = 2000;
};
