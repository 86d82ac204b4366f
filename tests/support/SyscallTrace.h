#pragma once

// Runs a program under ptrace with a seccomp filter that stops it only at the system calls
// asked for (x86-64), with every process and thread it starts, and reads what a stopped
// process passed: the tracing shared by the tests that cut a run short and those that record
// what it writes. A process stopped at every call runs many times slower, hence the filter.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include <sys/types.h>
#include <sys/user.h>

namespace TestSupport {

// A system call to stop at; with tests, only when all of them hold.
struct TracedCall {
    struct Test {
        int argument = 0;
        // Compared with the argument's low 32 bits.
        quint32 value = 0;
        // Whether any of value's bits set passes; otherwise only equality does.
        bool anyBit = true;
    };
    long number = 0;
    std::vector<Test> tests = {};
};

enum class AtEntry { resume, stopAtExit, killAll };

struct TraceHooks {
    // At the entry of each call the filter stops.
    std::function<AtEntry(pid_t, const user_regs_struct&)> entry;
    // At the exit of a call whose entry asked for it: the registers at entry, and the result
    // (a negative errno on failure).
    std::function<void(pid_t, const user_regs_struct&, long result)> exit = {};
};

struct TracedRun {
    // The exit code when it ended of itself; -1 otherwise.
    int exitCode = -1;
    bool killed = false;
    // Why this machine cannot trace the run (it allows no ptrace or seccomp filter); empty
    // otherwise.
    QString unavailable;
};

// Runs command (the program and its arguments) to its end, or until an entry hook answers
// killAll: then it and every process it started are killed there, before that call runs.
TracedRun runTraced(const QStringList& command, const std::vector<TracedCall>& calls,
                    const TraceHooks& hooks);

// The calls that may change a file: a write, a length, a name (an open only with O_CREAT,
// O_TRUNC or O_TMPFILE).
std::vector<TracedCall> fileChangingCalls();
// Whether a call writes bytes from the process's memory to a descriptor.
bool isWriteCall(unsigned long long number);

// A call's i-th argument, from the registers at its entry.
unsigned long long argument(const user_regs_struct& registers, int i);
// The path a stopped process's descriptor stands for, as /proc shows it.
QByteArray fdPath(pid_t pid, long fd);
// A path argument as the process means it: relative to a folder descriptor or its own folder.
QByteArray pathAt(pid_t pid, long folder, unsigned long long address);
// The flags of an open, openat, openat2 or creat call.
unsigned long long openFlags(pid_t pid, const user_regs_struct& registers);
// The paths a call names, as the process means them: one, or for renames and links the old and
// the new; none for a call that names no path.
QList<QByteArray> pathArguments(pid_t pid, const user_regs_struct& registers);
// Bytes of a stopped process's memory; shorter when not all of it is readable.
QByteArray memoryAt(pid_t pid, unsigned long long address, qint64 size);

} // namespace TestSupport
