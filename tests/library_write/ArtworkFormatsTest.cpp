// The cover formats a device description lists bound what a save may write: beyond what iPods
// use the iPod opens read-only and nothing is written; within, every cover is saved in each.
// libgpod's save keeps a stored cover only in the listed formats: a description listing none of
// those a cover is stored in opens read-only too.

#include "library/ArtworkFormats.h"
#include "WriteTestSupport.h"
#include "library/ITunesDBStructure.h"
#include "library/PropertyList.h"
#include "support/DeviceDescriptions.h"
#include "support/IPodVolume.h"
#include "support/LibgpodLeaks.h"
#include "support/StoredCoverReads.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <gpod/itdb.h>

#include <functional>

using TestSupport::IPodVolume;
using WriteTests::failureOf;
using WriteTests::png;

namespace {

// pixelFormat: none leaves the key out.
QByteArray format(qint64 id, qint64 width, qint64 height, qint64 rowBytesAlignment = 0,
                  const char* pixelFormat = "4C353635") {
    // Builds one AlbumArt format entry as plist XML text. It always writes FormatId, RenderWidth
    // and RenderHeight, then the optional keys. For example, format(1055, 128, 128, 16) yields a
    // dict with all five keys, and format(2000, 100, 100) a dict whose RowBytesAlignment is left
    // out.
    QByteArray xml = "<dict><key>FormatId</key><integer>" + QByteArray::number(id) +
                     "</integer><key>RenderWidth</key><integer>" + QByteArray::number(width) +
                     "</integer><key>RenderHeight</key><integer>" + QByteArray::number(height) +
                     "</integer>";
    // A null pixelFormat writes no PixelFormat key at all. The rows that test formats libgpod does
    // not know depend on this.
    if (pixelFormat)
        xml += "<key>PixelFormat</key><string>" + QByteArray(pixelFormat) + "</string>";
    // Only a positive alignment is written, so the default of 0 gives a format with no
    // RowBytesAlignment key.
    if (rowBytesAlignment > 0)
        xml += "<key>RowBytesAlignment</key><integer>" + QByteArray::number(rowBytesAlignment) +
               "</integer>";
    // The result is a bare dict with no surrounding array; describing or the list helpers add the
    // array.
    return xml + "</dict>";
}

// Wraps one or more concatenated format dicts in an array under the AlbumArt key. This gives the
// one-entry list that sysInfoExtendedXML turns into a description. Callers append further entries,
// such as SerialNumber and FireWireGUID, when the description is handed over as if read over USB.
QList<std::pair<QString, QVariant>> describing(const QByteArray& formats) {
    return {{QStringLiteral("AlbumArt"), QByteArray("<array>" + formats + "</array>")}};
}

// The path, relative to the mount point, that errors name when the description came from the
// volume. Errors built with std::nullopt instead stand for a description or model read from the
// device.
const QString descriptionFile = QStringLiteral("iPod_Control/Device/SysInfoExtended");

// A title edit as the window makes it, saved: the case it failed with, or none.
std::optional<IPodDatabaseError::Case> retitle(IPodDatabase& database, quint64 id) {
    // Only IPodDatabaseError is caught, and it is turned into its case. Tests can then compare the
    // outcome with EXPECT_EQ, and any other exception still fails the test.
    try {
        // Only the title is set; the four empty braces leave the other metadata fields unset.
        database.updateTrackMetadata(id, {QStringLiteral("Retitled"), {}, {}, {}, {}});
        // The save runs only if the edit was accepted, so a refused edit reports its own case
        // rather than the save's.
        database.saveLibrary();
    } catch (const IPodDatabaseError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// A volume of the model with that many tracks, each with a cover of its own.
void addCoveredTracks(IPodVolume& volume, int count) {
    // Each track's colour is a multiple of 0x203040: 0x203040, 0x406080 and 0x6090C0 for the first
    // three. No two tracks share a cover image, and no album is set.
    for (int i = 0; i < count; ++i)
        volume.addTrack({.title = QStringLiteral("Song %1").arg(i),
                         .artwork = true,
                         .artworkColor = 0x203040u * quint32(i + 1)});
    // A single write after all tracks are added lays out the iTunesDB and the Artwork folder
    // together.
    volume.write();
}

// The files of the Artwork folder by name, and putting them back as they were.
using FolderFiles = QHash<QString, QByteArray>;
const QString artworkFolder = QStringLiteral("iPod_Control/Artwork");
// Reads every regular file directly inside the Artwork folder, keyed by file name. Used to take a
// snapshot that putBack can later restore.
FolderFiles artworkFiles(const IPodVolume& volume) {
    FolderFiles files;
    // QDir::Files lists no subfolders and no dot entries, so only files in the folder itself are
    // kept.
    for (const QString& name : QDir(volume.path(artworkFolder)).entryList(QDir::Files))
        files.insert(name, volume.readFile(artworkFolder + u'/' + name));
    return files;
}
// Rewrites each snapshotted file with its saved bytes. Files that appeared after the snapshot are
// not in the hash and are left as they are.
void putBack(const IPodVolume& volume, const FolderFiles& files) {
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        volume.writeFile(artworkFolder + u'/' + it.key(), it.value());
}

// libgpod removes the track and writes the iTunesDB alone (its call rewrites the Artwork folder
// as well, which the caller puts back).
void removeWritingTheITunesDB(const IPodVolume& volume, quint64 id) {
    // libgpod takes a local 8-bit path, so the mount point is converted with the filesystem
    // encoding.
    const QByteArray mount = QFile::encodeName(volume.mountPoint());
    Itdb_iTunesDB* database = itdb_parse(mount.constData(), nullptr);
    // In a void helper, ASSERT_TRUE returns from the helper on failure, not from the calling test.
    ASSERT_TRUE(database);
    // Finds the first track whose dbid matches. If none matches, nothing is removed but the
    // iTunesDB is still rewritten.
    for (GList* item = database->tracks; item; item = item->next) {
        auto* track = static_cast<Itdb_Track*>(item->data);
        if (track->dbid != id)
            continue;
        // The track is taken out of the master playlist before itdb_track_remove frees it. This
        // keeps the playlist from holding a freed track when the file is written.
        itdb_playlist_remove_track(itdb_playlist_mpl(database), track);
        itdb_track_remove(track);
        break;
    }
    // The returned path is owned by the caller and freed with g_free once the write is done.
    gchar* path = itdb_get_itunesdb_path(mount.constData());
    EXPECT_TRUE(itdb_write_file(database, path, nullptr));
    g_free(path);
    itdb_free(database);
}

// Collects the ID of every track on the volume. The set lets storedImages and libgpodCovers be
// asked about all tracks at once.
QSet<quint64> trackIDs(const IPodVolume& volume) {
    QSet<quint64> ids;
    for (int i = 0; i < volume.trackCount(); ++i)
        ids.insert(volume.trackID(i));
    return ids;
}

// Each description here must block writing. They are: sizes far beyond any iPod's; a 4096-pixel
// side; the same FormatId twice; and a RowBytesAlignment of 1 << 20 = 1048576.
const std::pair<const char*, QByteArray> outOfBounds[] = {
    {"65536 x 32769", format(1055, 65536, 32769)},
    {"16000 x 16000", format(1055, 16000, 16000)},
    {"one side too long", format(1055, 128, 4096)},
    {"an id twice", format(1055, 128, 128) + format(1055, 56, 56)},
    {"absurd row bytes", format(1055, 100, 10, 1 << 20)},
};

} // namespace

// One volume with one coverless track is reused. Each out-of-bounds description replaces
// SysInfoExtended in turn, and a fresh IPodDatabase is opened each time.
TEST(ArtworkFormats, FormatsBeyondWhatIPodsUseOpenReadOnlyAndWriteNothing) {
    IPodVolume volume(QStringLiteral("MA477"));
    volume.addTrack({.title = QStringLiteral("Song")});
    volume.write();
    const quint64 id = volume.trackID(0);
    // The expected blocker names the description file on the volume, which its English text must
    // contain.
    const IPodDatabaseError reason = IPodDatabaseError::artworkFormatsOutOfBounds(descriptionFile);
    EXPECT_TRUE(reason.description(AppLanguage::english).contains(descriptionFile));

    // Every iteration writes its own description before opening, so no earlier row's description
    // can affect the next.
    for (const auto& [name, formats] : outOfBounds) {
        SCOPED_TRACE(name);
        volume.writeSysInfoExtended(TestSupport::sysInfoExtendedXML(describing(formats)));
        // The snapshot is taken before the database is opened, so the comparison below covers
        // anything the open, the cover registration or the save could write.
        const auto before = TestSupport::snapshotTree(volume.mountPoint());
        IPodDatabase database(volume.mountPoint());
        EXPECT_EQ(database.writeBlocker(), reason);
        // Adding a cover, as well as saving, is refused with the same case while the blocker
        // stands.
        EXPECT_EQ(failureOf([&] { database.registerCopiedFile(id, png(300, 0x3366CC), {}, {}); }),
                  IPodDatabaseError::Case::artworkFormatsOutOfBounds);
        EXPECT_EQ(failureOf([&] { database.saveLibrary(); }),
                  IPodDatabaseError::Case::artworkFormatsOutOfBounds);
        EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume.mountPoint())),
                  QStringList());
    }

    // Rows of 128 x 2 bytes are already aligned to 16; rows of 56 x 2 bytes pad to 128.
    volume.writeSysInfoExtended(TestSupport::sysInfoExtendedXML(
        describing(format(1055, 128, 128, 16) + format(1068, 56, 56, 128))));
    // A database opened after the in-bounds description must carry no blocker. The streamed what()
    // shows the unexpected reason if it does.
    IPodDatabase database(volume.mountPoint());
    ASSERT_FALSE(database.writeBlocker()) << database.writeBlocker()->what();
    // The cover is registered for the same track, with a 300-pixel PNG.
    EXPECT_TRUE(database.registerCopiedFile(id, png(300, 0x3366CC), {}, {}));
    database.saveLibrary();
    // One 128 x 128 thumbnail with 256-byte rows: 128 * 2 * 128 = 32768 bytes.
    EXPECT_EQ(QFileInfo(volume.path(QStringLiteral("iPod_Control/Artwork/F1055_1.ithmb"))).size(),
              128 * 2 * 128);
    // One 56 x 56 thumbnail whose 112-byte rows pad to 128: 128 * 56 = 7168 bytes.
    EXPECT_EQ(QFileInfo(volume.path(QStringLiteral("iPod_Control/Artwork/F1068_1.ithmb"))).size(),
              128 * 56);
}

