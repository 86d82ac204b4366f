#pragma once

// A save's databases, written so that a save cut at any moment (the program ended, the iPod
// pulled, the computer asleep or out of power) leaves the iPod with every old database or with
// every new one ready to be put in place.
//
// libgpod writes the thumbnail files in place without syncing them, then the ArtworkDB, the
// iTunesSD (shuffles) and the iTunesDB, each through GLib's g_file_set_contents, which renames it
// over the old one as soon as it is written; the thumbnails reach the disk only at its closing
// sync(). An iPod unplugged between keeps a new database beside thumbnails or databases of the
// old library. While a save is staged, this program's own g_file_set_contents takes those
// writes (libgpod finds it before GLib's): at the ArtworkDB the thumbnail files are synced and
// the database is held; at the iTunesDB each database is written to a staged file of ours beside
// the one it replaces and synced, what each holds is made durable in the save record, and only
// then are they renamed in, the iTunesDB last. Any other write passes to GLib unchanged.

#include "platform/OwnedFd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace SaveStaging {

enum class Database { artworkDB, iTunesSD, iTunesDB };

// A file's content, told by its SHA-256 and length.
struct Digest {
    QByteArray sha256; // 32 bytes
    qint64 bytes = 0;
    bool operator==(const Digest&) const = default;
};

Digest digestOf(QByteArrayView bytes);
// The digest of a regular file reached without links, or none when there is no such file;
// throws std::system_error when it cannot be read.
std::optional<Digest> digestOfFile(int folder, const QString& name);
// The same for a file to compare with recorded digests, read only when its length is one of
// theirs: any other length is told alone, with no SHA-256, and so equals none of them.
std::optional<Digest> digestOfFile(int folder, const QString& name, const QList<qint64>& lengths);

// A database as the save staged it.
struct Staged {
    Database database;
    Digest digest;
};

// The staged file of each database, in the folder of the database it replaces.
QString stagedName(Database database);
// The database's name in its folder, as libgpod finds it there (in any letter case).
QString databaseName(const QString& mountPoint, Database database);
OwnedFd openFolderOf(const QString& mountPoint, Database database);
// The digest of the database as it is now, or none when there is none (its folder included);
// throws std::system_error when it cannot be read.
std::optional<Digest> digestOfDatabase(const QString& mountPoint, Database database);
std::optional<Digest> digestOfDatabase(const QString& mountPoint, Database database,
                                       const QList<qint64>& lengths);
// The database's bytes as they are now, read as digestOfDatabase reads it, up to maxBytes and
// one more (so that a longer file shows); none when there is no regular file of that name.
// Throws std::system_error when it cannot be read.
std::optional<QByteArray> readDatabase(const QString& mountPoint, Database database,
                                       qint64 maxBytes);

using Checkpoint = std::function<void()>;

// Staging in force for the saves of this thread while it lives.
class Session {
public:
    // recordStaged makes what is staged durable in the save record before the first rename
    // (throws when it cannot); checkpoint runs before each write.
    Session(const QString& mountPoint, std::function<void(const QList<Staged>&)> recordStaged,
            Checkpoint checkpoint);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Whether the iTunesDB was staged and the record says so: the save then completes at the
    // next connection however it ends here.
    bool isStaged() const { return staged_; }
    // What failed inside a write libgpod asked for (the volume gone among the causes), to be
    // reported once libgpod returned.
    std::exception_ptr failure() const { return failure_; }

    // Which of the save's databases libgpod's g_file_set_contents writes to path, if any (none
    // once the save is staged), and that write for this session.
    std::optional<Database> databaseOf(const char* path) const;
    bool write(Database database, const char* path, QByteArrayView contents, QString& error);

private:
    struct Held {
        Database database;
        QString name; // as libgpod names it
        QByteArray contents;
    };
    void syncThumbnails() const;
    void commit();

    QString mountPoint_;
    std::function<void(const QList<Staged>&)> recordStaged_;
    Checkpoint checkpoint_;
    QList<Held> held_;
    bool staged_ = false;
    bool failed_ = false;
    std::exception_ptr failure_;
    Session* previous_ = nullptr;
};

// Puts in place each staged database whose staged file holds what the record says, in the order
// of the save (the iTunesDB last); one that holds it already is left. Throws when one is neither
// in place nor staged whole, having renamed nothing then.
void complete(const QString& mountPoint, const QList<Staged>& staged, const Checkpoint& checkpoint);

// Makes the names of the databases' folders durable: the renames of a staged save, before
// anything that would undo it goes.
void syncFolders(const QString& mountPoint);

// Removes every staged file there is (one that is not a regular file is set aside).
void discard(const QString& mountPoint, const Checkpoint& checkpoint);

} // namespace SaveStaging
