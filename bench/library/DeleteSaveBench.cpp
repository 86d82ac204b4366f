// What a user waits for when deleting one song from an iPod that stores covers: open, delete,
// save, as the app does it, against libgpod's bare parse, removal, itdb_write and free of the
// same database. Our save keeps what it would overwrite of the stored covers before itdb_write
// (a copy of the ArtworkDB and the thumbnail bytes libgpod moves or cuts): that cost must follow
// the covers the save removes, not the size of the library. A second-generation nano stores one
// image per song, a classic one per album and picture; the song deleted is alone in its album,
// so its image goes on both. Each round starts from the same files, put back outside the clock.

#include "BenchArguments.h"
#include "library/ArtworkDBImages.h"
#include "library/IPodDatabase.h"
#include "platform/GLibAllocator.h"
#include "support/IPodVolume.h"

#include <gpod/itdb.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

LORVANEL_GLIB_SYSTEM_MALLOC

namespace {

// Set by the itdb_write wrapper: how long the last write took and, for our save, the bytes kept
// beside it (the files the save names .Lorvanel-Save-*) when libgpod began.
bool measuringKept = false;
QByteArray iTunesFolder;
qint64 writeNanoseconds = 0;
qint64 keptBytes = 0;
qint64 keptThumbnailBytes = 0;

void measureKept() {
    keptBytes = 0;
    keptThumbnailBytes = 0;
    DIR* dir = ::opendir(iTunesFolder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, ".Lorvanel-Save-", 15) != 0)
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        keptBytes += status.st_size;
        if (std::strcmp(entry->d_name, ".Lorvanel-Save-Covers") == 0)
            keptThumbnailBytes += status.st_size;
    }
    ::closedir(dir);
}

} // namespace

extern "C" {
gboolean __real_itdb_write(Itdb_iTunesDB* database, GError** error);

gboolean __wrap_itdb_write(Itdb_iTunesDB* database, GError** error) {
    if (measuringKept)
        measureKept();
    QElapsedTimer timer;
    timer.start();
    const gboolean written = __real_itdb_write(database, error);
    writeNanoseconds = timer.nsecsElapsed();
    return written;
}
}

namespace {

constexpr quint64 firstID = 0x3000'0000'0000ULL;
constexpr int songsPerAlbum = 10;
// Tracks added between two writes while building: their pictures stay in memory until then.
constexpr int buildBatch = 2'000;
const QStringList restoredFolders = {QStringLiteral("iPod_Control/iTunes"),
                                     QStringLiteral("iPod_Control/Artwork")};

[[noreturn]] void fail(const QString& what) {
    std::printf("%s\n", qPrintable(what));
    std::exit(2);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().trimmed());
}

double megabytes(qint64 bytes) {
    return double(bytes) / 1e6;
}

// The song deleted: the first of the middle album, given an album of its own.
int deletedIndex(int trackCount) {
    return trackCount / 2 / songsPerAlbum * songsPerAlbum;
}

quint64 deletedID(int trackCount) {
    return firstID + quint64(deletedIndex(trackCount));
}

void build(TestSupport::IPodVolume& volume, int trackCount) {
    const int lone = deletedIndex(trackCount);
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
        // A playlist lists the deleted song too: both sides take it out of every playlist.
        if (lone >= first && lone < end)
            volume.addPlaylist(QStringLiteral("Favourites"), {0, lone - first, end - first - 1});
        volume.write();
    }
}

struct StoredCovers {
    int images = 0;
    qint64 thumbnailBytes = 0; // of every .ithmb file
    qint64 artworkDBBytes = 0;
};

