#include "library/VolumeFolders.h"

#include "library/GLibHandles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <gpod/itdb.h>

namespace VolumeFolders {

OwnedFd open(const QString& mountPoint, const QStringList& parts) {
    OwnedFd folder(
        ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QString& part : parts) {
        if (!folder.isValid())
            break;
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
    if (::fsync(folder) != 0 && errno != EINVAL)
        throw std::system_error(errno, std::generic_category(), "fsync");
}

} // namespace VolumeFolders