// The description is handed to the constructor instead of lying on the volume, as when it is read
// over USB. The blocker must then name no file and mention USB.
TEST(ArtworkFormats, ADescriptionReadFromTheDeviceIsNamedSo) {
    IPodVolume volume(QStringLiteral("MB029"));
    volume.addTrack({.title = QStringLiteral("Song")});
    volume.write();
    // Without SysInfo on the volume, the model comes from the product ID and the handed-over
    // description.
    volume.removeFile(QStringLiteral("iPod_Control/Device/SysInfo"));
    // outOfBounds[1] is the 16000 x 16000 description. SerialNumber and FireWireGUID are added so
    // the description is complete as one taken from the device.
    auto entries = describing(outOfBounds[1].second);
    entries.append({QStringLiteral("SerialNumber"), QStringLiteral("8K0000ABYMX")});
    entries.append({QStringLiteral("FireWireGUID"), QStringLiteral("000A2700138B0D2E")});
    const auto before = TestSupport::snapshotTree(volume.mountPoint());
    IPodDatabase database(volume.mountPoint(), TestSupport::sysInfoExtendedXML(entries),
                          WriteTests::product(0x1261));
    // The generation is asserted first, so the blocker checks below run against the model that the
    // product ID selects.
    ASSERT_EQ(database.generation(), 18);
    // std::nullopt in place of a path marks a description that came from the device, not from a
    // file.
    EXPECT_EQ(database.writeBlocker(), IPodDatabaseError::artworkFormatsOutOfBounds(std::nullopt));
    EXPECT_TRUE(database.writeBlocker()->description(AppLanguage::english).contains("over USB"));
    EXPECT_EQ(failureOf([&] { database.saveLibrary(); }),
              IPodDatabaseError::Case::artworkFormatsOutOfBounds);
    EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume.mountPoint())),
              QStringList());
}

