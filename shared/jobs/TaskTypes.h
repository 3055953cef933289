// The kinds of work a task does, and the group of list sources the URL-list
// wizard filled it from (kept and stored, never acted on).
#pragma once

#include <QtGlobal>

enum TaskTypes : qint32 {
    CrawlOnly = 0,
    DownloadOnly = 1,
    DownloadAndExtract = 2,
    SQLStatement = 3,
    CmdLine = 4,
    GotoTask = 5,
};

enum TaskSrcType : qint32 {
    PathGroup = 0,
    SQLGroup = 1,
    DPageGroup = 2,
};
