// The store's state, its library snapshot and capabilities, and the serialised reload, on
// libgpod-made volumes in temporary folders.

#include "StoreFixture.h"

#include "device/IPodPreviewPlayer.h"
#include "library/IPodDatabase.h"
#include "library/IPodDatabaseError.h"
#include "platform/Settings.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// Used both to print the reason when a library is unexpectedly absent and to match error wording;
// the English text keeps those checks independent of the stored language.
QString englishLoadError(const IPodStore& store) {
    return store.loadErrorDescription(AppLanguage::english);
}

// A delete of the songs, unplugged once its save record is written: the next connection undoes
// it.
void cutDeleteShort(const QString& mountPoint, const QList<quint64>& trackIDs) {
    const QString record = mountPoint + QStringLiteral("/iPod_Control/iTunes/") +
                           QLatin1String(IPodDatabase::saveRecord);
    // The last constructor argument is a callback the database runs while it works; this one
    // throws as soon as the save record exists on disk, so the save stops just after writing it,
    // the way an unplugged iPod would.
    IPodDatabase cut(mountPoint, std::nullopt, {}, [&] {
        if (QFile::exists(record))
            throw std::runtime_error("unplugged");
    });
    // The IDs go in as a set, so duplicates in the list count once; callers pass three of four
    // tracks, which is where the "3 songs" in the texts below comes from.
    cut.deleteTracks(QSet<quint64>(trackIDs.cbegin(), trackIDs.cend()));
    // The save has to fail and leave its record in place; that leftover record is what a later
    // connection acts on.
    EXPECT_THROW(cut.saveLibrary(), std::runtime_error);
    EXPECT_TRUE(QFile::exists(record));
}

// Three songs because each caller makes four tracks and cuts short the deletion of
// trackIDs.mid(1), the last three.
const QString undoneDelete = QStringLiteral(
    "The deletion of 3 songs was interrupted (the iPod was disconnected or Lorvanel stopped) "
    "and has been undone. Delete them again.");

} // namespace

// makeStore is called without refresh; draining events lets anything the store queued at
// construction run, so the zero counts show it neither lists volumes nor starts a read on its own.
TEST_F(StoreTest, AFreshStoreHoldsNothingAndStartsNothing) {
    IPodStore& s = makeStore();
    TestSupport::drainEvents();
    EXPECT_TRUE(s.devices().isEmpty());
    EXPECT_TRUE(s.unmountedIPods().empty());
    EXPECT_FALSE(s.selection());
    EXPECT_FALSE(s.alert());
    EXPECT_FALSE(s.activeDeviceID());
    EXPECT_FALSE(s.library());
    EXPECT_FALSE(s.isPreviewPlaying());
    EXPECT_EQ(machine->volumeListings(), 0);
    EXPECT_EQ(machine->loadsStarted(), 0);
}

// Natural order places "iPod 9" before "iPod 10", although a plain string comparison would put
// "iPod 10" first because '1' sorts before '9'.
TEST_F(StoreTest, ListsIPodsInNaturalOrderAndLoadsTheFirst) {
    const QString ten = makeVolume(QStringLiteral("iPod 10"), QStringLiteral("Ten"));
    const QString nine =
        makeVolume(QStringLiteral("iPod 9"), QStringLiteral("Nine"),
                   {{.title = QStringLiteral("A")}, {.title = QStringLiteral("B")}});
    const QString plain = root + QStringLiteral("/Stick");
    QDir().mkpath(plain);
    const QString fileControl = root + QStringLiteral("/Odd");
    QDir().mkpath(fileControl);
    // Opening for writing creates an empty file named iPod_Control, so this folder has the name
    // without a control folder and is not listed; "Stick" has no such entry at all.
    QFile(fileControl + QStringLiteral("/iPod_Control")).open(QIODevice::WriteOnly);
    // Four volumes go in, in the order ten, plain, nine, odd; only the two real iPods come out,
    // sorted as nine then ten, and the first is selected.
    machine->setVolumes({ten, plain, nine, fileControl});

    IPodStore& s = makeStore();
    QSignalSpy selectionSpy(&s, &IPodStore::selectionChanged);
    refresh();
    ASSERT_EQ(s.devices().size(), 2);
    EXPECT_EQ(s.devices()[0].mountPoint, nine);
    EXPECT_EQ(s.devices()[1].mountPoint, ten);
    ASSERT_TRUE(s.selection());
    EXPECT_EQ(*s.selection(), IPodStore::Selection::disk(s.devices()[0].id));
    EXPECT_GE(selectionSpy.count(), 1);

    waitForLoad();
    ASSERT_TRUE(s.library()) << qPrintable(englishLoadError(s));
    EXPECT_EQ(s.library()->deviceName, QStringLiteral("Nine"));
    ASSERT_EQ(s.library()->tracks.size(), 2);
    EXPECT_EQ(s.library()->tracks[0].title, QStringLiteral("A"));
    EXPECT_FALSE(s.library()->writeBlocker);
    ASSERT_TRUE(s.library()->model);
    EXPECT_EQ(s.library()->model->family, IPodModel::Family::nano);
    EXPECT_EQ(s.deviceNames().value(IPodStore::Selection::disk(deviceAt(nine).id)),
              QStringLiteral("Nine"));
    EXPECT_TRUE(s.deviceModels().contains(deviceAt(nine).id));
    EXPECT_EQ(s.displayName(deviceAt(nine).id, AppLanguage::english), QStringLiteral("Nine"));
    // Only "iPod 9" was read, so the store knows no name for "iPod 10" and displayName falls back
    // to the generic text in each language.
    EXPECT_EQ(s.displayName(deviceAt(ten).id, AppLanguage::english),
              QStringLiteral("Unknown iPod"));
    EXPECT_EQ(s.displayName(deviceAt(ten).id, AppLanguage::simplifiedChinese),
              QStringLiteral("未知 iPod"));
}