// Each row builds a one-track volume and writes or hands over a description. It then checks that
// the database blocks exactly when the cover stored on the volume lies in none of the formats the
// description lists.
TEST(ArtworkFormats, ADescriptionListingNoneOfTheStoredCoversFormatsOpensReadOnly) {
    // libgpod stores a nano 2G's covers in formats 1027 and 1031, a classic's in 1055, 1060,
    // 1061 and 1068; libgpod takes AlbumArt2's formats only when AlbumArt lists none.
    const auto list = [](const QByteArray& formats) { return "<array>" + formats + "</array>"; };
    // Format 2000 is none of the formats the comment above lists for either model.
    const QByteArray other = list(format(2000, 100, 100));
    struct Row {
        const char* name;
        const char* model;
        QByteArray albumArt;
        QByteArray albumArt2;
        // covers: whether the single track is built with a cover. Rows without one must stay
        // writable whatever the formats.
        bool covers;
        // blocked: whether the open must refuse writing with storedCoverFormatsUnlisted.
        bool blocked;
        // overUSB: whether SysInfo is removed and the description handed to the constructor
        // instead of written to the volume.
        bool overUSB = false;
    };
    // A row's empty QByteArray means the key is not written at all. list({}) gives
    // "<array></array>", which is written as a present but empty list.
    const Row rows[] = {
        {"other formats", "MA477", other, {}, true, true},
        {"other formats before its own", "MB029", other, list(format(1055, 128, 128)), true, true},
        {"other formats, over USB", "MB029", other, {}, true, true, true},
        {"other formats in AlbumArt2", "MA477", list({}), other, true, true},
        {"no formats (libgpod leaves the covers)", "MA477", {}, {}, true, false},
        {"empty lists", "MB029", list({}), list({}), true, false},
        {"one of its own", "MB029", list(format(1055, 128, 128)), {}, true, false},
        {"its own in AlbumArt2", "MA477", list({}),
         list(format(1027, 100, 100) + format(1031, 42, 42)), true, false},
        {"its own of pixel formats libgpod does not know, others in AlbumArt2", "MA477",
         list(format(1027, 100, 100, 0, "4C353636") + format(1031, 42, 42, 0, nullptr)), other,
         true, true},
        {"its own in AlbumArt2 after pixel formats libgpod does not know", "MA477",
         list(format(2000, 100, 100, 0, "4c353635") + format(2001, 42, 42, 0, nullptr)),
         list(format(1027, 100, 100) + format(1031, 42, 42, 0, "32767579")), true, false},
        {"other formats, no covers", "MA477", other, {}, false, false},
        {"other formats, a shuffle", "MA546", other, {}, false, false},
    };
    // Each row gets its own volume, so removed or rewritten device files do not carry over between
    // rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IPodVolume volume(QString::fromUtf8(row.model));
        volume.addTrack({.title = QStringLiteral("Song"), .artwork = row.covers});
        volume.write();
        const quint64 id = volume.trackID(0);
        // The stored covers are read before any description exists, so they are laid out in the
        // model's own formats.
        const auto covers = TestSupport::storedImages(volume.mountPoint(), {id});
        // One stored image is expected for a covered track and none otherwise, which confirms the
        // row's build.
        ASSERT_EQ(covers.size(), row.covers ? 1 : 0);
        // Every description carries VisibleBuildID; the AlbumArt keys are added only as the row
        // gives them.
        QList<std::pair<QString, QVariant>> entries = {
            {QStringLiteral("VisibleBuildID"), QStringLiteral("0x01008000")}};
        // The check is on the serialized array text, so list({}) is not empty here and writes an
        // AlbumArt key with no formats.
        if (!row.albumArt.isEmpty())
            entries.append({QStringLiteral("AlbumArt"), row.albumArt});
        if (!row.albumArt2.isEmpty())
            entries.append({QStringLiteral("AlbumArt2"), row.albumArt2});
        std::optional<QByteArray> overUSB;
        const QString sysInfo = QStringLiteral("iPod_Control/Device/SysInfo");
        // SysInfo is saved before the over-USB branch removes it, so the read-back can restore it.
        const QByteArray ownSysInfo = volume.readFile(sysInfo);
        if (row.overUSB) {
            volume.removeFile(sysInfo);
            entries.append({QStringLiteral("SerialNumber"), QStringLiteral("8K0000ABYMX")});
            entries.append({QStringLiteral("FireWireGUID"), QStringLiteral("000A2700138B0D2E")});
            // Over USB, the description exists only as the bytes handed to the constructor; the
            // volume's SysInfoExtended is left untouched.
            overUSB = TestSupport::sysInfoExtendedXML(entries);
        } else {
            volume.writeSysInfoExtended(TestSupport::sysInfoExtendedXML(entries));
        }
        // The snapshot is taken after the description is placed, so only what the open or the edit
        // writes would show up as differences.
        const auto before = TestSupport::snapshotTree(volume.mountPoint());
        {
            // Taking the shuffle for one with covers, libgpod's parse leaks the path of the
            // Artwork folder it lacks.
            std::optional<TestSupport::IgnoredLibgpodLeaks> ignored;
            // Only the shuffle row's parse leaks. Ignoring leaks only there keeps leak checking on
            // for the other models.
            if (QByteArrayView(row.model) == "MA546")
                ignored.emplace();
            // The product ID provider is passed only over USB; otherwise it is null and the model
            // comes from the volume.
            IPodDatabase database(volume.mountPoint(), overUSB,
                                  row.overUSB ? WriteTests::product(0x1261) : nullptr);
            // Leak ignoring ends as soon as the constructor returns, so later leaks in this scope
            // are still reported.
            ignored.reset();
            if (row.blocked) {
                EXPECT_EQ(database.writeBlocker(),
                          IPodDatabaseError::storedCoverFormatsUnlisted(
                              row.overUSB ? std::nullopt : std::optional(descriptionFile)));
                // The title edit must be refused with the same case as the blocker, and nothing on
                // the volume may change.
                EXPECT_EQ(retitle(database, id),
                          IPodDatabaseError::Case::storedCoverFormatsUnlisted);
                EXPECT_EQ(TestSupport::differences(before,
                                                   TestSupport::snapshotTree(volume.mountPoint())),
                          QStringList());
            } else {
                ASSERT_FALSE(database.writeBlocker()) << database.writeBlocker()->what();
                // Without a cover there is nothing to read back. The continue leaves the scope,
                // and its database is destroyed before the next row.
                if (!row.covers)
                    continue;
                // A writable row must save the edit; the covers are then checked to have survived
                // that save.
                EXPECT_EQ(retitle(database, id), std::nullopt);
            }
        }
        // Read back as the model's own formats lay them out.
        if (row.overUSB)
            volume.writeFile(sysInfo, ownSysInfo);
        else
            volume.removeFile(descriptionFile);
        // Only the set of track IDs that still have a cover is compared, not the image data.
        EXPECT_EQ(TestSupport::storedImages(volume.mountPoint(), {id}).keys(), covers.keys());
    }
}

// XML character references are expanded by libplist but, per the comment below, not by the reader
// libgpod's writer uses. The same bytes therefore give two different widths, and the open must
// refuse the description as unreadable rather than pick one.
TEST(ArtworkFormats, TheBoundsReadTheNumbersLibgpodsWriterReads) {
    // 1600 to libplist, 16000 to libgpod, whose save would then take gigabytes.
    const QByteArray referenced =
        format(1055, 1600, 100)
            .replace("<integer>1600</integer>", QByteArrayLiteral("<integer>1600&#48;</integer>"));
    // The serial entries let the same description bytes also serve as one handed over from the
    // device.
    const auto entries = describing(referenced) +
                         QList<std::pair<QString, QVariant>>{
                             {QStringLiteral("SerialNumber"), QStringLiteral("8K0000ABYMX")},
                             {QStringLiteral("FireWireGUID"), QStringLiteral("000A2700138B0D2E")}};
    const QByteArray description = TestSupport::sysInfoExtendedXML(entries);
    // Each pass uses its own volume. On the volume, SysInfoExtended is written; over USB, it is
    // passed to the constructor with a product ID and never touches the disk.
    for (const bool overUSB : {false, true}) {
        SCOPED_TRACE(overUSB ? "over USB" : "on the volume");
        IPodVolume volume(overUSB ? QStringLiteral("MB029") : QStringLiteral("MA477"));
        volume.addTrack({.title = QStringLiteral("Song")});
        volume.write();
        if (!overUSB)
            volume.writeSysInfoExtended(description);
        const auto before = TestSupport::snapshotTree(volume.mountPoint());
        IPodDatabase database(volume.mountPoint(),
                              overUSB ? std::optional(description) : std::nullopt,
                              overUSB ? WriteTests::product(0x1261) : nullptr);
        // The expected blocker is unreadableDeviceDescription, not artworkFormatsOutOfBounds,
        // because the two readers disagree on the numbers. Over USB it names no file.
        ASSERT_EQ(database.writeBlocker(),
                  IPodDatabaseError::unreadableDeviceDescription(
                      overUSB ? std::nullopt : std::optional(descriptionFile)));
        // Registering a cover is refused with the same case as the save, before any write happens.
        EXPECT_EQ(failureOf([&] {
                      database.registerCopiedFile(volume.trackID(0), png(300, 0x3366CC), {}, {});
                  }),
                  IPodDatabaseError::Case::unreadableDeviceDescription);
        EXPECT_EQ(failureOf([&] { database.saveLibrary(); }),
                  IPodDatabaseError::Case::unreadableDeviceDescription);
        // Neither refusal may leave a trace on the volume.
        EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume.mountPoint())),
                  QStringList());
    }
}

// otherEncodings re-encodes a plain description. Each encoding must reach the same verdict as the
// plain text: blocked when beyond bounds, and written with the described sizes when within them.
TEST(ArtworkFormats, ADescriptionInAnEncodingLibgpodReadsIsReadAsThePlainOne) {
    // The 16000 x 16000 description, with serial entries so it can also be handed over as read
    // from the device.
    const QByteArray beyond = TestSupport::sysInfoExtendedXML(
        describing(outOfBounds[1].second) +
        QList<std::pair<QString, QVariant>>{
            {QStringLiteral("SerialNumber"), QStringLiteral("8K0000ABYMX")},
            {QStringLiteral("FireWireGUID"), QStringLiteral("000A2700138B0D2E")}});
    // The same two in-bounds formats as the first test, so the expected file sizes match it.
    const QByteArray within = TestSupport::sysInfoExtendedXML(
        describing(format(1055, 128, 128, 16) + format(1068, 56, 56, 128)));
    // Each pair gives the encoding's name for the trace and the re-encoded bytes.
    for (const auto& [name, encoded] : TestSupport::otherEncodings(beyond)) {
        SCOPED_TRACE(name);
        // The nano case reads the encoded description from the volume. No tracks are needed
        // because only the blocker is checked.
        IPodVolume nano(QStringLiteral("MA477"));
        nano.write();
        nano.writeSysInfoExtended(encoded);
        EXPECT_EQ(IPodDatabase(nano.mountPoint()).writeBlocker(),
                  IPodDatabaseError::artworkFormatsOutOfBounds(descriptionFile));
        // The classic case reads the same bytes as a description taken over USB, with SysInfo
        // removed.
        IPodVolume classic(QStringLiteral("MB029"));
        classic.write();
        classic.removeFile(QStringLiteral("iPod_Control/Device/SysInfo"));
        EXPECT_EQ(
            IPodDatabase(classic.mountPoint(), encoded, WriteTests::product(0x1261)).writeBlocker(),
            IPodDatabaseError::artworkFormatsOutOfBounds(std::nullopt));
    }
    // libgpod saves the cover in the formats and sizes read.
    for (const auto& [name, encoded] : TestSupport::otherEncodings(within)) {
        // A fresh volume per encoding, so each save starts with no thumbnail files.
        SCOPED_TRACE(name);
        IPodVolume volume(QStringLiteral("MA477"));
        volume.addTrack({.title = QStringLiteral("Song")});
        volume.write();
        volume.writeSysInfoExtended(encoded);
        IPodDatabase database(volume.mountPoint());
        // The encoded in-bounds description must leave the database writable, just like the plain
        // one.
        ASSERT_FALSE(database.writeBlocker()) << database.writeBlocker()->what();
        EXPECT_TRUE(database.registerCopiedFile(volume.trackID(0), png(300, 0x3366CC), {}, {}));
        database.saveLibrary();
        // The sizes are the same as in the first test: 32768 bytes for format 1055 and 7168 for
        // 1068.
        EXPECT_EQ(
            QFileInfo(volume.path(QStringLiteral("iPod_Control/Artwork/F1055_1.ithmb"))).size(),
            128 * 2 * 128);
        EXPECT_EQ(
            QFileInfo(volume.path(QStringLiteral("iPod_Control/Artwork/F1068_1.ithmb"))).size(),
            128 * 56);
    }
}

