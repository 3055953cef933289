// Stand-in programs for tests: executable sh scripts in a temporary folder
// put in front of PATH (or made the whole PATH) for the fixture's lifetime.
// Each records its arguments NUL-separated (so CR LF survives) and its
// process id, may run a shell snippet (e.g. write an output file), may sleep
// (ending the sleep when terminated), and exits with a given code.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FakePrograms {
public:
    struct Spec {
        int exitCode = 0;
        int sleepMs = 0;
        QString shell;  // run after the arguments are recorded; "$@" are the arguments

        static Spec exitWith(int code)
        {
            Spec s;
            s.exitCode = code;
            return s;
        }
    };

    // onlyThese: PATH holds the fake folder alone, so real programs of the
    // same names are not found.
    explicit FakePrograms(bool onlyThese = false);
    ~FakePrograms();
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // Creates (or replaces) the program and returns its path.
    QString add(const QString& name, const Spec& spec);
    QString dir() const { return dir_.path(); }

    bool ran(const QString& name) const;
    // The arguments of its last run.
    QStringList argv(const QString& name) const;
    // The process id of its last run, 0 when it never ran.
    qint64 pid(const QString& name) const;

private:
    QTemporaryDir dir_;
    bool hadPath_ = false;
    QByteArray savedPath_;
};
