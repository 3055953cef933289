// One attempt to open a connection, made by the connection builders' Test
// buttons with the wait cursor showing; each builder words the outcome its
// own way.
#pragma once

#include <QString>
#include <functional>

class ConnectionTrial {
public:
    // Opens the connection string that cnStr makes once, waiting at most
    // timeoutSeconds, and closes it again. A failure to make the string is a
    // failure of the trial too.
    static ConnectionTrial run(const std::function<QString()>& cnStr, int timeoutSeconds);

    bool succeeded = false;
    // The failure's number; 0 for a failure that carries none.
    qint32 number = 0;
    // The first line of the failure's description.
    QString message;
};
