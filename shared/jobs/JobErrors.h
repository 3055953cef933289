// Numbers and texts of the errors the job model raises itself.
#pragma once

#include <QString>
#include <QtGlobal>

namespace jobs::err {

// These literals exceed the largest signed 32-bit value, so the cast makes them negative:
// 0x8004041F is held as -2147220449. Compare a failure's number with the constant, not with the
// bare literal.
constexpr qint32 kTaskNotFound = qint32(0x8004041F);
constexpr qint32 kTaskDuplicate = qint32(0x80040420);
constexpr qint32 kTaskSaveWhileRunning = qint32(0x86125343);
constexpr qint32 kTaskDeleteWhileRunning = qint32(0x86125399);
// Raised by Task::refuseMarkers before anything of the definition is written.
constexpr qint32 kTaskReservedText = qint32(0x86125344);

constexpr qint32 kTaskUriAndText = qint32(0xAA931984);
constexpr qint32 kTaskRootNotCleared = qint32(0x801380E9);
// Job::Execute and Task::Execute both raise this number; the failure's source text tells them
// apart.
constexpr qint32 kAlreadyRunning = qint32(0x86125346);
constexpr qint32 kTaskNoSources = qint32(0x8552A940);
constexpr qint32 kTaskSourceUnreadable = qint32(0x81E33591);

// Job::Load raises this for no row and the next one for more than one, before it assigns any
// member.
constexpr qint32 kJobNotFound = qint32(0xAAA25B3B);
constexpr qint32 kJobDuplicate = qint32(0xAAA25B3C);
constexpr qint32 kJobSaveWhileRunning = qint32(0x86125335);
constexpr qint32 kJobSaveAllWhileRunning = qint32(0x86125339);
constexpr qint32 kJobDeleteWhileRunning = qint32(0x861253A3);

constexpr qint32 kDocSourceNotFound = qint32(0xAAB19D7B);
constexpr qint32 kDocSourceDuplicate = qint32(0xAAB19D7C);
constexpr qint32 kDocSourceNoConnStr = qint32(0xA5915D8F);
constexpr qint32 kDocSourceNoSql = qint32(0xA5915D98);

// Shared by the job's and the task's save refusal.
inline QString packageRunningSaveText()
{
    return QStringLiteral(
        "One or more instances of this package is currently executing.  No editing is allowed during package "
        "execution.  Save cancelled.  This may be because a package terminated abnormally.  You can force all "
        "running packages to complete from the Console Tool menu.");
}

}  // namespace jobs::err