TEST_F(StoreTest, SelectingTheSelectedDeviceAgainAnnouncesItButReloadsNothing) {
    machine->setVolumes({makeVolume(QStringLiteral("One"), QStringLiteral("One"))});
    IPodStore& s = makeStore();
    refresh();
    waitForLoad();
    ASSERT_EQ(machine->loadsStarted(), 1);
    QSignalSpy selectionSpy(&s, &IPodStore::selectionChanged);
    QSignalSpy librarySpy(&s, &IPodStore::libraryChanged);
    // Choosing the current selection again still emits selectionChanged once, but libraryChanged
    // stays silent and the load count stays at one: the library already read is kept.
    s.setSelection(s.selection());
    TestSupport::drainEvents();
    EXPECT_EQ(selectionSpy.count(), 1);
    EXPECT_EQ(librarySpy.count(), 0);
    EXPECT_EQ(machine->loadsStarted(), 1);
    EXPECT_TRUE(s.library());
}

TEST_F(StoreTest, ANewerSelectionWaitsForTheOlderReadAndDropsItsResult) {
    const QString first = makeVolume(QStringLiteral("A"), QStringLiteral("First"));
    const QString second = makeVolume(QStringLiteral("B"), QStringLiteral("Second"));
    machine->setVolumes({first, second});
    // With the gate closed, the first read starts on its worker and is held there, so the
    // selection changes below all happen while that read is still running.
    machine->closeLoadGate();
    IPodStore& s = makeStore();
    QStringList published;
    QObject::connect(&s, &IPodStore::libraryChanged, [&] {
        if (s.library())
            published.append(s.library()->deviceName.value_or(QString()));
    });
    refresh();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return machine->loadsStarted() == 1; }));

    s.setSelection(IPodStore::Selection::disk(deviceAt(second).id));
    // Changing the selection clears the library and the load error at once, before any new read
    // begins.
    EXPECT_FALSE(s.library());
    EXPECT_FALSE(s.loadError());
    // Then back and forth once more: only the last one may read, after the first read ended.
    s.setSelection(IPodStore::Selection::disk(deviceAt(first).id));
    s.setSelection(IPodStore::Selection::disk(deviceAt(second).id));
    TestSupport::drainEvents();
    // Reads run one at a time, so none of the three new selections has started a read while the
    // first one is held.
    EXPECT_EQ(machine->loadsStarted(), 1);

    machine->openLoadGate();
    waitForLoad();
    ASSERT_TRUE(s.library());
    EXPECT_EQ(loadedName(), QStringLiteral("Second"));
    EXPECT_EQ(machine->loadsStarted(), 2);
    EXPECT_EQ(machine->maxConcurrentLoads(), 1);
    // The first read's result is dropped without being published, and of the later selections only
    // the last is read, giving two reads in total and never two at once.
    EXPECT_EQ(published, QStringList{QStringLiteral("Second")});
}