// Each row damages the ArtworkDB or the Artwork folder of a three-cover volume. The open must then
// be read-only, name the damaged path, refuse a title edit and change nothing, and the covers must
// read back whole once the damage is undone.
TEST(ArtworkFormats, CoversLibgpodCouldNotReadOpenReadOnlyAndSurviveAnEdit) {
    // Both paths are relative to the mount point, and the lambdas below resolve them against it.
    const QString database = QStringLiteral("iPod_Control/Artwork/ArtworkDB");
    const QString folder = QStringLiteral("iPod_Control/Artwork");
    // Each damage, and how the test puts the files back to read the covers.
    struct Row {
        const char* name;
        // damage runs once after the build; repair, when set, runs before the ArtworkDB is
        // rewritten, so that path is a file again.
        std::function<void(IPodVolume&)> damage;
        std::function<void(IPodVolume&)> repair;
        // named is the path the storedCoversUnreadable error must carry and mention in every
        // language checked.
        QString named;
    };
    // Replaces the ArtworkDB file with an empty directory of the same name.
    const auto asFolder = [&](IPodVolume& volume) {
        volume.removeFile(database);
        ASSERT_TRUE(QDir(volume.mountPoint()).mkdir(database));
    };
    // rmdir succeeds only on an empty directory, so this undoes asFolder exactly.
    const auto unfolded = [&](IPodVolume& volume) {
        ASSERT_TRUE(QDir(volume.mountPoint()).rmdir(database));
    };
    // The whole Artwork folder is moved aside and a short plain file takes its place.
    const auto folderAsFile = [&](IPodVolume& volume) {
        ASSERT_TRUE(QDir(volume.mountPoint()).rename(folder, QStringLiteral("Artwork saved")));
        volume.writeFile(folder, "covers");
    };
    // Deletes the plain file and moves the saved folder back, with its ArtworkDB and thumbnail
    // files intact.
    const auto fileAsFolder = [&](IPodVolume& volume) {
        volume.removeFile(folder);
        ASSERT_TRUE(QDir(volume.mountPoint()).rename(QStringLiteral("Artwork saved"), folder));
    };
    // The garbage bytes are a fixed function of their index, so every run writes the same 4096
    // bytes.
    QByteArray garbage(4096, '\0');
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) >> 3);
    // The first image record as libgpod reads it: with no thumbnails, or no image of a track.
    const auto firstImage = [&](qsizetype offset) {
        // Returns a damage that zeroes 4 bytes at the given offset in the first mhii record.
        // database is captured by reference and outlives the rows that hold these lambdas.
        return [&database, offset](IPodVolume& volume) {
            // indexOf finds the first occurrence of the tag, which a freshly written three-cover
            // ArtworkDB holds.
            const qsizetype image = volume.readFile(database).indexOf("mhii");
            volume.patchFile(database, image + offset, QByteArray(4, '\0'));
        };
    };
    // The first thumbnail record without the record of its file's name.
    const auto unnamedThumbnail = [&](IPodVolume& volume) {
        // Rewrites the type of the first child record of the first mhni, so that record no longer
        // reads as the file name.
        const QByteArray bytes = volume.readFile(database);
        const qsizetype thumbnail = bytes.indexOf("mhni");
        // The 32-bit little-endian value at offset 4 of the mhni is its header length, and its
        // first child record starts right after the header.
        const qsizetype name =
            thumbnail + qFromLittleEndian<quint32>(bytes.constData() + thumbnail + 4);
        // The asserts confirm the layout before patching: the child is an mhod whose 16-bit type
        // at offset 12 is 3.
        ASSERT_EQ(bytes.mid(name, 4), "mhod");
        ASSERT_EQ(qFromLittleEndian<quint16>(bytes.constData() + name + 12), 3);
        // The two bytes write type 0x63 over the 3, leaving every length in the file unchanged.
        volume.patchFile(database, name + 12, QByteArray("\x63\0", 2));
    };
    // Every row except the folder one names the ArtworkDB; the folder row names the Artwork
    // folder.
    const Row rows[] = {
        {"an image whose thumbnails libgpod does not read", firstImage(12), {}, database},
        {"a thumbnail without its file name", unnamedThumbnail, {}, database},
        {"an image libgpod does not map", firstImage(16), {}, database},
        {"4 KB of garbage",
         [&](IPodVolume& volume) { volume.writeFile(database, garbage); },
         {},
         database},
        {"no ArtworkDB beside its thumbnail files",
         [&](IPodVolume& volume) { volume.removeFile(database); },
         {},
         database},
        {"an ArtworkDB that is a folder", asFolder, unfolded, database},
        {"an Artwork folder that is a file", folderAsFile, fileAsFolder, folder},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IPodVolume volume(QStringLiteral("MA477"));
        // Three covered tracks, each with a different colour, stored in the model's formats.
        addCoveredTracks(volume, 3);
        const QSet<quint64> ids = trackIDs(volume);
        // The covers are read before the damage; they are the reference for the final comparison.
        const auto covers = TestSupport::storedImages(volume.mountPoint(), ids);
        ASSERT_EQ(covers.size(), 3);
        // The intact ArtworkDB bytes are kept so the read-back can restore them after any damage,
        // including garbage.
        const QByteArray stored = volume.readFile(database);
        row.damage(volume);
        // The snapshot is taken after the damage, so only changes made by the open or the edit
        // would show.
        const auto before = TestSupport::snapshotTree(volume.mountPoint());
        {
            // Leaks are ignored for the whole scope because libgpod's parse of the damaged files
            // can leak.
            TestSupport::IgnoredLibgpodLeaks ignored;
            IPodDatabase opened(volume.mountPoint());
            const auto reason = IPodDatabaseError::storedCoversUnreadable(row.named);
            EXPECT_EQ(opened.writeBlocker(), reason);
            // The damaged path must appear in the description in both English and Simplified
            // Chinese.
            for (const AppLanguage language :
                 {AppLanguage::english, AppLanguage::simplifiedChinese})
                EXPECT_TRUE(reason.description(language).contains(row.named));
            // Any track will do; the edit must be refused with the same case as the blocker.
            EXPECT_EQ(retitle(opened, *ids.cbegin()),
                      IPodDatabaseError::Case::storedCoversUnreadable);
        }
        // The refused edit must leave the volume byte for byte as it was before the open.
        EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume.mountPoint())),
                  QStringList());
        // Folder rows must undo their damage first, because the ArtworkDB path is a directory or
        // lies inside a file until then.
        if (row.repair)
            row.repair(volume);
        // Rewriting the saved ArtworkDB also undoes the byte patches and garbage rows.
        volume.writeFile(database, stored);
        // Whole images are compared, not just keys, since nothing was written and every cover must
        // be unchanged.
        EXPECT_EQ(TestSupport::storedImages(volume.mountPoint(), ids), covers);
    }
}

