/*
 * Walks the iPod's iTunes, Device and Artwork folders, as libgpod locates them, to find entries
 * that are neither regular files nor folders once links are followed. It either refuses the volume
 * or names such a thumbnail file. It also judges the device descriptions and the ArtworkDB before
 * libgpod reads them, and opens files only after the open descriptor shows a regular file.
 * firstSpecialFile drives visitFolder over the three folders, each with its own names let through.
 * openRegular underlies open and read, and isSoundArtworkDB reads through open. No state is kept
 * between calls.
 */
#include "library/DatabaseFiles.h"

#include "library/ArtworkDBImages.h"
#include "library/DeviceDescription.h"
#include "library/GLibHandles.h"
#include "library/IPodDatabase.h"
#include "library/ITunesDBStructure.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

namespace {

// libgpod returns a newly allocated path, or null when it finds no such folder. The empty result
// then makes visitFolder visit nothing.
QByteArray libgpodFolder(gchar* (*lookup)(const gchar*), const QByteArray& mountPoint) {
    GLibHandles::CharPtr path{lookup(mountPoint.constData())};
    return path ? QByteArray(path.get()) : QByteArray();
}

// A folder that cannot be opened gives no names rather than an error. The bytewise sort makes the
// visit order the same on every walk.
std::vector<QByteArray> sortedNames(const QByteArray& folder) {
    std::vector<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// lstat, not stat: a link reaches visit as a link, and a link to a folder is never entered. Only
// folders ending in .itlp (any case) are entered, one level deep, because the recursion passes
// false. An entry gone between the listing and lstat is skipped.
void visitFolder(const QByteArray& folder, bool entersLibraryFolders,
                 const DatabaseFiles::Visitor& visit) {
    if (folder.isEmpty())
        return;
    for (const QByteArray& name : sortedNames(folder)) {
        const QByteArray path = folder + '/' + name;
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            if (entersLibraryFolders && name.toLower().endsWith(".itlp"))
                visitFolder(path, false, visit);
            continue;
        }
        visit(path, status);
    }
}

// Whether the entry, links followed, is something other than a regular file or a folder.
bool isSpecial(const QByteArray& path, const struct stat& status) {
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        return false;
    // A FIFO, socket or device node that is not a link is special outright.
    if (!S_ISLNK(status.st_mode))
        return true;
    struct stat target {};
    // A link to nothing is a missing file.
    if (::stat(path.constData(), &target) != 0)
        return false;
    // A link counts by its target, so a link to a FIFO is special but a link to a file or folder
    // is not.
    return !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode);
}

// Case is ignored, so "sysinfo" matches "SysInfo".
bool isNamed(const QByteArray& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* candidate) {
        return qstricmp(name.constData(), candidate) == 0;
    });
}

