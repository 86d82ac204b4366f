// Edits and saves of real libgpod volumes, each checked by reopening the saved database.

#include "WriteTestSupport.h"
#include "support/IPodVolume.h"
#include "support/StoredCoverReads.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

using TestSupport::IPodVolume;
using WriteTests::failureOf;
using WriteTests::fileContents;
using Case = IPodDatabaseError::Case;

namespace {

// Collects the playlist names in the order loadPlaylists returns them. The tests compare against
// ordered lists, so this order is part of what they check.
QStringList playlistNames(const IPodDatabase& database) {
    QStringList names;
    for (const IPodPlaylist& playlist : database.loadPlaylists())
        names.append(playlist.name);
    return names;
}

// Returns the track IDs of the first playlist with this name. If no playlist matches, it records a
// non-fatal gtest failure and returns an empty list so the test keeps running. This keeps a
// missing playlist distinct from one that exists and is empty.
QList<quint64> membersOf(const IPodDatabase& database, const QString& name) {
    for (const IPodPlaylist& playlist : database.loadPlaylists()) {
        if (playlist.name == name)
            return playlist.trackIDs;
    }
    ADD_FAILURE() << "no playlist " << name.toStdString();
    return {};
}

QSet<QString> musicFiles(const QString& root) {
    QSet<QString> files;
    // QDirIterator builds each path from the given root, so entries look like root +
    // "/iPod_Control/Music/...". The deletion test compares this set with allTrackFileURLs, so
    // that set must use the same form.
    QDirIterator it(root + QStringLiteral("/iPod_Control/Music"), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

} // namespace

TEST(IPodDatabaseEditing, PlaylistNamesCountUpAndAnIdenticalPlaylistIsNotAddedAgain) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int a = volume.addTrack({.title = QStringLiteral("A")});
    const int b = volume.addTrack({.title = QStringLiteral("B")});
    const int c = volume.addTrack({.title = QStringLiteral("C")});
    volume.addPlaylist(QStringLiteral("Mix"), {a, b});
    volume.addPlaylist(QStringLiteral("Mix (2)"), {c});
    volume.write();
    const quint64 idA = volume.trackID(a), idB = volume.trackID(b), idC = volume.trackID(c);
    {
        IPodDatabase database(volume.mountPoint());
        // Same name and same members in the same order matches the existing "Mix". Nothing is
        // added, and the call reports false instead of failing.
        EXPECT_FALSE(database.createPlaylist(QStringLiteral("Mix"), {idA, idB}));
        // Reversed order counts as a different playlist. The name takes the next free suffix
        // because "Mix" and "Mix (2)" are already taken.
        EXPECT_TRUE(database.createPlaylist(QStringLiteral("Mix"), {idB, idA}));  // Mix (3)
        EXPECT_FALSE(database.createPlaylist(QStringLiteral("Mix"), {idB, idA})); // now equal
        // The identity check also looks at playlists under the numbered forms of the requested
        // name, not just the exact name.
        EXPECT_FALSE(database.createPlaylist(QStringLiteral("Mix"), {idC}));      // = Mix (2)
        // An empty member list is allowed and is de-duplicated like any other.
        EXPECT_TRUE(database.createPlaylist(QStringLiteral("Empty"), {}));
        EXPECT_FALSE(database.createPlaylist(QStringLiteral("Empty"), {}));
        EXPECT_TRUE(database.createPlaylist(QStringLiteral("Empty"), {idC})); // Empty (2)
        // A selection that repeats a track ID is refused with trackSelectionChanged rather than
        // creating a playlist.
        EXPECT_EQ(failureOf([&] {
                      database.createPlaylist(QStringLiteral("X"), {idA, idA});
                  }),
                  Case::trackSelectionChanged);
        // ID 7 belongs to no track on the volume, so the selection is treated as changed.
        EXPECT_EQ(failureOf([&] {
                      database.createPlaylist(QStringLiteral("X"), {idA, 7});
                  }),
                  Case::trackSelectionChanged);
        // Saving inside the block ends this session before the reopen below reads from disk.
        database.saveLibrary();
    }
    IPodDatabase reopened(volume.mountPoint());
    // New playlists follow the existing ones in the order they were created. The refused calls
    // left no entry.
    EXPECT_EQ(
        playlistNames(reopened),
        (QStringList{QStringLiteral("Mix"), QStringLiteral("Mix (2)"), QStringLiteral("Mix (3)"),
                     QStringLiteral("Empty"), QStringLiteral("Empty (2)")}));
    EXPECT_EQ(membersOf(reopened, QStringLiteral("Mix (3)")), (QList<quint64>{idB, idA}));
    EXPECT_TRUE(membersOf(reopened, QStringLiteral("Empty")).isEmpty());
    // playlistNamed returns a pointer. The created playlist is expected to carry a sortorder of 1
    // after the round trip.
    EXPECT_EQ(reopened.playlistNamed(QStringLiteral("Mix (3)"))->sortorder, 1);
}

TEST(IPodDatabaseEditing, PlaylistMembersComeFromTheMainPlaylistListedOnceOrTwice) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int twice = volume.addTrack({.title = QStringLiteral("Twice")});
    // This track exists in the track list but was kept out of the main playlist.
    const int outside =
        volume.addTrack({.title = QStringLiteral("Outside"), .inMainPlaylist = false});
    // The main playlist now lists the same track twice.
    volume.appendToMainPlaylist(twice);
    volume.write();
    IPodDatabase database(volume.mountPoint());
    // Being in the track list is not enough. A playlist member must appear in the main playlist,
    // or the selection counts as changed.
    EXPECT_EQ(
        failureOf([&] { database.createPlaylist(QStringLiteral("P"), {volume.trackID(outside)}); }),
        Case::trackSelectionChanged);
    // A track listed twice in the main playlist is still accepted as a member.
    EXPECT_TRUE(database.createPlaylist(QStringLiteral("P"), {volume.trackID(twice)}));
    database.saveLibrary();
    IPodDatabase reopened(volume.mountPoint());
    EXPECT_EQ(membersOf(reopened, QStringLiteral("P")), QList<quint64>{volume.trackID(twice)});
    // The save listed the doubled track once.
    EXPECT_EQ(itdb_playlist_tracks_number(itdb_playlist_mpl(reopened.database())), 1u);
}

