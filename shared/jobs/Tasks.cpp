/*
 * Keeps a job's tasks in a keyed list and answers questions about them by walking it from the
 * front. Positions start at 1 throughout, so what Find returns can be handed to Item or Remove as
 * long as nothing was added, removed or sorted in between. The methods that can fail wrap their
 * body in GM_TRY and GM_CATCH, which carry the method's name and its argument.
 */
#include "shared/jobs/Tasks.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"

Tasks::Tasks() = default;
Tasks::~Tasks() = default;

bool Tasks::IsTaskNameInCol(const QString& TaskName) const
{
    GM_TRY {
        bool found = false;
        for (const auto& task : items_)
            if (QString::compare(task->TaskName(), TaskName, Qt::CaseInsensitive) == 0)
                found = true;
        return found;
    }
    GM_CATCH("Tasks.IsTaskNameInCol(TaskName)", TaskName)
}

// The lowest free number wins and counting starts at 2: with "newtask" and "NewTask (3)" present
// the result is "NewTask (2)", since names are compared without letter case.
QString Tasks::GetDefaultName() const
{
    GM_TRY {
        const QString base = QStringLiteral("NewTask");
        if (!IsTaskNameInCol(base))
            return base;
        for (qint64 n = 2;; ++n) {
            const QString name = base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(")");
            if (!IsTaskNameInCol(name))
                return name;
        }
    }
    GM_CATCH("Tasks.GetDefaultName")
}

qint32 Tasks::GetMaxStep() const
{
    // Seeding from the first member rather than from 0 keeps the result right when the steps are
    // all negative.
    GM_TRY {
        qint32 max = items_.item(qsizetype(1))->Step();
        for (const auto& task : items_)
            if (task->Step() > max)
                max = task->Step();
        return max;
    }
    GM_CATCH("Tasks.GetMaxStep")
}

void Tasks::Sort()
{
    GM_TRY {
        std::vector<std::shared_ptr<Task>> remaining(items_.begin(), items_.end());
        KeyedCollection<std::shared_ptr<Task>> sorted;
        const size_t n = remaining.size();
        for (size_t round = 0; round < n; ++round) {
            size_t candidate = 0;
            // The strict comparison leaves the earliest of equal steps as the candidate, which
            // makes the sort stable: A2, B1, C2 becomes B1, A2, C2.
            for (size_t i = 1; i < remaining.size(); ++i)
                if (remaining[i]->Step() < remaining[candidate]->Step())
                    candidate = i;
            // Added without a key, so a lookup by key finds nothing once the list is sorted.
            sorted.add(remaining[candidate]);
            remaining.erase(remaining.begin() + qsizetype(candidate));
        }
        items_ = std::move(sorted);
    }
    GM_CATCH("Tasks.Sort")
}

bool Tasks::SaveAll()
{
    GM_TRY {
        const qint32 n = Count();
        for (qint32 i = 1; i <= n; ++i) {
            std::shared_ptr<Task> task = items_.item(qsizetype(i));
            task->Save();
        }
        return true;
    }
    GM_CATCH("Tasks.SaveAll")
}

// Compares ids with letter case, unlike the names, and returns -1 when no task matches.
qint32 Tasks::Find(const QString& TaskId) const
{
    GM_TRY {
        qint32 position = 1;
        for (const auto& task : items_) {
            if (task->TaskId() == TaskId)
                return position;
            ++position;
        }
        return -1;
    }
    GM_CATCH("Tasks.Find(TaskId)", TaskId)
}

std::shared_ptr<Task> Tasks::Add(const std::shared_ptr<Task>& task, const QString& sKey)
{
    GM_TRY {
        task->setJob(job_.lock());
        items_.add(task, sKey);
        return task;
    }
    GM_CATCH("Tasks.Add(Task,sKey)", sKey)
}

std::shared_ptr<Task> Tasks::Item(const Variant& vntIndexKey) const
{
    GM_TRY {
        return items_.item(vntIndexKey);
    }
    GM_CATCH("Tasks.Item(vntIndexKey)", vntIndexKey)
}

qint32 Tasks::Count() const
{
    return qint32(items_.count());
}

void Tasks::Remove(const Variant& vntIndexKey)
{
    GM_TRY {
        items_.remove(vntIndexKey);
    }
    GM_CATCH("Tasks.Remove(vntIndexKey)", vntIndexKey)
}

// A snapshot: callers may add, remove or sort while they walk it.
std::vector<std::shared_ptr<Task>> Tasks::members() const
{
    return std::vector<std::shared_ptr<Task>>(items_.begin(), items_.end());
}
