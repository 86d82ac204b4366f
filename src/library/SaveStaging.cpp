/*
 * Stages a save's new databases, and completes or discards a staged save at a later connection.
 * While a Session lives on a thread, the g_file_set_contents override sends libgpod's writes of
 * ArtworkDB, iTunesSD and iTunesDB in the volume's folders to Session::write. The first two are
 * held, and the iTunesDB's arrival starts commit. commit writes each under its staged name, syncs,
 * reports the digests through the recordStaged callback, then renames each over its real name.
 * complete finishes an interrupted save from its recorded digests, discard removes leftover staged
 * files, and the digest helpers compare files by SHA-256 and length.
 */
#include "library/SaveStaging.h"

#include "library/CoverUndo.h"
#include "library/GLibHandles.h"
#include "library/VolumeFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gpod/itdb.h>
#include <openssl/evp.h>

namespace SaveStaging {

namespace {

// The innermost Session on this thread: the constructor pushes it and the destructor restores the
// previous one, so sessions nest and must end in reverse order.
thread_local Session* staging = nullptr;

// The order complete and discard follow, the iTunesDB last.
constexpr std::array<Database, 3> saveOrder = {Database::artworkDB, Database::iTunesSD,
                                               Database::iTunesDB};
// The chunk size for reading, writing and digesting: 1 MiB.
constexpr qint64 chunkBytes = qint64(1) << 20;

[[noreturn]] void throwErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

struct DigestContext {
    // A context that cannot be made or set up for SHA-256 is reported as std::bad_alloc.
    DigestContext()
        : context(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    // The byte count lets each Digest carry the length beside the hash.
    void add(const char* data, qint64 size) {
        EVP_DigestUpdate(context.get(), data, std::size_t(size));
        bytes += size;
    }
    Digest finish() {
        // The buffer is sized for the largest digest, then cut to what was written, 32 bytes for
        // SHA-256.
        QByteArray sha(EVP_MAX_MD_SIZE, Qt::Uninitialized);
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(sha.data()), &length);
        sha.resize(qsizetype(length));
        return {sha, bytes};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context;
    qint64 bytes = 0;
};

// Returns libgpod's lookup for the database's path; the iTunesDB case falls past the switch to its
// own lookup.
gchar* (*pathLookup(Database database))(const gchar*) {
    switch (database) {
    case Database::artworkDB:
        return itdb_get_artworkdb_path;
    case Database::iTunesSD:
        return itdb_get_itunessd_path;
    case Database::iTunesDB:
        break;
    }
    return itdb_get_itunesdb_path;
}

// libgpod's name of the database in its folder.
QString defaultName(Database database) {
    // Indexed by the Database value, as commit's folder array is.
    static const char* const names[] = {"ArtworkDB", "iTunesSD", "iTunesDB"};
    return QLatin1String(names[int(database)]);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes bytes whole, each chunk added to the digest as it goes out.
void writeWhole(int fd, QByteArrayView bytes, const char* what, DigestContext& digest) {
    const char* data = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 chunk = std::min(left, chunkBytes);
        digest.add(data, chunk);
        qint64 done = 0;
        while (done < chunk) {
            const ssize_t n = ::write(fd, data + done, std::size_t(chunk - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throwErrno(n < 0 ? errno : EIO, what);
            done += n;
        }
        data += chunk;
        left -= chunk;
    }
}

// A file of a folder opened without links and without waiting; invalid (a link, a socket, a
// FIFO...: no content of a file) when it is not a regular file, none when it is missing.
std::optional<OwnedFd> openRegularAt(int folder, const QByteArray& path, struct stat& status) {
    // When the open fails for any reason but ENOENT, fstatat fills status so the caller still sees
    // what is there. A non-regular file that did open, such as a FIFO that O_NONBLOCK kept from
    // waiting, also gives an invalid descriptor.
    OwnedFd fd(::openat(folder, path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid()) {
        if (errno == ENOENT)
            return std::nullopt;
        if (::fstatat(folder, path.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno(errno, path.constData());
        return OwnedFd();
    }
    if (::fstat(fd.get(), &status) != 0)
        throwErrno(errno, path.constData());
    if (!S_ISREG(status.st_mode))
        return OwnedFd();
    return fd;
}

// Reads fd to its end, each chunk handed to take.
void readEach(int fd, const QByteArray& path,
              const std::function<void(const char*, qint64)>& take) {
    QByteArray chunk(qsizetype(chunkBytes), Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), std::size_t(chunk.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno(errno, path.constData());
        if (n == 0)
            break;
        take(chunk.constData(), n);
    }
}

// Outcomes: none when missing; an empty hash with -1 bytes for a file that is not regular; an
// empty hash with the real size, without reading, when lengths excludes that size; otherwise the
// full digest. The two middle cases never equal a recorded digest.
std::optional<Digest> digestOfFileWith(int folder, const QString& name,
                                       const QList<qint64>* lengths) {
    const QByteArray path = QFile::encodeName(name);
    struct stat status {};
    const std::optional<OwnedFd> fd = openRegularAt(folder, path, status);
    if (!fd)
        return std::nullopt;
    if (!fd->isValid())
        return Digest{{}, -1};
    if (lengths && !lengths->contains(qint64(status.st_size)))
        return Digest{{}, qint64(status.st_size)};
    DigestContext context;
    readEach(fd->get(), path, [&](const char* data, qint64 size) { context.add(data, size); });
    return context.finish();
}

std::optional<Digest> digestOfDatabaseWith(const QString& mountPoint, Database database,
                                           const QList<qint64>* lengths) {
    // A missing folder counts as a missing database; any other failure to open it throws.
    const OwnedFd folder = openFolderOf(mountPoint, database);
    if (!folder.isValid()) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno(errno, "folder");
    }
    return digestOfFileWith(folder.get(), databaseName(mountPoint, database), lengths);
}

} // namespace

Digest digestOf(QByteArrayView bytes) {
    DigestContext context;
    context.add(bytes.data(), bytes.size());
    return context.finish();
}

std::optional<Digest> digestOfFile(int folder, const QString& name) {
    return digestOfFileWith(folder, name, nullptr);
}

std::optional<Digest> digestOfFile(int folder, const QString& name, const QList<qint64>& lengths) {
    return digestOfFileWith(folder, name, &lengths);
}

QString stagedName(Database database) {
    return QStringLiteral(".Lorvanel-Save-") + defaultName(database);
}

QString databaseName(const QString& mountPoint, Database database) {
    // When libgpod finds an existing file its name is used, whatever its letter case; otherwise
    // the default name. CharPtr frees libgpod's string.
    if (GLibHandles::CharPtr found{pathLookup(database)(QFile::encodeName(mountPoint).constData())})
        return QFileInfo(QFile::decodeName(found.get())).fileName();
    return defaultName(database);
}

OwnedFd openFolderOf(const QString& mountPoint, Database database) {
    return database == Database::artworkDB ? VolumeFolders::openArtwork(mountPoint)
                                           : VolumeFolders::openITunes(mountPoint);
}

std::optional<Digest> digestOfDatabase(const QString& mountPoint, Database database) {
    return digestOfDatabaseWith(mountPoint, database, nullptr);
}

std::optional<Digest> digestOfDatabase(const QString& mountPoint, Database database,
                                       const QList<qint64>& lengths) {
    return digestOfDatabaseWith(mountPoint, database, &lengths);
}

std::optional<QByteArray> readDatabase(const QString& mountPoint, Database database,
                                       qint64 maxBytes) {
    const OwnedFd folder = openFolderOf(mountPoint, database);
    if (!folder.isValid()) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno(errno, "folder");
    }
    // Reads at most maxBytes + 1 so the caller can tell a file larger than maxBytes; a missing or
    // non-regular file gives none.
    const QByteArray path = QFile::encodeName(databaseName(mountPoint, database));
    struct stat status {};
    std::optional<OwnedFd> fd = openRegularAt(folder.get(), path, status);
    if (!fd || !fd->isValid())
        return std::nullopt;
    return fd->readUpTo(maxBytes + 1);
}

Session::Session(const QString& mountPoint, std::function<void(const QList<Staged>&)> recordStaged,
                 Checkpoint checkpoint)
    : mountPoint_(mountPoint)
    , recordStaged_(std::move(recordStaged))
    , checkpoint_(std::move(checkpoint))
    , previous_(staging) {
    staging = this;
}

Session::~Session() {
    staging = previous_;
}

namespace {

// Which of the session's databases libgpod writes to path: its folder is that database's, and
// its name the database's in any letter case.
std::optional<Database> databaseAt(const QString& mountPoint, const char* path) {
    // The folder of path is compared by device and inode with the session's folder for each
    // database whose default name matches regardless of case. A folder that cannot be stat'd gives
    // none.
    const QString file = QFile::decodeName(path);
    const QString name = QFileInfo(file).fileName();
    struct stat folder {};
    if (::stat(QFile::encodeName(QFileInfo(file).path()).constData(), &folder) != 0)
        return std::nullopt;
    for (const Database database : saveOrder) {
        if (name.compare(defaultName(database), Qt::CaseInsensitive) != 0)
            continue;
        const OwnedFd own = openFolderOf(mountPoint, database);
        struct stat status {};
        if (own.isValid() && ::fstat(own.get(), &status) == 0 && sameFile(status, folder))
            return database;
    }
    return std::nullopt;
}

} // namespace

std::optional<Database> Session::databaseOf(const char* path) const {
    // Once staged, the session intercepts nothing, and later writes go on to GLib.
    if (staged_ || !path)
        return std::nullopt;
    return databaseAt(mountPoint_, path);
}

bool Session::write(Database database, const char* path, QByteArrayView contents, QString& error) {
    try {
        // After one failed write every later one fails too, so a save with a database missing is
        // never committed.
        if (failed_)
            throwErrno(EIO, "save"); // an earlier database of this save was not written
        // checkpoint and the thumbnail sync run before the ArtworkDB is held.
        if (database == Database::artworkDB)
            syncThumbnails();
        // libgpod frees its bytes once the call returns: those held for later are copied, the
        // iTunesDB's are staged during the call.
        held_.append({database, QFileInfo(QFile::decodeName(path)).fileName(),
                      database == Database::iTunesDB
                          ? QByteArray::fromRawData(contents.data(), contents.size())
                          : contents.toByteArray()});
        // The iTunesDB arrives as the last write and commits everything held, within this call
        // while libgpod's bytes are still valid.
        if (database == Database::iTunesDB) {
            commit();
            held_.clear();
        }
        return true;
    } catch (const std::exception& failure) {
        error = QString::fromLocal8Bit(failure.what());
    } catch (...) {
        error = QStringLiteral("save");
    }
    // The first failure is kept; the override reads it back through failure() to report its errno.
    if (!failure_)
        failure_ = std::current_exception();
    held_.clear();
    failed_ = true;
    return false;
}

void Session::syncThumbnails() const {
    if (checkpoint_)
        checkpoint_();
    // Their names (a thumbnail file begun) are synced with the staged databases'.
    CoverUndo::syncThumbnails(mountPoint_, false);
}

void Session::commit() {
    // The order of the save: libgpod's own, the iTunesDB last.
    std::stable_sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
        return int(a.database) < int(b.database);
    });
    QList<Staged> staged;
    std::array<OwnedFd, 3> folders;
    // Each folder is opened once and reused for the writes, the syncs, the cleanup and the
    // renames.
    const auto folderOf = [&](Database database) -> int {
        OwnedFd& folder = folders[std::size_t(database)];
        if (!folder.isValid()) {
            folder = openFolderOf(mountPoint_, database);
            if (!folder.isValid())
                throwErrno(errno, "folder");
        }
        return folder.get();
    };
    try {
        for (const Held& held : std::as_const(held_)) {
            if (checkpoint_)
                checkpoint_();
            const int folder = folderOf(held.database);
            const QByteArray name = QFile::encodeName(stagedName(held.database));
            // A leftover staged file is removed first, so that O_EXCL creates a fresh one and
            // fails if anything is still there.
            VolumeFolders::removeOwn(folder, name.constData());
            OwnedFd file(::openat(folder, name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (!file.isValid())
                throwErrno(errno, name.constData());
            DigestContext digest;
            writeWhole(file.get(), held.contents, name.constData(), digest);
            if (::fsync(file.get()) != 0 || !file.tryClose())
                throwErrno(errno, name.constData());
            staged.append({held.database, digest.finish()});
        }
        for (const OwnedFd& folder : folders) {
            if (folder.isValid())
                VolumeFolders::sync(folder.get());
        }
        // Called only after every staged file and folder is synced; if it throws, the catch
        // removes the staged files.
        recordStaged_(staged);
    } catch (...) {
        // Nothing is renamed in: what was staged goes (a full disk keeps nothing of it).
        for (const Held& held : std::as_const(held_)) {
            // Only folders already opened can hold staged files of this commit.
            const OwnedFd& folder = folders[std::size_t(held.database)];
            if (folder.isValid())
                ::unlinkat(folder.get(), QFile::encodeName(stagedName(held.database)).constData(),
                           0);
        }
        throw;
    }
    // Set before renaming, so even if a rename throws the session stops intercepting writes.
    staged_ = true;
    // From here the next connection completes the save whatever happens.
    for (const Held& held : std::as_const(held_)) {
        if (checkpoint_)
            checkpoint_();
        const int folder = folderOf(held.database);
        // held.name is the file name libgpod wrote to, so the rename replaces that file whatever
        // its letter case.
        if (::renameat(folder, QFile::encodeName(stagedName(held.database)).constData(), folder,
                       QFile::encodeName(held.name).constData()) != 0)
            throwErrno(errno, "rename");
    }
}

void syncFolders(const QString& mountPoint) {
    // The iTunesSD shares the iTunes folder, so these two folders cover all three databases.
    for (const Database database : {Database::artworkDB, Database::iTunesDB}) {
        const OwnedFd folder = openFolderOf(mountPoint, database);
        if (folder.isValid())
            VolumeFolders::sync(folder.get());
    }
}

// Every staged database is checked before anything is renamed. One whose real file already has the
// recorded digest is skipped. Otherwise the staged file must have it, or the call throws EBADMSG
// with nothing renamed. A second call after a partial run skips what was already renamed.
void complete(const QString& mountPoint, const QList<Staged>& staged,
              const Checkpoint& checkpoint) {
    struct Step {
        Database database;
        OwnedFd folder;
        QString name;
        bool rename = false;
    };
    std::vector<Step> steps;
    for (const Database database : saveOrder) {
        const auto found = std::find_if(staged.cbegin(), staged.cend(),
                                        [&](const Staged& s) { return s.database == database; });
        if (found == staged.cend())
            continue;
        Step step{database, openFolderOf(mountPoint, database), databaseName(mountPoint, database)};
        if (!step.folder.isValid())
            throwErrno(errno, "folder");
        // Neither is read unless its length is the one recorded.
        const QList<qint64> recorded = {found->digest.bytes};
        // Limiting by the recorded length skips reading a file of any other size.
        if (digestOfFile(step.folder.get(), step.name, recorded) != found->digest) {
            if (digestOfFile(step.folder.get(), stagedName(database), recorded) != found->digest)
                throwErrno(EBADMSG, "staged database");
            step.rename = true;
        }
        steps.push_back(std::move(step));
    }
    for (const Step& step : steps) {
        if (!step.rename)
            continue;
        if (checkpoint)
            checkpoint();
        if (::renameat(step.folder.get(), QFile::encodeName(stagedName(step.database)).constData(),
                       step.folder.get(), QFile::encodeName(step.name).constData()) != 0)
            throwErrno(errno, "rename");
        VolumeFolders::sync(step.folder.get());
    }
}

// Only existing folders holding a staged name are touched; checkpoint runs before each removal,
// and each folder is synced after its removal.
void discard(const QString& mountPoint, const Checkpoint& checkpoint) {
    for (const Database database : saveOrder) {
        const OwnedFd folder = openFolderOf(mountPoint, database);
        if (!folder.isValid())
            continue;
        const QByteArray name = QFile::encodeName(stagedName(database));
        struct stat status {};
        if (::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (checkpoint)
            checkpoint();
        VolumeFolders::removeOwn(folder.get(), name.constData());
        VolumeFolders::sync(folder.get());
    }
}

} // namespace SaveStaging

// libgpod's writes of whole files come here before GLib (an executable's definition is found
// first): those of a staged save's databases are staged, the rest go on to GLib.
extern "C" __attribute__((visibility("default"))) gboolean
g_file_set_contents(const gchar* filename, const gchar* contents, gssize length, GError** error) {
    using Function = gboolean (*)(const gchar*, const gchar*, gssize, GError**);
    // RTLD_NEXT finds the next definition in load order, GLib's; it is looked up once and kept.
    static const auto glib = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "g_file_set_contents"));
    SaveStaging::Session* const session = SaveStaging::staging;
    const std::optional<SaveStaging::Database> database =
        session ? session->databaseOf(filename) : std::nullopt;
    if (!database) {
        if (!glib) {
            g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "g_file_set_contents");
            return FALSE;
        }
        return glib(filename, contents, length, error);
    }
    // A negative length means contents ends at its NUL terminator, as g_file_set_contents takes
    // it.
    const qsizetype size = length < 0 ? qsizetype(qstrlen(contents)) : qsizetype(length);
    QString message;
    if (session->write(*database, filename, QByteArrayView(contents, size), message))
        return TRUE;
    // The errno of a kept std::system_error becomes the GFileError code; any other failure reports
    // EIO.
    int code = EIO;
    try {
        if (session->failure())
            std::rethrow_exception(session->failure());
    } catch (const std::system_error& failure) {
        code = failure.code().value();
    } catch (...) {
    }
    g_set_error_literal(error, G_FILE_ERROR, g_file_error_from_errno(code),
                        message.toUtf8().constData());
    return FALSE;
}