// With no covers and no ArtworkDB, or no Artwork folder at all, there is nothing libgpod could
// lose, so the open must stay writable and the edit must save.
TEST(ArtworkFormats, AnIPodWithoutCoversOrArtworkDBStaysWritable) {
    for (const bool withFolder : {true, false}) {
        SCOPED_TRACE(withFolder ? "an empty Artwork folder" : "no Artwork folder");
        IPodVolume volume(QStringLiteral("MA477"));
        volume.addTrack({.title = QStringLiteral("Song")});
        volume.write();
        // The track has no cover, so removing the ArtworkDB leaves the folder without any
        // database.
        volume.removeFile(withFolder ? QStringLiteral("iPod_Control/Artwork/ArtworkDB")
                                     : QStringLiteral("iPod_Control/Artwork"));
        // libgpod leaks the path of the Artwork folder it makes.
        const TestSupport::IgnoredLibgpodLeaks ignored;
        // The leak guard declared above stays alive until the end of the iteration, past the save.
        IPodDatabase database(volume.mountPoint());
        ASSERT_FALSE(database.writeBlocker()) << database.writeBlocker()->what();
        // The edit must be saved without error, including libgpod creating the missing artwork
        // files.
        EXPECT_EQ(retitle(database, volume.trackID(0)), std::nullopt);
    }
}

// Covers are built for one model, then SysInfo is rewritten to name another with no description
// present. The open must block only when the named model's formats cannot hold the stored covers.
TEST(ArtworkFormats, WithoutADescriptionTheModelsOwnFormatsMustHoldTheStoredCovers) {
    // libgpod's formats per generation, as it saves them: nano 1G and 2G, nano 3G and the
    // classics, nano 4G. Covers keep where the two models share a format.
    struct Row {
        // covers: the model the volume is built as, which decides the formats the covers are
        // stored in.
        const char* covers;
        // named: the model written into SysInfo before the open.
        const char* named;
        bool blocked;
    };
    // The first seven rows name the same model that built the covers. The next three pair models
    // within one group of the comment above. The last three pair models from different groups, and
    // only those are blocked.
    const Row rows[] = {
        {"MA350", "MA350", false}, {"MA477", "MA477", false}, {"MA978", "MA978", false},
        {"MB480", "MB480", false}, {"MB029", "MB029", false}, {"MB562", "MB562", false},
        {"MC293", "MC293", false}, {"MA350", "MA477", false}, {"MA978", "MC293", false},
        {"MB480", "MB029", false}, {"MA477", "MB029", true},  {"MB029", "MA477", true},
        {"MA477", "MB480", true},
    };
    const QString sysInfo = QStringLiteral("iPod_Control/Device/SysInfo");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.covers) + " covers, " + row.named + " named");
        IPodVolume volume(QString::fromUtf8(row.covers));
        addCoveredTracks(volume, 3);
        const QSet<quint64> ids = trackIDs(volume);
        const auto covers = TestSupport::storedImages(volume.mountPoint(), ids);
        ASSERT_EQ(covers.size(), 3);
        // The model's own SysInfo is kept so that the read-back uses the formats the covers were
        // built in.
        const QByteArray own = volume.readFile(sysInfo);
        // SysInfo is rewritten with only the model number and the volume's default GUID.
        volume.writeSysInfo("ModelNumStr: " + QByteArray(row.named) +
                            "\nFirewireGuid: " + IPodVolume::defaultFirewireGuid().toUtf8() + "\n");
        const auto before = TestSupport::snapshotTree(volume.mountPoint());
        {
            IPodDatabase database(volume.mountPoint());
            if (row.blocked) {
                // The blocker names SysInfo because the model was read from that file.
                EXPECT_EQ(database.writeBlocker(),
                          IPodDatabaseError::storedCoverFormatsOfOtherModel(sysInfo));
                EXPECT_EQ(retitle(database, *ids.cbegin()),
                          IPodDatabaseError::Case::storedCoverFormatsOfOtherModel);
                EXPECT_EQ(TestSupport::differences(before,
                                                   TestSupport::snapshotTree(volume.mountPoint())),
                          QStringList());
            } else {
                ASSERT_FALSE(database.writeBlocker()) << database.writeBlocker()->what();
                EXPECT_EQ(retitle(database, *ids.cbegin()), std::nullopt);
            }
        }
        // Restoring SysInfo puts the original formats back, so storedImages can read the covers as
        // they were built.
        volume.writeFile(sysInfo, own);
        // Only the keys are compared, since a writable row has saved an edit in between.
        EXPECT_EQ(TestSupport::storedImages(volume.mountPoint(), ids).keys(), covers.keys());
    }
}

// The volume is a second-generation nano whose description made libgpod store the covers in format
// 1055. Opening it with no description and the product ID of that model must name no file and
// mention USB.
TEST(ArtworkFormats, AModelTakenFromTheDeviceIsNamedSo) {
    // A second-generation nano over USB is read as one without its description: covers stored
    // in a classic's format are not in its formats.
    IPodVolume volume(QStringLiteral("MA477"));
    // The description is written before the tracks, so their covers are stored in format 1055.
    volume.writeSysInfoExtended(
        TestSupport::sysInfoExtendedXML(describing(format(1055, 128, 128))));
    addCoveredTracks(volume, 2);
    const QSet<quint64> ids = trackIDs(volume);
    const auto covers = TestSupport::storedImages(volume.mountPoint(), ids);
    ASSERT_EQ(covers.size(), 2);
    const auto before = TestSupport::snapshotTree(volume.mountPoint());
    {
        // std::nullopt hands over no description, so the database falls back to the formats of the
        // model that the product ID gives.
        IPodDatabase database(volume.mountPoint(), std::nullopt,
                              WriteTests::product(IPodModel::nano2ProductID));
        // The generation is asserted so that the blocker below is known to stem from the nano 2G
        // formats.
        ASSERT_EQ(database.generation(), ITDB_IPOD_GENERATION_NANO_2);
        // std::nullopt as the file marks a model taken from the device rather than from SysInfo.
        const auto reason = IPodDatabaseError::storedCoverFormatsOfOtherModel(std::nullopt);
        EXPECT_EQ(database.writeBlocker(), reason);
        EXPECT_TRUE(reason.description(AppLanguage::english).contains("over USB"));
        EXPECT_EQ(retitle(database, *ids.cbegin()),
                  IPodDatabaseError::Case::storedCoverFormatsOfOtherModel);
    }
    // The refused edit must not have written anything.
    EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume.mountPoint())),
              QStringList());
    // Every cover must read back byte for byte, with no restoring step needed.
    EXPECT_EQ(TestSupport::storedImages(volume.mountPoint(), ids), covers);
}

