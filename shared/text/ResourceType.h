// The classification of a link: what kind of resource an address names. The
// text filters' link step and the URI model share this one declaration.
#pragma once

enum class ResourceType { http = 0, FileSystem = 1, FTP = 2, email = 3, Unknown = 4, Invalid = 5 };
