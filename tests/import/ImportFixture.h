#pragma once

// An iPod made by libgpod on a real mounted file system (tmpfs or a loop-mounted ext4 image),
// and a way to run an import in a task the way the store runs it.

#include "../device/TestVolumes.h"

#include "support/AudioFixtures.h"
#include "support/EventLoop.h"
#include "support/IPodVolume.h"

#include "device/DeviceImportTarget.h"
#include "device/IPodDevice.h"
#include "library/IPodDatabase.h"
#include "platform/Task.h"
#include "transfer/AudioImport.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ImportTest {

enum class FileSystem { tmpfs, ext4 };

// A mounted volume holding a copy of a libgpod-made iPod tree.
class MountedIPod {
public:
    // Empty unless mounting worked.
    static std::unique_ptr<MountedIPod>
    make(FileSystem kind, const TestSupport::IPodVolume& tree,
         const QString& tmpfsOptions = QStringLiteral("size=64m,mode=0755"));
    // Another volume mounted at the same path in place of this one (the old one detached).
    bool swapFor(const TestSupport::IPodVolume& tree);
    bool remountReadOnly() { return mount->remount(QStringLiteral("ro")); }
    // Takes the volume away from its path at once, as pulling the iPod does.
    bool unplug();

    QString mountPoint() const { return path; }
    const IPodDevice& device() const { return *ipod; }
    TestSupport::TreeSnapshot
    snapshot(TestSupport::FolderTimes times = TestSupport::FolderTimes::recorded) const {
        return TestSupport::snapshotTree(path, times);
    }

private:
    static bool copyTree(const QString& from, const QString& to);
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TestVolumes::Mount> mount;
    std::unique_ptr<TestVolumes::Mount> replacement;
    std::optional<IPodDevice> ipod;
};

struct Outcome {
    std::optional<QStringList> failures;
    int skippedIdentical = 0;
    std::exception_ptr error;
    QList<ImportProgress> progress;
    QList<Track> added;

    // The text of the thrown error; empty when none was thrown.
    QString errorText() const;
    bool wasCancelled() const;
};

// Runs importAudio in a task and waits for its result. onProgress runs on the import's thread
// after each report is recorded (a test cancels or swaps volumes from there).
Outcome runImport(const QStringList& urls, const IPodDevice& device,
                  const TransferSettings& settings = TransferSettings::defaults(),
                  std::function<void(const ImportProgress&)> onProgress = {});
// The same into a target of the test's making.
Outcome runImport(const QStringList& urls, const IPodTransfer::ImportTarget& target,
                  const TransferSettings& settings = TransferSettings::defaults(),
                  std::function<void(const ImportProgress&)> onProgress = {});

// Why imports cannot be run here (no ffmpeg tool for the audio, no mounts); empty when they can.
QString whyImportsCannotRun();

// The tracks of the volume's database as libgpod reads it now.
QList<Track> tracksOn(const QString& mountPoint);

// Each song's id, and what bare libgpod reads back of its cover.
struct LibraryState {
    QSet<quint64> songs;
    QHash<quint64, QByteArrayList> covers;
};
LibraryState libraryState(const QString& mountPoint);

// The titles of the songs libgpod lists whose audio file is not there.
QStringList songsWithoutAudio(const QString& mountPoint);

// Six songs of four albums, each with its cover, the third with 3 MiB of audio: a delete of the
// second, third and fifth on a full iPod must make its own room first.
void addFullDeleteSongs(TestSupport::IPodVolume& tree);

// A one-second MP3 song with these tags and a 300x300 cover of that colour.
bool makeCoveredSong(const QString& path, const QString& title, const QString& album,
                     const QString& colour);

// The songs the tests of saves cut short work with: a plain one for the iPod's own songs, and
// four to import, each with a cover of its own.
class CutSaveFixture : public ::testing::Test {
protected:
    void SetUp() override;
    QString plainSong() const { return work.filePath(QStringLiteral("plain.mp3")); }
    QString newSong(int i = 0) const { return work.filePath(QStringLiteral("new%1.mp3").arg(i)); }

    QTemporaryDir work;
};

} // namespace ImportTest
