#include "support/CutProcess.h"

#include "support/SyscallTrace.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace TestSupport {

namespace {

// The calls that may change a file, and those that set its times: only these stop the traced
// process.
const std::vector<TracedCall> changingCalls = [] {
    std::vector<TracedCall> calls = fileChangingCalls();
    for (const long number : {SYS_utime, SYS_utimes, SYS_utimensat})
        calls.push_back({number});
    return calls;
}();

struct Change {
    QByteArray path;
    bool isWrite = false;
};

// The file a system call about to run changes, if any.
std::optional<Change> changeOf(pid_t pid, const user_regs_struct& r) {
    const auto fd = [&](int i) { return fdPath(pid, long(int(argument(r, i)))); };
    if (isWriteCall(r.orig_rax))
        return Change{fd(0), true};
    switch (r.orig_rax) {
    case SYS_ftruncate:
    case SYS_fallocate:
    case SYS_sendfile:
        return Change{fd(0)};
    case SYS_copy_file_range:
        return Change{fd(2)};
    default:
        break;
    }
    const QList<QByteArray> paths = pathArguments(pid, r);
    if (paths.isEmpty())
        return std::nullopt;
    if (r.orig_rax == SYS_open || r.orig_rax == SYS_openat || r.orig_rax == SYS_openat2 ||
        r.orig_rax == SYS_creat) {
        const unsigned long long flags = openFlags(pid, r);
        struct stat status {};
        // Opening what is there without cutting it short changes nothing.
        if (!(flags & (O_CREAT | O_TRUNC)) ||
            (!(flags & O_TRUNC) && ::lstat(paths.last().constData(), &status) == 0))
            return std::nullopt;
    }
    // The new name of a rename or link.
    return Change{paths.last()};
}

} // namespace

CutRun runCut(const QStringList& command, const QString& root, int cutBefore) {
    CutRun run;
    const QByteArray below = QFile::encodeName(QFileInfo(root).canonicalFilePath()) + '/';
    QByteArray lastWritten;
    const auto entry = [&](pid_t pid, const user_regs_struct& regs) {
        const std::optional<Change> change = changeOf(pid, regs);
        if (!change || !change->path.startsWith(below))
            return AtEntry::resume;
        const bool same = change->isWrite && change->path == lastWritten;
        lastWritten = change->isWrite ? change->path : QByteArray();
        if (same)
            return AtEntry::resume;
        if (cutBefore > 0 && run.changes + 1 == cutBefore)
            return AtEntry::killAll;
        ++run.changes;
        return AtEntry::resume;
    };
    const TracedRun traced = runTraced(command, changingCalls, {entry});
    run.cut = traced.killed;
    run.exitCode = traced.exitCode;
    run.unavailable = traced.unavailable;
    return run;
}

} // namespace TestSupport
