// A save cut short anywhere: its process killed right before each change it makes to a file of
// the iPod, as a pulled cable, a sleeping laptop or a dead battery ends it. The next connection
// brings the iPod back whole by itself: as before the save or as after it, every song showing
// the cover it had, and writable, an import of a song with a cover landing.

#include "ImportFixture.h"
#include "support/CutProcess.h"
#include "support/StoredCoverReads.h"

#include "library/CoverUndo.h"
#include "library/MendNotice.h"
#include "library/SaveStaging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ImportTest;
using TestSupport::IPodVolume;

namespace {

struct Save {
    const char* what;
    QString model;
    // The songs' albums, one cover per album: where the model shares covers, the songs of an
    // album show one image.
    QStringList albums;
    // The song the save is about, and what it does to it.
    int song;
    QStringList action;
};

class CutSave : public CutSaveFixture {
protected:
    std::unique_ptr<IPodVolume> build(const Save& save) const {
        auto volume = std::make_unique<IPodVolume>(save.model);
        for (int i = 0; i < save.albums.size(); ++i) {
            const int album = int(save.albums.indexOf(save.albums[i]));
            volume->addTrack({.title = QStringLiteral("Song %1").arg(i),
                              .artist = QStringLiteral("Artist"),
                              .album = save.albums[i],
                              .sourceFile = i == save.song ? plainSong() : QString(),
                              .artwork = true,
                              .artworkColor = 0x203040u * quint32(album + 1) ^ 0x5A1F00u});
        }
        volume->write();
        return volume;
    }

    void cutEverywhere(const Save& save);
};

using State = LibraryState;

State stateOf(const QString& mountPoint) {
    return libraryState(mountPoint);
}

bool copyTree(const QString& from, const QString& to) {
    return QDir().mkpath(to) &&
           TestVolumes::run(QStringLiteral("cp"),
                            {QStringLiteral("-a"), from + QStringLiteral("/."), to});
}

} // namespace

// Cuts the save before each change it makes, in turn, on a fresh copy of the iPod.
void CutSave::cutEverywhere(const Save& save) {
    SCOPED_TRACE(save.what);
    const std::unique_ptr<IPodVolume> tree = build(save);
    const State before = stateOf(tree->mountPoint());
    ASSERT_EQ(before.covers.size(), save.albums.size());
    const quint64 id = tree->trackID(save.song);
    const QString songFile = tree->trackFile(save.song);
    QStringList command = {QStringLiteral(LORVANEL_CUT_SAVE_PATH), {}};
    command << save.action.first() << QString::number(id) << save.action.mid(1);

    // Whole, to count its changes and to know the state after it.
    QTemporaryDir whole;
    const QString wholeRoot = whole.filePath(QStringLiteral("iPod"));
    ASSERT_TRUE(copyTree(tree->mountPoint(), wholeRoot));
    command[1] = wholeRoot;
    const TestSupport::CutRun run = TestSupport::runCut(command, wholeRoot, 0);
    if (!run.unavailable.isEmpty())
        GTEST_SKIP() << qPrintable(run.unavailable);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_GT(run.changes, 6);
    const State after = stateOf(wholeRoot);

    // Until a run ends by itself: whether the save moves the old iTunesDB's time back first
    // depends on the clock, so the count of changes may differ by one from the whole run's.
    for (int cut = 1;; ++cut) {
        SCOPED_TRACE(cut);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("iPod"));
        ASSERT_TRUE(copyTree(tree->mountPoint(), root));
        command[1] = root;
        if (!TestSupport::runCut(command, root, cut).cut) {
            EXPECT_GE(cut, run.changes);
            break;
        }

        // The next connection.
        const std::optional<IPodDevice> device = IPodDevice::fromMountPoint(root);
        ASSERT_TRUE(device);
        const LibrarySnapshot library = device->readLibrary();
        EXPECT_FALSE(library.writeBlocker) << qPrintable(library.writeBlocker->description());
        const State now = stateOf(root);
        EXPECT_TRUE(now.songs == before.songs || now.songs == after.songs);
        for (const quint64 song : now.songs)
            EXPECT_EQ(now.covers.value(song), before.covers.value(song)) << song;
        if (now.songs == before.songs && save.action.first() == u"delete") {
            EXPECT_TRUE(QFileInfo::exists(root + u'/' + songFile));
        }
        for (const QString& kept :
             {QStringLiteral("iTunes/") + QLatin1String(IPodDatabase::saveRecord),
              QStringLiteral("iTunes/") + QLatin1String(CoverUndo::keptThumbnails),
              QStringLiteral("iTunes/") + SaveStaging::stagedName(SaveStaging::Database::iTunesDB),
              QStringLiteral("Artwork/") +
                  SaveStaging::stagedName(SaveStaging::Database::artworkDB)})
            EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/iPod_Control/") + kept))
                << qPrintable(kept);

        const Outcome imported = runImport({newSong()}, *device);
        ASSERT_TRUE(imported.failures && imported.failures->isEmpty() && !imported.error)
            << qPrintable(imported.errorText());
        ASSERT_EQ(imported.added.size(), 1);
        const State then = stateOf(root);
        EXPECT_TRUE(then.covers.contains(imported.added.first().id));
        for (const quint64 song : now.songs)
            EXPECT_EQ(then.covers.value(song), before.covers.value(song)) << song;
    }
}

