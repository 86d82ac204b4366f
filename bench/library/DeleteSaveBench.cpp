// What a user waits for when changing the covers of an iPod: deleting one song (alone in its
// album, so its image goes on every model) and importing songs with covers of their own, as the
// app does them, against libgpod's bare equivalent on the same database. Before libgpod's write
// our save keeps what it would overwrite of the stored covers (CoverUndo) and records the
// databases' digests; inside it, it takes over the databases' writes to stage and sync them
// (SaveStaging). What this adds to libgpod's own write is the figure: our save less the bare
// itdb_write of the same change, the same track list given to both. Each round starts from the same
// files, put back outside the clock, and the two sides take turns going first.

#include "BenchArguments.h"
#include "CoveredLibrary.h"
#include "library/IPodDatabase.h"
#include "library/SyncScope.h"
#include "platform/GLibAllocator.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <dirent.h>
#include <malloc.h>

LORVANEL_GLIB_SYSTEM_MALLOC

using namespace CoveredLibrary;

namespace {

// Set by the wrappers below: the last itdb_write's time, what our save had kept beside the
// database when libgpod began (files named .Lorvanel-Save-* in the iTunes folder: the covers'
// file, and an earlier version's copy of the ArtworkDB), and the fsyncs of our code (libgpod's
// and GLib's own are not seen), all of them and those inside itdb_write.
bool insideWrite = false;
bool measuringKept = false;
QByteArray iTunesFolder;
qint64 writeNanoseconds = 0;
qint64 keptCoverBytes = 0;
qint64 keptOtherBytes = 0;
struct Syncs {
    int count = 0;
    qint64 nanoseconds = 0;
};
Syncs ourSyncs;
Syncs ourSyncsInWrite;
// libgpod ends its write with sync(), which our executables turn into a syncfs() of the iPod's
// volume alone (SyncScope), the bare side's too: clocked apart, as it may swamp what is measured
// on a busy machine.
qint64 syncNanoseconds = 0;

void measureKept() {
    keptCoverBytes = 0;
    keptOtherBytes = 0;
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
        if (std::strcmp(entry->d_name, ".Lorvanel-Save-Covers") == 0)
            keptCoverBytes += status.st_size;
        else
            keptOtherBytes += status.st_size;
    }
    ::closedir(dir);
}

} // namespace

extern "C" {
gboolean __real_itdb_write(Itdb_iTunesDB* database, GError** error);
int __real_fsync(int fd);
int __real_syncfs(int fd);

gboolean __wrap_itdb_write(Itdb_iTunesDB* database, GError** error) {
    if (measuringKept)
        measureKept();
    QElapsedTimer timer;
    timer.start();
    insideWrite = true;
    const gboolean written = __real_itdb_write(database, error);
    insideWrite = false;
    writeNanoseconds = timer.nsecsElapsed();
    return written;
}

int __wrap_syncfs(int fd) {
    QElapsedTimer timer;
    timer.start();
    const int result = __real_syncfs(fd);
    syncNanoseconds += timer.nsecsElapsed();
    return result;
}

int __wrap_fsync(int fd) {
    QElapsedTimer timer;
    timer.start();
    const int result = __real_fsync(fd);
    const qint64 elapsed = timer.nsecsElapsed();
    for (Syncs* counted : {&ourSyncs, insideWrite ? &ourSyncsInWrite : nullptr}) {
        if (counted) {
            ++counted->count;
            counted->nanoseconds += elapsed;
        }
    }
    return result;
}
}

