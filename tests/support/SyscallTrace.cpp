/*
 * Runs a program under ptrace with a seccomp filter so that only chosen system calls stop it, and
 * reads the registers, memory, descriptors and path arguments of the traced processes to tell what
 * each call touches. runTraced forks; the child installs the filter through traceOnly and stops
 * itself before exec, so the parent can set its options first. The parent then waits on every
 * process and thread the program starts, passes each seccomp stop to hooks.entry, and can either
 * ask for the matching exit stop for hooks.exit or kill them all. The register helpers assume
 * x86-64.
 */
#include "support/SyscallTrace.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// readlink writes no NUL; a failed or empty link gives an empty result, and a target longer than
// 4096 bytes is cut.
QByteArray readLink(const QByteArray& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

// A NUL-terminated string of the traced process.
QByteArray stringAt(pid_t pid, unsigned long long address) {
    // A null pointer is an absent argument, not a string.
    if (address == 0)
        return {};
    QByteArray text;
    // The string is read in 256-byte chunks and capped at 4096 bytes; a chunk that cannot be read
    // ends it with what was read so far.
    while (text.size() < 4096) {
        const QByteArray chunk = memoryAt(pid, address + text.size(), 256);
        if (chunk.isEmpty())
            break;
        const qsizetype end = chunk.indexOf('\0');
        if (end >= 0)
            return text + chunk.left(end);
        text += chunk;
    }
    return text;
}

// In the child before exec: a filter handing the calls to the tracer, letting the rest run
// unstopped. One block a call: its number, then its tests, each failing one jumping past it.
bool traceOnly(const std::vector<TracedCall>& calls) {
    // Each block is: load nr, then JEQ, whose false branch skips 2*tests+1 instructions (every
    // test pair and the RET TRACE) to reach the next block. With one test, a failing test at i=0
    // skips 1, just the RET.
    std::vector<sock_filter> code;
    for (const TracedCall& call : calls) {
        // All offsets are single bytes, so they fit only while 2*tests+1 is at most 255.
        const auto tests = __u8(call.tests.size());
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        code.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(call.number), 0, __u8(2 * tests + 1)));
        for (__u8 i = 0; i < tests; ++i) {
            const TracedCall::Test& test = call.tests[i];
            // The low half of the 64-bit argument (little-endian).
            code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                    __u32(offsetof(seccomp_data, args) + 8 * test.argument)));
            // An anyBit test passes if any of the value's bits is set; otherwise the low word must
            // equal the value.
            code.push_back(BPF_JUMP(BPF_JMP | (test.anyBit ? BPF_JSET : BPF_JEQ) | BPF_K,
                                    test.value, 0, __u8(2 * (tests - i - 1) + 1)));
        }
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    }
    // A call that matches no block runs without a stop.
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    // NO_NEW_PRIVS lets an unprivileged process install a filter; if either call fails, the child
    // exits with 126.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

// Each listed call is traced whatever its arguments. open and openat are traced only when their
// flags argument (index 1 and index 2) passes a test against the changing bits.
std::vector<TracedCall> fileChangingCalls() {
    std::vector<TracedCall> calls;
    for (const long number :
         {SYS_write,    SYS_pwrite64,       SYS_writev,    SYS_pwritev,   SYS_pwritev2,
          SYS_creat,    SYS_openat2,        SYS_ftruncate, SYS_truncate,  SYS_fallocate,
          SYS_sendfile, SYS_splice,         SYS_unlink,    SYS_unlinkat,  SYS_rename,
          SYS_renameat, SYS_renameat2,      SYS_mkdir,     SYS_mkdirat,   SYS_rmdir,
          SYS_link,     SYS_linkat,         SYS_symlink,   SYS_symlinkat, SYS_mknod,
          SYS_mknodat,  SYS_copy_file_range})
        calls.push_back({number});
    // A file made without a name: O_TMPFILE less O_DIRECTORY.
    constexpr quint32 changing = O_CREAT | O_TRUNC | 020000000;
    calls.push_back({SYS_open, {{1, changing}}});
    calls.push_back({SYS_openat, {{2, changing}}});
    return calls;
}