// Each row builds a volume, may damage it, then opens it. Where the covers libgpod reads still
// match every track's link, an edit must save and keep those covers. Otherwise the open blocks,
// and the covers read back once the ArtworkDB is restored.
TEST(ArtworkFormats, EachCoverATrackLinksMustBeHeldReadablyAfterLibgpodsRead) {
    const QString database = QStringLiteral("iPod_Control/Artwork/ArtworkDB");
    // The image count of the ArtworkDB's image list, set to count.
    const auto imagesCounted = [&](quint32 count) {
        // Returns a damage that overwrites the 32-bit little-endian count at offset 8 of the first
        // mhli record with count.
        return [&database, count](IPodVolume& volume) {
            // The count is written as four little-endian bytes, the layout the patched field is
            // read in.
            QByteArray bytes(4, '\0');
            qToLittleEndian(count, bytes.data());
            volume.patchFile(database, volume.readFile(database).indexOf("mhli") + 8, bytes);
        };
    };
    // earlier and older are filled by a row's build and read by the same row's damage. This is why
    // those lambdas capture by reference.
    FolderFiles earlier;
    QByteArray older;
    // Each shape: the tracks as built, what is done to the volume then, and whether a title edit
    // is saved. The covers are read with bare libgpod where the tracks show them: after what is
    // done (saved) or before it, once it is undone (read-only).
    struct Row {
        const char* name;
        const char* model;
        std::function<void(IPodVolume&)> build;
        std::function<void(IPodVolume&)> damage;
        // saved: the open must stay writable and the edit must save. Otherwise it must block with
        // storedCoversUnreadable, or storedCoversOutOfStep when outOfStep is set.
        bool saved;
        bool outOfStep = false;
    };
    // The first three rows must stay writable, the last three must block.
    const Row rows[] = {
        {"a track linking the image of a track gone since", "MA477",
         [&](IPodVolume& volume) {
             // Two covered tracks; the Artwork folder is snapshotted while it still holds the
             // first track's image.
             addCoveredTracks(volume, 2);
             earlier = artworkFiles(volume);
         },
         [&](IPodVolume& volume) {
             // The iTunesDB loses the first track while putBack restores the Artwork folder as
             // built. The ArtworkDB then still holds an image that no track links.
             removeWritingTheITunesDB(volume, volume.trackID(0));
             putBack(volume, earlier);
         },
         true},
        {"the largest format's thumbnail file gone", "MB029",
         [](IPodVolume& volume) { addCoveredTracks(volume, 3); },
         [](IPodVolume& volume) {
             // Only the F1060 thumbnail file is removed; the ArtworkDB and the other thumbnail
             // files stay.
             volume.removeFile(artworkFolder + QStringLiteral("/F1060_1.ithmb"));
         },
         true},
        {"tracks sharing one cover",
         "MB029",
         [](IPodVolume& volume) {
             // i / 3 puts tracks 0 to 2 in Album 0 with one colour and track 3 in Album 1 with
             // another, so the first three can share a stored cover.
             for (int i = 0; i < 4; ++i)
                 volume.addTrack({.title = QStringLiteral("Song %1").arg(i),
                                  .artist = QStringLiteral("Artist"),
                                  .album = QStringLiteral("Album %1").arg(i / 3),
                                  .artwork = true,
                                  .artworkColor = 0x203040u * quint32(i / 3 + 1)});
             volume.write();
         },
         {},
         true},
        {"an image list counting one image of three", "MA477",
         [](IPodVolume& volume) { addCoveredTracks(volume, 3); }, imagesCounted(1), false},
        {"an image list counting none of three", "MA477",
         [](IPodVolume& volume) { addCoveredTracks(volume, 3); }, imagesCounted(0), false},
        {"an ArtworkDB from before the last cover was added", "MA477",
         [&](IPodVolume& volume) {
             // The ArtworkDB is saved while it lists two covers, then a third covered track is
             // added and written.
             addCoveredTracks(volume, 2);
             older = volume.readFile(database);
             volume.addTrack(
                 {.title = QStringLiteral("Last"), .artwork = true, .artworkColor = 0xC02020});
             volume.write();
         },
         [&](IPodVolume& volume) { volume.writeFile(database, older); }, false, true},
    };
    // Each row has its own volume, and the shared earlier and older are refilled by that row's
    // build.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IPodVolume volume(QString::fromUtf8(row.model));
        row.build(volume);
        // The last track built is edited; in the out-of-step row it is the one whose image the
        // older ArtworkDB lacks.
        const quint64 edited = volume.trackID(volume.trackCount() - 1);
        // The intact ArtworkDB is kept so blocked rows can restore it before the final read.
        const QByteArray stored = volume.readFile(database);
        // The covers are first read before any damage; rows that are not saved compare against
        // these.
        auto covers = TestSupport::libgpodCovers(volume.mountPoint());
        if (row.damage)
            row.damage(volume);
        // A saved row is compared against what libgpod reads after the damage, since the save is
        // expected to keep exactly that.
        if (row.saved)
            covers = TestSupport::libgpodCovers(volume.mountPoint());
        // An empty reference would make the final comparison trivial, so at least one cover must
        // be read.
        ASSERT_FALSE(covers.isEmpty());
        const auto before = TestSupport::snapshotTree(volume.mountPoint());
        {
            IPodDatabase opened(volume.mountPoint());
            if (row.saved) {
                ASSERT_FALSE(opened.writeBlocker()) << opened.writeBlocker()->what();
                EXPECT_EQ(retitle(opened, edited), std::nullopt);
            } else {
                // Only the last row expects the out-of-step case; the two image-count rows expect
                // unreadable covers.
                const IPodDatabaseError refused =
                    row.outOfStep ? IPodDatabaseError::storedCoversOutOfStep(database)
                                  : IPodDatabaseError::storedCoversUnreadable(database);
                EXPECT_EQ(opened.writeBlocker(), refused);
                EXPECT_EQ(retitle(opened, edited), refused.errorCase());
                EXPECT_EQ(TestSupport::differences(before,
                                                   TestSupport::snapshotTree(volume.mountPoint())),
                          QStringList());
                // The ArtworkDB is restored inside the scope, after the refusal and the unchanged
                // volume have been checked.
                volume.writeFile(database, stored);
            }
        }
        // Saved rows must keep the covers read after the damage; blocked rows the covers from
        // before it.
        EXPECT_EQ(TestSupport::libgpodCovers(volume.mountPoint()), covers);
    }
}

// The links that ITunesDBStructure reads from the written iTunesDB must equal each track's
// mhii_link as parsed by libgpod, on a model without shared covers and on one with them.
TEST(ArtworkFormats, TheCoverLinksReadInTheCheckOfTheITunesDBAreThoseLibgpodWrote) {
    // Every third track without a cover; where the model shares covers, an album's tracks share.
    for (const char* model : {"MA477", "MB029"}) {
        SCOPED_TRACE(model);
        IPodVolume volume(QString::fromUtf8(model));
        // i % 3 != 1 leaves tracks 1 and 4 without a cover, so 4 of the 6 tracks have one. i / 3
        // makes two albums with one colour each.
        for (int i = 0; i < 6; ++i)
            volume.addTrack({.title = QStringLiteral("Song %1").arg(i),
                             .album = QStringLiteral("Album %1").arg(i / 3),
                             .artwork = i % 3 != 1,
                             .artworkColor = 0x203040u * quint32(i / 3 + 1)});
        volume.write();
        // The links are keyed by dbid, and only for tracks whose link is non-zero.
        QHash<quint64, quint32> written;
        Itdb_iTunesDB* database =
            itdb_parse(QFile::encodeName(volume.mountPoint()).constData(), nullptr);
        ASSERT_TRUE(database);
        for (GList* item = database->tracks; item; item = item->next) {
            const auto* track = static_cast<const Itdb_Track*>(item->data);
            // A zero mhii_link means no cover, so coverless tracks are left out, as in the
            // structure readers' results.
            if (track->mhii_link)
                written.insert(track->dbid, track->mhii_link);
        }
        itdb_free(database);
        // Four covered tracks, whether or not their covers are shared.
        EXPECT_EQ(written.size(), 4);
        const QByteArray file = volume.readFile(QStringLiteral("iPod_Control/iTunes/iTunesDB"));
        // The plain and the checked reader must both return exactly libgpod's links for the whole
        // file.
        EXPECT_EQ(ITunesDBStructure::coverLinks(file), written);
        EXPECT_EQ(ITunesDBStructure::checkedFileCoverLinks(file), written);
        // A file cut short is refused whole: no links. (Read as checked, its records are
        // visited as far as their lengths stay in the file.)
        EXPECT_EQ(ITunesDBStructure::coverLinks(file.first(file.size() - 1)), std::nullopt);
        // Cutting the file to nothing, to 11 bytes or to half its length must also make the
        // checked reader return no links.
        for (const qsizetype length : {qsizetype(0), qsizetype(11), file.size() / 2})
            EXPECT_EQ(ITunesDBStructure::checkedFileCoverLinks(file.first(length)), std::nullopt);
    }
}

