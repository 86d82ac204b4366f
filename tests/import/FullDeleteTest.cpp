// A delete on a full iPod removes its songs' audio before its save: cut at any moment, by
// itself or again while the next connection finishes it, it ends with every song it named
// deleted or none, never a song listed without its audio, and what another program changed
// since stays. Files named like its marks that are not a whole sealed delete of this program's
// delete nothing.

#include "ImportFixture.h"
#include "support/CutProcess.h"

#include "library/LibrarySnapshot.h"
#include "library/MendNotice.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace ImportTest;
using TestSupport::IPodVolume;

namespace {

const QString itunes = QStringLiteral("/iPod_Control/iTunes/");

QString markName(quint64 song) {
    return QStringLiteral(".Lorvanel-Removed-%1").arg(song, 16, 16, QLatin1Char('0'));
}

// What the iTunes folder holds of this program's names for a delete's marks and for the
// pending record's temporary file.
QStringList markLikeEntries(const QString& mountPoint) {
    return QDir(mountPoint + itunes)
        .entryList({QStringLiteral(".Lorvanel-Removed-*"), QStringLiteral(".LORVANEL-REMOVED-*"),
                    QStringLiteral(".Lorvanel-Pending-Audio.new*")},
                   QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

// Where a delete of three of its six songs (one of them with 3 MiB of audio) must make its own
// room first.
class FullDelete : public CutSaveFixture {
protected:
    void SetUp() override {
        CutSaveFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        addFullDeleteSongs(tree);
        before = libraryState(tree.mountPoint());
        deleted = {tree.trackID(1), tree.trackID(2), tree.trackID(4)};
    }

    // The iPod on a full volume of its own.
    std::unique_ptr<MountedIPod> fullIPod() const {
        auto ipod =
            MountedIPod::make(FileSystem::tmpfs, tree, QStringLiteral("size=12m,mode=0755"));
        if (ipod && TestVolumes::fillVolume(ipod->mountPoint(), 0).isEmpty())
            ipod.reset();
        return ipod;
    }

    // The delete, its iPod unplugged at the first write once stop holds.
    void cutDelete(const MountedIPod& ipod, const std::function<bool()>& stop) const {
        IPodDatabase session(ipod.mountPoint(), std::nullopt, {}, [&] {
            if (stop())
                throw std::runtime_error("unplugged");
        });
        session.deleteTracks(deleted);
        EXPECT_THROW(session.saveLibrary(), std::runtime_error);
    }

    // The deleted songs whose audio is gone.
    int audioGone(const MountedIPod& ipod) const {
        int gone = 0;
        for (const int song : {1, 2, 4})
            gone += !QFile::exists(ipod.mountPoint() + u'/' + tree.trackFile(song));
        return gone;
    }

    IPodVolume tree{QStringLiteral("MA477")};
    LibraryState before;
    QSet<quint64> deleted;
};

MendNotice deletion(MendNotice::Outcome outcome, int count) {
    return {outcome, SaveRecord::Operation::deletion, count};
}

} // namespace

// Cut once it is sealed, after its first audio file went, after the last, and after its save
// record; then, or not, another program retitles one of its songs (the first whose audio is
// whole) and writes the library. The next connection, with no byte free where no audio went:
// on the library it began from, the delete is undone when no audio went and done whole
// otherwise; on another program's library only its songs left without audio go, the others
// stay as that program left them. Each time the user is told how many songs went and how many
// stayed.
TEST_F(FullDelete, CutAtEachStepIsDoneWholeOrUndoneAndKeepsAnotherProgramsChange) {
    const struct {
        const char* what;
        std::function<bool(const MountedIPod&)> stop;
        // Whether libgpod had begun moving thumbnails: another program reading them then
        // keeps what it read, and the connection makes those covers again.
        bool thumbnailsMoved = false;
    } cuts[] = {
        {"sealed",
         [](const MountedIPod& ipod) {
             return !QDir(ipod.mountPoint() + itunes)
                         .entryList({QStringLiteral(".Lorvanel-Removed-Sealed-*")},
                                    QDir::Files | QDir::Hidden)
                         .isEmpty();
         }},
        {"one audio file gone", [this](const MountedIPod& ipod) { return audioGone(ipod) == 1; }},
        {"every audio file gone", [this](const MountedIPod& ipod) { return audioGone(ipod) == 3; }},
        {"recorded",
         [](const MountedIPod& ipod) {
             QFile record(ipod.mountPoint() + itunes + QLatin1String(IPodDatabase::saveRecord));
             return record.open(QIODevice::ReadOnly) && record.readAll().contains("\ncovers ");
         },
         true},
    };
    for (const auto& cut : cuts) {
        for (const bool otherProgram : {false, true}) {
            SCOPED_TRACE(std::string(cut.what) + (otherProgram ? ", another program" : ""));
            const auto ipod = fullIPod();
            ASSERT_TRUE(ipod);
            ASSERT_NO_FATAL_FAILURE(cutDelete(*ipod, [&] { return cut.stop(*ipod); }));
            QSet<quint64> gone;
            for (const int song : {1, 2, 4}) {
                if (!QFile::exists(ipod->mountPoint() + u'/' + tree.trackFile(song)))
                    gone.insert(tree.trackID(song));
            }
            quint64 retitled = 0;
            if (otherProgram) {
                // It makes some room, then writes with libgpod.
                ASSERT_EQ(
                    ::truncate(QFile::encodeName(ipod->mountPoint() + QStringLiteral("/filler"))
                                   .constData(),
                               0),
                    0);
                GLibHandles::ErrorSlot error;
                const GLibHandles::DatabasePtr other(
                    itdb_parse(QFile::encodeName(ipod->mountPoint()).constData(), error.out()));
                ASSERT_TRUE(other);
                for (GList* link = other->tracks; link && !retitled; link = link->next) {
                    auto* track = static_cast<Itdb_Track*>(link->data);
                    if (deleted.contains(track->dbid) &&
                        (!gone.contains(track->dbid) || gone.size() == 3)) {
                        g_free(track->title);
                        track->title = g_strdup("Retitled");
                        retitled = track->dbid;
                    }
                }
                ASSERT_TRUE(itdb_write(other.get(), error.out()));
            }

            const LibrarySnapshot library = ipod->device().readLibrary();
            EXPECT_FALSE(library.writeBlocker) << qPrintable(library.writeBlocker->description());
            const bool whole = !otherProgram && !gone.isEmpty();
            const QSet<quint64> went = whole ? deleted : gone;
            QList<MendNotice> told;
            if (!went.isEmpty())
                told << deletion(MendNotice::Outcome::completed, int(went.size()));
            if (went.size() < 3)
                told << deletion(MendNotice::Outcome::undone, 3 - int(went.size()));
            QList<MendNotice> deletions = library.mendNotices;
            deletions.removeIf([](const MendNotice& notice) {
                return notice.operation != SaveRecord::Operation::deletion;
            });
            EXPECT_EQ(deletions, told);
            const LibraryState now = libraryState(ipod->mountPoint());
            EXPECT_EQ(now.songs, before.songs - went);
            EXPECT_EQ(songsWithoutAudio(ipod->mountPoint()), QStringList());
            EXPECT_EQ(markLikeEntries(ipod->mountPoint()), QStringList());
            for (const quint64 song : now.songs)
                EXPECT_TRUE((otherProgram && cut.thumbnailsMoved) ||
                            now.covers.value(song) == before.covers.value(song))
                    << song;
            for (const Track& track : tracksOn(ipod->mountPoint()))
                EXPECT_TRUE(track.id != retitled || track.title == u"Retitled");
        }
    }
}

// The delete cut after its first audio file went, then the connection that finishes it cut
// before each of its changes in turn: the connection after that finishes it again, never
// undoing it, and says it is done.
TEST_F(FullDelete, AFinishCutInTurnIsFinishedAtTheNextConnection) {
    for (int cut = 1;; ++cut) {
        SCOPED_TRACE(cut);
        const auto ipod = fullIPod();
        ASSERT_TRUE(ipod);
        ASSERT_NO_FATAL_FAILURE(cutDelete(*ipod, [&] { return audioGone(*ipod) == 1; }));
        const TestSupport::CutRun run =
            TestSupport::runCut({QStringLiteral(LORVANEL_CUT_SAVE_PATH), ipod->mountPoint(),
                                 QStringLiteral("connect"), QStringLiteral("-")},
                                ipod->mountPoint(), cut);
        if (!run.unavailable.isEmpty())
            GTEST_SKIP() << qPrintable(run.unavailable);

        // Told once it is done, unless the connection cut had ended it (its seal gone).
        const bool unfinished =
            !markLikeEntries(ipod->mountPoint()).filter(QStringLiteral("-Sealed-")).isEmpty();
        const LibrarySnapshot library = ipod->device().readLibrary();
        EXPECT_FALSE(library.writeBlocker) << qPrintable(library.writeBlocker->description());
        EXPECT_EQ(library.mendNotices, unfinished
                                           ? QList{deletion(MendNotice::Outcome::completed, 3)}
                                           : QList<MendNotice>());
        const LibraryState now = libraryState(ipod->mountPoint());
        EXPECT_EQ(now.songs, before.songs - deleted);
        EXPECT_EQ(songsWithoutAudio(ipod->mountPoint()), QStringList());
        EXPECT_EQ(markLikeEntries(ipod->mountPoint()), QStringList());
        for (const quint64 song : now.songs)
            EXPECT_EQ(now.covers.value(song), before.covers.value(song)) << song;
        if (!run.cut) {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_GT(cut, 10);
            break;
        }
    }
}

// Files named like a delete's marks that are not a whole sealed set of this program's: each is
// nothing. Whatever is not an empty file of exactly such a name is set aside as it is, once;
// the rest goes. No song is deleted, no audio removed, and a second connection changes nothing.
TEST_F(FullDelete, MarksThatAreNotASealedDeleteDeleteNothing) {
    const auto path = [](const MountedIPod& ipod, const QString& name) {
        return ipod.mountPoint() + itunes + name;
    };
    const auto write = [&](const MountedIPod& ipod, const QString& name, const QByteArray& bytes) {
        QFile file(path(ipod, name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    const auto cutSealed = [&](const MountedIPod& ipod) {
        ASSERT_FALSE(TestVolumes::fillVolume(ipod.mountPoint(), 0).isEmpty());
        cutDelete(ipod, [&] { return markLikeEntries(ipod.mountPoint()).size() == 4; });
        ASSERT_EQ(markLikeEntries(ipod.mountPoint()).size(), 4);
    };
    const QString upper = markName(tree.trackID(0)).toUpper();
    const QString oldShape =
        QStringLiteral(".Lorvanel-Removed-F00-") + QFileInfo(tree.trackFile(0)).fileName();
    const QString pending = QStringLiteral(".Lorvanel-Pending-Audio.new");
    const struct {
        const char* what;
        std::function<void(const MountedIPod&)> make;
        QStringList setAside;
        QList<MendNotice> told = {};
    } cases[] = {
        {"a mark alone",
         [&](const MountedIPod& ipod) { write(ipod, markName(tree.trackID(0)), {}); },
         {}},
        {"marks of five of the six songs",
         [&](const MountedIPod& ipod) {
             for (int i = 0; i < 5; ++i)
                 write(ipod, markName(tree.trackID(i)), {});
         },
         {}},
        {"a mark in upper case", [&](const MountedIPod& ipod) { write(ipod, upper, {}); }, {upper}},
        {"a mark of an earlier build",
         [&](const MountedIPod& ipod) { write(ipod, oldShape, {}); },
         {oldShape}},
        {"a mark with bytes",
         [&](const MountedIPod& ipod) { write(ipod, markName(tree.trackID(1)), "1"); },
         {markName(tree.trackID(1))}},
        {"a link",
         [&](const MountedIPod& ipod) {
             ASSERT_TRUE(QFile::link(ipod.mountPoint() + u'/' + tree.trackFile(2),
                                     path(ipod, markName(tree.trackID(2)))));
         },
         {markName(tree.trackID(2))}},
        {"a FIFO",
         [&](const MountedIPod& ipod) {
             ASSERT_EQ(
                 ::mkfifo(QFile::encodeName(path(ipod, markName(tree.trackID(3)))).constData(),
                          0644),
                 0);
         },
         {markName(tree.trackID(3))}},
        {"a folder",
         [&](const MountedIPod& ipod) {
             ASSERT_TRUE(QDir().mkpath(path(ipod, markName(tree.trackID(4)))));
         },
         {markName(tree.trackID(4))}},
        {"a sealed set less one mark",
         [&](const MountedIPod& ipod) {
             cutSealed(ipod);
             ASSERT_TRUE(QFile::remove(path(ipod, markName(tree.trackID(2)))));
         },
         {}},
        {"a sealed set and one mark more",
         [&](const MountedIPod& ipod) {
             cutSealed(ipod);
             write(ipod, markName(tree.trackID(0)), {});
         },
         {}},
        {"a removed line added to a cut save's record",
         [&](const MountedIPod& ipod) {
             IPodDatabase session(ipod.mountPoint(), std::nullopt, {}, [&] {
                 QFile record(path(ipod, QLatin1String(IPodDatabase::saveRecord)));
                 if (record.open(QIODevice::ReadOnly) && record.readAll().contains("\ncovers "))
                     throw std::runtime_error("unplugged");
             });
             session.deleteTracks({tree.trackID(0)});
             EXPECT_THROW(session.saveLibrary(), std::runtime_error);
             QFile record(path(ipod, QLatin1String(IPodDatabase::saveRecord)));
             ASSERT_TRUE(record.open(QIODevice::Append));
             record.write("removed " + tree.trackFile(3).toUtf8() + '\n');
         },
         {},
         {deletion(MendNotice::Outcome::undone, 1)}},
        {"a pending record's rewrite cut short",
         [&](const MountedIPod& ipod) {
             write(ipod, pending, "Lorvanel pending audio 1\n" + tree.trackFile(5).toUtf8() + '\n');
         },
         {}},
        {"a FIFO as a pending record's rewrite",
         [&](const MountedIPod& ipod) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(path(ipod, pending)).constData(), 0644), 0);
         },
         {pending}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const auto ipod = MountedIPod::make(FileSystem::tmpfs, tree);
        ASSERT_TRUE(ipod);
        ASSERT_NO_FATAL_FAILURE(test.make(*ipod));

        const LibrarySnapshot library = ipod->device().readLibrary();
        EXPECT_FALSE(library.writeBlocker) << qPrintable(library.writeBlocker->description());
        EXPECT_EQ(library.tracks.size(), 6);
        EXPECT_EQ(library.mendNotices, test.told);
        EXPECT_EQ(libraryState(ipod->mountPoint()).songs, before.songs);
        EXPECT_EQ(songsWithoutAudio(ipod->mountPoint()), QStringList());
        QStringList aside;
        for (const QString& name : test.setAside)
            aside << name + QStringLiteral(".set-aside-1");
        aside.sort();
        EXPECT_EQ(markLikeEntries(ipod->mountPoint()), aside);

        const TestSupport::TreeSnapshot once = ipod->snapshot();
        EXPECT_TRUE(ipod->device().readLibrary().mendNotices.isEmpty());
        EXPECT_EQ(TestSupport::differences(once, ipod->snapshot()).join(u' ').toStdString(), "");
    }
}

// A sealed delete the connection has not finished yet (a session opened on its own finds it)
// keeps another delete that needs its room from beginning: refused, nothing changed; once the
// connection settled it, that delete goes through.
TEST_F(FullDelete, AnotherIsRefusedUntilTheConnectionSettledTheFirst) {
    const auto ipod = fullIPod();
    ASSERT_TRUE(ipod);
    ASSERT_NO_FATAL_FAILURE(
        cutDelete(*ipod, [&] { return markLikeEntries(ipod->mountPoint()).size() == 4; }));
    const TestSupport::TreeSnapshot cut = ipod->snapshot(TestSupport::FolderTimes::ignored);
    {
        IPodDatabase session(ipod->mountPoint());
        session.deleteTracks({tree.trackID(2), tree.trackID(3)});
        try {
            session.saveLibrary();
            ADD_FAILURE() << "saved beside an unfinished delete";
        } catch (const IPodDatabaseError& error) {
            EXPECT_EQ(
                error.description(AppLanguage::english).toStdString(),
                "Save library failed: An earlier deletion of songs on this iPod is not "
                "finished. Eject the iPod and connect it again to finish it, then try again.");
        }
    }
    EXPECT_EQ(TestSupport::differences(cut, ipod->snapshot(TestSupport::FolderTimes::ignored))
                  .join(u' ')
                  .toStdString(),
              "");

    EXPECT_EQ(ipod->device().readLibrary().mendNotices,
              QList{deletion(MendNotice::Outcome::undone, 3)});
    EXPECT_EQ(markLikeEntries(ipod->mountPoint()), QStringList());
    {
        IPodDatabase session(ipod->mountPoint());
        session.deleteTracks({tree.trackID(2), tree.trackID(3)});
        EXPECT_NO_THROW(session.saveLibrary());
    }
    const QSet<quint64> went = {tree.trackID(2), tree.trackID(3)};
    EXPECT_EQ(libraryState(ipod->mountPoint()).songs, before.songs - went);
    EXPECT_EQ(songsWithoutAudio(ipod->mountPoint()), QStringList());
    EXPECT_EQ(markLikeEntries(ipod->mountPoint()), QStringList());
}
