/*
 * Test support for the import and cut-save tests. It copies a libgpod-made iPod tree onto a real
 * mount (tmpfs or a loop-mounted ext4 image), runs an import in a task and waits for it, and reads
 * back what libgpod sees of a volume's songs, covers and audio. MountedIPod::make mounts first and
 * copies second. swapFor and unplug detach the mount lazily. runImport gathers progress and added
 * tracks under a shared mutex while the import runs, then its completion callback fills in the
 * result and sets the flag the wait polls.
 */
#include "ImportFixture.h"

#include "support/StoredCoverReads.h"

#include "library/GLibHandles.h"
#include "platform/LocalizedError.h"
#include "transfer/IPodTransfer.h"

#include <QObject>

#include <sys/mount.h>

namespace ImportTest {

// "cp -a" of "from/." copies the tree's contents into the mount point, hidden files included, with
// modes and times kept, rather than nesting a folder inside it.
bool MountedIPod::copyTree(const QString& from, const QString& to) {
    return TestVolumes::run(QStringLiteral("cp"),
                            {QStringLiteral("-a"), from + QStringLiteral("/."), to});
}

std::unique_ptr<MountedIPod> MountedIPod::make(FileSystem kind, const TestSupport::IPodVolume& tree,
                                               const QString& tmpfsOptions) {
    // Where mounts are unavailable, make returns an empty pointer; tests assert on it rather than
    // failing here.
    if (!TestVolumes::whyMountsAreUnavailable().isEmpty())
        return nullptr;
    auto made = std::unique_ptr<MountedIPod>(new MountedIPod);
    // Each mount point and ext4 image lives in its own temporary directory, which is removed with
    // the object.
    if (!made->dir.isValid())
        return nullptr;
    made->path = made->dir.filePath(QStringLiteral("iPod"));
    if (kind == FileSystem::tmpfs) {
        made->mount = TestVolumes::Mount::tmpfs(made->path, tmpfsOptions);
    } else {
        const QString image = made->dir.filePath(QStringLiteral("ipod.img"));
        if (!TestVolumes::makeExt4Image(image))
            return nullptr;
        made->mount = TestVolumes::Mount::image(image, made->path);
    }
    if (!made->mount || !copyTree(tree.mountPoint(), made->path))
        return nullptr;
    made->ipod = IPodDevice::fromMountPoint(made->path);
    if (!made->ipod)
        return nullptr;
    return made;
}

bool MountedIPod::swapFor(const TestSupport::IPodVolume& tree) {
    // MNT_DETACH takes the volume off the path at once, even with files open. The old Mount stays
    // owned by mount and the new one by replacement, so both are held until destruction.
    if (::umount2(QFile::encodeName(path).constData(), MNT_DETACH) != 0)
        return false;
    replacement = TestVolumes::Mount::tmpfs(path, QStringLiteral("size=64m,mode=0755"));
    return replacement && copyTree(tree.mountPoint(), path);
}

// Uses the same lazy detach as swapFor, so code still writing sees the volume vanish
// mid-operation.
bool MountedIPod::unplug() {
    return ::umount2(QFile::encodeName(path).constData(), MNT_DETACH) == 0;
}

QString Outcome::errorText() const {
    return localizedDescription(error);
}

bool Outcome::wasCancelled() const {
    if (!error)
        return false;
    // The stored exception is rethrown only to test its type: a CancellationError gives true, and
    // any other error gives false.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

Outcome runImport(const QStringList& urls, const IPodDevice& device,
                  const TransferSettings& settings,
                  std::function<void(const ImportProgress&)> onProgress) {
    return runImport(urls, importTarget(device), settings, std::move(onProgress));
}

Outcome runImport(const QStringList& urls, const IPodTransfer::ImportTarget& target,
                  const TransferSettings& settings,
                  std::function<void(const ImportProgress&)> onProgress) {
    // The task lambda copies these shared pointers. The progress and track callbacks lock the
    // mutex because they run on the import's thread while the test thread waits.
    auto outcome = std::make_shared<Outcome>();
    auto mutex = std::make_shared<QMutex>();
    bool done = false;
    QObject receiver;
    Task::run(
        TaskPriority::userInitiated, &receiver,
        [=] {
            return IPodTransfer::importAudio(
                urls, target, settings,
                [&](const ImportProgress& value) {
                    {
                        QMutexLocker lock(mutex.get());
                        outcome->progress.append(value);
                    }
                    if (onProgress)
                        onProgress(value);
                },
                [&](const Track& track) {
                    QMutexLocker lock(mutex.get());
                    outcome->added.append(track);
                });
        },
        [&](std::optional<IPodTransfer::ImportResult> result, std::exception_ptr error) {
            // When the task threw, failures stays unset; tests use that to tell a thrown error
            // from a finished import.
            if (result) {
                outcome->failures = result->failures;
                outcome->skippedIdentical = result->skippedIdentical;
            }
            outcome->error = error;
            done = true;
        });
    // Polls done for up to 240000 ms. A timeout fails the test but still returns whatever was
    // gathered.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }, 240000));
    return *outcome;
}

QString whyImportsCannotRun() {
    if (!TestSupport::hasFFmpegTool())
        return QStringLiteral("the ffmpeg tool is needed for the audio");
    return TestVolumes::whyMountsAreUnavailable();
}

QList<Track> tracksOn(const QString& mountPoint) {
    return IPodDatabase(mountPoint).loadTracks();
}

LibraryState libraryState(const QString& mountPoint) {
    LibraryState state;
    for (const Track& track : tracksOn(mountPoint))
        state.songs.insert(track.id);
    state.covers = TestSupport::libgpodCovers(mountPoint);
    return state;
}

QStringList songsWithoutAudio(const QString& mountPoint) {
    QStringList missing;
    GLibHandles::ErrorSlot error;
    const GLibHandles::DatabasePtr database(
        itdb_parse(QFile::encodeName(mountPoint).constData(), error.out()));
    // An unparsable database leaves the loop with nothing to visit, giving an empty list.
    for (GList* link = database ? database->tracks : nullptr; link; link = link->next) {
        auto* track = static_cast<Itdb_Track*>(link->data);
        // A null filename means the listed song's audio file is not on the volume; CharPtr frees
        // the returned string.
        if (!GLibHandles::CharPtr(itdb_filename_on_ipod(track)))
            missing << QString::fromUtf8(track->title);
    }
    return missing;
}

void addFullDeleteSongs(TestSupport::IPodVolume& tree) {
    // Songs 0 and 1 share album A, and songs 3 and 4 share C. Song 2 gets 3 << 20 bytes (3 MiB),
    // the others 4096 bytes of 'a'+i. Colours are (0x203040*(i+1)) ^ 0x5A1F00; for i=0 that is
    // 0x7A2F40.
    const QStringList albums = {"A", "A", "B", "C", "C", "D"};
    for (int i = 0; i < albums.size(); ++i)
        tree.addTrack({.title = QStringLiteral("Song %1").arg(i),
                       .album = albums[i],
                       .audio = QByteArray(i == 2 ? 3 << 20 : 4096, char('a' + i)),
                       .artwork = true,
                       .artworkColor = 0x203040u * quint32(i + 1) ^ 0x5A1F00u});
    tree.write();
}

bool makeCoveredSong(const QString& path, const QString& title, const QString& album,
                     const QString& colour) {
    TestSupport::ToneSpec tone;
    tone.seconds = 1;
    tone.tags = {title, QStringLiteral("Artist"), album, {}, {}, {}};
    // The cover picture is written beside the song at path plus ".png"; true only if both the
    // picture and the tone are made.
    tone.coverPath = path + QStringLiteral(".png");
    return TestSupport::makePicture(tone.coverPath, 300, 300, colour) &&
           TestSupport::makeTone(path, tone);
}

void CutSaveFixture::SetUp() {
    if (const QString why = whyImportsCannotRun(); !why.isEmpty())
        GTEST_SKIP() << qPrintable(why);
    ASSERT_TRUE(work.isValid());
    TestSupport::ToneSpec tone;
    tone.seconds = 1;
    ASSERT_TRUE(TestSupport::makeTone(plainSong(), tone));
    // Four songs to import, each with its own title, album and cover colour (orange, teal, navy,
    // olive by index).
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(makeCoveredSong(newSong(i), QStringLiteral("New %1").arg(i),
                                    QStringLiteral("New Album %1").arg(i),
                                    QStringList{"orange", "teal", "navy", "olive"}[i]));
}

} // namespace ImportTest
