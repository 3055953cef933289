// Visibility of the types that cross the deliverables' boundaries.
// Kestrova_Shared exports them with default visibility so that their type
// information is shared: a Failure thrown in the library is caught by type in
// the editor. The error module is compiled with hidden visibility and must
// not hide these.
#pragma once

#define GM_EXPORT __attribute__((visibility("default")))