TEST_F(StoreTest, ADamagedDatabaseShowsTheLoadErrorAndRetryReadsAgain) {
    const QString path = makeVolume(QStringLiteral("Broken"), QStringLiteral("Broken"));
    const QString db = path + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    QFile good(db);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // The good bytes are kept so the database can be restored before the retry; opening with
    // WriteOnly truncates, so each write replaces the whole file.
    const QByteArray bytes = good.readAll();
    good.close();
    QFile bad(db);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a database at all");
    bad.close();
    machine->setVolumes({path});

    IPodStore& s = makeStore();
    refresh();
    waitForLoad();
    EXPECT_FALSE(s.library());
    ASSERT_TRUE(s.loadError());
    // Only the prefix is checked because the rest of the message comes from the reader's own
    // error.
    EXPECT_TRUE(englishLoadError(s).startsWith(QStringLiteral("Read library failed: ")))
        << qPrintable(englishLoadError(s));

    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(bytes);
    bad.close();
    // retryLibraryLoad reads the same selection again; with the database restored, the new read
    // succeeds and clears the load error.
    s.retryLibraryLoad();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return s.library().has_value(); }));
    EXPECT_FALSE(s.loadError());
    EXPECT_EQ(loadedName(), QStringLiteral("Broken"));
}

TEST_F(StoreTest, AnIPodWhoseControlFolderIsALinkIsListedAndReadOnlyNamingTheLink) {
    // iPod_Control moved off the volume, a link left in its place: to the folder, or to nothing.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString linked =
        makeVolume(QStringLiteral("Linked"), QStringLiteral("Linked"),
                   {{.title = QStringLiteral("A")}, {.title = QStringLiteral("B")}});
    const QString dangling = makeVolume(QStringLiteral("Dangling"), QStringLiteral("Dangling"));
    const QString control = QStringLiteral("/iPod_Control");
    // The linked iPod's control folder is moved into the temporary folder and a link is put in its
    // place; the dangling one gets a link to a path that does not exist.
    ASSERT_TRUE(QDir().rename(linked + control, outside.filePath(QStringLiteral("Linked"))));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("Linked")), linked + control));
    ASSERT_TRUE(QDir(dangling + control).removeRecursively());
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("gone")), dangling + control));
    // Snapshots of the volumes and of the outside folder are taken here so that the end of the
    // test can show that reading, the refused edits and the failed load left both trees unchanged.
    const auto volumeBefore = TestSupport::snapshotTree(root);
    const auto outsideBefore = TestSupport::snapshotTree(outside.path());

    machine->setVolumes({linked, dangling});
    IPodStore& s = makeStore();
    refresh();
    ASSERT_EQ(s.devices().size(), 2);

    s.setSelection(IPodStore::Selection::disk(deviceAt(linked).id));
    waitForLoad();
    ASSERT_TRUE(s.library()) << qPrintable(englishLoadError(s));
    EXPECT_EQ(s.library()->tracks.size(), 2);
    // A control folder reached through a link still reads, but writeBlocker is set and names the
    // link, and every capability check then reports false.
    ASSERT_TRUE(s.library()->writeBlocker);
    EXPECT_EQ(*s.library()->writeBlocker,
              IPodDatabaseError::linkedFolder(QStringLiteral("iPod_Control")));
    EXPECT_TRUE(s.library()
                    ->writeBlocker->description(AppLanguage::english)
                    .contains(QLatin1String("iPod_Control")));
    EXPECT_FALSE(s.canEditLibrary());
    EXPECT_FALSE(s.canImport());
    EXPECT_FALSE(s.canCreatePlaylist());
    // Asked anyway, the store starts nothing.
    s.deleteTracks({s.library()->tracks.first().id}, deviceAt(linked).id);
    s.createPlaylist(QStringLiteral("List"), {s.library()->tracks.first().id}, deviceAt(linked).id);
    // No active device means the refused delete and playlist creation started no operation.
    EXPECT_FALSE(s.activeDeviceID());

    s.setSelection(IPodStore::Selection::disk(deviceAt(dangling).id));
    waitForLoad();
    EXPECT_FALSE(s.library());
    EXPECT_TRUE(
        englishLoadError(s).contains(QLatin1String("iPod_Control on the iPod is a symbolic link")))
        << qPrintable(englishLoadError(s));

    TestSupport::drainEvents();
    EXPECT_EQ(TestSupport::differences(volumeBefore, TestSupport::snapshotTree(root)),
              QStringList());
    EXPECT_EQ(TestSupport::differences(outsideBefore, TestSupport::snapshotTree(outside.path())),
              QStringList());
}