bool isWriteCall(unsigned long long number) {
    return number == SYS_write || number == SYS_pwrite64 || number == SYS_writev ||
           number == SYS_pwritev || number == SYS_pwritev2;
}

// x86-64 passes system-call arguments in this register order; i must be 0 to 5.
unsigned long long argument(const user_regs_struct& r, int i) {
    const unsigned long long arguments[] = {r.rdi, r.rsi, r.rdx, r.r10, r.r8, r.r9};
    return arguments[i];
}

QByteArray fdPath(pid_t pid, long fd) {
    return readLink("/proc/" + QByteArray::number(pid) + "/fd/" + QByteArray::number(fd));
}

// An absolute path is returned as it is. A relative one is joined to the working directory for
// AT_FDCWD (cwd /tmp/x with "a.db" gives /tmp/x/a.db), or to the descriptor's own path; ".." and
// links are not resolved.
QByteArray pathAt(pid_t pid, long folder, unsigned long long address) {
    const QByteArray path = stringAt(pid, address);
    if (path.startsWith('/'))
        return path;
    const QByteArray base = folder == AT_FDCWD
                                ? readLink("/proc/" + QByteArray::number(pid) + "/cwd")
                                : fdPath(pid, folder);
    return path.isEmpty() ? base : base + '/' + path;
}

// The default serves creat, whose flags are fixed as create, write and truncate.
unsigned long long openFlags(pid_t pid, const user_regs_struct& r) {
    switch (r.orig_rax) {
    case SYS_open:
        return argument(r, 1);
    case SYS_openat:
        return argument(r, 2);
    case SYS_openat2: {
        // The first field of its struct open_how.
        quint64 flags = 0;
        // If open_how cannot be read, the flags stay 0, so the open looks as if it changes
        // nothing.
        const QByteArray how = memoryAt(pid, argument(r, 2), sizeof flags);
        if (how.size() == sizeof flags)
            std::memcpy(&flags, how.constData(), sizeof flags);
        return flags;
    }
    default:
        return O_CREAT | O_WRONLY | O_TRUNC;
    }
}

QList<QByteArray> pathArguments(pid_t pid, const user_regs_struct& r) {
    const auto at = [&](long folder, int path) { return pathAt(pid, folder, argument(r, path)); };
    // Descriptors are narrowed to int, so AT_FDCWD compares equal even when the register does not
    // hold it sign-extended.
    const auto folder = [&r](int i) { return long(int(argument(r, i))); };
    switch (r.orig_rax) {
    case SYS_open:
    case SYS_creat:
    case SYS_truncate:
    case SYS_unlink:
    case SYS_rmdir:
    case SYS_mkdir:
    case SYS_mknod:
    case SYS_utime:
    case SYS_utimes:
        return {at(AT_FDCWD, 0)};
    case SYS_openat:
    case SYS_openat2:
    case SYS_unlinkat:
    case SYS_mkdirat:
    case SYS_mknodat:
        return {at(folder(0), 1)};
    case SYS_utimensat:
        // Without a path, the descriptor's own file.
        return {argument(r, 1) ? at(folder(0), 1) : fdPath(pid, folder(0))};
    case SYS_rename:
    case SYS_link:
        // The old name comes first and the new one last; callers take the last as the name
        // changed.
        return {at(AT_FDCWD, 0), at(AT_FDCWD, 1)};
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_linkat:
        return {at(folder(0), 1), at(folder(2), 3)};
    // The link's text is no path of the disk.
    case SYS_symlink:
        // The first argument of symlink is the link's text, so only the new link's path is given.
        return {at(AT_FDCWD, 1)};
    case SYS_symlinkat:
        return {at(folder(1), 2)};
    default:
        return {};
    }
}