StoredCovers storedCovers(const QString& mountPoint) {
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

// The files of the database and covers as they were before the first round, for putting back.
class Pristine {
public:
    explicit Pristine(const QString& mountPoint)
        : mountPoint_(mountPoint) {
        if (!dir_.isValid())
            fail(QStringLiteral("cannot make a folder for the pristine files"));
        // A library saved an hour ago, as it usually is when the user deletes a song.
        const qint64 before = QDateTime::currentSecsSinceEpoch() - 3600;
        const timespec times[2] = {{before, 0}, {before, 0}};
        for (const QString& folder : restoredFolders) {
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
    // nano run to a gigabyte, whose rewriting would still be reaching the disk while the next
    // side is clocked), takes away what the round added, then syncs the volume.
    void restore() const {
        for (const QString& folder : restoredFolders) {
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
    QTemporaryDir dir_;
};

struct Figures {
    double oursSave = 0;   // saveLibrary, seconds
    double oursWrite = 0;  // its itdb_write
    double oursAround = 0; // the rest of saveLibrary, round by round: keeping the covers
    double oursDelete = 0;
    double bareWrite = 0;
    double bareDelete = 0;
    qint64 keptBytes = 0;
    qint64 keptThumbnailBytes = 0;
};

struct Model {
    const char* name;
    const char* number;
    const char* part; // for --part
};

void measure(const Model& model, int trackCount, int rounds) {
    QElapsedTimer building;
    building.start();
    TestSupport::IPodVolume volume(QString::fromLatin1(model.number));
    build(volume, trackCount);
    // One save of ours settles what libgpod normalises in a database it just built itself.
    IPodDatabase(volume.mountPoint()).saveLibrary();
    const StoredCovers start = storedCovers(volume.mountPoint());
    const Pristine pristine(volume.mountPoint());
    std::printf("%s (%s), %d tracks: %d images, thumbnail files %.1f MB, ArtworkDB %.2f MB "
                "(built in %.0f s); load average %s\n",
                model.name, model.number, trackCount, start.images, megabytes(start.thumbnailBytes),
                megabytes(start.artworkDBBytes), double(building.elapsed()) / 1e3,
                qPrintable(loadAverage()));
    std::fflush(stdout);

    const QString mountPoint = volume.mountPoint();
    const QByteArray path = QFile::encodeName(mountPoint);
    iTunesFolder = path + "/iPod_Control/iTunes";
    const quint64 deleted = deletedID(trackCount);
    const auto checkImageGone = [&](const char* side) {
        if (storedCovers(mountPoint).images != start.images - 1)
            fail(QStringLiteral("%1: the deleted song's image is still stored").arg(side));
    };

    std::vector<double> oursSave, oursWrite, oursAround, oursDelete, bareWrite, bareDelete;
    std::vector<qint64> kept, keptThumbnails;
    const auto runOurs = [&] {
        pristine.restore();
        measuringKept = true;
        QElapsedTimer timer;
        timer.start();
        qint64 save = 0;
        {
            // As the app's delete: open, settle what an earlier operation left, delete, save,
            // then remove the files no track lists (none here: the songs have no files).
            const std::unique_ptr<IPodDatabase> session = IPodDatabase::open(mountPoint);
            session->settlePendingFiles();
            const QSet<QString> files = session->deleteTracks({deleted});
            QElapsedTimer saving;
            saving.start();
            session->saveLibrary();
            save = saving.nsecsElapsed();
            for (const QString& file : files)
                ::unlink(QFile::encodeName(file).constData());
        }
        const qint64 whole = timer.nsecsElapsed();
        measuringKept = false;
        oursSave.push_back(double(save) / 1e9);
        oursWrite.push_back(double(writeNanoseconds) / 1e9);
        oursAround.push_back(double(save - writeNanoseconds) / 1e9);
        oursDelete.push_back(double(whole) / 1e9);
        kept.push_back(keptBytes);
        keptThumbnails.push_back(keptThumbnailBytes);
        checkImageGone("ours");
    };
    const auto runBare = [&] {
        pristine.restore();
        QElapsedTimer timer;
        timer.start();
        GError* error = nullptr;
        Itdb_iTunesDB* database = itdb_parse(path.constData(), &error);
        if (!database)
            fail(QStringLiteral("itdb_parse failed"));
        Itdb_Track* track = nullptr;
        for (GList* link = database->tracks; link && !track; link = link->next) {
            if (static_cast<Itdb_Track*>(link->data)->dbid == deleted)
                track = static_cast<Itdb_Track*>(link->data);
        }
        if (!track)
            fail(QStringLiteral("the song to delete is not there"));
        for (GList* link = database->playlists; link; link = link->next)
            itdb_playlist_remove_track(static_cast<Itdb_Playlist*>(link->data), track);
        itdb_track_remove(track);
        if (!itdb_write(database, &error))
            fail(QStringLiteral("itdb_write failed"));
        itdb_free(database);
        const qint64 whole = timer.nsecsElapsed();
        bareWrite.push_back(double(writeNanoseconds) / 1e9);
        bareDelete.push_back(double(whole) / 1e9);
        checkImageGone("bare");
    };
    for (int round = 0; round < rounds; ++round) {
        // The two sides take turns going first.
        if (round % 2 == 0) {
            runBare();
            runOurs();
        } else {
            runOurs();
            runBare();
        }
    }
    const auto medianBytes = [](std::vector<qint64> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const Figures f{.oursSave = median(oursSave),
                    .oursWrite = median(oursWrite),
                    .oursAround = median(oursAround),
                    .oursDelete = median(oursDelete),
                    .bareWrite = median(bareWrite),
                    .bareDelete = median(bareDelete),
                    .keptBytes = medianBytes(kept),
                    .keptThumbnailBytes = medianBytes(keptThumbnails)};
    const double imageBytes = double(start.thumbnailBytes) / std::max(1, start.images);
    std::printf("  save:   ours saveLibrary %9.2f ms (its itdb_write %9.2f ms, the rest %7.2f ms), "
                "bare itdb_write %9.2f ms, ratio %.3f\n"
                "  delete: ours %9.2f ms, bare parse + remove + write + free %9.2f ms, ratio "
                "%.3f\n"
                "  kept by ours before itdb_write: %.3f MB, of it the thumbnails' file %.3f MB "
                "(%.1f images' worth)\n"
                "  load average after the rounds: %s\n",
                f.oursSave * 1e3, f.oursWrite * 1e3, f.oursAround * 1e3, f.bareWrite * 1e3,
                f.oursSave / f.bareWrite, f.oursDelete * 1e3, f.bareDelete * 1e3,
                f.oursDelete / f.bareDelete, megabytes(f.keptBytes),
                megabytes(f.keptThumbnailBytes), double(f.keptThumbnailBytes) / imageBytes,
                qPrintable(loadAverage()));
    std::fflush(stdout);
}

bool onTmpfs(const QString& folder) {
    struct statfs status {};
    return ::statfs(QFile::encodeName(folder).constData(), &status) == 0 &&
           status.f_type == TMPFS_MAGIC;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    int rounds = 5;
    QString part;
    QString workDir;
    BenchArguments arguments("lorvanel_delete_save_bench",
                             "Open, delete one song and save on an iPod with covers, against "
                             "libgpod's bare parse,\nremoval, write and free of the same "
                             "database.");
    arguments.part({QStringLiteral("nano2G"), QStringLiteral("classic")}, part);
    arguments.value("tracks", "N",
                    "Library size to measure; repeat for several (default: 1200 and 40000)",
                    [&counts](const QString& v) {
                        int count = 0;
                        return BenchArguments::toCount(v, count, songsPerAlbum) &&
                               (counts.push_back(count), true);
                    });
    arguments.value("rounds", "N", "Rounds of each side per case (default: 5)",
                    [&rounds](const QString& v) { return BenchArguments::toCount(v, rounds); });
    arguments.value("work-dir", "DIR",
                    "Where the volumes are made (default: the temporary folder, or /var/tmp "
                    "when that is in memory)",
                    [&workDir](const QString& v) {
                        workDir = v;
                        return QFileInfo(v).isDir();
                    });
    arguments.parse(argc, argv);
    QCoreApplication app(argc, argv);
    if (counts.empty())
        counts = {1'200, 40'000};
    if (workDir.isEmpty())
        workDir = onTmpfs(QDir::tempPath()) ? QStringLiteral("/var/tmp") : QDir::tempPath();
    // IPodVolume makes its folder in the temporary folder.
    qputenv("TMPDIR", QFile::encodeName(workDir));

    const std::vector<Model> models = {{"nano 2G", "MA477", "nano2G"},
                                       {"classic", "MB029", "classic"}};
    std::printf("delete one song and save; medians of %d rounds of each side; volumes in %s\n"
                "load average at the start: %s\n",
                rounds, qPrintable(workDir), qPrintable(loadAverage()));
    std::fflush(stdout);
    for (const Model& model : models) {
        if (!part.isEmpty() && part != QLatin1String(model.part))
            continue;
        for (int count : counts)
            measure(model, count, rounds);
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