TEST_F(StoreTest, ALibraryWithoutAUsableNameRemovesTheStoredName) {
    const QString path = makeVolume(QStringLiteral("Named"), QStringLiteral("Named"));
    machine->setVolumes({path});
    IPodStore& s = makeStore();
    refresh();
    waitForLoad();
    const IPodStore::Selection key = IPodStore::Selection::disk(deviceAt(path).id);
    ASSERT_EQ(s.deviceNames().value(key), QStringLiteral("Named"));

    // The same folder (same identity) now holds a database whose name is blank.
    makeVolume({}, QStringLiteral("   "), {{}}, path);
    s.reloadSelection();
    waitForLoad();
    ASSERT_TRUE(s.library());
    EXPECT_FALSE(s.library()->deviceName);
    EXPECT_FALSE(s.deviceNames().contains(key));
}

TEST_F(StoreTest, EditingImportAndPreviewAreClosedWhileAnOperationHoldsTheDevice) {
    const QString path = makeVolume(QStringLiteral("Busy"), QStringLiteral("Busy"));
    machine->setVolumes({path});
    IPodStore& s = makeStore();
    refresh();
    waitForLoad();
    EXPECT_TRUE(s.canEditLibrary());
    EXPECT_TRUE(s.canCreatePlaylist());
    EXPECT_TRUE(s.canImport());

    const IPodDevice device = deviceAt(path);
    // Setting an import base library and an active device through the test access stands for an
    // operation that holds the device, so editing, playlists and import all close.
    IPodStoreTestAccess::setImportBaseLibrary(s, s.library());
    IPodStoreTestAccess::setActiveDeviceID(s, device.id);
    EXPECT_FALSE(s.canEditLibrary());
    EXPECT_FALSE(s.canCreatePlaylist());
    EXPECT_FALSE(s.canImport());

    // While the device is held, the preview does not start, and eject neither shows an alert nor
    // unmounts: iPod_Control is still there.
    s.togglePreview(trackIDs[QStringLiteral("Busy")][0]);
    EXPECT_FALSE(s.previewTrackID());
    s.eject(device);
    TestSupport::drainEvents();
    EXPECT_FALSE(s.alert());
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/iPod_Control")));

    // Reselecting the busy device shows the snapshot its operation started from, unread.
    s.reloadSelection();
    // Checked without waiting: for the busy device, reloadSelection republishes the operation's
    // starting snapshot straight away, and the unchanged load count shows that nothing was read
    // from the iPod.
    ASSERT_TRUE(s.library());
    EXPECT_EQ(loadedName(), QStringLiteral("Busy"));
    TestSupport::drainEvents();
    EXPECT_EQ(machine->loadsStarted(), 1);

    IPodStoreTestAccess::setActiveDeviceID(s, std::nullopt);
    EXPECT_TRUE(s.canEditLibrary());
}

TEST_F(StoreTest, StagedTracksFollowTheMainPlaylistOnTheBusyDeviceOnly) {
    const QString path = makeVolume(QStringLiteral("Stage"), QStringLiteral("Stage"),
                                    {{.title = QStringLiteral("M1")},
                                     {.title = QStringLiteral("M2")},
                                     {.title = QStringLiteral("Loose"), .inMainPlaylist = false}});
    const QString other = makeVolume(QStringLiteral("Other"), QStringLiteral("Other"));
    machine->setVolumes({path, other});
    IPodStore& s = makeStore();
    refresh();
    s.setSelection(IPodStore::Selection::disk(deviceAt(path).id));
    waitForLoad();
    ASSERT_EQ(s.library()->tracks.size(), 3);
    // The third track, "Loose", is outside the main playlist and has no playback position; the
    // expected order below places it after the staged tracks.
    ASSERT_FALSE(s.library()->tracks[2].playbackPosition);

    IPodStoreTestAccess::setActiveDeviceID(s, deviceAt(path).id);
    for (const char* title : {"S1", "S2"}) {
        Track staged;
        staged.title = QString::fromLatin1(title);
        IPodStoreTestAccess::appendStagedImportTrack(s, staged);
    }
    QStringList titles;
    for (const Track& t : s.displayedTracks())
        titles.append(t.title);
    // The staged tracks come right after the main playlist's tracks, M1 and M2, and before the
    // track the main playlist does not hold.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("S1"),
                                   QStringLiteral("S2"), QStringLiteral("Loose")}));

    s.setSelection(IPodStore::Selection::disk(deviceAt(other).id));
    // Staged tracks belong only to the device the operation holds; selecting another device shows
    // none.
    EXPECT_TRUE(s.stagedTracksForSelection().isEmpty());
}

