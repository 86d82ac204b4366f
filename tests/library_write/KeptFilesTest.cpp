// What a cut save keeps on the iPod is input like any other file there: damaged, left by an
// older version, changed by another program or crafted, it is put back only as far as the iPod
// itself accounts for it, and never over what another program wrote since.

#include "support/IPodVolume.h"
#include "support/StoredCoverReads.h"

#include "library/CoverUndo.h"
#include "library/GLibHandles.h"
#include "library/IPodDatabase.h"
#include "library/SaveStaging.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

using TestSupport::IPodVolume;

namespace {

const QString itunes = QStringLiteral("iPod_Control/iTunes/");
const QString artwork = QStringLiteral("iPod_Control/Artwork/");
const QString record = itunes + QLatin1String(IPodDatabase::saveRecord);
const QString covers = itunes + QLatin1String(CoverUndo::keptThumbnails);

// A nano 2G whose six songs each show a cover of their own.
std::unique_ptr<IPodVolume> coveredNano() {
    auto volume = std::make_unique<IPodVolume>(QStringLiteral("MA477"));
    for (quint32 i = 0; i < 6; ++i)
        volume->addTrack({.title = QStringLiteral("Song %1").arg(i),
                          .album = QStringLiteral("Album %1").arg(i),
                          .artwork = true,
                          .artworkColor = 0x305070 * (i + 1)});
    volume->write();
    return volume;
}

// A delete of the first song saved until the record says when, then cut there, as an unplug
// cuts it (the checkpoint of every write throws from then on).
void cutDelete(const IPodVolume& volume, const QByteArray& recordSays) {
    IPodDatabase session(volume.mountPoint(), std::nullopt, {}, [&] {
        if (volume.exists(record) && volume.readFile(record).contains(recordSays))
            throw std::runtime_error("unplugged");
    });
    session.deleteTracks({volume.trackID(0)});
    EXPECT_THROW(session.saveLibrary(), std::runtime_error);
    ASSERT_TRUE(volume.exists(record));
}

QByteArray littleEndian(quint64 value, int bytes) {
    QByteArray data;
    for (int i = 0; i < bytes; ++i)
        data += char(value >> (8 * i));
    return data;
}

struct KeptFile {
    QString name;
    quint64 bytes;
    QList<std::pair<quint64, QByteArray>> ranges = {};
};

// Kept covers as a save writes them, and named by the record with their digest.
void keep(const IPodVolume& volume, const QList<KeptFile>& files) {
    QByteArray kept = "Lorvanel kept covers 2\n" + littleEndian(quint64(files.size()), 4);
    for (const KeptFile& file : files) {
        kept += littleEndian(quint64(file.name.size()), 4) + file.name.toLatin1() +
                littleEndian(file.bytes, 8) + littleEndian(quint64(file.ranges.size()), 4);
        for (const auto& [offset, bytes] : file.ranges)
            kept += littleEndian(offset, 8) + littleEndian(quint64(bytes.size()), 8) + bytes;
    }
    kept += littleEndian(
        crc32_z(0, reinterpret_cast<const Bytef*>(kept.constData()), std::size_t(kept.size())), 4);
    volume.writeFile(covers, kept);
    QByteArrayList lines = volume.readFile(record).split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith("covers "))
            line = "covers " + SaveStaging::digestOf(kept).sha256.toHex();
    }
    volume.writeFile(record, lines.join('\n'));
}

// The songs whose cover reads back otherwise than in expected.
QStringList changedCovers(const IPodVolume& volume,
                          const QHash<quint64, QByteArrayList>& expected) {
    const QHash<quint64, QByteArrayList> now = TestSupport::libgpodCovers(volume.mountPoint());
    QStringList changed;
    for (auto song = expected.cbegin(); song != expected.cend(); ++song) {
        if (now.value(song.key()) != song.value())
            changed << QString::number(song.key());
    }
    if (now.size() != expected.size())
        changed << QStringLiteral("%1 covers, not %2").arg(now.size()).arg(expected.size());
    return changed;
}

qint64 sizeOf(const IPodVolume& volume, const QString& file) {
    return QFileInfo(volume.path(file)).size();
}

// The connection: what it mends, then what libgpod reads.
void mend(const IPodVolume& volume) {
    IPodDatabase::mendCutSave(volume.mountPoint());
}

constexpr qint64 eightGiB = qint64(8) << 30;

// What this process has read from files so far.
qint64 bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

} // namespace

