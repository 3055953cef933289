#include "editor/webtools/BrowserLog.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Ansi.h"
#include "platform/runtime/MaskPasswords.h"

namespace {
const QString kCrLf = QStringLiteral("\r\n");
}

QString BrowserLog::PostDataToString(const QByteArray& postData)
{
    GM_TRY {
        return fromAnsi(postData);
    }
    GM_CATCH("CFormBrowserHelper.PostDataToString(PostData)", fromAnsi(postData))
}

QString BrowserLog::entry(const QString& eventData, const QString& url, const QString& frame,
                          const QByteArray& postData, const QString& headers)
{
    QString e = eventData + QLatin1Char('\t');
    if (!url.isEmpty()) {
        e += QStringLiteral("Url: ") + url;
        if (!frame.isEmpty())
            e += QStringLiteral("\tFrame: ") + frame;
    }
    if (!postData.isEmpty())
        e += kCrLf + QStringLiteral("\t\tPost Data: ") + PostDataToString(postData);
    if (!headers.isEmpty()) {
        QString h = headers;
        h.replace(kCrLf, QString());
        e += kCrLf + QStringLiteral("\t\tHeaders: ") + h;
    }
    return e;
}

void BrowserLog::Push(const QString& eventData, const QString& url, const QString& frame,
                      const QByteArray& postData, const QString& headers)
{
    GM_TRY {
        // A trace the user reads and copies: the passwords in it are masked.
        QString e = maskPasswords(entry(eventData, url, frame, postData, headers)) + kCrLf;
        size_ += e.size();
        entries_.push_front(std::move(e));
        while (size_ > kCap && entries_.size() > 1) {
            size_ -= entries_.back().size();
            entries_.pop_back();
        }
    }
    GM_CATCH("CFormBrowserHelper.PushBrowserEvent(EventData)", eventData)
}

QString BrowserLog::Dump() const
{
    QString out;
    out.reserve(size_);
    for (const QString& e : entries_)
        out += e;
    return out;
}

void BrowserLog::Clear()
{
    entries_.clear();
    size_ = 0;
}
