// A save cut by an unplug at any moment: the iPod keeps what was synced and any part of the
// rest (UnplugModel). Each state the recorded save can leave is laid out again and connected:
// the iPod is then as before the save or as after it, every song showing its own cover and
// having its file, writable, and an import of a song with a cover lands.

#include "ImportFixture.h"
#include "support/StoredCoverReads.h"
#include "support/UnplugModel.h"

#include "library/CoverUndo.h"
#include "library/GLibHandles.h"
#include "library/MendNotice.h"
#include "library/SaveStaging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace ImportTest;
using TestSupport::IPodVolume;
using TestSupport::UnplugModel;
using TestSupport::UnplugOperation;

namespace {

struct Save {
    const char* what;
    QString model;
    QStringList albums; // one cover per album
    QList<int> deleted; // the songs deleted
    int imported;       // songs with covers imported
    // On a volume with no byte free: the delete makes its room by removing its songs' audio
    // first, the first of them 300 KiB.
    bool full = false;
    // A thumbnail file another fault cut to half before the save, and whether the save is the
    // connection's own remake of the covers that lost a size by it.
    QString halved = {};
    bool remake = false;
    // The states laid out after each cut of the save, and of its mends.
    UnplugModel::Sampling states = {6, 24};
    UnplugModel::Sampling mendStates = {4, 4};
};

using State = LibraryState;

State stateOf(const QString& mountPoint) {
    return libraryState(mountPoint);
}

// What this program leaves beside the databases while a save is under way.
QStringList ourFiles(const QString& mountPoint) {
    QStringList found;
    for (const char* folder : {"iPod_Control/iTunes", "iPod_Control/Artwork"}) {
        for (const QString& name : QDir(mountPoint + u'/' + QLatin1String(folder))
                                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                  QDir::NoDotAndDotDot)) {
            if (name.startsWith(QLatin1String(".Lorvanel-Save")) ||
                name.startsWith(QLatin1String(".Lorvanel-Removed")))
                found << name;
        }
    }
    return found;
}