// A kept file that lists more, longer or other thumbnail files than the iPod holds, or ranges
// that no cover the ArtworkDB records could have given, is put back at most as far as the iPod
// accounts for it: no file grows or goes, none is added, and every song keeps its cover. A file
// kept shorter than the ArtworkDB records goes back to that length (what the save found missing
// stays missing, for the connection to make again from another size), and nothing else changes.
TEST(KeptFiles, AreBoundedByWhatTheIPodHolds) {
    QList<std::pair<quint64, QByteArray>> tiny;
    for (quint64 at = 0; at < 720000; at += 2)
        tiny.append({at, QByteArray(1, 'x')});
    QList<KeptFile> many;
    for (int i = 0; i < 99990; ++i)
        many.append({QStringLiteral("F%1_1.ithmb").arg(2000 + i), 0});
    const struct {
        const char* what;
        std::function<QList<KeptFile>(const IPodVolume&)> files;
        // The file put back empty, and the size of every cover that goes with it.
        QString emptied = {};
        QByteArray sizeLost = {};
    } cases[] = {
        {"a length of 2 GiB",
         [](const IPodVolume& v) -> QList<KeptFile> {
             return {{"F1027_1.ithmb", quint64(2) << 30},
                     {"F1031_1.ithmb", quint64(sizeOf(v, artwork + "F1031_1.ithmb"))}};
         }},
        {"a length of 2^62",
         [](const IPodVolume& v) -> QList<KeptFile> {
             return {{"F1027_1.ithmb", quint64(1) << 62},
                     {"F1031_1.ithmb", quint64(sizeOf(v, artwork + "F1031_1.ithmb"))}};
         }},
        {"no thumbnail file", [](const IPodVolume&) { return QList<KeptFile>(); }},
        {"a length of none",
         [](const IPodVolume& v) -> QList<KeptFile> {
             return {{"F1027_1.ithmb", 0},
                     {"F1031_1.ithmb", quint64(sizeOf(v, artwork + "F1031_1.ithmb"))}};
         },
         QStringLiteral("F1027_1.ithmb"), "100x100:"},
        {"a name in another letter case",
         [](const IPodVolume& v) -> QList<KeptFile> {
             return {{"f1027_1.ithmb", quint64(sizeOf(v, artwork + "F1027_1.ithmb"))},
                     {"F1031_1.ithmb", quint64(sizeOf(v, artwork + "F1031_1.ithmb"))}};
         }},
        {"360,000 one-byte ranges",
         [&](const IPodVolume& v) -> QList<KeptFile> {
             return {{"F1027_1.ithmb", quint64(sizeOf(v, artwork + "F1027_1.ithmb")), tiny},
                     {"F1031_1.ithmb", quint64(sizeOf(v, artwork + "F1031_1.ithmb"))}};
         }},
        {"99,990 files", [&](const IPodVolume&) { return many; }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const auto volume = coveredNano();
        const auto coversBefore = TestSupport::libgpodCovers(volume->mountPoint());
        const QDir folder(volume->path(artwork));
        const QStringList thumbnails = folder.entryList({QStringLiteral("*.ithmb")}, QDir::Files);
        QHash<QString, QByteArray> before;
        for (const QString& name : thumbnails)
            before.insert(name, volume->readFile(artwork + name));
        // Cut right after the record, before libgpod changed a thumbnail.
        ASSERT_NO_FATAL_FAILURE(cutDelete(*volume, "covers "));
        for (const QString& name : thumbnails)
            volume->writeFile(artwork + name, before.value(name));
        keep(*volume, test.files(*volume));

        mend(*volume);
        EXPECT_EQ(folder.entryList({QStringLiteral("*.ithmb")}, QDir::Files), thumbnails);
        for (const QString& name : thumbnails)
            EXPECT_EQ(volume->readFile(artwork + name),
                      name == test.emptied ? QByteArray() : before.value(name))
                << qPrintable(name);
        QHash<quint64, QByteArrayList> coversLeft = coversBefore;
        for (QByteArrayList& sizes : coversLeft)
            sizes.removeIf([&](const QByteArray& size) {
                return !test.sizeLost.isEmpty() && size.startsWith(test.sizeLost);
            });
        EXPECT_EQ(changedCovers(*volume, coversLeft), QStringList());
        EXPECT_FALSE(volume->exists(record));
        EXPECT_FALSE(volume->exists(covers));
    }
}

// What an earlier version kept (a copy of the ArtworkDB, renamed back over the name its file
// gave) is never put back: nothing outside the Artwork folder changes, whatever name it gives.
TEST(KeptFiles, OfAnEarlierVersionAreNeverPutBack) {
    for (const char* name :
         {"../iTunes/iTunesDB", "../Device/SysInfo", "../Music/F00/song.mp3", ""}) {
        SCOPED_TRACE(name);
        const auto volume = coveredNano();
        const auto coversBefore = TestSupport::libgpodCovers(volume->mountPoint());
        volume->writeFile(QStringLiteral("iPod_Control/Music/F00/song.mp3"), "audio");
        const QByteArray copy = "mhfd not the ArtworkDB";
        QByteArray kept = "Lorvanel kept covers 1\n" + littleEndian(quint64(qstrlen(name)), 4) +
                          name + littleEndian(quint64(copy.size()), 8) + littleEndian(0, 4);
        kept += littleEndian(
            crc32_z(0, reinterpret_cast<const Bytef*>(kept.constData()), std::size_t(kept.size())),
            4);
        volume->writeFile(covers, kept);
        volume->writeFile(itunes + QLatin1String(CoverUndo::earlierKeptArtworkDB), copy);
        volume->writeFile(record, "Lorvanel save 1\ncovers 1\n");
        const TestSupport::TreeSnapshot before = TestSupport::snapshotTree(volume->mountPoint());

        mend(*volume);
        for (const QString& change :
             TestSupport::differences(before, TestSupport::snapshotTree(volume->mountPoint()))) {
            const QString path = change.section(u' ', 1);
            EXPECT_TRUE(path.contains(QLatin1String(".Lorvanel-Save")) ||
                        path == QLatin1String("iPod_Control/iTunes"))
                << qPrintable(change);
        }
        EXPECT_EQ(changedCovers(*volume, coversBefore), QStringList());
        EXPECT_EQ(IPodDatabase(volume->mountPoint()).loadTracks().size(), 6);
    }
}

// A staged database whose bytes are not what the record says is never put in place: the save is
// undone instead, every cover as before. One of another length is told by its length alone,
// unread: a sparse file of 8 GiB costs the connection nothing.
TEST(KeptFiles, AStagedDatabaseWithOtherBytesIsRefused) {
    const struct {
        const char* what;
        std::function<void(const IPodVolume&, const QString&)> spoil;
    } spoils[] = {
        {"other bytes",
         [](const IPodVolume& volume, const QString& file) {
             volume.patchFile(file, 40, "\x7f\x7f\x7f\x7f");
         }},
        {"8 GiB",
         [](const IPodVolume& volume, const QString& file) {
             ASSERT_TRUE(QFile(volume.path(file)).resize(eightGiB));
         }},
    };
    for (const auto& spoil : spoils) {
        for (const SaveStaging::Database database :
             {SaveStaging::Database::artworkDB, SaveStaging::Database::iTunesDB}) {
            SCOPED_TRACE(spoil.what);
            const auto volume = coveredNano();
            const auto coversBefore = TestSupport::libgpodCovers(volume->mountPoint());
            const QByteArray iTunesDB = volume->readFile(itunes + QStringLiteral("iTunesDB"));
            ASSERT_NO_FATAL_FAILURE(cutDelete(*volume, "staged itunesdb"));
            const QString staged =
                (database == SaveStaging::Database::artworkDB ? artwork : itunes) +
                SaveStaging::stagedName(database);
            ASSERT_TRUE(volume->exists(staged));
            ASSERT_NO_FATAL_FAILURE(spoil.spoil(*volume, staged));

            const qint64 read = bytesRead();
            mend(*volume);
            EXPECT_LT(bytesRead() - read, qint64(64) << 20);
            EXPECT_EQ(volume->readFile(itunes + QStringLiteral("iTunesDB")), iTunesDB);
            EXPECT_EQ(changedCovers(*volume, coversBefore), QStringList());
            EXPECT_FALSE(volume->exists(staged));
            EXPECT_FALSE(volume->exists(record));
        }
    }
}

// Nor is a database in place read whose length the record does not give: what another program
// left there stays.
TEST(KeptFiles, ADatabaseInPlaceOfAnotherLengthIsNotRead) {
    const auto volume = coveredNano();
    ASSERT_NO_FATAL_FAILURE(cutDelete(*volume, "staged itunesdb"));
    const QString database = volume->path(itunes + QStringLiteral("iTunesDB"));
    ASSERT_TRUE(QFile(database).resize(eightGiB));

    const qint64 read = bytesRead();
    mend(*volume);
    EXPECT_LT(bytesRead() - read, qint64(64) << 20);
    EXPECT_EQ(QFileInfo(database).size(), eightGiB);
    EXPECT_FALSE(volume->exists(record));
}

// Nor is a kept covers file longer than anything the save could have kept of the iPod's
// thumbnail files: it is dropped unread, and the covers judged as they stand.
TEST(KeptFiles, AKeptCoversFileLongerThanTheIPodAccountsForIsNotRead) {
    const auto volume = coveredNano();
    const QByteArray iTunesDB = volume->readFile(itunes + QStringLiteral("iTunesDB"));
    ASSERT_NO_FATAL_FAILURE(cutDelete(*volume, "\ncovers "));
    ASSERT_TRUE(QFile(volume->path(covers)).resize(eightGiB));

    const qint64 read = bytesRead();
    mend(*volume);
    EXPECT_LT(bytesRead() - read, qint64(64) << 20);
    EXPECT_EQ(volume->readFile(itunes + QStringLiteral("iTunesDB")), iTunesDB);
    EXPECT_FALSE(volume->exists(covers));
    EXPECT_FALSE(volume->exists(record));
}

// Anything but a regular file under a name a save keeps or stages (a link to a device, a FIFO,
// a folder) is set aside as it is, and the save goes on.
TEST(KeptFiles, ThatAreNotFilesAreSetAsideAndSavesWork) {
    const QString names[] = {
        covers,
        itunes + QLatin1String(CoverUndo::earlierKeptArtworkDB),
        itunes + SaveStaging::stagedName(SaveStaging::Database::iTunesDB),
        artwork + SaveStaging::stagedName(SaveStaging::Database::artworkDB),
        record + QStringLiteral(".new"),
    };
    const struct {
        const char* what;
        std::function<bool(const QString&)> make;
    } kinds[] = {
        {"a link to a device",
         [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
        {"a FIFO",
         [](const QString& path) {
             return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
         }},
        {"a folder", [](const QString& path) { return QDir().mkpath(path); }},
    };
    for (const QString& name : names) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(qPrintable(name + QStringLiteral(": ") + QLatin1String(kind.what)));
            const auto volume = coveredNano();
            ASSERT_TRUE(kind.make(volume->path(name)));
            {
                IPodDatabase session(volume->mountPoint());
                ASSERT_TRUE(session.updateTrackMetadata(
                    volume->trackID(1), {QStringLiteral("Edited"), {}, {}, {}, {}}));
                EXPECT_NO_THROW(session.saveLibrary());
            }
            EXPECT_EQ(IPodDatabase(volume->mountPoint()).loadTracks().value(1).title,
                      QStringLiteral("Edited"));
        }
    }
}

// A save cut, then another program gives one song a new cover and writes the databases with its
// computer's clock behind: what it left stays, and what the cut save kept goes.
TEST(KeptFiles, AreNotPutBackOverAnotherProgramsWork) {
    const auto volume = coveredNano();
    ASSERT_NO_FATAL_FAILURE(cutDelete(*volume, "covers "));
    {
        GLibHandles::ErrorSlot error;
        const GLibHandles::DatabasePtr other(
            itdb_parse(QFile::encodeName(volume->mountPoint()).constData(), error.out()));
        ASSERT_TRUE(other);
        auto* track = static_cast<Itdb_Track*>(g_list_nth_data(other->tracks, 2));
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(QColor(0xC0, 0x20, 0x30));
        QByteArray png;
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        ASSERT_TRUE(itdb_track_set_thumbnails_from_data(
            track, reinterpret_cast<const guchar*>(png.constData()), gsize(png.size())));
        ASSERT_TRUE(itdb_write(other.get(), error.out()));
    }
    const QString database = volume->path(itunes + QStringLiteral("iTunesDB"));
    const timespec hourAgo[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(database).constData(), hourAgo, 0), 0);
    const auto coversLeft = TestSupport::libgpodCovers(volume->mountPoint());
    const QByteArray left = volume->readFile(itunes + QStringLiteral("iTunesDB"));

    mend(*volume);
    EXPECT_EQ(volume->readFile(itunes + QStringLiteral("iTunesDB")), left);
    EXPECT_EQ(changedCovers(*volume, coversLeft), QStringList());
    EXPECT_FALSE(volume->exists(covers));
    EXPECT_FALSE(volume->exists(record));
}
