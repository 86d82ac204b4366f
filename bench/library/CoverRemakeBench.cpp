// The connection of a second-generation nano whose 42x42 thumbnail file was cut to half, as the
// device layer runs it: the helper's read, then the remake of every cover that lost its 42x42
// size from its 100x100 one, its save, and the read again. Clocked with the 100x100 thumbnails of
// those covers intact (each cover made again) and with them overwritten by noise (each found
// damaged, asked again of a process of its own, and taken from its songs), side by side, the two
// taking turns going first. Each round starts from the same files, put back outside the clock.

#include "BenchArguments.h"
#include "CoveredLibrary.h"
#include "device/IPodDevice.h"
#include "library/DatabasePreflight.h"
#include "library/LibrarySnapshot.h"
#include "library/MendNotice.h"
#include "library/StoredCovers.h"
#include "platform/GLibAllocator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

LORVANEL_GLIB_SYSTEM_MALLOC

using namespace CoveredLibrary;

namespace {

const QString artwork = QStringLiteral("/iPod_Control/Artwork/");

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("cannot write %1").arg(path));
}

// Where in the 100x100 file lie the thumbnails of the covers that lost their 42x42 one.
QList<std::pair<quint32, quint32>> garbageRanges(const QString& mountPoint) {
    const std::optional<ArtworkDBImages::Layout> layout = ArtworkDBImages::layout(
        readAll(mountPoint + artwork + QStringLiteral("ArtworkDB")), mountPoint + artwork);
    if (!layout)
        fail(QStringLiteral("an ArtworkDB that cannot be read"));
    QList<std::pair<quint32, quint32>> ranges;
    for (const ArtworkDBImages::ImageRecord& image : layout->images) {
        const bool lost =
            std::any_of(image.thumbnails.cbegin(), image.thumbnails.cend(),
                        [](const ArtworkDBImages::StoredThumbnail& t) { return !t.inFile; });
        for (const ArtworkDBImages::StoredThumbnail& thumbnail : image.thumbnails) {
            if (lost && thumbnail.inFile && thumbnail.size == QSize(100, 100))
                ranges.append({thumbnail.offset, thumbnail.bytes});
        }
    }
    return ranges;
}

} // namespace

int main(int argc, char** argv) {
    int trackCount = 2'000;
    int rounds = 5;
    QString workDir;
    QString cacheDir;
    BenchArguments arguments(
        "lorvanel_cover_remake_bench",
        "The connection of a nano 2G whose 42x42 thumbnail file is cut to "
        "half, making its covers\nagain from their 100x100 thumbnails: intact, "
        "against the same thumbnails overwritten by\nnoise.");
    arguments.value("tracks", "N", "Library size (default: 2000)",
                    [&](const QString& v) { return BenchArguments::toCount(v, trackCount, 2); });
    arguments.value("rounds", "N", "Rounds of each side (default: 5)",
                    [&](const QString& v) { return BenchArguments::toCount(v, rounds); });
    volumeOptions(arguments, workDir, cacheDir);
    arguments.parse(argc, argv);
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("LORVANEL_OPEN_HELPER"))
        qputenv("LORVANEL_OPEN_HELPER", LORVANEL_OPEN_HELPER_PATH);
    workDir = useWorkDir(workDir);

    QElapsedTimer building;
    building.start();
    TestSupport::IPodVolume volume(QStringLiteral("MA477"));
    buildOrReuse(volume, trackCount, cacheDir);
    const QString mountPoint = volume.mountPoint();
    const CoveredLibrary::StoredCovers covers = storedCovers(mountPoint);
    const QString small = mountPoint + artwork + QStringLiteral("F1031_1.ithmb");
    const QString large = mountPoint + artwork + QStringLiteral("F1027_1.ithmb");
    const QByteArray smallBytes = readAll(small);
    writeAll(small, smallBytes.left(smallBytes.size() / 2));
    const QList<std::pair<quint32, quint32>> ranges = garbageRanges(mountPoint);
    const int lost = int(ranges.size());
    const Pristine cut(mountPoint);
    std::printf("nano 2G (MA477), %d tracks: %d images, thumbnail files %.1f MB; the 42x42 file "
                "cut to half: %d covers to make again (ready in %.0f s); volume in %s; load "
                "average %s\n",
                trackCount, covers.images, megabytes(covers.thumbnailBytes), lost,
                double(building.elapsed()) / 1e3, qPrintable(workDir), qPrintable(loadAverage()));
    std::fflush(stdout);

    std::vector<double> intact, garbage;
    const auto connect = [&](bool noise) {
        cut.restore();
        if (noise) {
            QByteArray bytes = readAll(large);
            quint32 seed = 1;
            for (const auto& [offset, length] : ranges) {
                for (quint32 at = 0; at < length; ++at, seed = seed * 1103515245u + 12345u)
                    bytes[qsizetype(offset + at)] = char(seed >> 16);
            }
            writeAll(large, bytes);
            ::sync();
        }
        DatabasePreflight::forgetReadDatabases();
        const std::optional<IPodDevice> device = IPodDevice::fromMountPoint(mountPoint);
        if (!device)
            fail(QStringLiteral("no device at %1").arg(mountPoint));
        QElapsedTimer timer;
        timer.start();
        const LibrarySnapshot library = device->readLibrary();
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        ::StoredCovers::endAll();
        // Every cover made again, or every one taken away.
        const MendNotice expected{.outcome = noise ? MendNotice::Outcome::coversDropped
                                                   : MendNotice::Outcome::coversRemade,
                                  .count = lost};
        if (library.hasCoversToRemake || library.mendNotices != QList<MendNotice>{expected})
            fail(QStringLiteral("the covers were not made again as they should"));
        (noise ? garbage : intact).push_back(elapsed);
    };
    for (int round = 0; round < rounds; ++round) {
        connect(round % 2 != 0);
        connect(round % 2 == 0);
    }
    const double withGarbage = median(garbage);
    const double whole = median(intact);
    std::printf("  connection with %d covers made again %9.1f ms; with them garbage %9.1f ms; "
                "ratio %.2f (medians of %d rounds)\n"
                "load average at the end: %s\n",
                lost, whole, withGarbage, withGarbage / whole, rounds, qPrintable(loadAverage()));
    return 0;
}
