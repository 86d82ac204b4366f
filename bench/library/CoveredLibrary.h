#pragma once

// An iPod library whose songs show covers, for the save benchmarks: ten songs to an album, each
// album its own picture, one song (the first of the middle album) alone in an album of its own.
// A second-generation nano stores one image per song, a classic one per album and picture.
// Pristine keeps the database and cover files as they were, to start each round from them.

#include "BenchArguments.h"
#include "library/ArtworkDBImages.h"
#include "library/IPodDatabase.h"
#include "support/IPodVolume.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace CoveredLibrary {

constexpr quint64 firstID = 0x3000'0000'0000ULL;
constexpr int songsPerAlbum = 10;
// Tracks added between two writes while building: their pictures stay in memory until then.
constexpr int buildBatch = 2'000;

[[noreturn]] inline void fail(const QString& what) {
    std::printf("%s\n", qPrintable(what));
    std::exit(2);
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().trimmed());
}

inline double megabytes(qint64 bytes) {
    return double(bytes) / 1e6;
}

// The song alone in its album.
inline int loneIndex(int trackCount) {
    return trackCount / 2 / songsPerAlbum * songsPerAlbum;
}

inline quint64 loneID(int trackCount) {
    return firstID + quint64(loneIndex(trackCount));
}

// A delete of the lone song saved until its record holds recordSays, then cut there as an
// unplug cuts it: every later write's checkpoint throws.
inline void cutDelete(const QString& mountPoint, const QString& record, int trackCount,
                      const QByteArray& recordSays) {
    IPodDatabase session(mountPoint, std::nullopt, {}, [&] {
        QFile file(record);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(recordSays))
            throw std::runtime_error("unplugged");
    });
    session.deleteTracks({loneID(trackCount)});
    try {
        session.saveLibrary();
    } catch (...) {
        return;
    }
    fail(QStringLiteral("the save was not cut"));
}

inline void build(TestSupport::IPodVolume& volume, int trackCount) {
    const int lone = loneIndex(trackCount);
    for (int first = 0; first < trackCount; first += buildBatch) {
        const int end = std::min(trackCount, first + buildBatch);
        for (int i = first; i < end; ++i) {
            const int album = i / songsPerAlbum;
            const bool alone = i == lone;
            volume.addTrack(
                {.title = QStringLiteral("Song %1").arg(i),
                 .artist = alone ? QStringLiteral("Lone Artist")
                                 : QStringLiteral("Artist %1").arg(album % 300),
                 .album =
                     alone ? QStringLiteral("Lone Album") : QStringLiteral("Album %1").arg(album),
                 .genre = QStringLiteral("Rock"),
                 .withoutFile = true,
                 .artwork = true,
                 .artworkColor = alone ? 0xC02020u : (quint32(album) * 2654435761u) & 0xFFFFFFu,
                 .dbid = firstID + quint64(i)});
        }
        // A playlist lists the lone song too.
        if (lone >= first && lone < end)
            volume.addPlaylist(QStringLiteral("Favourites"), {0, lone - first, end - first - 1});
        volume.write();
    }
}

// Builds the library into the volume, or copies in the one built before into cacheDir (when
// given) for this model and size; a library built here is left there for the next run.
inline void buildOrReuse(TestSupport::IPodVolume& volume, int trackCount, const QString& cacheDir) {
    const auto copy = [](const QString& from, const QString& to) {
        QDir(to + QStringLiteral("/iPod_Control")).removeRecursively();
        QDir().mkpath(to);
        if (QProcess::execute(
                QStringLiteral("cp"),
                {QStringLiteral("-a"), from + QStringLiteral("/iPod_Control"), to + u'/'}) != 0)
            fail(QStringLiteral("cannot copy the library into %1").arg(to));
    };
    const QString cached =
        cacheDir.isEmpty()
            ? QString()
            : QStringLiteral("%1/%2-%3").arg(cacheDir, volume.modelNumber()).arg(trackCount);
    if (!cached.isEmpty() && QFileInfo::exists(cached)) {
        copy(cached, volume.mountPoint());
        return;
    }
    build(volume, trackCount);
    if (!cached.isEmpty()) {
        const QString part = cached + QStringLiteral(".part");
        QDir(part).removeRecursively();
        copy(volume.mountPoint(), part);
        if (!QDir().rename(part, cached))
            fail(QStringLiteral("cannot keep the library in %1").arg(cached));
    }
}

struct StoredCovers {
    int images = 0;
    qint64 thumbnailBytes = 0; // of every .ithmb file
    qint64 artworkDBBytes = 0;
};

