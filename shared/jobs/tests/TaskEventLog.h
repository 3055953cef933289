// A task's own events in the order the run raised them, as the run tests
// compare them: each event by its name, a status as "S:<text>" when the
// filter keeps it (every status when there is no filter).
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "shared/jobs/Task.h"

class TaskEventLog {
public:
    using StatusFilter = std::function<bool(const QString&)>;
    using StatusListener = std::function<void(const QString&, bool&)>;

    explicit TaskEventLog(StatusFilter keepStatus = {}) : keepStatus_(std::move(keepStatus)) {}

    // Records t's events from now on; onStatus sees every status and may cancel.
    void listen(const std::shared_ptr<Task>& t, const StatusListener& onStatus = {})
    {
        QObject::connect(t.get(), &Task::OnAllDownloadsBegin, [this] { events << "AllDownloadsBegin"; });
        QObject::connect(t.get(), &Task::OnAllDownloadsComplete, [this] { events << "AllDownloadsComplete"; });
        QObject::connect(t.get(), &Task::OnExtractionBegin, [this] { events << "ExtractionBegin"; });
        QObject::connect(t.get(), &Task::OnExtractionComplete, [this] { events << "ExtractionComplete"; });
        QObject::connect(t.get(), &Task::OnExecuteComplete, [this] { events << "ExecuteComplete"; });
        QObject::connect(t.get(), &Task::OnStatusChange, [this, onStatus](const QString& s, bool& cancel) {
            if (!keepStatus_ || keepStatus_(s))
                events << QStringLiteral("S:") + s;
            if (onStatus)
                onStatus(s, cancel);
        });
    }

    QStringList events;

private:
    StatusFilter keepStatus_;
};