TEST(IPodDatabaseEditing, PlaylistsMoveAmongUserPlaylistsAndNotPastTheEnds) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int a = volume.addTrack({});
    volume.addPlaylist(QStringLiteral("One"), {a});
    volume.addPlaylist(QStringLiteral("Two"), {a});
    volume.addPlaylist(QStringLiteral("Three"), {a});
    volume.write();
    {
        IPodDatabase database(volume.mountPoint());
        const auto playlists = database.loadPlaylists();
        // The first user playlist cannot move further up, so the call returns false without
        // failing. The next line checks the same rule for the last playlist moving down.
        EXPECT_FALSE(database.movePlaylist(playlists[0].id, true));
        EXPECT_FALSE(database.movePlaylist(playlists[2].id, false));
        // An ID that names no playlist is reported as playlistSelectionChanged, not as a plain
        // false.
        EXPECT_EQ(failureOf([&] { database.movePlaylist(12345, true); }),
                  Case::playlistSelectionChanged);
        // `true` moves toward the front. From One, Two, Three, moving Three up gives One, Three,
        // Two. Moving One down on the next line then gives Three, One, Two.
        EXPECT_TRUE(database.movePlaylist(playlists[2].id, true));
        EXPECT_TRUE(database.movePlaylist(playlists[0].id, false));
        EXPECT_EQ(
            playlistNames(database),
            (QStringList{QStringLiteral("Three"), QStringLiteral("One"), QStringLiteral("Two")}));
        database.saveLibrary();
    }
    // A temporary database reads the saved order straight from disk.
    EXPECT_EQ(playlistNames(IPodDatabase(volume.mountPoint())),
              (QStringList{QStringLiteral("Three"), QStringLiteral("One"), QStringLiteral("Two")}));
}