// Each FormatId is described and a cover stored with it. Only IDs up to 32767, the largest signed
// 16-bit value, read back through libgpod. Any larger ID must open read-only as out of bounds,
// with the edit refused.
TEST(ArtworkFormats, AFormatIDLibgpodCannotReadBackIsOutOfBounds) {
    // libgpod reads a stored cover's format back as a signed 16-bit number.
    for (const qint64 id : {1027, 32767, 32768, 40000, 65536}) {
        SCOPED_TRACE(id);
        // The description is passed when the volume is made, so the cover is stored in the
        // described format from the first write.
        IPodVolume volume(
            QStringLiteral("MA477"),
            {.sysInfoExtended = TestSupport::sysInfoExtendedXML(describing(format(id, 100, 100)))});
        addCoveredTracks(volume, 1);
        // Whether libgpod reads the cover back is measured, not assumed, and must agree with the
        // 16-bit limit.
        const bool readBack = !TestSupport::libgpodCovers(volume.mountPoint()).isEmpty();
        // 32767 must still read back; 32768, 40000 and 65536 must not.
        EXPECT_EQ(readBack, id <= 32767);
        const auto before = TestSupport::snapshotTree(volume.mountPoint());
        IPodDatabase database(volume.mountPoint());
        // A readable format needs no further check than an absent blocker.
        if (readBack) {
            EXPECT_FALSE(database.writeBlocker()) << database.writeBlocker()->what();
            continue;
        }
        // The blocker names the description file on the volume.
        EXPECT_EQ(database.writeBlocker(),
                  IPodDatabaseError::artworkFormatsOutOfBounds(descriptionFile));
        // The refused edit, like the other refusals in this file, must leave the volume unchanged.
        EXPECT_EQ(retitle(database, volume.trackID(0)),
                  IPodDatabaseError::Case::artworkFormatsOutOfBounds);
        EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume.mountPoint())),
                  QStringList());
    }
}

// A damaged ArtworkDB is left out of libgpod's reading; beside no stored cover it costs nothing,
// and the save writes a sound one in its place, also through a forced model's shadow.
TEST(ArtworkFormats, ADamagedArtworkDBBesideNoStoredCoverIsReplacedByTheSave) {
    // Three damaged contents, all on a volume without covers: an empty file, 60 bytes of 'x', and
    // 4096 bytes of 0x7f.
    const QString database = QStringLiteral("iPod_Control/Artwork/ArtworkDB");
    for (const QByteArray& damaged :
         {QByteArray(), QByteArray(60, 'x'), QByteArray(4096, '\x7f')}) {
        // Each damage is also opened with a forced product ID, so the save runs through the forced
        // model.
        for (const bool forced : {false, true}) {
            SCOPED_TRACE(std::to_string(damaged.size()) + (forced ? " bytes, forced" : " bytes"));
            IPodVolume volume(QStringLiteral("MA477"));
            volume.addTrack({.title = QStringLiteral("Song")});
            volume.write();
            volume.writeFile(database, damaged);
            // A default-constructed provider stands for no forced product ID.
            const auto pid =
                forced ? WriteTests::product(0x1260) : IPodDatabase::ProductIDProvider();
            // Leaks are ignored for the whole iteration, including the reopen below.
            const TestSupport::IgnoredLibgpodLeaks ignored;
            {
                // The same provider is used for the open and the reopen, so both read the volume
                // as the same model.
                IPodDatabase opened(volume.mountPoint(), std::nullopt, pid);
                // A damaged ArtworkDB with no stored cover must not block writing.
                ASSERT_FALSE(opened.writeBlocker()) << opened.writeBlocker()->what();
                EXPECT_EQ(retitle(opened, volume.trackID(0)), std::nullopt);
            }
            // After the save, the ArtworkDB must be a sound one whatever it held before.
            EXPECT_TRUE(ITunesDBStructure::isSoundArtworkDB(volume.readFile(database)));
            // Reopening must find no blocker and the edited title. This shows the save wrote both
            // the iTunesDB and a database that reads.
            IPodDatabase reopened(volume.mountPoint(), std::nullopt, pid);
            EXPECT_FALSE(reopened.writeBlocker());
            EXPECT_EQ(reopened.loadTracks().value(0).title, QStringLiteral("Retitled"));
        }
    }
}

// What an import counts for the covers it adds is what libgpod's save writes for them: the
// thumbnail files grow by the stored images times a thumbnail in each format (rows padded), and
// the ArtworkDB is at most what is counted, and within 64 bytes an image of it. Three songs of
// one album with one picture make one image on the models that share covers, or with a
// description that says it supports that, three elsewhere.
TEST(ArtworkFormats, TheStorageCountedForNewCoversIsWhatLibgpodWrites) {
    // Three formats: one aligned to 16, one with no alignment, and one with an ID far from the
    // usual ones aligned to 4.
    const auto own =
        describing(format(1027, 50, 50, 16) + format(1031, 33, 7) + format(31000, 41, 41, 4));
    // Returns the same formats with SupportsSparseArtwork set to the given value.
    const auto sparse = [&](bool supported) {
        return own + QList<std::pair<QString, QVariant>>{
                         {QStringLiteral("SupportsSparseArtwork"), supported}};
    };
    // images is how many stored images the three tracks of one album and one picture must become.
    // One means they are shared.
    const struct {
        const char* model;
        std::optional<QList<std::pair<QString, QVariant>>> description;
        qint64 images;
    } cases[] = {
        {"MA477", std::nullopt, 3}, {"MB029", std::nullopt, 1}, {"MB480", std::nullopt, 1},
        {"MA477", own, 3},          {"MA477", sparse(true), 1}, {"MB029", sparse(false), 1},
    };
    // Each case covers a model without a description, or with one, with or without the sparse
    // flag. MB029 with the flag false still shares, so the model decides there.
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.model) + (test.description ? " described" : ""));
        // QLatin1String is enough because the model strings are plain ASCII.
        IPodVolume volume{QLatin1String(test.model)};
        std::optional<PropertyList> description;
        if (test.description) {
            const QByteArray xml = TestSupport::sysInfoExtendedXML(*test.description);
            volume.writeSysInfoExtended(xml);
            // The same XML that is written to the volume is parsed for coverStorage, so both see
            // one description.
            description = PropertyList::parseDictionary(xml);
        }
        // Three tracks of one album with the same colour, which models that share covers store as
        // one image.
        for (int i = 0; i < 3; ++i)
            volume.addTrack({.title = QStringLiteral("Song %1").arg(i),
                             .album = QStringLiteral("One"),
                             .artwork = true,
                             .artworkColor = 0x204080});
        volume.write();
        // The generation is taken from a database opened on the volume, which reads the same
        // description.
        const ArtworkFormats::CoverStorage storage = ArtworkFormats::coverStorage(
            description, IPodDatabase(volume.mountPoint()).generation());
        // sharedInAlbum must hold exactly where one image is expected.
        EXPECT_EQ(storage.sharedInAlbum, test.images == 1);
        qint64 image = 0;
        // image is the thumbnail bytes of one stored image summed over every format, padded rows
        // included.
        for (const ArtworkFormats::CoverStorage::Format& format : storage.formats)
            image += format.thumbnailBytes;
        qint64 thumbnails = 0;
        const QDir artwork(volume.path(QStringLiteral("iPod_Control/Artwork")));
        // Only .ithmb files are summed, which leaves the ArtworkDB out of the thumbnail total.
        for (const QFileInfo& file : artwork.entryInfoList({QStringLiteral("*.ithmb")}))
            thumbnails += file.size();
        // The thumbnail files together hold exactly one image's worth of bytes per stored image.
        EXPECT_EQ(thumbnails, test.images * image);
        const qint64 database = QFileInfo(artwork.filePath(QStringLiteral("ArtworkDB"))).size();
        // The ArtworkDB may be smaller than counted but not larger, and by less than 64 bytes per
        // stored image.
        EXPECT_LE(database, storage.databaseBytes(test.images));
        EXPECT_LT(storage.databaseBytes(test.images) - database, 64 * test.images);
    }
}

