#pragma once

// libgpod ends each write of a database (itdb_write, itdb_write_file) with sync(), which waits
// until every file system of the machine has reached its disk: a slow stick being written by
// another program holds up each iPod read and save for as long. This program's own sync (an
// executable's definition is found before the C library's, as g_file_set_contents is in
// SaveStaging) does what the innermost scope of the calling thread says: syncs the volume a
// save writes to, or nothing for a write to a scratch folder, which goes with its folder.
// Outside any scope it is the C library's sync.

#include <QByteArray>
#include <QString>

#include <optional>

class SyncScope {
public:
    // A write to a scratch folder: what it writes needs no disk.
    static SyncScope scratch() { return SyncScope(std::nullopt); }
    // A save to the volume at mountPoint: its file system alone is synced.
    static SyncScope volume(const QString& mountPoint) { return SyncScope(mountPoint); }
    ~SyncScope();
    SyncScope(const SyncScope&) = delete;
    SyncScope& operator=(const SyncScope&) = delete;

    // What sync() does on this thread now.
    static void syncAsScoped();

private:
    explicit SyncScope(const std::optional<QString>& mountPoint);

    std::optional<QByteArray> mountPoint_;
    const SyncScope* outer_ = nullptr;
};