TEST(IPodDatabaseEditing, ShufflesGetNoPlaylistEdits) {
    IPodVolume volume(QStringLiteral("MA546"));
    const int a = volume.addTrack({});
    volume.write();
    // Opened with an explicit product value and no second argument. Both playlist edits below are
    // refused with unsupportedDatabase, even when the ID names no real playlist.
    IPodDatabase database(volume.mountPoint(), std::nullopt, WriteTests::product(0x1301));
    EXPECT_EQ(failureOf([&] { database.createPlaylist(QStringLiteral("P"), {volume.trackID(a)}); }),
              Case::unsupportedDatabase);
    EXPECT_EQ(failureOf([&] { database.movePlaylist(1, true); }), Case::unsupportedDatabase);
}

TEST(IPodDatabaseEditing, TagEditsStoreEmptyTextAsNoneAndAcceptOnlyKnownMusicGenres) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int song = volume.addTrack({.title = QStringLiteral("Song"),
                                      .artist = QStringLiteral("Artist"),
                                      .album = QStringLiteral("Album"),
                                      .genre = QStringLiteral("Jazz")});
    // A second music track gives "Shoegaze" to the set of genres the library already uses.
    volume.addTrack({.title = QStringLiteral("Other"), .genre = QStringLiteral("Shoegaze")});
    // The only track carrying "Talk Radio" has a different mediatype from the music tracks.
    volume.addTrack(
        {.title = QStringLiteral("Talk"), .genre = QStringLiteral("Talk Radio"), .mediatype = 4});
    volume.write();
    const quint64 id = volume.trackID(song);
    {
        IPodDatabase database(volume.mountPoint());
        // The fields are title, artist, album, an empty fourth field (set as albumArtist later)
        // and genre. Values equal to what is stored make the update return false.
        TrackMetadata metadata{QStringLiteral("Song"), QStringLiteral("Artist"),
                               QStringLiteral("Album"), QString(), QStringLiteral("Jazz")};
        EXPECT_FALSE(database.updateTrackMetadata(id, metadata));
        metadata.genre = QStringLiteral("Talk Radio"); // only a podcast has it
        // A genre held only by the track of the other media type is not accepted for this track.
        EXPECT_EQ(failureOf([&] { database.updateTrackMetadata(id, metadata); }),
                  Case::genreSelectionChanged);
        metadata.genre = QStringLiteral("Rock"); // a default genre
        EXPECT_TRUE(database.updateTrackMetadata(id, metadata));
        metadata.genre = QStringLiteral("Shoegaze"); // another music track has it
        metadata.title = QStringLiteral("New Title");
        // An empty artist is expected to come back as a null pointer after saving, not as an empty
        // C string.
        metadata.artist = QString();
        metadata.albumArtist = QStringLiteral("Band");
        EXPECT_TRUE(database.updateTrackMetadata(id, metadata));
        // ID 999 matches no track, so the edit fails with trackSelectionChanged.
        EXPECT_EQ(failureOf([&] { database.updateTrackMetadata(999, metadata); }),
                  Case::trackSelectionChanged);
        database.saveLibrary();
    }
    IPodDatabase reopened(volume.mountPoint());
    // resolveTracks maps the IDs to Itdb_Track pointers from the given track list. Index 0
    // corresponds to the single requested ID.
    const Itdb_Track* track = IPodDatabase::resolveTracks({id}, reopened.database()->tracks)[0];
    EXPECT_STREQ(track->title, "New Title");
    EXPECT_EQ(track->artist, nullptr);
    EXPECT_STREQ(track->albumartist, "Band");
    EXPECT_STREQ(track->genre, "Shoegaze");
    // A default-constructed TrackMetadata has every field empty.
    TrackMetadata cleared;
    // This session is never saved. The checks below read its in-memory tracks right after the
    // update.
    IPodDatabase again(volume.mountPoint());
    EXPECT_TRUE(again.updateTrackMetadata(id, cleared)); // an empty genre is always accepted
    const Itdb_Track* edited = IPodDatabase::resolveTracks({id}, again.database()->tracks)[0];
    // Clearing the title stores a null pointer, the same as the artist earlier.
    EXPECT_EQ(edited->title, nullptr);
    EXPECT_EQ(edited->genre, nullptr);
}

