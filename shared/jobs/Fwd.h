// Forward declarations of the job model's classes, for code that passes
// tasks and jobs along without reading them.
#pragma once

class Task;
class Job;
