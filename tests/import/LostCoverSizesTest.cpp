// A thumbnail file missing or cut short with no save to mend (another program, or damage): the
// next connection makes each cover that lost a size again from the largest size left, takes away
// one with no size left, and changes no other cover; then a song with a cover imports. A healthy
// iPod is not written at all.

#include "ImportFixture.h"
#include "support/StoredCoverReads.h"

#include "library/ArtworkDBImages.h"
#include "library/CoverUndo.h"
#include "library/DatabasePreflight.h"
#include "library/LibrarySnapshot.h"
#include "library/MendNotice.h"
#include "transfer/ImportError.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include <sys/statvfs.h>

using namespace ImportTest;
using TestSupport::IPodVolume;

namespace {

// A 320x320 PNG of smooth gradients, different for each seed: a cover made again from a smaller
// size reads back close to it.
QByteArray gradient(int seed) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 320, 320);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 320; ++x) {
            guchar* pixel = pixels + y * stride + x * 3;
            pixel[0] = guchar((x * 200 / 319) + seed * 9);
            pixel[1] = guchar((y * 200 / 319) + seed * 5);
            pixel[2] = guchar(40 * seed);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    const QByteArray bytes(buffer, qsizetype(size));
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

using Thumbnails = QList<std::pair<QByteArray, QByteArray>>;

// Whether each thumbnail is within a few levels on average of one of the original's of its size.
bool isClose(const Thumbnails& remade, const Thumbnails& original) {
    if (remade.size() != original.size())
        return false;
    return std::all_of(remade.cbegin(), remade.cend(), [&](const auto& thumbnail) {
        return std::any_of(original.cbegin(), original.cend(), [&](const auto& other) {
            if (other.first != thumbnail.first || other.second.size() != thumbnail.second.size())
                return false;
            qint64 difference = 0;
            for (qsizetype i = 0; i < other.second.size(); ++i)
                difference +=
                    std::abs(int(uchar(other.second[i])) - int(uchar(thumbnail.second[i])));
            return difference <= 6 * other.second.size();
        });
    });
}

int imagesStored(const QString& mountPoint) {
    QFile file(mountPoint + QStringLiteral("/iPod_Control/Artwork/ArtworkDB"));
    const auto layout =
        file.open(QIODevice::ReadOnly) ? ArtworkDBImages::layout(file.readAll()) : std::nullopt;
    return layout ? int(layout->images.size()) : -1;
}

class LostCoverSizes : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = whyImportsCannotRun(); !why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(makeCoveredSong(newSong(), QStringLiteral("New"), QStringLiteral("New"),
                                    QStringLiteral("orange")));
    }
    QString newSong() const { return work.filePath(QStringLiteral("new.mp3")); }

    // The songs' albums, one cover each (an image per album where the model shares them).
    static std::unique_ptr<IPodVolume> build(const QString& model, const QStringList& albums) {
        auto volume = std::make_unique<IPodVolume>(model);
        for (int i = 0; i < albums.size(); ++i)
            volume->addTrack({.title = QStringLiteral("Song %1").arg(i),
                              .album = albums[i],
                              .artwork = true,
                              .artworkData = gradient(int(albums.indexOf(albums[i])))});
        volume->write();
        return volume;
    }

    QTemporaryDir work;
};

} // namespace

