// A transport that records every call as a line of text and answers sends
// from a script (the last answer repeats), for tests of the exchange and
// the client that need exact call sequences.
#pragma once

#include <QStringList>
#include <memory>

#include "platform/http/HttpTransport.h"
#include "platform/runtime/Failure.h"

struct FakeAnswer {
    qint32 status = 200;
    QString headers;  // "Name: value\r\n" lines
    QByteArray body;
};

class FakeTransport : public http::HttpTransport {
public:
    QStringList calls;
    QList<FakeAnswer> answers;
    int sends = 0;
    bool answered = false;

    void setOption(Option option, const Variant& value) override
    {
        calls << QStringLiteral("option %1 %2").arg(int(option)).arg(value.toString());
    }
    void open(const QString& method, const QString& url, bool async) override
    {
        calls << QStringLiteral("open %1 %2 %3").arg(method, url, async ? "async" : "sync");
        answered = false;
    }
    void setCredentials(const QString& user, const QString& password, CredentialsFor target) override
    {
        calls << QStringLiteral("credentials %1 %2 %3").arg(user, password).arg(int(target));
    }
    void setRequestHeader(const QString& name, const QString& value) override
    {
        calls << QStringLiteral("header %1: %2").arg(name, value);
    }
    void send() override { answer(QStringLiteral("send")); }
    void send(const QString& body) override { answer(QStringLiteral("send ") + body); }
    bool waitForResponse(int timeoutSeconds) override
    {
        calls << QStringLiteral("wait %1").arg(timeoutSeconds);
        return true;
    }
    qint32 status() const override { return current().status; }
    QString statusText() const override { return QStringLiteral("Status"); }
    QString allResponseHeaders() const override { return current().headers; }
    QByteArray responseBody() const override { return current().body; }
    QString responseText() const override { return QString::fromUtf8(current().body); }

    // Ends an asynchronous send as the pump would.
    void finish() { emit OnResponseFinished(); }
    void fail(qint32 number, const QString& description) { emit OnError(number, description); }

private:
    void answer(const QString& call)
    {
        calls << call;
        ++sends;
        answered = true;
    }
    const FakeAnswer& current() const
    {
        if (!answered || answers.isEmpty())
            throw Failure(qint32(0x8000000Au), "WinHttp.WinHttpRequest", "not yet");
        return answers[std::min<qsizetype>(sends - 1, answers.size() - 1)];
    }
};

// Installs a factory that hands out fakes and keeps the last one made.
class FakeTransportFactory {
public:
    FakeTransportFactory()
    {
        http::setTransportFactory([this] {
            last = std::make_shared<FakeTransport>();
            last->answers = answers;
            return last;
        });
    }
    ~FakeTransportFactory() { http::setTransportFactory({}); }

    QList<FakeAnswer> answers;  // given to every fake made from now on
    std::shared_ptr<FakeTransport> last;
};
