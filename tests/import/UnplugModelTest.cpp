// The states an unplug can leave a run's folder in: a shell script's changes recorded, which of
// them each barrier makes durable, and the trees laid out from them; and a real save recorded
// whole.

#include "support/UnplugModel.h"
#include "ImportFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>
#include <set>

using TestSupport::UnplugModel;

namespace {

// Each step made by sh itself or a process of its own (coreutils' sync, mv, rm, truncate).
const QString script = QStringLiteral(
    "cd \"$1\" && printf first > data && sync data && printf more >> data && "
    "printf 'new contents' > tmp && mv tmp data && sync . && rm old && truncate -s 4 data && "
    "sync");

// Each test gets a fresh temporary folder whose "root" holds a file "old", and the model recorded
// from the script run inside it; a test is skipped when recording is unavailable.
class UnplugModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        const QString root = work.filePath(QStringLiteral("root"));
        QFile old(root + QStringLiteral("/old"));
        // The script's chain includes `rm old`; without this file rm fails, every later step is
        // skipped by `&&`, and the exit code is not 0.
        ASSERT_TRUE(QDir().mkpath(root) && old.open(QIODevice::WriteOnly) && old.write("old"));
        old.close();
        // Given `sh -c script sh root`, the word "sh" becomes $0 and root becomes $1, the folder
        // the script cd's into; root is also the folder whose changes are recorded.
        model = UnplugModel::record(
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), root},
            root);
        if (!model.unavailable().isEmpty())
            GTEST_SKIP() << qPrintable(model.unavailable());
        // Compared as std::string so that a failure prints the error text itself.
        ASSERT_EQ(model.error().toStdString(), "");
        ASSERT_EQ(model.exitCode(), 0);
    }
    // The operations with these texts.
    std::vector<int> named(const QStringList& texts) const {
        // Indices come out in the model's order, not in the order of texts, each at most once; a
        // text no operation has adds nothing.
        std::vector<int> found;
        for (int i = 0; i < model.size(); ++i) {
            if (texts.contains(model.operations()[size_t(i)].text()))
                found.push_back(i);
        }
        return found;
    }
    // The cut right after the operation with this text.
    int after(const QString& text) const { return named({text}).at(0) + 1; }
    QStringList texts(const std::vector<int>& operations) const {
        QStringList list;
        for (const int i : operations)
            list << model.operations()[size_t(i)].text();
        return list;
    }

    QTemporaryDir work;
    UnplugModel model;
};

} // namespace

TEST_F(UnplugModelTest, RecordsEachChangeAndBarrierOfEveryProcess) {
    // Indices 0 to size-1, so texts() lists every recorded operation in order.
    std::vector<int> all(size_t(model.size()));
    std::iota(all.begin(), all.end(), 0);
    // Each printf with > gives create, write and resize; `sync data` and `sync .` give an fsync of
    // the path named, mv a rename, and the final sync a whole sync.
    EXPECT_EQ(texts(all).join(u'\n').toStdString(),
              "create data\nwrite data 0+5\nresize data to 5\nfsync data\nwrite data 5+4\n"
              "resize data to 9\ncreate tmp\nwrite tmp 0+12\nresize tmp to 12\nrename tmp -> "
              "data\nfsync .\nunlink old\nresize data to 4\nsync");
    EXPECT_EQ(model.selfCheck().toStdString(), "");
}

TEST_F(UnplugModelTest, LeavesPendingWhatNoBarrierCovers) {
    // Changes made after the fsync of data and before the fsync of the folder: pending in each
    // later row until the final sync.
    const QStringList second = {"write data 5+4", "resize data to 9", "write tmp 0+12",
                                "resize tmp to 12"};
    const struct {
        const char* cutAfter;
        QStringList pending;
    } rows[] = {
        // The file's data is durable, its name is not.
        {"fsync data", {"create data"}},
        {"rename tmp -> data",
         QStringList{"create data", "create tmp", "rename tmp -> data"} + second},
        {"fsync .", second},
        {"resize data to 4", second + QStringList{"unlink old", "resize data to 4"}},
        {"sync", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cutAfter);
        // after() throws if no operation has the text, and otherwise returns one past its index:
        // the cut that keeps that operation in the record.
        const int cut = after(QLatin1String(row.cutAfter));
        const std::vector<int> pending = model.pendingAt(cut);
        EXPECT_EQ(pending, named(row.pending));
        int states = 0;
        model.forEachState(cut, {}, [&](const std::vector<int>&) { ++states; });
        // With default sampling every subset of the pending operations is a state: after "fsync ."
        // four are pending, giving 16.
        EXPECT_EQ(states, 1 << pending.size());
        std::set<std::vector<int>> sampled;
        // With no exhaustive limit and no random subsets, the sampled set must hold both none and
        // all of the pending operations; from 3 pending on it has 2 + 2n distinct states, so 10
        // for the four after "fsync ." and 16 for the seven after the rename; below 3, every
        // subset, so 2 for the one after "fsync data".
        model.forEachState(cut, {.exhaustiveLimit = 0, .randomSubsets = 0},
                           [&](const std::vector<int>& landed) { sampled.insert(landed); });
        EXPECT_TRUE(sampled.count({}) && sampled.count(pending));
        EXPECT_EQ(sampled.size(),
                  pending.size() < 3 ? size_t(1) << pending.size() : 2 + 2 * pending.size());
    }
}