TEST(IPodDatabaseEditing, DeletingReturnsOnlyFilesNoRemainingTrackUses) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int alone = volume.addTrack({.title = QStringLiteral("Alone")});
    const int kept = volume.addTrack({.title = QStringLiteral("Kept")});
    // One real file that several tracks will point at.
    const QString shared = QStringLiteral("iPod_Control/Music/F01/SHARED.mp3");
    volume.writeFile(shared, "shared audio");
    // Two tracks share the exact path, and neither gets a file of its own.
    const int first = volume.addTrack({.withoutFile = true, .ipodPath = shared});
    const int third = volume.addTrack({.withoutFile = true, .ipodPath = shared});
    // The same file written in other letters (one file on the iPod's FAT volume).
    const int variant = volume.addTrack(
        {.withoutFile = true, .ipodPath = QStringLiteral("iPod_Control/Music/F01/shared.MP3")});
    // A track with no file at all, so deleting it can return no path.
    const int noFile = volume.addTrack({.title = QStringLiteral("No file"), .withoutFile = true});
    // "alone" appears twice, so the deletion must remove every entry of a deleted track from the
    // playlist.
    volume.addPlaylist(QStringLiteral("P"), {alone, kept, first, alone});
    volume.write();
    const QString root = volume.mountPoint();
    // Deleting both exact-path users returns nothing because the variant-case path still uses the
    // file. This temporary session is never saved, so the volume stays unchanged.
    EXPECT_TRUE(
        IPodDatabase(root).deleteTracks({volume.trackID(first), volume.trackID(third)}).isEmpty());
    QSet<QString> removed;
    {
        IPodDatabase database(root);
        // Of these three tracks, only "alone" frees a file. The shared file is still used by
        // "third" and "variant", and "noFile" has none.
        removed = database.deleteTracks(
            {volume.trackID(alone), volume.trackID(first), volume.trackID(noFile)});
        EXPECT_EQ(removed, QSet<QString>{root + u'/' + volume.trackFile(alone)});
        database.saveLibrary();
    }
    // deleteTracks only reports paths. The test removes the files itself after the save.
    for (const QString& file : removed)
        QFile::remove(file);
    IPodDatabase reopened(root);
    QSet<quint64> ids;
    for (const Track& track : reopened.loadTracks())
        ids.insert(track.id);
    EXPECT_EQ(
        ids, (QSet<quint64>{volume.trackID(kept), volume.trackID(third), volume.trackID(variant)}));
    // Both entries of "alone" and the entry of "first" are gone, leaving only "kept".
    EXPECT_EQ(membersOf(reopened, QStringLiteral("P")), QList<quint64>{volume.trackID(kept)});
    // Every file left is one a track uses, and every used file is left.
    EXPECT_EQ(musicFiles(root), reopened.allTrackFileURLs());
    // The last users of the shared file take it along.
    EXPECT_EQ(reopened.deleteTracks({volume.trackID(third), volume.trackID(variant)}),
              QSet<QString>{root + u'/' + shared});
}

TEST(IPodDatabaseEditing, ADeletionWithAFileOutsideTheMusicFoldersRemovesNothing) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int good = volume.addTrack({});
    // This file lies inside iPod_Control but outside the Music folders.
    volume.writeFile(QStringLiteral("iPod_Control/Stray/x.mp3"), "x");
    const int stray = volume.addTrack(
        {.withoutFile = true, .ipodPath = QStringLiteral("iPod_Control/Stray/x.mp3")});
    volume.write();
    IPodDatabase database(volume.mountPoint());
    // One bad location fails the whole call. The next check shows the good track was not deleted
    // either.
    EXPECT_EQ(failureOf([&] {
                  database.deleteTracks({volume.trackID(good), volume.trackID(stray)});
              }),
              Case::invalidTrackLocation);
    EXPECT_EQ(database.loadTracks().size(), 2);
    // An empty selection is refused rather than treated as a no-op.
    EXPECT_EQ(failureOf([&] { database.deleteTracks({}); }), Case::trackSelectionChanged);
}