qsizetype musicFiles(const QString& mountPoint) {
    qsizetype files = 0;
    QDirIterator it(mountPoint + QStringLiteral("/iPod_Control/Music"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++files;
    return files;
}

// Where a state is laid out: in memory where there is such a file system (syncs there cost
// nothing, and a mend syncs often). Removed without Qt's walk of it, which allocates for every
// file (each allocation costs a slow unwind under the sanitizers) and takes longer than the
// state's check.
class StateFolder {
public:
    StateFolder() {
        const QFileInfo memory(QStringLiteral("/dev/shm"));
        QByteArray pattern =
            QFile::encodeName(memory.isDir() && memory.isWritable() ? memory.filePath()
                                                                    : QDir::tempPath()) +
            "/lorvanel-unplug-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = QFile::decodeName(pattern);
    }
    ~StateFolder() {
        std::error_code ignored;
        if (!path_.isEmpty())
            std::filesystem::remove_all(QFile::encodeName(path_).toStdString(), ignored);
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;
    // Where the iPod goes; empty when the folder could not be made.
    QString root() const { return path_.isEmpty() ? QString() : path_ + QStringLiteral("/iPod"); }

private:
    QString path_;
};

QByteArray fingerprint(const QString& root) {
    QByteArray digests;
    const UnplugModel::Tree tree = UnplugModel::readTree(root);
    for (auto at = tree.cbegin(); at != tree.cend(); ++at) {
        digests += at.key().toUtf8() + '\0';
        if (at.value())
            digests += SaveStaging::digestOf(*at.value()).sha256;
    }
    return SaveStaging::digestOf(digests).sha256;
}

// The library of a copy of the iPod at root once connected: what it holds when every cover is
// made whole again.
State stateConnected(const QString& root) {
    QTemporaryDir copy;
    const QString copyRoot = copy.filePath(QStringLiteral("iPod"));
    if (!QDir().mkpath(copyRoot) ||
        !TestVolumes::run(QStringLiteral("cp"),
                          {QStringLiteral("-a"), root + QStringLiteral("/."), copyRoot}))
        return {};
    const std::optional<IPodDevice> device = IPodDevice::fromMountPoint(copyRoot);
    if (!device)
        return {};
    device->readLibrary();
    return stateOf(copyRoot);
}

class UnplugSave : public CutSaveFixture {
protected:
    void unplugEverywhere(const Save& save);
    // The next connection of the iPod at root, left by the save in a state after cut.
    void connect(const QString& root);

    State before;
    State after;
    // Whether the save is the connection's remake of covers: never told as the user's change.
    bool remaking = false;
    // The states left once mended, each checked once.
    QSet<QByteArray> connected;
};

void UnplugSave::connect(const QString& root) {
    // What the connection does first (IPodDevice::readLibrary), in this process: a state it
    // mends as another one is not checked again.
    IPodDatabase::mendCutSave(root);
    if (IPodDatabase::hasWorkAfterCutSave(root))
        IPodDatabase(root, std::nullopt, {}, [] {}).settleAfterCutSave();
    const QByteArray mended = fingerprint(root);
    if (connected.contains(mended))
        return;
    connected.insert(mended);

    const std::optional<IPodDevice> device = IPodDevice::fromMountPoint(root);
    ASSERT_TRUE(device);
    const LibrarySnapshot library = device->readLibrary();
    EXPECT_FALSE(library.writeBlocker) << qPrintable(library.writeBlocker->description());
    EXPECT_FALSE(library.hasCoversToRemake);
    for (const MendNotice& notice : library.mendNotices) {
        const bool ofASave = notice.outcome == MendNotice::Outcome::undone ||
                             notice.outcome == MendNotice::Outcome::completed;
        EXPECT_TRUE(!remaking || !ofASave || notice.operation == SaveRecord::Operation::coverRemake)
            << qPrintable(notice.text(AppLanguage::english));
    }
    const State now = stateOf(root);
    ASSERT_TRUE(now.songs == before.songs || now.songs == after.songs);
    const State& reference = now.songs == before.songs ? before : after;
    for (const quint64 song : now.songs)
        EXPECT_EQ(now.covers.value(song), reference.covers.value(song)) << song;
    EXPECT_EQ(songsWithoutAudio(root), QStringList());
    // A shuffle plays what its iTunesSD lists: the songs listed here.
    QFile shuffleList(root + QStringLiteral("/iPod_Control/iTunes/iTunesSD"));
    if (before.covers.isEmpty()) {
        ASSERT_TRUE(shuffleList.open(QIODevice::ReadOnly));
        EXPECT_EQ(IPodDatabase::shuffle2SDHeaderCount(shuffleList), quint32(now.songs.size()));
    }
    EXPECT_EQ(ourFiles(root), QStringList());
    // No audio file is left that no song lists: each song has one of its own here.
    EXPECT_EQ(musicFiles(root), now.songs.size());

    const Outcome imported = runImport({newSong(3)}, *device);
    ASSERT_TRUE(imported.failures && imported.failures->isEmpty() && !imported.error)
        << qPrintable(imported.errorText());
    ASSERT_EQ(imported.added.size(), 1);
    const State then = stateOf(root);
    EXPECT_EQ(then.covers.contains(imported.added.first().id), !before.covers.isEmpty());
    for (const quint64 song : now.songs)
        EXPECT_EQ(then.covers.value(song), reference.covers.value(song)) << song;
}

void UnplugSave::unplugEverywhere(const Save& save) {
    SCOPED_TRACE(save.what);
    IPodVolume tree(save.model);
    for (int i = 0; i < save.albums.size(); ++i) {
        const int album = int(save.albums.indexOf(save.albums[i]));
        const bool large = save.full && i == save.deleted.value(0);
        tree.addTrack({.title = QStringLiteral("Song %1").arg(i),
                       .artist = QStringLiteral("Artist"),
                       .album = save.albums[i],
                       .sourceFile = large ? QString() : plainSong(),
                       .audio = large ? QByteArray(300 << 10, 'a') : QByteArray(),
                       .artwork = true,
                       .artworkColor = 0x203040u * quint32(album + 1) ^ 0x5A1F00u});
    }
    tree.write();
    remaking = save.remake;
    if (!save.halved.isEmpty()) {
        const QByteArray bytes = tree.readFile(save.halved);
        tree.writeFile(save.halved, bytes.left(bytes.size() / 2));
    }
    // Where a size was lost, the iPod as the connection makes it whole again.
    before = save.halved.isEmpty() ? stateOf(tree.mountPoint()) : stateConnected(tree.mountPoint());
    ASSERT_EQ(before.covers.size(), save.model == u"MA546" ? 0 : save.albums.size());

    QTemporaryDir recorded;
    std::unique_ptr<TestVolumes::Mount> volume;
    if (save.full) {
        volume = TestVolumes::Mount::tmpfs(recorded.filePath(QStringLiteral("volume")),
                                           QStringLiteral("size=8m,mode=0755"));
        if (!volume)
            GTEST_SKIP() << qPrintable(TestVolumes::whyMountsAreUnavailable());
    }
    const QString recordRoot =
        recorded.filePath(save.full ? QStringLiteral("volume/iPod") : QStringLiteral("iPod"));
    ASSERT_TRUE(QDir().mkpath(recordRoot) &&
                TestVolumes::run(
                    QStringLiteral("cp"),
                    {QStringLiteral("-a"), tree.mountPoint() + QStringLiteral("/."), recordRoot}));
    // The filler beside the iPod's folder: the model keeps only what is below it.
    ASSERT_TRUE(!save.full || !TestVolumes::fillVolume(volume->path(), 0).isEmpty());
    QStringList command = {QStringLiteral(LORVANEL_CUT_SAVE_PATH), recordRoot};
    if (save.remake) {
        command << QStringLiteral("connect") << QStringLiteral("-");
    } else if (!save.deleted.isEmpty()) {
        command << QStringLiteral("delete");
        for (const int song : save.deleted)
            command << QString::number(tree.trackID(song));
    } else {
        command << QStringLiteral("import");
        for (int i = 0; i < save.imported; ++i)
            command << newSong(i);
    }
    const UnplugModel model = UnplugModel::record(command, recordRoot);
    if (!model.unavailable().isEmpty())
        GTEST_SKIP() << qPrintable(model.unavailable());
    ASSERT_EQ(model.error(), QString());
    ASSERT_EQ(model.exitCode(), 0);
    ASSERT_EQ(model.selfCheck(), QString());
    after = save.halved.isEmpty() ? stateOf(recordRoot) : stateConnected(recordRoot);
    ASSERT_EQ(after.songs == before.songs, save.remake);

    // The window between the first database put in place and the sync after the last, which
    // syncs the iPod's volume alone.
    const int first =
        model.find(UnplugOperation::Kind::rename,
                   before.covers.isEmpty() ? QStringLiteral("iPod_Control/iTunes/iTunesSD")
                                           : QStringLiteral("iPod_Control/Artwork/ArtworkDB"));
    const int synced = model.find(UnplugOperation::Kind::syncfs, {}, std::max(first, 0));
    EXPECT_EQ(model.find(UnplugOperation::Kind::sync), -1);
    ASSERT_GE(first, 0);
    ASSERT_GT(synced, first);

    QSet<QByteArray> laidOut;
    std::optional<std::pair<int, std::vector<int>>> undoing;
    std::optional<std::pair<int, std::vector<int>>> completing;
    int states = 0;
    int inWindow = 0;
    for (int cut = 0; cut <= model.size(); ++cut) {
        UnplugModel::Sampling sampling = save.states;
        sampling.seed = quint64(cut) + 1;
        model.forEachState(cut, sampling, [&](const std::vector<int>& landed) {
            const StateFolder dir;
            const QString root = dir.root();
            ASSERT_EQ(model.materialize(cut, landed, root), QString());
            const QByteArray state = fingerprint(root);
            if (laidOut.contains(state))
                return;
            laidOut.insert(state);
            ++states;
            inWindow += cut > first && cut <= synced;
            SCOPED_TRACE(qPrintable(model.describe(cut, landed)));
            // The mends to unplug in turn: the undoing of the save at its latest (the most put
            // back), its completion at its earliest (every database still to rename).
            QFile record(root + QStringLiteral("/iPod_Control/iTunes/.Lorvanel-Save"));
            const QByteArray says = record.open(QIODevice::ReadOnly) ? record.readAll() : "";
            if (says.contains("\nstaged ")) {
                if (!completing)
                    completing = {cut, landed};
            } else if (says.contains("\ncovers ") || says.contains("\noperation import")) {
                undoing = {cut, landed};
            }
            connect(root);
        });
        if (HasFatalFailure())
            return;
    }
    // Each of those mends unplugged at any moment: the connection after it still finds the
    // iPod whole.
    int mendStates = 0;
    for (const auto& mended : {undoing, completing}) {
        ASSERT_TRUE(mended);
        const StateFolder dir;
        const QString root = dir.root();
        ASSERT_EQ(model.materialize(mended->first, mended->second, root), QString());
        const UnplugModel mend = UnplugModel::record(
            {QStringLiteral(LORVANEL_CUT_SAVE_PATH), root, QStringLiteral("connect"), {}}, root);
        ASSERT_EQ(mend.error(), QString());
        ASSERT_EQ(mend.exitCode(), 0);
        ASSERT_GT(mend.size(), 3);
        for (int cut = 0; cut <= mend.size(); ++cut) {
            UnplugModel::Sampling sampling = save.mendStates;
            sampling.seed = quint64(cut) + 1;
            mend.forEachState(cut, sampling, [&](const std::vector<int>& landed) {
                const StateFolder cutDir;
                const QString cutRoot = cutDir.root();
                ASSERT_EQ(mend.materialize(cut, landed, cutRoot), QString());
                if (laidOut.contains(fingerprint(cutRoot)))
                    return;
                laidOut.insert(fingerprint(cutRoot));
                ++mendStates;
                SCOPED_TRACE(qPrintable(QStringLiteral("the mend ") + mend.describe(cut, landed)));
                connect(cutRoot);
            });
            if (HasFatalFailure())
                return;
        }
    }
    std::printf("%s: %d states of its mends unplugged\n", save.what, mendStates);
    std::printf("%s: %d operations, %d distinct states (%d in the window), %d once mended\n",
                save.what, model.size(), states, inWindow, int(connected.size()));
}

} // namespace

TEST_F(UnplugSave, TheDeleteOfACoveredSongOnANano) {
    unplugEverywhere({"a covered song deleted on a nano 2G",
                      QStringLiteral("MA477"),
                      {"A", "A", "B", "C", "C", "D", "E", "E"},
                      {3},
                      0});
}

TEST_F(UnplugSave, TheDeleteOfAnAlbumsLastSongOnAClassic) {
    unplugEverywhere({"an album's last song deleted on a classic",
                      QStringLiteral("MB029"),
                      {"A", "A", "A", "B", "C", "C", "C"},
                      {3},
                      0});
}

TEST_F(UnplugSave, AnImportOfThreeCoveredSongsOnANano) {
    unplugEverywhere({"three covered songs imported on a nano 2G",
                      QStringLiteral("MA477"),
                      {"A", "B", "C", "D"},
                      {},
                      3});
}

TEST_F(UnplugSave, AnImportOnASecondGenerationShuffle) {
    unplugEverywhere({"three songs imported on a shuffle 2G",
                      QStringLiteral("MA546"),
                      {"A", "B", "C", "D"},
                      {},
                      3});
}

// Each state its unplug leaves, and each state of the connection that finishes it unplugged in
// turn: two cuts in a row.
TEST_F(UnplugSave, TheDeleteOfTwoSongsOnAFullNano) {
    unplugEverywhere({"two covered songs deleted on a full nano 2G",
                      QStringLiteral("MA477"),
                      {"A", "A", "B", "C", "C", "D"},
                      {2, 4},
                      0,
                      true});
}

// A thumbnail file cut to half by another fault, and a delete cut: the sizes it had lost are made
// again, never filled with what the save wrote there.
TEST_F(UnplugSave, TheDeleteOfACoveredSongBesideAHalvedThumbnailFile) {
    unplugEverywhere({"a covered song deleted on a nano 2G whose 42x42 file is halved",
                      QStringLiteral("MA477"),
                      {"A", "B", "C", "D", "E", "F"},
                      {0},
                      0,
                      false,
                      QStringLiteral("iPod_Control/Artwork/F1031_1.ithmb"),
                      false,
                      {3, 4},
                      {3, 2}});
}

// The connection's remake of the sizes a halved thumbnail file lost, itself cut: each cover it
// began with is whole after the next connection.
TEST_F(UnplugSave, TheRemakeOfLostCoverSizesOnANano) {
    unplugEverywhere({"the covers of a halved 100x100 file remade on a nano 2G",
                      QStringLiteral("MA477"),
                      {"A", "B", "C", "D", "E", "F"},
                      {},
                      0,
                      false,
                      QStringLiteral("iPod_Control/Artwork/F1027_1.ithmb"),
                      true,
                      {3, 4},
                      {3, 2}});
}

TEST_F(UnplugSave, TheRemakeOfLostCoverSizesOnAClassic) {
    unplugEverywhere({"the covers of a halved 320x320 file remade on a classic",
                      QStringLiteral("MB029"),
                      {"A", "A", "B"},
                      {},
                      0,
                      false,
                      QStringLiteral("iPod_Control/Artwork/F1060_1.ithmb"),
                      true,
                      {3, 2},
                      {2, 2}});
}