// libgpod saves a new cover at the end of each thumbnail file: in a file missing or cut short,
// where stored covers are recorded. While one is, no cover is added (an import refuses songs with
// one), and every stored cover reads back as before; with the files whole, the cover is taken.
TEST(ArtworkFormats, NoCoverIsAddedWhileAThumbnailFileIsShortOfItsCovers) {
    // F1060 is one of the classic's thumbnail files, here damaged by removing it or cutting it to
    // 1000 bytes.
    const QString file = QStringLiteral("iPod_Control/Artwork/F1060_1.ithmb");
    // The whole row leaves the files alone and is the one where the new cover must be taken.
    const std::pair<const char*, std::function<void(IPodVolume&)>> rows[] = {
        {"whole", [](IPodVolume&) {}},
        {"missing", [&](IPodVolume& volume) { volume.removeFile(file); }},
        {"cut short",
         [&](IPodVolume& volume) { volume.writeFile(file, volume.readFile(file).left(1000)); }},
    };
    // Each row builds three covered tracks on its own classic volume before damaging the file.
    for (const auto& [name, damage] : rows) {
        SCOPED_TRACE(name);
        IPodVolume volume(QStringLiteral("MB029"));
        addCoveredTracks(volume, 3);
        damage(volume);
        // What the thumbnail file holds, none when it is missing.
        const auto held = [&]() -> std::optional<QByteArray> {
            // QFileInfo::exists separates a missing file from an empty one, so the missing row
            // holds std::nullopt.
            if (!QFileInfo::exists(volume.path(file)))
                return std::nullopt;
            return volume.readFile(file);
        };
        // What the file holds after damage and before the open, for comparison after the save.
        const std::optional<QByteArray> thumbnails = held();
        // The covers are read before the open, so the non-whole rows can be checked for every
        // cover staying as it was.
        const auto before = TestSupport::libgpodCovers(volume.mountPoint());
        const bool whole = std::string_view(name) == "whole";
        {
            IPodDatabase database(volume.mountPoint());
            // A short thumbnail file does not block the open; it only stops new covers, which
            // shortCoverFile reports.
            ASSERT_FALSE(database.writeBlocker()) << database.writeBlocker()->what();
            // shortCoverFile names the damaged file's path, and is empty only when the files are
            // whole.
            EXPECT_EQ(database.shortCoverFile(), whole ? std::nullopt : std::optional(file));
            // A new green 64-pixel PNG is registered for the third track, and the library is
            // saved.
            database.registerCopiedFile(volume.trackID(2), png(64, 0x00FF00), std::nullopt,
                                        std::nullopt);
            database.saveLibrary();
        }
        auto after = TestSupport::libgpodCovers(volume.mountPoint());
        // take removes the third track's cover from after. It equals the old one only where the
        // new cover was not added, which must be every row except the whole one.
        EXPECT_EQ(after.take(volume.trackID(2)) == before.value(volume.trackID(2)), !whole);
        // The third track's old cover is put back, so the next comparison covers every other
        // track.
        after.insert(volume.trackID(2), before.value(volume.trackID(2)));
        EXPECT_EQ(after, before);
        if (!whole) {
            // With the file short, the save must leave it byte for byte as it was, or missing
            // still.
            EXPECT_EQ(held(), thumbnails);
        }
    }
}

// With no cut save to mend from, the refusal names the file that is wrong: thumbnail files cut
// short, or a thumbnail offset libgpod reads as a negative number (its save then moves other
// covers' thumbnails over each other). One it reads right stays writable and keeps every cover.
TEST(ArtworkFormats, TheFileThatWouldCostCoversIsNamed) {
    // Each row damages a four-track volume and must block naming the wrong file, except the last,
    // which must stay writable and keep every cover.
    const QString database = QStringLiteral("iPod_Control/Artwork/ArtworkDB");
    // Returns a damage that writes value as a 32-bit little-endian number at offset 20 of the
    // first mhni record.
    const auto offset = [&database](quint32 value) {
        return [&database, value](IPodVolume& volume) {
            QByteArray bytes(4, '\0');
            qToLittleEndian(value, bytes.data());
            volume.patchFile(database, volume.readFile(database).indexOf("mhni") + 20, bytes);
        };
    };
    // Both the nano's thumbnail files are cut to 100 bytes; the blocker must name the F1027 file.
    const auto cutShort = [](IPodVolume& volume) {
        for (const char* name : {"F1027_1.ithmb", "F1031_1.ithmb"}) {
            // artworkFolder is the path shared with the helpers above, so the built path matches
            // the one the error names.
            const QString file = artworkFolder + u'/' + QLatin1String(name);
            volume.writeFile(file, volume.readFile(file).left(100));
        }
    };
    struct Row {
        const char* name;
        const char* model;
        std::function<void(IPodVolume&)> damage;
        std::optional<IPodDatabaseError> refused;
    };
    // 0xffffffff and 0xeb7aef0b have the top bit set and are negative as signed 32-bit numbers.
    // 0x7fffffff is the largest positive value, so only that row stays writable.
    const Row rows[] = {
        {"thumbnail files cut short", "MA477", cutShort,
         IPodDatabaseError::storedCoverFileShort(artworkFolder + QStringLiteral("/F1027_1.ithmb"))},
        {"an offset of 0xffffffff", "MB029", offset(0xffffffff),
         IPodDatabaseError::storedCoversUnreadable(database)},
        {"an offset of 0xeb7aef0b", "MA477", offset(0xeb7aef0b),
         IPodDatabaseError::storedCoversUnreadable(database)},
        {"an offset of 0x7fffffff", "MB029", offset(0x7fffffff), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IPodVolume volume(QString::fromUtf8(row.model));
        // i / 2 makes two albums of two tracks each, sharing a colour per album.
        for (int i = 0; i < 4; ++i)
            volume.addTrack({.title = QStringLiteral("Song %1").arg(i),
                             .album = QStringLiteral("Album %1").arg(i / 2),
                             .artwork = true,
                             .artworkColor = 0x203040u * quint32(i / 2 + 1)});
        volume.write();
        row.damage(volume);
        // The covers are read after the damage, since the final check is that opening and editing
        // lose none of them.
        const auto covers = TestSupport::libgpodCovers(volume.mountPoint());
        // The snapshot after the damage lets refused rows be checked for writing nothing.
        const auto before = TestSupport::snapshotTree(volume.mountPoint());
        {
            IPodDatabase opened(volume.mountPoint());
            // The blocker must match the row's refusal exactly, or be absent for the positive
            // offset.
            EXPECT_EQ(opened.writeBlocker(), row.refused);
            if (row.refused) {
                // Each refusal names, in both languages, the short thumbnail file or the
                // ArtworkDB.
                for (const AppLanguage language :
                     {AppLanguage::english, AppLanguage::simplifiedChinese})
                    EXPECT_TRUE(row.refused->description(language).contains(
                        row.refused->errorCase() == IPodDatabaseError::Case::storedCoverFileShort
                            ? QStringLiteral("F1027_1.ithmb")
                            : database));
            }
            // The last track is edited; the outcome must be the refused case, or success.
            EXPECT_EQ(retitle(opened, volume.trackID(3)),
                      row.refused ? std::optional(row.refused->errorCase()) : std::nullopt);
        }
        // Only refused rows must leave the volume unchanged; the writable row has saved the edit.
        if (row.refused) {
            EXPECT_EQ(
                TestSupport::differences(before, TestSupport::snapshotTree(volume.mountPoint())),
                QStringList());
        }
        // Every row must read back the same covers through libgpod as after the damage, whether it
        // saved or not.
        EXPECT_EQ(TestSupport::libgpodCovers(volume.mountPoint()), covers);
    }
}
