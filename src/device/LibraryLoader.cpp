/*
 * Keeps the snapshot and last read error of the shown iPod and chains reads through shared Reload
 * tokens: each load cancels the token before it and queues its start behind it until finish runs,
 * and a read's result is applied only if its token was not cancelled and wanted still accepts its
 * device.
 */
#include "device/LibraryLoader.h"

#include "platform/Task.h"

#include <utility>

LibraryLoader::LibraryLoader(std::function<IPodLibrary(const IPodDevice&)> r,
                             std::function<bool(const IPodDevice::ID&)> w, QObject* parent)
    : QObject(parent)
    , read(std::move(r))
    , wanted(std::move(w)) {
}

void LibraryLoader::setLibrary(std::optional<IPodLibrary> library) {
    library_ = std::move(library);
    Q_EMIT libraryChanged();
}

void LibraryLoader::setLoadError(std::exception_ptr error) {
    loadError_ = std::move(error);
    Q_EMIT loadErrorChanged();
}

// Continuations are moved out before they run, so each runs once; a load arriving after finished
// is set starts at once instead of queueing.
void LibraryLoader::finish(const std::shared_ptr<Reload>& reload) {
    reload->finished = true;
    std::vector<std::function<void()>> next;
    next.swap(reload->whenFinished);
    for (auto& fn : next)
        fn();
}

void LibraryLoader::clear() {
    if (loading)
        loading->cancelled = true;
    setLibrary(std::nullopt);
    setLoadError(nullptr);
}

void LibraryLoader::show(std::optional<IPodLibrary> library) {
    setLibrary(std::move(library));
}

void LibraryLoader::load(const IPodDevice& device) {
    const std::shared_ptr<Reload> previous = loading;
    if (previous)
        previous->cancelled = true;
    auto reload = std::make_shared<Reload>();
    loading = reload;
    auto start = [this, reload, device] {
        // A cancelled start finishes its own token without reading, which releases the next load:
        // with A reading, loads B then C queue B behind A and C behind B, so when A ends B
        // finishes unread and C reads.
        if (reload->cancelled) {
            finish(reload);
            return;
        }
        Task::run(
            TaskPriority::userInitiated, this, [read = read, device] { return read(device); },
            [this, reload, id = device.id](std::optional<IPodLibrary> result,
                                           std::exception_ptr error) {
                // Notices go out even for a dropped read, and the exchange leaves the kept
                // snapshot without them.
                if (result && !result->mendNotices.isEmpty())
                    Q_EMIT mendNoticesRead(id, std::exchange(result->mendNotices, {}));
                if (!reload->cancelled && wanted(id)) {
                    // An error leaves the snapshot shown as it was.
                    if (error || !result) {
                        setLoadError(error);
                    } else {
                        Q_EMIT libraryRead(id, *result);
                        setLibrary(std::move(result));
                    }
                }
                finish(reload);
            });
    };
    // The wait is a continuation, never a block.
    if (previous && !previous->finished)
        previous->whenFinished.push_back(std::move(start));
    else
        start();
}
