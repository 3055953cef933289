// What one extraction in the editor (Extract To Database, a test run) did
// not do, said where the user looks: while alive it listens to the run-time
// datapage's status, and after the run it gives the rows that are not in
// their stores and the datapage's own end status, which names the store's
// first reason. The progress window and the controller each keep one for
// the length of a run; it never touches the status event's cancel flag.
// One thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class DataPage;

class RunOutcome : public QObject {
public:
    explicit RunOutcome(const std::shared_ptr<DataPage>& page);

    // "" when the last run stored every row without an error, its rows
    // lacked nothing and it kept no value as text under a column of numbers
    // or dates; otherwise "<n> rows were not stored. " (when rows were lost),
    // "<n> of the values written went in as text under a column of numbers
    // or dates. " (when some did), followed by the datapage's end status (its
    // first error, what its rows lacked and the values it cut per column,
    // with the size kept and why; the same sentences when it reported none).
    QString problem() const;
    // "<n> of the values written went in as text under a column of numbers
    // or dates." for n > 0, else "": the one sentence every road that writes
    // into the user's workbook columns says it with.
    static QString valuesAsTextSaid(qint64 n);
    // Rows of the last run that are not in their stores.
    qint64 rowsNotStored() const;

private:
    std::weak_ptr<DataPage> page_;
    bool started_ = false;  // the run's first status (its start) was seen
    QString endStatus_;     // a status after the first: the run's end status
};