namespace {

const QString musicFolder = QStringLiteral("iPod_Control/Music/F00");

// The process's peak resident memory since the last start of counting, in MiB: VmHWM, which
// writing 5 to clear_refs brings down to the memory resident then, once what the allocator
// keeps of earlier rounds is given back.
double peakMebibytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// One round of our side: the clocked part, its itdb_write and our syncs in it.
struct Ours {
    std::vector<double> total, write, sync, syncs, syncsInWrite, whole;
    std::vector<double> syncCount;
    std::vector<double> keptCovers, keptOther, peak;
    void add(qint64 clocked, qint64 wholeOperation) {
        peak.push_back(peakMebibytes());
        total.push_back(double(clocked) / 1e6);
        write.push_back(double(writeNanoseconds) / 1e6);
        sync.push_back(double(syncNanoseconds) / 1e6);
        syncs.push_back(double(ourSyncs.nanoseconds) / 1e6);
        syncsInWrite.push_back(double(ourSyncsInWrite.nanoseconds) / 1e6);
        syncCount.push_back(ourSyncs.count);
        whole.push_back(double(wholeOperation) / 1e6);
        keptCovers.push_back(double(keptCoverBytes));
        keptOther.push_back(double(keptOtherBytes));
    }
};

struct Bare {
    std::vector<double> total, write, sync, whole, peak;
    void add(qint64 clocked, qint64 wholeOperation) {
        peak.push_back(peakMebibytes());
        total.push_back(double(clocked) / 1e6);
        write.push_back(double(writeNanoseconds) / 1e6);
        sync.push_back(double(syncNanoseconds) / 1e6);
        whole.push_back(double(wholeOperation) / 1e6);
    }
};

void startCounting() {
    ::malloc_trim(0);
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    if (peak.open(QIODevice::WriteOnly))
        peak.write("5");
    ourSyncs = {};
    ourSyncsInWrite = {};
    writeNanoseconds = 0;
    syncNanoseconds = 0;
}

// Every round checks what it left: the images stored, and nothing of ours beside the databases.
void check(const QString& mountPoint, int images, const char* side) {
    if (storedCovers(mountPoint).images != images)
        fail(QStringLiteral("%1: %2 images stored, not %3")
                 .arg(QLatin1String(side))
                 .arg(storedCovers(mountPoint).images)
                 .arg(images));
    for (const char* folder : {"/iPod_Control/iTunes", "/iPod_Control/Artwork"}) {
        const QStringList left = QDir(mountPoint + QLatin1String(folder))
                                     .entryList({QStringLiteral(".Lorvanel-Save*")},
                                                QDir::AllEntries | QDir::Hidden | QDir::System);
        if (!left.isEmpty())
            fail(QStringLiteral("%1 left %2").arg(QLatin1String(side), left.join(u' ')));
    }
}

Itdb_iTunesDB* parse(const QByteArray& path) {
    GError* error = nullptr;
    Itdb_iTunesDB* database = itdb_parse(path.constData(), &error);
    if (!database)
        fail(QStringLiteral("itdb_parse failed"));
    return database;
}

// libgpod's write, its sync() that of the iPod's volume alone as in our save.
void write(Itdb_iTunesDB* database, const QString& mountPoint) {
    const SyncScope syncing = SyncScope::volume(mountPoint);
    GError* error = nullptr;
    if (!itdb_write(database, &error))
        fail(QStringLiteral("itdb_write failed: %1")
                 .arg(QString::fromUtf8(error && error->message ? error->message : "")));
}

// As our save lays out libgpod's track list before its write (IPodDatabaseEditing.cpp): libgpod
// reorders it by the main playlist, which takes half the steps then (over a second at 40,000
// tracks). The bare side does the same outside its clock, unless --bare-order libgpod: its
// write is then libgpod's own write of the same list, and what our save adds is told apart.
void arrangeTracks(Itdb_iTunesDB* database) {
    IPodDatabase::arrangeTracksForWrite(database);
}

// A picture of its own for each song imported, encoded as a file's embedded cover is.
QByteArray coverPicture(int index) {
    constexpr int side = 600;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            guchar* pixel = pixels + y * stride + x * 3;
            pixel[0] = guchar(x + index * 37);
            pixel[1] = guchar(y + index * 91);
            pixel[2] = guchar((x ^ y) + index);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", "90",
                                   nullptr))
        fail(QStringLiteral("cannot encode a cover"));
    QByteArray bytes(buffer, qsizetype(size));
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

struct Model {
    const char* name;
    const char* number;
    const char* part; // for --part
};

struct Options {
    int rounds = 5;
    bool deletes = true;
    std::vector<int> imports;
    QString cacheDir;
    bool arrangeBare = true;
};

