#include "platform/http/HttpSettings.h"

namespace http {

HttpSettings& httpSettings()
{
    thread_local HttpSettings settings;
    return settings;
}

}  // namespace http