TEST(IPodDatabaseEditing, ArtworkSurvivesSavesOfAForcedModelSession) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int covered = volume.addTrack({.title = QStringLiteral("Covered"), .artwork = true});
    volume.addTrack({.title = QStringLiteral("Plain")});
    volume.write();
    // Without SysInfo, the model comes only from the product passed to each session.
    volume.removeFile(QStringLiteral("iPod_Control/Device/SysInfo"));
    const QString artworkDB = QStringLiteral("iPod_Control/Artwork/ArtworkDB");
    // The rest of the test depends on the artwork database existing before any edit.
    ASSERT_TRUE(volume.exists(artworkDB));
    // Two rounds make the second session open and save the database the first one wrote.
    for (int round = 0; round < 2; ++round) {
        IPodDatabase database(volume.mountPoint(), std::nullopt, WriteTests::product(0x1260));
        // A null writeBlocker means this session is allowed to edit and save.
        ASSERT_FALSE(database.writeBlocker());
        EXPECT_TRUE(database.createPlaylist(QStringLiteral("Round %1").arg(round),
                                            {volume.trackID(covered)}));
        database.saveLibrary();
    }
    // Saving in a forced-model session does not create SysInfo again.
    EXPECT_FALSE(volume.exists(QStringLiteral("iPod_Control/Device/SysInfo")));
    IPodDatabase reopened(volume.mountPoint(), std::nullopt, WriteTests::product(0x1260));
    // This relies on loadTracks keeping the order the tracks were added: Covered first, then
    // Plain.
    EXPECT_TRUE(reopened.loadTracks()[0].hasCoverArtwork);
    EXPECT_FALSE(reopened.loadTracks()[1].hasCoverArtwork);
    EXPECT_EQ(reopened.loadPlaylists().size(), 2);
    // storedImages reads the stored thumbnails using the same product value as the sessions.
    EXPECT_TRUE(TestSupport::storedImages(volume.mountPoint(), {volume.trackID(covered)}, 0x1260)
                    .contains(volume.trackID(covered)));
}

TEST(IPodDatabaseEditing, SavingAnUnchangedDatabaseChangesNothing) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int a = volume.addTrack({.title = QStringLiteral("A"), .artwork = true});
    const int b =
        volume.addTrack({.title = QStringLiteral("B"), .artwork = true, .artworkColor = 0xCC3300});
    volume.addPlaylist(QStringLiteral("P"), {b, a});
    volume.write();
    const QSet<quint64> ids{volume.trackID(a), volume.trackID(b)};
    // One save settles libgpod's own normalisations of a database it did not write itself.
    IPodDatabase(volume.mountPoint()).saveLibrary();
    // fileContents maps paths below the mount point, starting with "/iPod_Control", to file bytes.
    // The ArtworkDB key is built in that same form.
    const auto before = fileContents(volume.mountPoint());
    const auto artworkBefore = TestSupport::storedImages(volume.mountPoint(), ids);
    const auto tracksBefore = IPodDatabase(volume.mountPoint()).loadTracks();
    IPodDatabase(volume.mountPoint()).saveLibrary();
    const auto after = fileContents(volume.mountPoint());
    // The save creates and removes no files.
    EXPECT_EQ(before.keys(), after.keys());
    // libgpod lists the thumbnail formats of the ArtworkDB in no fixed order; what it says
    // stays the same.
    const QString artworkDB = QStringLiteral("/iPod_Control/Artwork/ArtworkDB");
    // Only ArtworkDB is compared by size, because its format order may differ. Every other file
    // must match byte for byte.
    for (const QString& key : before.keys()) {
        if (key == artworkDB)
            EXPECT_EQ(before.value(key).size(), after.value(key).size());
        else
            EXPECT_EQ(before.value(key), after.value(key)) << key.toStdString();
    }
    IPodDatabase reopened(volume.mountPoint());
    EXPECT_EQ(TestSupport::storedImages(volume.mountPoint(), ids), artworkBefore);
    // Both tracks were added with artwork, so both images must be found before the comparison
    // means anything.
    EXPECT_EQ(artworkBefore.size(), 2);
    const auto tracksAfter = reopened.loadTracks();
    ASSERT_EQ(tracksAfter.size(), tracksBefore.size());
    // The index-by-index comparison assumes loadTracks returns the same order before and after the
    // save.
    for (qsizetype i = 0; i < tracksAfter.size(); ++i) {
        EXPECT_EQ(tracksAfter[i].id, tracksBefore[i].id);
        EXPECT_EQ(tracksAfter[i].title, tracksBefore[i].title);
        EXPECT_EQ(tracksAfter[i].hasCoverArtwork, tracksBefore[i].hasCoverArtwork);
    }
}