void printSave(const char* what, const Ours& ours, const Bare& bare, const char* oursClock,
               const char* bareClock) {
    const double total = median(ours.total);
    const double bareTotal = median(bare.total);
    const double bareWrite = median(bare.write);
    // The bare side's clock holds only libgpod's work (for a delete, its itdb_write alone).
    std::vector<double> beyond, beyondUnsynced, bareUnsynced;
    for (std::size_t i = 0; i < ours.total.size(); ++i) {
        beyond.push_back(ours.total[i] - bare.total[i]);
        beyondUnsynced.push_back(ours.total[i] - ours.sync[i] - bare.total[i] + bare.sync[i]);
        bareUnsynced.push_back(bare.write[i] - bare.sync[i]);
    }
    const int indent = int(std::strlen(what));
    std::printf("  %s: ours %s %9.2f ms (itdb_write %9.2f ms, its sync() %7.2f ms; our fsyncs "
                "%7.2f ms in %.0f, %7.2f ms of it inside itdb_write)\n"
                "  %*s  bare %s %9.2f ms (itdb_write %9.2f ms, its sync() %7.2f ms); ratio "
                "ours/bare %.3f\n"
                "  %*s  beyond libgpod's own write: %8.2f ms, ratio to it %.3f; leaving out each "
                "side's sync(): %8.2f ms, ratio %.3f\n",
                what, oursClock, total, median(ours.write), median(ours.sync), median(ours.syncs),
                median(ours.syncCount), median(ours.syncsInWrite), indent, "", bareClock, bareTotal,
                bareWrite, median(bare.sync), total / bareTotal, indent, "", median(beyond),
                median(beyond) / bareWrite, median(beyondUnsynced),
                median(beyondUnsynced) / median(bareUnsynced));
    std::printf("  %*s  peak resident memory: ours %.1f MiB (the session and its save), bare %.1f "
                "MiB (parse and write)\n",
                indent, "", median(ours.peak), median(bare.peak));
}