TEST_F(CutSave, ADeleteOnANanoWithAnImagePerSong) {
    cutEverywhere({"a song deleted on a nano 2G (an image per song)",
                   QStringLiteral("MA477"),
                   {"A", "A", "B", "C", "C", "D", "E", "E"},
                   3,
                   {QStringLiteral("delete")}});
}

TEST_F(CutSave, TheDeleteOfAnAlbumsLastSongOnAClassic) {
    cutEverywhere({"an album's last song deleted on a classic (an image per album)",
                   QStringLiteral("MB029"),
                   {"A", "A", "A", "B", "C", "C", "C"},
                   3,
                   {QStringLiteral("delete")}});
}

TEST_F(CutSave, ATitleEditRewritingASongsFile) {
    cutEverywhere({"a title edit rewriting a song's file",
                   QStringLiteral("MA477"),
                   {"A", "B", "C", "D"},
                   1,
                   {QStringLiteral("rewrite"), QStringLiteral("Edited")}});
}

// On an iPod with no byte free, a delete of three songs makes its room by removing their audio
// first. Cut before each change it makes (between any two of its marks among them), the next
// connection leaves it undone or finished, never in part: no song listed without its audio,
// every kept cover as it was, no mark left, writable; an import lands once the delete is done.
TEST_F(CutSave, ADeleteOnAFullIPodMakingItsOwnRoom) {
    for (const char* model : {"MA477", "MB029"}) {
        SCOPED_TRACE(model);
        IPodVolume tree{QString::fromLatin1(model)};
        addFullDeleteSongs(tree);
        const State before = stateOf(tree.mountPoint());
        const QSet<quint64> deleted = {tree.trackID(1), tree.trackID(2), tree.trackID(4)};
        QStringList command = {
            QStringLiteral(LORVANEL_CUT_SAVE_PATH), {}, QStringLiteral("delete")};
        for (const quint64 id : deleted)
            command << QString::number(id);
        for (int cut = 1;; ++cut) {
            SCOPED_TRACE(cut);
            const auto ipod =
                MountedIPod::make(FileSystem::tmpfs, tree, QStringLiteral("size=12m,mode=0755"));
            if (!ipod)
                GTEST_SKIP() << qPrintable(TestVolumes::whyMountsAreUnavailable());
            ASSERT_FALSE(TestVolumes::fillVolume(ipod->mountPoint(), 0).isEmpty());
            command[1] = ipod->mountPoint();
            const TestSupport::CutRun run = TestSupport::runCut(command, ipod->mountPoint(), cut);
            if (!run.unavailable.isEmpty())
                GTEST_SKIP() << qPrintable(run.unavailable);
            if (!run.cut) {
                EXPECT_EQ(run.exitCode, 0);
                EXPECT_GT(cut, 12);
                break;
            }

            const LibrarySnapshot library = ipod->device().readLibrary();
            EXPECT_FALSE(library.writeBlocker) << qPrintable(library.writeBlocker->description());
            const State now = stateOf(ipod->mountPoint());
            ASSERT_TRUE(now.songs == before.songs || now.songs == before.songs - deleted);
            EXPECT_EQ(songsWithoutAudio(ipod->mountPoint()), QStringList());
            EXPECT_EQ(QDir(ipod->mountPoint() + QStringLiteral("/iPod_Control/iTunes"))
                          .entryList({QStringLiteral(".Lorvanel-Removed-*")},
                                     QDir::AllEntries | QDir::Hidden | QDir::System),
                      QStringList());
            for (const quint64 song : now.songs)
                EXPECT_EQ(now.covers.value(song), before.covers.value(song)) << song;
            if (now.songs == before.songs) {
                // Undone before anything went: done again, it goes through.
                const std::unique_ptr<IPodDatabase> session = ipod->device().openDatabase();
                for (const QString& file : session->deleteTracks(deleted))
                    ::unlink(QFile::encodeName(file).constData());
                session->saveLibrary();
            }
            const Outcome imported = runImport({newSong()}, ipod->device());
            ASSERT_TRUE(imported.failures && imported.failures->isEmpty() && !imported.error)
                << qPrintable(imported.errorText());
            const State then = stateOf(ipod->mountPoint());
            for (const quint64 song : before.songs - deleted)
                EXPECT_EQ(then.covers.value(song), before.covers.value(song)) << song;
        }
    }
}

