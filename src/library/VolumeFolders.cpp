/*
 * Reaches folders below a mount point one name at a time with openat and O_NOFOLLOW, and moves or
 * removes entries by name inside such a folder descriptor. openFound keeps libgpod's path only
 * when it lies below the mount point with as many parts as the fallback; setAside syncs the folder
 * after each rename.
 */
#include "library/VolumeFolders.h"

#include "library/GLibHandles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gpod/itdb.h>

namespace VolumeFolders {

OwnedFd open(const QString& mountPoint, const QStringList& parts) {
    // The mount point itself may be a link; only the parts below it are refused as links.
    OwnedFd folder(
        ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QString& part : parts) {
        if (!folder.isValid())
            break;
        // Assigning closes the parent folder, so one descriptor is open at a time; after a failed
        // open the loop stops and that invalid descriptor is returned.
        folder = OwnedFd(::openat(folder.get(), QFile::encodeName(part).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

OwnedFd openFound(const QString& mountPoint, gchar* (*folderOf)(const gchar*),
                  const QStringList& fallback) {
    QStringList parts = fallback;
    if (GLibHandles::CharPtr found{folderOf(QFile::encodeName(mountPoint).constData())}) {
        const QString relative = QDir(mountPoint).relativeFilePath(QFile::decodeName(found.get()));
        // With mount point /m and found /m/iPod_Control/itunes, the parts are iPod_Control and
        // itunes: two, as in the fallback, so that letter case is used; a path outside the mount
        // point gives a '..' part and the fallback.
        const QStringList foundParts = relative.split(u'/');
        if (foundParts.size() == fallback.size() && !foundParts.contains(QStringLiteral("..")))
            parts = foundParts;
    }
    return open(mountPoint, parts);
}

OwnedFd openITunes(const QString& mountPoint) {
    return openFound(mountPoint, itdb_get_itunes_dir,
                     {QStringLiteral("iPod_Control"), QStringLiteral("iTunes")});
}

OwnedFd openArtwork(const QString& mountPoint) {
    return openFound(mountPoint, itdb_get_artwork_dir,
                     {QStringLiteral("iPod_Control"), QStringLiteral("Artwork")});
}

void sync(int folder) {
    // EINVAL is not an error: a folder that cannot be synced is taken as done.
    if (::fsync(folder) != 0 && errno != EINVAL)
        throw std::system_error(errno, std::generic_category(), "fsync");
}

void setAside(int folder, const char* name) {
    for (int number = 1; number <= 1000; ++number) {
        const QByteArray aside = QByteArray(name) + ".set-aside-" + QByteArray::number(number);
        // An aside name already taken fails with EEXIST, and the next number is tried, up to 1000.
        int result = ::renameat2(folder, name, folder, aside.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // A file system without the flag: the name is looked at first.
            struct stat status {};
            if (::fstatat(folder, aside.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            result = ::renameat(folder, name, folder, aside.constData());
        }
        if (result == 0) {
            sync(folder);
            return;
        }
        if (errno == ENOENT)
            return; // gone meanwhile
        if (errno != EEXIST && errno != ENOTEMPTY)
            throw std::system_error(errno, std::generic_category(), "rename");
    }
    throw std::system_error(EEXIST, std::generic_category(), name);
}

void removeOwn(int folder, const char* name) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throw std::system_error(errno, std::generic_category(), name);
    }
    // unlinkat with flags 0 would not remove a folder, so anything not regular goes to setAside
    // instead.
    if (!S_ISREG(status.st_mode))
        return setAside(folder, name);
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), name);
}

} // namespace VolumeFolders