TEST_F(StoreTest, APreviewOfAMissingFileEndsInTheOneAlert) {
    const QString path = makeVolume(QStringLiteral("Gone"), QStringLiteral("Gone"),
                                    {{.title = QStringLiteral("Lost")}});
    machine->setVolumes({path});
    IPodStore& s = makeStore();
    refresh();
    waitForLoad();
    QDir music(path + QStringLiteral("/iPod_Control/Music"));
    // Every file in each Music subfolder is deleted after the library was read, so the track is
    // still listed but its audio is gone.
    for (const QString& folder : music.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& f : QDir(music.filePath(folder)).entryList(QDir::Files))
            QFile::remove(music.filePath(folder) + QLatin1Char('/') + f);

    const quint64 track = trackIDs[QStringLiteral("Gone")][0];
    s.togglePreview(track);
    // The preview's track ID is set as soon as it is asked for; the failure shows up later, which
    // is why the test waits for the alert.
    EXPECT_EQ(s.previewTrackID(), track);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return s.alert().has_value(); }));
    // The failure message is worded in the stored language, and the preview state is cleared along
    // with it.
    EXPECT_EQ(*s.alert(), IPodPreviewPlayer::failureMessage(AppLanguages::stored()));
    EXPECT_FALSE(s.previewTrackID());
    EXPECT_FALSE(s.isPreviewPlaying());
}

TEST_F(StoreTest, ASelectionChangeStopsALoadingPreviewSilently) {
    const QString a = makeVolume(QStringLiteral("PA"), QStringLiteral("PA"));
    const QString b = makeVolume(QStringLiteral("PB"), QStringLiteral("PB"));
    machine->setVolumes({a, b});
    IPodStore& s = makeStore();
    refresh();
    waitForLoad();
    s.togglePreview(trackIDs[QStringLiteral("PA")][0]);
    ASSERT_TRUE(s.previewTrackID());
    // Changing the selection clears the preview at once, and the preview stays cleared after the
    // new library loads and pending events have run.
    s.setSelection(IPodStore::Selection::disk(deviceAt(b).id));
    EXPECT_FALSE(s.previewTrackID());
    waitForLoad();
    TestSupport::drainEvents();
    EXPECT_FALSE(s.previewTrackID());
    EXPECT_FALSE(s.isPreviewPlaying());
}

TEST_F(StoreTest, SaysOnceWhatTheConnectionMendedWithoutLosingAnotherAlert) {
    const QString path =
        makeVolume(QStringLiteral("Cut"), QStringLiteral("Cut"),
                   {{.title = QStringLiteral("A")}, {.title = QStringLiteral("B")}, {}, {}});
    cutDeleteShort(path, trackIDs[QStringLiteral("Cut")].mid(1));
    machine->setVolumes({path});
    IPodStore& s = makeStore();
    // An operation's alert already up: the notice waits behind it.
    s.setAlert(QStringLiteral("Songs exported."));
    refresh();
    waitForLoad();
    ASSERT_TRUE(s.library()) << qPrintable(englishLoadError(s));
    // Four tracks because the interrupted deletion was undone when the library was read; the
    // library's own mendNotices list is empty.
    EXPECT_EQ(s.library()->tracks.size(), 4);
    EXPECT_TRUE(s.library()->mendNotices.isEmpty());
    // An alert that is already showing stays in front, and the notice about the mended deletion
    // waits behind it.
    EXPECT_EQ(s.alert(), QStringLiteral("Songs exported."));
    s.setAlert(std::nullopt);
    EXPECT_EQ(s.alert(), undoneDelete);
    // One that comes while the notice shows waits behind it in turn.
    s.setAlert(QStringLiteral("Could not eject."));
    EXPECT_EQ(s.alert(), undoneDelete);
    s.setAlert(std::nullopt);
    EXPECT_EQ(s.alert(), QStringLiteral("Could not eject."));
    s.setAlert(std::nullopt);

    // A second read of the same device finishes without any alert, so the mend is reported once.
    s.reloadSelection();
    waitForLoad();
    ASSERT_EQ(machine->loadsFinished(), 2);
    EXPECT_FALSE(s.alert());
}

