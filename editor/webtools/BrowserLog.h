// The explorer's navigation log: one entry per navigation, newest first,
// each followed by CR LF. Entries are kept apart and joined on Dump, so an
// entry costs its own length, not the whole log's; beyond kCap UTF-16 units
// the oldest whole entries go (the newest always stays whole). Every entry is
// kept masked (maskPasswords): the log never holds a password.
#pragma once

#include <QByteArray>
#include <QString>
#include <deque>

class BrowserLog {
public:
    static constexpr qsizetype kCap = 1048576;

    // Posted bytes as text, one character per byte through the system's code page.
    static QString PostDataToString(const QByteArray& postData);
    // One entry without its trailing CR LF.
    static QString entry(const QString& eventData, const QString& url, const QString& frame,
                         const QByteArray& postData, const QString& headers);

    void Push(const QString& eventData, const QString& url, const QString& frame, const QByteArray& postData,
              const QString& headers);
    QString Dump() const;
    void Clear();
    bool isEmpty() const { return entries_.empty(); }

private:
    std::deque<QString> entries_;  // newest first, each with its CR LF
    qsizetype size_ = 0;
};
