#include "support/CutProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

QByteArray readLink(const QByteArray& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

QByteArray fdPath(pid_t pid, long fd) {
    return readLink("/proc/" + QByteArray::number(pid) + "/fd/" + QByteArray::number(fd));
}

// A NUL-terminated string of the traced process.
QByteArray stringAt(pid_t pid, unsigned long long address) {
    if (address == 0)
        return {};
    QFile memory(QStringLiteral("/proc/%1/mem").arg(pid));
    if (!memory.open(QIODevice::ReadOnly) || !memory.seek(qint64(address)))
        return {};
    QByteArray text;
    while (text.size() < 4096) {
        const QByteArray chunk = memory.read(256);
        if (chunk.isEmpty())
            break;
        const qsizetype end = chunk.indexOf('\0');
        if (end >= 0)
            return text + chunk.left(end);
        text += chunk;
    }
    return text;
}

// A path argument as the process means it: relative to a folder descriptor or its own folder.
QByteArray pathAt(pid_t pid, long folder, unsigned long long address) {
    const QByteArray path = stringAt(pid, address);
    if (path.startsWith('/'))
        return path;
    const QByteArray base = folder == AT_FDCWD
                                ? readLink("/proc/" + QByteArray::number(pid) + "/cwd")
                                : fdPath(pid, folder);
    return path.isEmpty() ? base : base + '/' + path;
}

// The calls that may change a file: only these stop the traced process.
constexpr long changingCalls[] = {
    SYS_write,     SYS_pwrite64, SYS_writev,          SYS_pwritev,   SYS_pwritev2, SYS_ftruncate,
    SYS_fallocate, SYS_sendfile, SYS_copy_file_range, SYS_truncate,  SYS_unlink,   SYS_mkdir,
    SYS_rmdir,     SYS_utime,    SYS_utimes,          SYS_creat,     SYS_open,     SYS_openat,
    SYS_unlinkat,  SYS_mkdirat,  SYS_utimensat,       SYS_rename,    SYS_link,     SYS_renameat,
    SYS_renameat2, SYS_linkat,   SYS_symlink,         SYS_symlinkat,
};

// In the child before exec: a filter handing those calls to the tracer, letting the rest run
// unstopped (a process stopped at every call runs many times slower).
bool traceOnlyChangingCalls() {
    std::vector<sock_filter> code;
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    const auto count = std::size(changingCalls);
    for (std::size_t i = 0; i < count; ++i)
        code.push_back(
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __u32(changingCalls[i]), __u8(count - i), 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct Change {
    QByteArray path;
    bool isWrite = false;
};

// The file a system call about to run changes, if any.
std::optional<Change> changeOf(pid_t pid, const user_regs_struct& r) {
    const auto a = [&r](int i) {
        const unsigned long long args[] = {r.rdi, r.rsi, r.rdx, r.r10, r.r8};
        return args[i];
    };
    const auto opened = [&](long folder, unsigned long long path,
                            unsigned long long flags) -> std::optional<Change> {
        if (!(flags & (O_CREAT | O_TRUNC)))
            return std::nullopt;
        const QByteArray file = pathAt(pid, folder, path);
        struct stat status {};
        // Opening what is there without cutting it short changes nothing.
        if (!(flags & O_TRUNC) && ::lstat(file.constData(), &status) == 0)
            return std::nullopt;
        return Change{file};
    };
    switch (r.orig_rax) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2:
        return Change{fdPath(pid, long(a(0))), true};
    case SYS_ftruncate:
    case SYS_fallocate:
    case SYS_sendfile:
        return Change{fdPath(pid, long(a(0)))};
    case SYS_copy_file_range:
        return Change{fdPath(pid, long(a(2)))};
    case SYS_truncate:
    case SYS_unlink:
    case SYS_mkdir:
    case SYS_rmdir:
    case SYS_utime:
    case SYS_utimes:
        return Change{pathAt(pid, AT_FDCWD, a(0))};
    case SYS_creat:
        return Change{pathAt(pid, AT_FDCWD, a(0))};
    case SYS_open:
        return opened(AT_FDCWD, a(0), a(1));
    case SYS_openat:
        return opened(long(a(0)), a(1), a(2));
    case SYS_unlinkat:
    case SYS_mkdirat:
        return Change{pathAt(pid, long(a(0)), a(1))};
    case SYS_utimensat:
        return Change{a(1) ? pathAt(pid, long(a(0)), a(1)) : fdPath(pid, long(a(0)))};
    case SYS_rename:
    case SYS_link:
        return Change{pathAt(pid, AT_FDCWD, a(1))};
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_linkat:
        return Change{pathAt(pid, long(a(2)), a(3))};
    case SYS_symlink:
        return Change{pathAt(pid, AT_FDCWD, a(1))};
    case SYS_symlinkat:
        return Change{pathAt(pid, long(a(1)), a(2))};
    default:
        return std::nullopt;
    }
}

} // namespace

CutRun runCut(const QStringList& command, const QString& root, int cutBefore) {
    CutRun run;
    const QByteArray below = QFile::encodeName(QFileInfo(root).canonicalFilePath()) + '/';
    std::vector<QByteArray> arguments;
    for (const QString& argument : command)
        arguments.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        return run; // exitCode -1: a failure, not a lack of the machine's
    if (child == 0) {
        // A leak check under a tracer cannot stop the world.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || !traceOnlyChangingCalls())
            ::_exit(126);
        // Stopped here, the tracer sets its options before the filter first hands it a call.
        ::raise(SIGSTOP);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 126)
            run.unavailable = QStringLiteral("ptrace or seccomp is not allowed here");
        return run;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESECCOMP | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                 PTRACE_O_TRACEVFORK);
    std::set<pid_t> traced = {child};
    QByteArray lastWritten;
    ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
    while (!traced.empty()) {
        const pid_t pid = ::waitpid(-1, &status, __WALL);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            traced.erase(pid);
            if (pid == child && WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        traced.insert(pid);
        int signal = 0;
        const int stop = WSTOPSIG(status);
        const int event = status >> 16;
        user_regs_struct regs{};
        if (event == PTRACE_EVENT_SECCOMP) {
            // At the entry of a call the filter handed over.
            if (!run.cut && ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0) {
                const std::optional<Change> change = changeOf(pid, regs);
                if (change && change->path.startsWith(below)) {
                    const bool same = change->isWrite && change->path == lastWritten;
                    lastWritten = change->isWrite ? change->path : QByteArray();
                    if (!same) {
                        if (cutBefore > 0 && run.changes + 1 == cutBefore) {
                            run.cut = true;
                            for (const pid_t each : traced)
                                ::kill(each, SIGKILL);
                            continue;
                        }
                        ++run.changes;
                    }
                }
            }
        } else if (event != 0) {
            // A new process or thread: it starts traced, with its own stop.
        } else if (stop != SIGSTOP && stop != SIGTRAP) {
            signal = stop;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(signal)));
    }
    return run;
}

} // namespace TestSupport
