// Runs a piece of a test in a child process whose chosen system calls get a
// chosen answer from a seccomp filter: a file system that refuses renames, a
// kernel without byte-range locks, a call that must never be made. x86-64.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <vector>

// Runs fn in a child process whose system calls `calls` get `action` from a
// seccomp filter; the child's exit code is fn's result, -1 when it was killed.
inline int inChildWhere(std::initializer_list<quint32> calls, quint32 action, const std::function<bool()>& fn)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<sock_filter> filter{
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        quint8 left = quint8(calls.size());
        for (const quint32 call : calls)
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, left--, 0));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
        sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            ::_exit(2);
        ::_exit(fn() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