// What a connection mended names both causes of a cut, in either language, and keeps its
// count's forms.
TEST(MendNoticeText, TellsEitherCauseInBothLanguages) {
    using O = MendNotice::Outcome;
    using Op = SaveRecord::Operation;
    // Each row pairs a notice with its expected English and Chinese text; the change rows pass a
    // count of 0, and their wording contains no count.
    const struct {
        MendNotice notice;
        const char* english;
        const char* chinese;
    } notices[] = {
        {{O::undone, Op::deletion, 1},
         "The deletion of 1 song was interrupted (the iPod was disconnected or Lorvanel stopped) "
         "and has been undone. Delete it again.",
         "删除 1 首歌曲的操作被中断（iPod 已断开连接或 Lorvanel "
         "已停止运行），现已撤销。请重新删除。"},
        {{O::undone, Op::import, 3},
         "The import of 3 songs was interrupted (the iPod was disconnected or Lorvanel stopped) "
         "and has been undone. Import them again.",
         "导入 3 首歌曲的操作被中断（iPod 已断开连接或 Lorvanel "
         "已停止运行），现已撤销。请重新导入。"},
        {{O::undone, Op::change, 0},
         "A change to the library was interrupted (the iPod was disconnected or Lorvanel "
         "stopped) and has been undone. Do it again.",
         "对资料库的更改被中断（iPod 已断开连接或 Lorvanel 已停止运行），现已撤销。请重新操作。"},
        {{O::completed, Op::deletion, 2},
         "The deletion of 2 songs was interrupted (the iPod was disconnected or Lorvanel "
         "stopped) and has been completed.",
         "删除 2 首歌曲的操作被中断（iPod 已断开连接或 Lorvanel 已停止运行），现已完成。"},
        {{O::completed, Op::import, 1},
         "The import of 1 song was interrupted (the iPod was disconnected or Lorvanel stopped) "
         "and has been completed.",
         "导入 1 首歌曲的操作被中断（iPod 已断开连接或 Lorvanel 已停止运行），现已完成。"},
        {{O::completed, Op::change, 0},
         "A change to the library was interrupted (the iPod was disconnected or Lorvanel "
         "stopped) and has been completed.",
         "对资料库的更改被中断（iPod 已断开连接或 Lorvanel 已停止运行），现已完成。"},
    };
    // Counts of 1 use the singular forms ("1 song", "it"), while 2 and 3 use "songs" and "them".
    for (const auto& [notice, english, chinese] : notices) {
        EXPECT_EQ(notice.text(AppLanguage::english).toStdString(), english);
        EXPECT_EQ(notice.text(AppLanguage::simplifiedChinese).toStdString(), chinese);
    }
}

TEST_F(StoreTest, KeepsTheMendNoticesOfADroppedReadForTheDevicesNextSnapshot) {
    const QString cut = makeVolume(QStringLiteral("A Cut"), QStringLiteral("Cut"),
                                   {{.title = QStringLiteral("A")}, {}, {}, {}});
    const QString other = makeVolume(QStringLiteral("B Other"), QStringLiteral("Other"));
    cutDeleteShort(cut, trackIDs[QStringLiteral("Cut")].mid(1));
    machine->setVolumes({cut, other});
    IPodStore& s = makeStore();
    // The gate is closed before refresh so the read of "A Cut", first in natural order, is held on
    // its worker while the selection moves to the other device.
    machine->closeLoadGate();
    refresh();
    // The read starts on a worker thread, held at the gate.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return machine->loadsStarted() == 1; }));
    // The read of the cut iPod runs to its end, then is dropped for the other one's.
    s.setSelection(IPodStore::Selection::disk(deviceAt(other).id));
    machine->openLoadGate();
    waitForLoad();
    EXPECT_EQ(loadedName(), QStringLiteral("Other"));
    // The other device's snapshot carries no notice, so no alert shows while it is selected.
    EXPECT_FALSE(s.alert());

    // Worded in the language stored when it is shown.
    Settings::shared().setValue(AppLanguages::storageKey(), QStringLiteral("zh-Hans"));
    s.setSelection(IPodStore::Selection::disk(deviceAt(cut).id));
    waitForLoad();
    Settings::shared().setValue(AppLanguages::storageKey(), QStringLiteral("en"));
    // Three reads finish: the dropped read of the cut iPod, the other device's read, and the cut
    // iPod's second read.
    EXPECT_EQ(machine->loadsFinished(), 3);
    // The language is set back to English before this check, yet the alert stays in Chinese: its
    // text was fixed in the language stored when it was shown.
    EXPECT_EQ(s.alert(),
              (MendNotice{MendNotice::Outcome::undone, SaveRecord::Operation::deletion, 3}.text(
                  AppLanguage::simplifiedChinese)));
}