TEST_F(LostCoverSizes, AreMadeAgainAtTheNextConnection) {
    const QString classic320 = QStringLiteral("iPod_Control/Artwork/F1060_1.ithmb");
    const QString nano100 = QStringLiteral("iPod_Control/Artwork/F1027_1.ithmb");
    const QString nano42 = QStringLiteral("iPod_Control/Artwork/F1031_1.ithmb");
    // Five covers: a half file ends inside the third.
    const QStringList albums = {"A", "A", "B", "B", "C", "C", "D", "D", "E", "E"};
    const QStringList own = {"A", "B", "C", "D", "E", "F"};
    const struct {
        const char* what;
        QString model;
        QStringList albums;
        QList<std::pair<QString, double>> kept; // each file's share left (0: removed)
        QList<int> remade;                      // songs whose cover lost a size
        QList<int> dropped;                     // and those whose cover lost every size
        int images;                             // recorded then: shared ones stored once
        QString lostLargest;                    // the size decoded of a cover that lost it
        QList<MendNotice> notices;
    } cases[] = {
        {"a classic whose 320x320 file is cut to half",
         QStringLiteral("MB029"),
         albums,
         {{classic320, 0.5}},
         {4, 5, 6, 7, 8, 9},
         {},
         5,
         QStringLiteral("128x128"),
         {{.outcome = MendNotice::Outcome::coversRemade, .count = 3}}},
        {"a classic whose 320x320 file is missing",
         QStringLiteral("MB029"),
         albums,
         {{classic320, 0}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {},
         5,
         QStringLiteral("128x128"),
         {{.outcome = MendNotice::Outcome::coversRemade, .count = 5}}},
        {"a nano 2G whose 100x100 file is cut to half",
         QStringLiteral("MA477"),
         own,
         {{nano100, 0.5}},
         {3, 4, 5},
         {},
         6,
         QStringLiteral("42x42"),
         {{.outcome = MendNotice::Outcome::coversRemade, .count = 3}}},
        {"a nano 2G whose last cover lost both sizes",
         QStringLiteral("MA477"),
         own,
         {{nano100, 0.5}, {nano42, 5.0 / 6}},
         {3, 4},
         {5},
         5,
         QStringLiteral("42x42"),
         {{.outcome = MendNotice::Outcome::coversRemade, .count = 2},
          {.outcome = MendNotice::Outcome::coversDropped, .count = 1}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const std::unique_ptr<IPodVolume> volume = build(test.model, test.albums);
        const QString root = volume->mountPoint();
        const auto before = TestSupport::libgpodThumbnails(root);
        const auto digestsBefore = TestSupport::libgpodCovers(root);
        for (const auto& [file, share] : test.kept) {
            const QByteArray bytes = volume->readFile(file);
            if (share > 0)
                volume->writeFile(file, bytes.left(qsizetype(bytes.size() * share)));
            else
                volume->removeFile(file);
        }
        const quint64 lost = volume->trackID(test.remade.first());
        EXPECT_TRUE(TestSupport::storedImages(root, {lost})
                        .value(lost)
                        .startsWith(test.lostLargest.toUtf8() + ':'));

        const std::optional<IPodDevice> device = IPodDevice::fromMountPoint(root);
        ASSERT_TRUE(device);
        const LibrarySnapshot library = device->readLibrary();
        EXPECT_FALSE(library.writeBlocker) << qPrintable(library.writeBlocker->description());
        EXPECT_FALSE(library.hasCoversToRemake);
        EXPECT_EQ(library.mendNotices, test.notices);
        const auto after = TestSupport::libgpodThumbnails(root);
        const auto digests = TestSupport::libgpodCovers(root);
        for (int song = 0; song < volume->trackCount(); ++song) {
            SCOPED_TRACE(song);
            const quint64 id = volume->trackID(song);
            if (test.dropped.contains(song))
                EXPECT_FALSE(after.contains(id));
            else if (test.remade.contains(song))
                EXPECT_TRUE(isClose(after.value(id), before.value(id)));
            else
                EXPECT_EQ(digests.value(id), digestsBefore.value(id));
        }
        EXPECT_EQ(imagesStored(root), test.images);

        const Outcome imported = runImport({newSong()}, *device);
        ASSERT_TRUE(imported.failures && imported.failures->isEmpty() && !imported.error)
            << qPrintable(imported.errorText())
            << qPrintable(imported.failures.value_or(QStringList()).join(u'\n'));
        ASSERT_EQ(imported.added.size(), 1);
        auto then = TestSupport::libgpodCovers(root);
        EXPECT_FALSE(then.take(imported.added.first().id).isEmpty());
        EXPECT_EQ(then, digests);
    }
}

// Nothing to make again on a healthy iPod, and nothing made where it cannot be written: the
// connection writes nothing.
TEST_F(LostCoverSizes, TheConnectionWritesNothingWhereNoneCanBeMade) {
    const std::unique_ptr<IPodVolume> classic =
        build(QStringLiteral("MB029"), {"A", "A", "B", "C"});
    const std::unique_ptr<IPodVolume> nano = build(QStringLiteral("MA477"), {"A", "B", "C"});
    for (const IPodVolume* volume : {classic.get(), nano.get()}) {
        const auto before = TestSupport::snapshotTree(volume->mountPoint());
        const std::optional<IPodDevice> device = IPodDevice::fromMountPoint(volume->mountPoint());
        ASSERT_TRUE(device);
        const LibrarySnapshot library = device->readLibrary();
        EXPECT_FALSE(library.hasCoversToRemake);
        EXPECT_TRUE(library.mendNotices.isEmpty());
        EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume->mountPoint()))
                      .join(u' ')
                      .toStdString(),
                  "");
    }

    const QString file = QStringLiteral("iPod_Control/Artwork/F1060_1.ithmb");
    classic->writeFile(file, classic->readFile(file).left(204800));
    auto ipod = MountedIPod::make(FileSystem::tmpfs, *classic);
    ASSERT_TRUE(ipod && ipod->remountReadOnly());
    const auto before = ipod->snapshot();
    const LibrarySnapshot library = ipod->device().readLibrary();
    EXPECT_TRUE(library.hasCoversToRemake);
    EXPECT_TRUE(library.mendNotices.isEmpty());
    EXPECT_EQ(TestSupport::differences(before, ipod->snapshot()).join(u' ').toStdString(), "");
}

