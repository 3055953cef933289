// The class of an HTTP status code, as responses report it.
#pragma once

enum class HttpStatusType { None = 0, Informational = 100, Successful = 200, Redirect = 300, ClientError = 400,
                            ServerError = 500 };
