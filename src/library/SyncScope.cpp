/*
 * Scopes form a stack per thread: each constructor takes the place of the current innermost,
 * keeping it as outer_, and the destructor puts it back, so scopes must end on their own thread in
 * reverse order of creation.
 */
#include "library/SyncScope.h"

#include <QFile>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local const SyncScope* innermost = nullptr;

void syncEverything() {
    ::syscall(SYS_sync);
}

} // namespace

SyncScope::SyncScope(const std::optional<QString>& mountPoint)
    : outer_(innermost) {
    if (mountPoint)
        mountPoint_ = QFile::encodeName(*mountPoint);
    innermost = this;
}

SyncScope::~SyncScope() {
    innermost = outer_;
}

void SyncScope::syncAsScoped() {
    const SyncScope* const scope = innermost;
    if (!scope) {
        syncEverything();
        return;
    }
    if (!scope->mountPoint_)
        return;
    // The descriptor only names the volume for syncfs, which flushes that one file system.
    const int volume = ::open(scope->mountPoint_->constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (volume < 0) {
        syncEverything(); // as libgpod asked, when the volume cannot be named
        return;
    }
    ::syncfs(volume);
    ::close(volume);
}

// libgpod's sync() comes here before the C library's.
extern "C" __attribute__((visibility("default"))) void sync() noexcept {
    SyncScope::syncAsScoped();
}