// What a cut save left that never blocks the remake: an earlier version's record with its kept
// files, and a record whose kept covers are a link. Beside a thumbnail file cut short, the
// connection drops them (the link set aside as it is), makes the covers that lost a size again
// and leaves the iPod writable.
TEST_F(LostCoverSizes, AreMadeAgainBesideWhatAnEarlierOrLinkedSaveKept) {
    const QString itunes = QStringLiteral("iPod_Control/iTunes/");
    const QString record = itunes + QLatin1String(IPodDatabase::saveRecord);
    const QString kept = itunes + QLatin1String(CoverUndo::keptThumbnails);
    const QString nano100 = QStringLiteral("iPod_Control/Artwork/F1027_1.ithmb");
    const struct {
        const char* what;
        std::function<void(const IPodVolume&)> make;
        QList<MendNotice> notices;
    } cases[] = {
        {"an earlier version's record",
         [&](const IPodVolume& volume) {
             volume.writeFile(record, "Lorvanel save 1\ncovers 1\n");
             volume.writeFile(kept, "Lorvanel kept covers 1\n");
             volume.writeFile(itunes + QLatin1String(CoverUndo::earlierKeptArtworkDB),
                              volume.readFile(QStringLiteral("iPod_Control/Artwork/ArtworkDB")));
         },
         {{.outcome = MendNotice::Outcome::coversRemade, .count = 3}}},
        {"a record whose kept covers are a link",
         [&](const IPodVolume& volume) {
             // A delete cut once its record names what it kept, before libgpod wrote.
             QHash<QString, QByteArray> thumbnails;
             for (const QString& name : QDir(volume.path(QStringLiteral("iPod_Control/Artwork")))
                                            .entryList({QStringLiteral("*.ithmb")})) {
                 const QString file = QStringLiteral("iPod_Control/Artwork/") + name;
                 thumbnails.insert(file, volume.readFile(file));
             }
             {
                 IPodDatabase session(volume.mountPoint(), std::nullopt, {}, [&] {
                     if (volume.exists(record) && volume.readFile(record).contains("\ncovers "))
                         throw std::runtime_error("unplugged");
                 });
                 session.deleteTracks({volume.trackID(0)});
                 EXPECT_THROW(session.saveLibrary(), std::runtime_error);
             }
             for (auto file = thumbnails.cbegin(); file != thumbnails.cend(); ++file)
                 volume.writeFile(file.key(), file.value());
             volume.removeFile(kept);
             ASSERT_TRUE(
                 QFile::link(QStringLiteral("iPod_Control/Artwork/ArtworkDB"), volume.path(kept)));
         },
         {{MendNotice::Outcome::undone, SaveRecord::Operation::deletion, 1},
          {.outcome = MendNotice::Outcome::coversRemade, .count = 3}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const std::unique_ptr<IPodVolume> volume =
            build(QStringLiteral("MA477"), {"A", "B", "C", "D", "E", "F"});
        const QString root = volume->mountPoint();
        const auto before = TestSupport::libgpodThumbnails(root);
        ASSERT_NO_FATAL_FAILURE(test.make(*volume));
        const QByteArray thumbnails = volume->readFile(nano100);
        volume->writeFile(nano100, thumbnails.left(thumbnails.size() / 2));

        const std::optional<IPodDevice> device = IPodDevice::fromMountPoint(root);
        ASSERT_TRUE(device);
        const LibrarySnapshot library = device->readLibrary();
        EXPECT_FALSE(library.writeBlocker) << qPrintable(library.writeBlocker->description());
        EXPECT_FALSE(library.hasCoversToRemake);
        EXPECT_EQ(library.mendNotices, test.notices);
        EXPECT_EQ(library.tracks.size(), 6);
        const auto after = TestSupport::libgpodThumbnails(root);
        for (int song = 0; song < volume->trackCount(); ++song)
            EXPECT_TRUE(
                isClose(after.value(volume->trackID(song)), before.value(volume->trackID(song))))
                << song;
        QStringList left = QDir(volume->path(itunes))
                               .entryList({QStringLiteral(".Lorvanel-*")},
                                          QDir::AllEntries | QDir::Hidden | QDir::System);
        left.removeAll(QLatin1String(CoverUndo::keptThumbnails) + QStringLiteral(".set-aside-1"));
        EXPECT_EQ(left, QStringList());

        const Outcome imported = runImport({newSong()}, *device);
        ASSERT_TRUE(imported.failures && imported.failures->isEmpty() && !imported.error)
            << qPrintable(imported.errorText());
        ASSERT_EQ(imported.added.size(), 1);
    }
}

// A cover whose size left is garbage is found damaged, asked again of a process of its own, and
// taken from its songs; a thousand of them take a bounded few cover processes, each reading the
// whole database, not one each. The covers with a sound size left are made again.
TEST_F(LostCoverSizes, GarbageLeftOfThemIsDecodedInAFewRounds) {
    constexpr int songs = 1000;
    IPodVolume volume(QStringLiteral("MA477"));
    for (int i = 0; i < songs; ++i)
        volume.addTrack({.title = QStringLiteral("Song %1").arg(i),
                         .album = QStringLiteral("Album %1").arg(i),
                         .withoutFile = true,
                         .artwork = true,
                         .artworkColor = (quint32(i) * 2654435761u) & 0xFFFFFFu});
    volume.write();
    const QString root = volume.mountPoint();
    const auto before = TestSupport::libgpodThumbnails(root);
    // Every 42x42 lost, and the 100x100 of every other song noise.
    const QString large = QStringLiteral("iPod_Control/Artwork/F1027_1.ithmb");
    volume.writeFile(QStringLiteral("iPod_Control/Artwork/F1031_1.ithmb"), {});
    QSet<quint64> garbage;
    for (int i = 0; i < songs; i += 2)
        garbage.insert(volume.trackID(i));
    const auto layout =
        ArtworkDBImages::layout(volume.readFile(QStringLiteral("iPod_Control/Artwork/ArtworkDB")));
    ASSERT_TRUE(layout);
    QByteArray bytes = volume.readFile(large);
    quint32 seed = 1;
    for (const ArtworkDBImages::ImageRecord& image : layout->images) {
        for (const ArtworkDBImages::StoredThumbnail& thumbnail : image.thumbnails) {
            if (!garbage.contains(image.songID) || thumbnail.size != QSize(100, 100))
                continue;
            for (quint32 at = 0; at < thumbnail.bytes; ++at, seed = seed * 1103515245u + 12345u)
                bytes[qsizetype(thumbnail.offset + at)] = char(seed >> 16);
        }
    }
    volume.writeFile(large, bytes);

    const DatabasePreflight::Request request{root, std::nullopt, std::nullopt, "garbage"};
    int rounds = 0;
    IPodDatabase session(root);
    EXPECT_TRUE(session.remakeLostCovers([&](const QList<quint64>& ids, bool again) {
        ++rounds;
        return again ? StoredCovers::readAgain(request, ids) : StoredCovers::read(request, ids);
    }));
    StoredCovers::endAll();
    // Four parts of at most 256 covers, each asked once and its damaged ones once more.
    EXPECT_EQ(rounds, 8);
    EXPECT_EQ(MendNotice::take(root),
              (QList<MendNotice>{{.outcome = MendNotice::Outcome::coversRemade, .count = 500},
                                 {.outcome = MendNotice::Outcome::coversDropped, .count = 500}}));
    const auto after = TestSupport::libgpodThumbnails(root);
    for (int i = 0; i < songs; ++i) {
        const quint64 id = volume.trackID(i);
        if (garbage.contains(id))
            EXPECT_FALSE(after.contains(id)) << i;
        else
            EXPECT_TRUE(isClose(after.value(id), before.value(id))) << i;
    }
}

// Too little room for the remake's save: the connection writes nothing and says about how much
// to free, and so does a covered import, which it refuses. Once that much is freed, the next
// connection makes the covers again.
TEST_F(LostCoverSizes, WithoutRoomTheConnectionSaysHowMuchToFree) {
    const std::unique_ptr<IPodVolume> tree =
        build(QStringLiteral("MA477"), {"A", "B", "C", "D", "E", "F", "G", "H"});
    const QString file = QStringLiteral("iPod_Control/Artwork/F1027_1.ithmb");
    tree->writeFile(file, tree->readFile(file).left(60000));
    auto ipod = MountedIPod::make(FileSystem::tmpfs, *tree, QStringLiteral("size=4m,mode=0755"));
    ASSERT_TRUE(ipod);
    // Another file of the user's takes all but 16 KiB.
    const QString filler = ipod->mountPoint() + QStringLiteral("/filler");
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(QFile::encodeName(ipod->mountPoint()).constData(), &volume), 0);
    const qint64 fillerBytes = qint64(volume.f_bavail) * qint64(volume.f_frsize) - (16 << 10);
    {
        QFile out(filler);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(fillerBytes, 'f')), fillerBytes);
    }
    const auto before = ipod->snapshot();

    const LibrarySnapshot stuck = ipod->device().readLibrary();
    EXPECT_TRUE(stuck.hasCoversToRemake);
    ASSERT_EQ(stuck.mendNotices.size(), 1);
    const MendNotice notice = stuck.mendNotices.first();
    EXPECT_EQ(notice.outcome, MendNotice::Outcome::coversNeedRoom);
    EXPECT_EQ(notice.count, 5);
    EXPECT_GT(notice.bytes, 0);
    const QString room = MendNotice::roomText(notice.bytes, AppLanguage::english);
    EXPECT_TRUE(notice.text(AppLanguage::english).contains(room));
    EXPECT_EQ(TestSupport::differences(before, ipod->snapshot()).join(u' ').toStdString(), "");

    const Outcome refused = runImport({newSong()}, ipod->device());
    ASSERT_TRUE(refused.failures) << qPrintable(refused.errorText());
    EXPECT_EQ(
        *refused.failures,
        QStringList{
            QStringLiteral("new.mp3 \u2014 ") +
            ImportError::shortCoverFile(file, notice.bytes).description(AppLanguage::english)});
    EXPECT_TRUE(refused.failures->first().contains(room));
    EXPECT_EQ(TestSupport::differences(before, ipod->snapshot()).join(u' ').toStdString(), "");

    // The room the notice names, as it names it ("0.3 MB").
    const qint64 told = qint64(std::ceil(double(notice.bytes) / 100'000)) * 100'000;
    ASSERT_TRUE(QFile::resize(filler, fillerBytes - told));
    const LibrarySnapshot remade = ipod->device().readLibrary();
    EXPECT_FALSE(remade.hasCoversToRemake);
    EXPECT_FALSE(remade.writeBlocker);
    EXPECT_EQ(remade.mendNotices,
              (QList<MendNotice>{{.outcome = MendNotice::Outcome::coversRemade, .count = 5}}));
}