// Reads through /proc/pid/mem at the address; an unreadable range gives a shorter or empty result,
// never an error.
QByteArray memoryAt(pid_t pid, unsigned long long address, qint64 size) {
    const QByteArray file = "/proc/" + QByteArray::number(pid) + "/mem";
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, size_t(size - done), off_t(address + done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    bytes.truncate(done);
    return bytes;
}

TracedRun runTraced(const QStringList& command, const std::vector<TracedCall>& calls,
                    const TraceHooks& hooks) {
    TracedRun run;
    // The encoded arguments live in this vector, so the argv pointers stay valid until execv.
    std::vector<QByteArray> arguments;
    for (const QString& each : command)
        arguments.push_back(QFile::encodeName(each));
    std::vector<char*> argv;
    for (QByteArray& each : arguments)
        argv.push_back(each.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    // With fork failed, nothing ran: unavailable stays empty and exitCode stays -1.
    if (child < 0)
        return run; // exitCode -1: a failure, not a lack of the machine's
    if (child == 0) {
        // A leak check under a tracer cannot stop the world.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // Exit code 126 marks a failure to set up tracing, distinct from 127 for a failed exec.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || !traceOnly(calls))
            ::_exit(126);
        // Stopped here, the tracer sets its options before the filter first hands it a call.
        ::raise(SIGSTOP);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // The first stop must be the child's own SIGSTOP; an exit with 126 instead means this machine
    // forbids tracing.
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 126)
            run.unavailable = QStringLiteral("ptrace or seccomp is not allowed here");
        return run;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESECCOMP | PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL |
                 PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK);
    // The loop runs until every traced process has exited; EXITKILL kills them if this process
    // dies first.
    std::set<pid_t> traced = {child};
    // The registers at entry of the calls each process is inside, to be seen at their exit.
    std::map<pid_t, user_regs_struct> inside;
    ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
    while (!traced.empty()) {
        // __WALL also collects threads started by clone.
        const pid_t pid = ::waitpid(-1, &status, __WALL);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            traced.erase(pid);
            inside.erase(pid);
            // Only a normal exit of the first child sets exitCode; a killed run keeps -1.
            if (pid == child && WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        // Processes started by the program are first seen through their stops and are added here.
        traced.insert(pid);
        int signal = 0;
        auto resume = PTRACE_CONT;
        const int stop = WSTOPSIG(status);
        // The ptrace event sits in the bits above the stop signal.
        const int event = status >> 16;
        user_regs_struct regs{};
        if (event == PTRACE_EVENT_SECCOMP) {
            // After killAll no more hooks run; the stopped processes are resumed until SIGKILL
            // lands.
            if (!run.killed && ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0) {
                const AtEntry next = hooks.entry(pid, regs);
                if (next == AtEntry::killAll) {
                    run.killed = true;
                    for (const pid_t each : traced)
                        ::kill(each, SIGKILL);
                    // A process sent SIGKILL is not resumed; its death is collected by a later
                    // waitpid.
                    continue;
                }
                if (next == AtEntry::stopAtExit && hooks.exit) {
                    inside[pid] = regs;
                    // PTRACE_SYSCALL brings a stop at the call's exit, reported as SIGTRAP|0x80
                    // because of TRACESYSGOOD.
                    resume = PTRACE_SYSCALL;
                }
            }
        } else if (stop == (SIGTRAP | 0x80)) {
            const auto entered = inside.find(pid);
            if (entered != inside.end() && ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0)
                hooks.exit(pid, entered->second, long(regs.rax));
            inside.erase(pid);
        } else if (event != 0) {
            // A new process or thread: it starts traced, with its own stop.
        } else if (stop != SIGSTOP && stop != SIGTRAP) {
            // Other signals are delivered to the process when it resumes; SIGSTOP and SIGTRAP
            // stops are not passed on.
            signal = stop;
        }
        ::ptrace(resume, pid, nullptr, reinterpret_cast<void*>(long(signal)));
    }
    return run;
}

} // namespace TestSupport