QByteArray fileName(const QByteArray& path) {
    // With no slash, lastIndexOf gives -1 and mid(0) returns the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

bool isThumbnailFile(const QByteArray& name) {
    return name.toLower().endsWith(".ithmb");
}

// The first special entry of the files an iPod keeps, passing every entry to visit on the way.
std::optional<QByteArray> firstSpecialFile(const QString& mountPoint,
                                           const DatabaseFiles::Visitor& visit) {
    // Only the first special entry is kept, but the walk goes on so visit still sees every entry.
    std::optional<QByteArray> special;
    const auto folder = [&](const QByteArray& path, bool entersLibraryFolders,
                            std::initializer_list<const char*> leftOut, bool thumbnailsAside) {
        visitFolder(
            path, entersLibraryFolders, [&](const QByteArray& file, const struct stat& status) {
                // libgpod never reads this program's records, and their readers never wait
                // on one; libgpod reads the files the opening judges only when they are
                // regular, and the thumbnail files only to decode or save a cover, which
                // a special one blocks (specialThumbnailFile).
                const QByteArray name = fileName(file);
                if (!special && isSpecial(file, status) && !IPodDatabase::isOwnRecordName(name) &&
                    !isNamed(name, leftOut) && !(thumbnailsAside && isThumbnailFile(name)))
                    special = file;
                if (visit)
                    visit(file, status);
            });
    };
    const QByteArray mount = QFile::encodeName(mountPoint);
    // Only the iTunes folder enters library folders. Its exemptions are this program's own records
    // alone.
    folder(libgpodFolder(itdb_get_itunes_dir, mount), true, {}, false);
    // The descriptions are judged by unreadDescriptions instead, so a special one is left out
    // rather than refused.
    folder(libgpodFolder(itdb_get_device_dir, mount), false, {"SysInfo", "SysInfoExtended"}, false);
    // The ArtworkDB is judged by unreadFiles, and thumbnail files by specialThumbnailFile.
    folder(libgpodFolder(itdb_get_artwork_dir, mount), false, {"ArtworkDB"}, true);
    return special;
}

// Whether the ArtworkDB at path may be read by libgpod: a regular file whose records hold
// together.
bool isSoundArtworkDB(const QString& path) {
    QFile file;
    // An empty file, or one over maxDatabaseBytes, is refused before any mapping or reading.
    if (!DatabaseFiles::open(file, path) || file.size() == 0 ||
        file.size() > ArtworkDBImages::maxDatabaseBytes)
        return false;
    // Mapping avoids a copy. When it fails, the whole file is read instead, and a read error
    // counts as unsound.
    if (const uchar* mapped = file.map(0, file.size()))
        return ITunesDBStructure::isSoundArtworkDB(
            QByteArrayView(reinterpret_cast<const char*>(mapped), file.size()));
    const QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError && ITunesDBStructure::isSoundArtworkDB(bytes);
}

} // namespace

bool DatabaseFiles::hasSpecialFiles(const QString& mountPoint) {
    return firstSpecialFile(mountPoint, {}).has_value();
}