TEST(IPodDatabaseEditing, AnEmptyDatabaseIsSavedOnlyOntoAFreshlyPreparedIPod) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int only = volume.addTrack({});
    volume.write();
    {
        IPodDatabase database(volume.mountPoint());
        // Deleting the only track leaves an empty library, which this save refuses.
        database.deleteTracks({volume.trackID(only)});
        EXPECT_EQ(failureOf([&] { database.saveLibrary(); }), Case::emptyLibrary);
    }
    // The refusal names its own reason in both languages.
    EXPECT_EQ(IPodDatabaseError::emptyLibrary().description(AppLanguage::english),
              QStringLiteral("An iPod library with no tracks cannot be saved. Keep at least one "
                             "track on the iPod, or add music before creating a playlist."));
    // These descriptions are compared as exact text. Changing the wording means updating both
    // expectations.
    EXPECT_EQ(IPodDatabaseError::emptyLibrary().description(AppLanguage::simplifiedChinese),
              QStringLiteral("没有曲目的 iPod 资料库无法保存。请在 iPod 上至少保留一首曲目，或先"
                             "添加音乐再创建播放列表。"));
    const auto fresh = IPodVolume::emptyFolder();
    // An ItunesControl file plus an empty Music/F00 folder, with no iTunesDB, is the prepared
    // state used here.
    fresh->writeFile(QStringLiteral("iPod_Control/iTunes/ItunesControl"), "control");
    QDir().mkpath(fresh->path(QStringLiteral("iPod_Control/Music/F00")));
    IPodDatabase database(fresh->mountPoint(), std::nullopt, WriteTests::product(0x1302));
    ASSERT_FALSE(database.writeBlocker());
    // On this fresh folder, a save with zero tracks is allowed and creates iTunesDB.
    database.saveLibrary();
    EXPECT_TRUE(fresh->exists(QStringLiteral("iPod_Control/iTunes/iTunesDB")));
}