void measure(const Model& model, int trackCount, const Options& options) {
    QElapsedTimer building;
    building.start();
    TestSupport::IPodVolume volume(QString::fromLatin1(model.number));
    buildOrReuse(volume, trackCount, options.cacheDir);
    const QString mountPoint = volume.mountPoint();
    const QByteArray path = QFile::encodeName(mountPoint);
    // The songs to import, in place in a music folder before the rounds: both sides register
    // the same files. The pristine database lists none of them.
    std::vector<QString> files;
    std::vector<QByteArray> pictures;
    const int mostImported =
        options.imports.empty() ? 0
                                : *std::max_element(options.imports.begin(), options.imports.end());
    QDir().mkpath(mountPoint + u'/' + musicFolder);
    for (int i = 0; i < mostImported; ++i) {
        files.push_back(mountPoint + u'/' + musicFolder +
                        QStringLiteral("/BNCH%1.mp3").arg(i, 4, 10, QLatin1Char('0')));
        QFile file(files.back());
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray("ID3\x03\0\0\0\0\0\0", 10) + QByteArray(4096, char(i))) < 0)
            fail(QStringLiteral("cannot write %1").arg(files.back()));
        pictures.push_back(coverPicture(i));
    }
    // One save of ours settles what libgpod normalises in a database it just built itself.
    IPodDatabase(mountPoint).saveLibrary();
    const StoredCovers start = storedCovers(mountPoint);
    const Pristine pristine(mountPoint);
    std::printf("%s (%s), %d tracks: %d images, thumbnail files %.1f MB, ArtworkDB %.2f MB "
                "(ready in %.0f s); load average %s\n",
                model.name, model.number, trackCount, start.images, megabytes(start.thumbnailBytes),
                megabytes(start.artworkDBBytes), double(building.elapsed()) / 1e3,
                qPrintable(loadAverage()));
    std::fflush(stdout);
    iTunesFolder = path + "/iPod_Control/iTunes";

    const auto rounds = [&](const std::function<void()>& ours, const std::function<void()>& bare) {
        for (int round = 0; round < options.rounds; ++round) {
            pristine.restore();
            (round % 2 == 0 ? bare : ours)();
            pristine.restore();
            (round % 2 == 0 ? ours : bare)();
        }
    };

    if (options.deletes) {
        const quint64 deleted = loneID(trackCount);
        Ours ours;
        Bare bare;
        rounds(
            [&] {
                measuringKept = true;
                QElapsedTimer whole;
                whole.start();
                qint64 save = 0;
                {
                    // As the app's delete: open, settle what an earlier operation left, delete,
                    // save, then remove the files no track lists (none: the songs have none).
                    const std::unique_ptr<IPodDatabase> session = IPodDatabase::open(mountPoint);
                    session->settlePendingFiles();
                    const QSet<QString> unused = session->deleteTracks({deleted});
                    startCounting();
                    QElapsedTimer saving;
                    saving.start();
                    session->saveLibrary();
                    save = saving.nsecsElapsed();
                    for (const QString& file : unused)
                        ::unlink(QFile::encodeName(file).constData());
                }
                ours.add(save, whole.nsecsElapsed());
                measuringKept = false;
                check(mountPoint, start.images - 1, "ours");
            },
            [&] {
                QElapsedTimer whole;
                whole.start();
                startCounting();
                qint64 arranging = 0;
                Itdb_iTunesDB* database = parse(path);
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
                if (options.arrangeBare) {
                    const qint64 before = whole.nsecsElapsed();
                    arrangeTracks(database);
                    arranging = whole.nsecsElapsed() - before;
                }
                write(database, mountPoint);
                itdb_free(database);
                bare.add(writeNanoseconds, whole.nsecsElapsed() - arranging);
                check(mountPoint, start.images - 1, "bare");
            });
        printSave("delete one song", ours, bare, "saveLibrary         ", "itdb_write          ");
        std::printf("  %15s  whole: ours open + delete + save + close %9.2f ms, bare parse + "
                    "remove + write + free %9.2f ms, ratio %.3f\n",
                    "", median(ours.whole), median(bare.whole),
                    median(ours.whole) / median(bare.whole));
        const double imageBytes = double(start.thumbnailBytes) / std::max(1, start.images);
        std::printf("  %15s  kept before itdb_write: covers' file %.3f MB (%.1f images' worth), "
                    "other %.3f MB\n",
                    "", megabytes(qint64(median(ours.keptCovers))),
                    median(ours.keptCovers) / imageBytes,
                    megabytes(qint64(median(ours.keptOther))));
        std::fflush(stdout);
    }

    for (const int count : options.imports) {
        Ours ours;
        Bare bare;
        const auto title = [](int i) { return QStringLiteral("Imported %1").arg(i); };
        const auto album = [](int i) { return QStringLiteral("Imported Album %1").arg(i); };
        rounds(
            [&] {
                const std::unique_ptr<IPodDatabase> session = IPodDatabase::open(mountPoint);
                session->settlePendingFiles();
                startCounting();
                QElapsedTimer timer;
                timer.start();
                for (int i = 0; i < count; ++i)
                    session->registerCopiedFiles(files[std::size_t(i)], title(i),
                                                 QStringLiteral("Imported Artist"), album(i), {},
                                                 QStringLiteral("Rock"), 180'000, 44'100, 256, true,
                                                 pictures[std::size_t(i)]);
                session->saveLibrary();
                ours.add(timer.nsecsElapsed(), 0);
                check(mountPoint, start.images + count, "ours");
            },
            [&] {
                startCounting();
                Itdb_iTunesDB* database = parse(path);
                Itdb_Playlist* master = itdb_playlist_mpl(database);
                QElapsedTimer timer;
                timer.start();
                for (int i = 0; i < count; ++i) {
                    GError* error = nullptr;
                    Itdb_Track* track = itdb_cp_finalize(
                        nullptr, path.constData(),
                        QFile::encodeName(files[std::size_t(i)]).constData(), &error);
                    if (!track)
                        fail(QStringLiteral("itdb_cp_finalize failed"));
                    g_free(track->title);
                    track->title = g_strdup(title(i).toUtf8().constData());
                    g_free(track->artist);
                    track->artist = g_strdup("Imported Artist");
                    g_free(track->album);
                    track->album = g_strdup(album(i).toUtf8().constData());
                    g_free(track->genre);
                    track->genre = g_strdup("Rock");
                    g_free(track->filetype);
                    track->filetype = g_strdup("MPEG audio file");
                    track->tracklen = 180'000;
                    track->samplerate = 44'100;
                    track->bitrate = 256;
                    track->mediatype = 1;
                    track->lyrics_flag = 1;
                    itdb_track_add(database, track, -1);
                    itdb_playlist_add_track(master, track, -1);
                    const QByteArray& picture = pictures[std::size_t(i)];
                    if (!itdb_track_set_thumbnails_from_data(
                            track, reinterpret_cast<const guchar*>(picture.constData()),
                            gsize(picture.size())))
                        fail(QStringLiteral("itdb_track_set_thumbnails_from_data failed"));
                }
                qint64 clocked = timer.nsecsElapsed();
                if (options.arrangeBare)
                    arrangeTracks(database);
                timer.restart();
                write(database, mountPoint);
                clocked += timer.nsecsElapsed();
                bare.add(clocked, 0);
                itdb_free(database);
                check(mountPoint, start.images + count, "bare");
            });
        const QByteArray what =
            QByteArrayLiteral("import ") + QByteArray::number(count) + QByteArrayLiteral(" songs");
        printSave(what.constData(), ours, bare, "register + saveLibrary", "register + itdb_write ");
        std::fflush(stdout);
    }
    std::printf("  load average after the rounds: %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    Options options;
    bool importsGiven = false;
    QString part;
    QString only;
    QString workDir;
    BenchArguments arguments("lorvanel_delete_save_bench",
                             "Delete one song, and import songs with covers, on an iPod with "
                             "covers and save, against\nlibgpod's bare equivalent on the same "
                             "database.");
    arguments.part({QStringLiteral("nano2G"), QStringLiteral("classic")}, part);
    arguments.value("case", "NAME",
                    QStringLiteral("Run one case alone: delete, import (default: both)"),
                    [&only](const QString& v) {
                        only = v;
                        return v == QLatin1String("delete") || v == QLatin1String("import");
                    });
    arguments.value("tracks", "N",
                    "Library size to measure; repeat for several (default: 1200 and 40000)",
                    [&counts](const QString& v) {
                        int count = 0;
                        return BenchArguments::toCount(v, count, songsPerAlbum) &&
                               (counts.push_back(count), true);
                    });
    arguments.value("songs", "N", "Songs imported at once; repeat for several (default: 3 and 50)",
                    [&](const QString& v) {
                        int count = 0;
                        importsGiven = true;
                        return BenchArguments::toCount(v, count) &&
                               (options.imports.push_back(count), true);
                    });
    arguments.value(
        "rounds", "N", "Rounds of each side per case (default: 5)",
        [&options](const QString& v) { return BenchArguments::toCount(v, options.rounds); });
    arguments.value("bare-order", "NAME",
                    "The bare side's track list: arranged (as our save lays it out, the "
                    "default) or libgpod (as its parse leaves it)",
                    [&options](const QString& v) {
                        options.arrangeBare = v == QLatin1String("arranged");
                        return options.arrangeBare || v == QLatin1String("libgpod");
                    });
    volumeOptions(arguments, workDir, options.cacheDir);
    arguments.parse(argc, argv);
    QCoreApplication app(argc, argv);
    if (counts.empty())
        counts = {1'200, 40'000};
    if (!importsGiven)
        options.imports = {3, 50};
    options.deletes = only != QLatin1String("import");
    if (only == QLatin1String("delete"))
        options.imports.clear();
    workDir = useWorkDir(workDir);

    const std::vector<Model> models = {{"nano 2G", "MA477", "nano2G"},
                                       {"classic", "MB029", "classic"}};
    std::printf("covers changed and saved; medians of %d rounds of each side; volumes in %s; "
                "bare track list %s\nload average at the start: %s\n",
                options.rounds, qPrintable(workDir),
                options.arrangeBare ? "arranged as ours" : "as libgpod parsed it",
                qPrintable(loadAverage()));
    std::fflush(stdout);
    for (const Model& model : models) {
        if (!part.isEmpty() && part != QLatin1String(model.part))
            continue;
        for (int count : counts)
            measure(model, count, options);
    }
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