void DatabaseFiles::refuseSpecialFiles(const QString& mountPoint, const Visitor& visit) {
    const auto special = firstSpecialFile(mountPoint, visit);
    if (!special)
        return;
    const QString path = QFile::decodeName(*special);
    const QString name = path.section(u'/', -1);
    // A special library database is reported as damaged. Anything else gets the message telling
    // the user to remove it.
    if (name.compare(QLatin1String("iTunesDB"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("iTunesCDB"), Qt::CaseInsensitive) == 0)
        throw damaged(path);
    // Such a node holds nothing of the library: taking it away loses nothing.
    throw IPodDatabaseError::library(
        LZ("Read library"),
        localizedString(LZ("%1 on this iPod is a device or a pipe, or a symbolic link to one, "
                           "not a file: Lorvanel does not open it. Remove it from the iPod, then "
                           "reconnect the iPod. It holds none of the iPod’s music or data."),
                        AppLanguages::stored(), QDir(mountPoint).relativeFilePath(path)));
}

std::optional<QString> DatabaseFiles::specialThumbnailFile(const QString& mountPoint) {
    std::optional<QString> special;
    // Only the Artwork folder is walked, and only .ithmb entries are judged. Other special entries
    // there are left to refuseSpecialFiles.
    visitFolder(libgpodFolder(itdb_get_artwork_dir, QFile::encodeName(mountPoint)), false,
                [&](const QByteArray& file, const struct stat& status) {
                    if (!special && isThumbnailFile(fileName(file)) && isSpecial(file, status))
                        special = QDir(mountPoint).relativeFilePath(QFile::decodeName(file));
                });
    return special;
}

DatabaseFiles::Unread DatabaseFiles::unreadDescriptions(const QString& mountPoint) {
    Unread unread;
    const QDir root(mountPoint);
    const DeviceDescription::File description = DeviceDescription::read(mountPoint);
    const DeviceDescription::File sysInfo = DeviceDescription::readSysInfo(mountPoint);
    // Each description is paired with its flag in Unread. Both flags are set when both are
    // refused, but the reason names only the first: the one from read() before the one from
    // readSysInfo().
    for (const auto& [file, leftOut] :
         {std::pair{&description, &unread.files.description}, {&sysInfo, &unread.files.sysInfo}}) {
        if (!file->refused())
            continue;
        *leftOut = true;
        if (!unread.reason)
            unread.reason =
                IPodDatabaseError::unreadableDeviceDescription(root.relativeFilePath(file->path));
    }
    return unread;
}

DatabaseFiles::Unread DatabaseFiles::unreadFiles(const QString& mountPoint, bool describedOverUSB) {
    // Over USB the volume's descriptions are neither read nor judged, so only the ArtworkDB can be
    // left out.
    Unread unread = describedOverUSB ? Unread() : unreadDescriptions(mountPoint);
    const QByteArray mount = QFile::encodeName(mountPoint);
    const QString artworkDB = QFile::decodeName(libgpodFolder(itdb_get_artworkdb_path, mount));
    // An empty path means libgpod gave no ArtworkDB path, so there is nothing to judge.
    if (!artworkDB.isEmpty() && !isSoundArtworkDB(artworkDB)) {
        unread.files.artworkDB = true;
        // A reason already set by a description stays. The ArtworkDB is still flagged.
        if (!unread.reason)
            unread.reason = IPodDatabaseError::storedCoversUnreadable(
                QDir(mountPoint).relativeFilePath(artworkDB));
    }
    return unread;
}

IPodDatabaseError DatabaseFiles::damaged(const QString& path) {
    const QString name = path.section(u'/', -1);
    QString detail = LZ("The library database is damaged and could not be read.");
    // Example: "/mnt/iPod/iPod_Control/iTunes/itunescdb" gives "itunescdb", which matches without
    // case and picks the iTunesCDB message.
    if (name.compare(QLatin1String("iTunesDB"), Qt::CaseInsensitive) == 0)
        detail = LZ("The iTunesDB file is damaged.");
    else if (name.compare(QLatin1String("iTunesCDB"), Qt::CaseInsensitive) == 0)
        detail = LZ("The iTunesCDB file is damaged.");
    return IPodDatabaseError::library(LZ("Read library"),
                                      localizedString(detail, AppLanguages::stored()));
}

OwnedFd DatabaseFiles::openRegular(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; a regular file ignores it.
    OwnedFd file;
    int fd;
    // An open interrupted by a signal is retried rather than reported as a failure.
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    file.reset(fd);
    if (!file.isValid())
        return file;
    struct stat status {};
    // The type is judged on the descriptor just opened, not on a second lookup of the path. EINVAL
    // tells the caller the file exists but is not regular.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        file.reset();
        errno = EINVAL;
    }
    return file;
}

bool DatabaseFiles::open(QFile& file, const QString& path) {
    OwnedFd regular = openRegular(path);
    if (!regular.isValid() ||
        !file.open(regular.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return false;
    // QFile now closes the descriptor (AutoCloseHandle). Releasing it here keeps OwnedFd from
    // closing it a second time.
    regular.release();
    return true;
}

std::optional<QByteArray> DatabaseFiles::read(const QString& path, qint64 maxBytes) {
    OwnedFd file = openRegular(path);
    if (!file.isValid())
        return std::nullopt;
    qint64 count = maxBytes;
    // A negative maxBytes reads the size the open file has now. Example: -1 on a 4096-byte file
    // reads up to 4096 bytes.
    if (count < 0) {
        struct stat status {};
        if (::fstat(file.get(), &status) != 0)
            return std::nullopt;
        count = status.st_size;
    }
    try {
        return file.readUpTo(count);
    } catch (const std::system_error&) {
        // A read that throws std::system_error gives nullopt, the same as a missing file.
        return std::nullopt; // unreadable: as if missing
    }
}