TEST(IPodDatabaseEditing, EveryEditPassesTheWriteGate) {
    IPodVolume blocked(QStringLiteral("MA477"));
    const int a = blocked.addTrack({});
    blocked.write();
    // A product ID the database contradicts blocks editing.
    IPodDatabase database(blocked.mountPoint(), std::nullopt, WriteTests::product(0x1261));
    ASSERT_TRUE(database.writeBlocker());
    const quint64 id = blocked.trackID(a);
    // Every edit and the save itself are refused with unsupportedDatabase, even an update with
    // empty metadata.
    for (const auto& edit : std::initializer_list<std::function<void()>>{
             [&] { database.createPlaylist(QStringLiteral("P"), {id}); },
             [&] { database.updateTrackMetadata(id, {}); }, [&] { database.deleteTracks({id}); },
             [&] { database.saveLibrary(); }})
        EXPECT_EQ(failureOf(edit), Case::unsupportedDatabase);

    // The gate checks above have already run when the read-only part is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only mount needs root";
    IPodVolume volume(QStringLiteral("MA477"));
    volume.addTrack({});
    volume.write();
    QTemporaryDir mount;
    const QByteArray source = QFile::encodeName(volume.mountPoint());
    const QByteArray target = QFile::encodeName(mount.path());
    // A bind mount of the volume onto a temporary folder, which is remounted read-only next.
    ASSERT_EQ(::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr), 0);
    const int remounted =
        ::mount(nullptr, target.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
    // The read-only save is tried only if the remount worked. The unmount runs either way, and the
    // ASSERT comes after it so a failed remount never leaves the bind mount in place.
    if (remounted == 0) {
        IPodDatabase readOnly(mount.path());
        EXPECT_EQ(failureOf([&] { readOnly.saveLibrary(); }), Case::readOnlyVolume);
    }
    ::umount(target.constData());
    ASSERT_EQ(remounted, 0);
}

TEST(IPodDatabaseEditing, AFileReachedThroughALinkCountsAsInUse) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int target = volume.addTrack({.title = QStringLiteral("Target")});
    const QString link = QStringLiteral("iPod_Control/Music/F03/LINK.mp3");
    QDir().mkpath(volume.path(QStringLiteral("iPod_Control/Music/F03")));
    // The new track's path is a symbolic link to the target track's file.
    ASSERT_TRUE(QFile::link(volume.path(volume.trackFile(target)), volume.path(link)));
    const int linked = volume.addTrack({.withoutFile = true, .ipodPath = link});
    volume.write();
    IPodDatabase database(volume.mountPoint());
    // The link keeps the target's file in use, so deleting the target returns no file to remove.
    EXPECT_TRUE(database.deleteTracks({volume.trackID(target)}).isEmpty());
    EXPECT_EQ(database.loadTracks().size(), 1);
    EXPECT_EQ(database.loadTracks()[0].id, volume.trackID(linked));
}

// The opener's checkpoint runs right before anything is written, after every check that reads.
TEST(IPodDatabaseEditing, ASaveStopsAtTheSessionCheckpointBeforeWriting) {
    IPodVolume volume(QStringLiteral("MA477"));
    const int song = volume.addTrack({.title = QStringLiteral("Song")});
    volume.write();
    // Counts the calls to the checkpoint closure passed as the fourth constructor argument.
    int checks = 0;
    bool swapped = false;
    // The empty third argument leaves the product unset. Once `swapped` is set, the closure throws
    // to stand for a lost device.
    IPodDatabase database(volume.mountPoint(), std::nullopt, {}, [&] {
        ++checks;
        if (swapped)
            throw std::runtime_error("The iPod was disconnected.");
    });
    // Neither edit runs the checkpoint, which is why the count is still 0 before the first save.
    ASSERT_TRUE(database.updateTrackMetadata(volume.trackID(song),
                                             {QStringLiteral("New"), {}, {}, {}, {}}));
    ASSERT_TRUE(database.createPlaylist(QStringLiteral("Mix"), {volume.trackID(song)}));
    swapped = true;
    // A snapshot of the whole tree, so even a partial write would show up as a difference.
    const auto before = TestSupport::snapshotTree(volume.mountPoint());
    EXPECT_THROW(database.saveLibrary(), std::runtime_error);
    // The throwing checkpoint stopped the save before any file on the volume changed.
    EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume.mountPoint())),
              QStringList());
    // Exactly one call shows the save stopped at its first checkpoint.
    EXPECT_EQ(checks, 1);
    swapped = false;
    // The edits survived the failed save in memory and are written now.
    database.saveLibrary();
    EXPECT_GT(checks, 1); // and again before each write of the save
    // The reopened volume holds the single playlist created before the failed save.
    EXPECT_EQ(playlistNames(IPodDatabase(volume.mountPoint())), QStringList{"Mix"});
}