TEST_F(UnplugModelTest, LaysOutTheNamesAndBytesThatLanded) {
    const struct {
        const char* what;
        const char* cutAfter;
        QStringList landed;
        QMap<QString, QByteArray> files;
    } rows[] = {
        {"a durable write without its name", "fsync data", {}, {{"old", "old"}}},
        {"a durable write with its name",
         "fsync data",
         {"create data"},
         {{"data", "first"}, {"old", "old"}}},
        {"a length without its data",
         "resize data to 9",
         {"create data", "resize data to 9"},
         {{"data", QByteArray("first\0\0\0\0", 9)}, {"old", "old"}}},
        {"all but the rename",
         "rename tmp -> data",
         {"create data", "write data 5+4", "resize data to 9", "create tmp", "write tmp 0+12",
          "resize tmp to 12"},
         {{"data", "firstmore"}, {"old", "old"}, {"tmp", "new contents"}}},
        {"the rename alone",
         "rename tmp -> data",
         {"rename tmp -> data"},
         {{"data", ""}, {"old", "old"}}},
        {"a shrink over data that landed without its length",
         "resize data to 4",
         {"write tmp 0+12", "resize data to 4"},
         {{"data", "new "}, {"old", "old"}}},
        {"a shrink alone",
         "resize data to 4",
         {"resize data to 4"},
         {{"data", QByteArray(4, '\0')}, {"old", "old"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int cut = after(QLatin1String(row.cutAfter));
        // Each row lays out its state in its own folder, named by its description.
        const QString into = work.filePath(QLatin1String(row.what));
        // Only the named operations up to the cut land: with "write tmp 0+12" and the shrink
        // landed but not tmp's resize, data is tmp's twelve bytes cut to four, "new ".
        ASSERT_EQ(model.materialize(cut, named(row.landed), into).toStdString(), "");
        // differences takes optional contents, so each expected file's bytes are wrapped.
        QMap<QString, std::optional<QByteArray>> expected;
        for (auto it = row.files.cbegin(); it != row.files.cend(); ++it)
            expected.insert(it.key(), it.value());
        // On failure the model's description of the cut and its landed operations is printed
        // beside the differing files.
        EXPECT_EQ(UnplugModel::differences(expected, UnplugModel::readTree(into))
                      .join(u'\n')
                      .toStdString(),
                  "")
            << qPrintable(model.describe(cut, named(row.landed)));
    }
}

// libgpod's and the store's own writes, with every process they start.
TEST(UnplugModelOfASave, RecordsADeleteWhole) {
    // Two albums of two songs each, each song with a cover in its own colour.
    TestSupport::IPodVolume tree(QStringLiteral("MA477"));
    for (quint32 i = 0; i < 4; ++i)
        tree.addTrack({.title = QStringLiteral("Song %1").arg(i),
                       .album = QStringLiteral("Album %1").arg(i % 2),
                       .artwork = true,
                       .artworkColor = 0x203040u * (i + 1)});
    tree.write();
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("iPod"));
    // Copying the tree's contents (its "/.") into root lets the recorded save work on a copy of
    // its own.
    ASSERT_TRUE(
        QDir().mkpath(root) &&
        TestVolumes::run(QStringLiteral("cp"),
                         {QStringLiteral("-a"), tree.mountPoint() + QStringLiteral("/."), root}));
    // Deletes the second track, by the identifier the tree gave it.
    const UnplugModel model =
        UnplugModel::record({QStringLiteral(LORVANEL_CUT_SAVE_PATH), root, QStringLiteral("delete"),
                             QString::number(tree.trackID(1))},
                            root);
    if (!model.unavailable().isEmpty())
        GTEST_SKIP() << qPrintable(model.unavailable());
    ASSERT_EQ(model.exitCode(), 0);
    // A save that recorded no operation would leave no cut to lay out.
    EXPECT_GT(model.size(), 0);
    EXPECT_EQ(model.selfCheck().toStdString(), "");
}