inline StoredCovers storedCovers(const QString& mountPoint) {
    StoredCovers covers;
    const QDir artwork(mountPoint + QStringLiteral("/iPod_Control/Artwork"));
    QFile database(artwork.filePath(QStringLiteral("ArtworkDB")));
    if (!database.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no ArtworkDB"));
    const QByteArray bytes = database.readAll();
    covers.artworkDBBytes = bytes.size();
    const std::optional<ArtworkDBImages::Layout> layout = ArtworkDBImages::layout(bytes);
    if (!layout)
        fail(QStringLiteral("an ArtworkDB that cannot be read"));
    covers.images = int(layout->images.size());
    for (const QFileInfo& file :
         artwork.entryInfoList({QStringLiteral("*.ithmb")}, QDir::Files | QDir::Hidden))
        covers.thumbnailBytes += file.size();
    return covers;
}

// The files of some folders of the volume as they were when made, for putting back.
class Pristine {
public:
    explicit Pristine(const QString& mountPoint,
                      const QStringList& folders = {QStringLiteral("iPod_Control/iTunes"),
                                                    QStringLiteral("iPod_Control/Artwork")})
        : mountPoint_(mountPoint)
        , folders_(folders) {
        if (!dir_.isValid())
            fail(QStringLiteral("cannot make a folder for the pristine files"));
        // A library saved an hour ago, as it usually is when the user changes it.
        const qint64 before = QDateTime::currentSecsSinceEpoch() - 3600;
        const timespec times[2] = {{before, 0}, {before, 0}};
        for (const QString& folder : folders_) {
            QDir().mkpath(dir_.filePath(folder));
            for (const QString& name : files(mountPoint_ + u'/' + folder)) {
                const QString copy = dir_.filePath(folder + u'/' + name);
                if (!QFile::copy(mountPoint_ + u'/' + folder + u'/' + name, copy) ||
                    ::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0) != 0)
                    fail(QStringLiteral("cannot copy %1").arg(name));
            }
        }
    }

    // Puts every file back, writing only the blocks that differ (the thumbnail files of a large
    // library run to a gigabyte, whose rewriting would still be reaching the disk while the
    // next side is clocked), takes away what the round added, then syncs the volume.
    void restore() const {
        for (const QString& folder : folders_) {
            const QString live = mountPoint_ + u'/' + folder;
            const QStringList kept = files(dir_.filePath(folder));
            for (const QString& name : files(live)) {
                if (!kept.contains(name) && !QFile::remove(live + u'/' + name))
                    fail(QStringLiteral("cannot remove %1").arg(name));
            }
            for (const QString& name : kept)
                restoreFile(dir_.filePath(folder + u'/' + name), live + u'/' + name);
        }
        const int root = ::open(QFile::encodeName(mountPoint_).constData(), O_RDONLY | O_CLOEXEC);
        if (root < 0 || ::syncfs(root) != 0)
            fail(QStringLiteral("cannot sync the volume"));
        ::close(root);
    }

private:
    static QStringList files(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    static void restoreFile(const QString& source, const QString& target) {
        const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        const int out =
            ::open(QFile::encodeName(target).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct stat status {};
        if (in < 0 || out < 0 || ::fstat(in, &status) != 0)
            fail(QStringLiteral("cannot put back %1").arg(target));
        constexpr qsizetype block = qsizetype(1) << 20;
        std::vector<char> wanted(block);
        std::vector<char> found(block);
        for (off_t offset = 0; offset < status.st_size; offset += block) {
            const ssize_t n = ::pread(in, wanted.data(), block, offset);
            const ssize_t m =
                ::pread(out, found.data(), std::size_t(std::max<ssize_t>(n, 0)), offset);
            if (n <= 0)
                fail(QStringLiteral("cannot read %1").arg(source));
            if ((m != n || std::memcmp(wanted.data(), found.data(), std::size_t(n)) != 0) &&
                ::pwrite(out, wanted.data(), std::size_t(n), offset) != n)
                fail(QStringLiteral("cannot write %1").arg(target));
        }
        const timespec times[2] = {status.st_atim, status.st_mtim};
        if (::ftruncate(out, status.st_size) != 0 || ::futimens(out, times) != 0)
            fail(QStringLiteral("cannot put back %1").arg(target));
        ::close(in);
        ::close(out);
    }

    QString mountPoint_;
    QStringList folders_;
    QTemporaryDir dir_;
};

inline bool onTmpfs(const QString& folder) {
    struct statfs status {};
    return ::statfs(QFile::encodeName(folder).constData(), &status) == 0 &&
           status.f_type == TMPFS_MAGIC;
}

// Where the benchmarks make their volumes: workDir, or by default the temporary folder unless
// that is in memory (a save's syncs would cost nothing there).
inline QString useWorkDir(QString workDir) {
    if (workDir.isEmpty())
        workDir = onTmpfs(QDir::tempPath()) ? QStringLiteral("/var/tmp") : QDir::tempPath();
    // IPodVolume makes its folder in the temporary folder.
    qputenv("TMPDIR", QFile::encodeName(workDir));
    return workDir;
}

// The options of where a benchmark makes its volumes and keeps the libraries it builds.
inline void volumeOptions(BenchArguments& arguments, QString& workDir, QString& cacheDir) {
    arguments.value("work-dir", "DIR",
                    "Where the volumes are made (default: the temporary folder, or /var/tmp "
                    "when that is in memory)",
                    [&workDir](const QString& v) {
                        workDir = v;
                        return QFileInfo(v).isDir();
                    });
    arguments.value("cache", "DIR",
                    "Keep each library built in DIR and start from it in later runs (default: "
                    "build each anew)",
                    [&cacheDir](const QString& v) {
                        cacheDir = QFileInfo(v).absoluteFilePath();
                        return QFileInfo(v).isDir();
                    });
}

} // namespace CoveredLibrary