// An import of two songs cut before each change it makes, its save's and the copies' before
// it: the next connection leaves it undone or done and says so once, an import undone counting
// the songs whose copies it began (all of them once its save began); the one after says nothing.
TEST_F(CutSave, AnImportCutAnywhereIsToldOnceAtTheNextConnection) {
    IPodVolume tree{QStringLiteral("MA477")};
    tree.addTrack({.title = QStringLiteral("Song"), .sourceFile = plainSong()});
    tree.write();
    const State before = stateOf(tree.mountPoint());
    const QString iTunes = QStringLiteral("/iPod_Control/iTunes/");
    for (int cut = 1;; ++cut) {
        SCOPED_TRACE(cut);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("iPod"));
        ASSERT_TRUE(copyTree(tree.mountPoint(), root));
        const TestSupport::CutRun run =
            TestSupport::runCut({QStringLiteral(LORVANEL_CUT_SAVE_PATH), root,
                                 QStringLiteral("import"), newSong(0), newSong(1)},
                                root, cut);
        if (!run.unavailable.isEmpty())
            GTEST_SKIP() << qPrintable(run.unavailable);
        if (!run.cut) {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_GT(cut, 6);
            break;
        }
        // The songs whose copies began: both once the save is recorded.
        int begun = 0;
        if (QFileInfo::exists(root + iTunes + QLatin1String(IPodDatabase::saveRecord))) {
            begun = 2;
        } else {
            QFile pending(root + iTunes + QLatin1String(IPodDatabase::pendingFilesRecord));
            if (pending.open(QIODevice::ReadOnly))
                begun = int(pending.readAll().count("\niPod_Control/Music/"));
        }

        const std::optional<IPodDevice> device = IPodDevice::fromMountPoint(root);
        ASSERT_TRUE(device);
        const LibrarySnapshot library = device->readLibrary();
        const State now = stateOf(root);
        QList<MendNotice> expected;
        if (now.songs == before.songs) {
            if (begun > 0)
                expected = {{MendNotice::Outcome::undone, SaveRecord::Operation::import, begun}};
        } else {
            ASSERT_EQ(now.songs.size(), 3);
            if (library.mendNotices.size() == 1)
                expected = {{MendNotice::Outcome::completed, SaveRecord::Operation::import, 2}};
        }
        EXPECT_EQ(library.mendNotices, expected);
        // No copy left behind a song the library lists.
        QStringList files;
        for (QDirIterator it(root + QStringLiteral("/iPod_Control/Music"), QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            files.append(it.next());
        QStringList listed = IPodDatabase(root).allTrackFileURLs().values();
        files.sort();
        listed.sort();
        EXPECT_EQ(files, listed);
        EXPECT_TRUE(device->readLibrary().mendNotices.isEmpty());
    }
}
