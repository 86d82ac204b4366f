// What the connection of an iPod pays for mending a save cut short, at its worst: a large
// classic whose save record names a kept covers file crafted to list 360,000 one-byte ranges of
// a thumbnail file (far more than the ArtworkDB records covers in it). The record comes from a
// real delete cut once it was written; the kept file is then replaced and the record made to
// name it. Clocked: the mend and a writing session's open, against the open alone of the same
// iPod without the record and the kept file. The two take turns going first; each round starts
// from the same files, put back outside the clock.

#include "BenchArguments.h"
#include "CoveredLibrary.h"
#include "library/CoverUndo.h"
#include "library/IPodDatabase.h"
#include "library/MendNotice.h"
#include "platform/GLibAllocator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <zlib.h>

LORVANEL_GLIB_SYSTEM_MALLOC

using namespace CoveredLibrary;

namespace {

QByteArray littleEndian(quint64 value, int bytes) {
    QByteArray data;
    for (int i = 0; i < bytes; ++i)
        data += char(value >> (8 * i));
    return data;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

QByteArray head(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return file.read(4);
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("cannot write %1").arg(path));
}

// Kept covers as a save writes them, every thumbnail file with its length, the first one with
// one-byte ranges at every other byte; the record is made to name them.
qint64 craftKeptCovers(const QString& mountPoint, const QString& record, int ranges) {
    const QDir artwork(mountPoint + QStringLiteral("/iPod_Control/Artwork"));
    const QFileInfoList thumbnails =
        artwork.entryInfoList({QStringLiteral("*.ithmb")}, QDir::Files, QDir::Name);
    if (thumbnails.isEmpty() || thumbnails.first().size() < 2 * qint64(ranges) ||
        head(thumbnails.first().filePath()).contains('x'))
        fail(QStringLiteral("no thumbnail file long enough for the ranges"));
    QByteArray kept = "Lorvanel kept covers 2\n" + littleEndian(quint64(thumbnails.size()), 4);
    for (const QFileInfo& file : thumbnails) {
        const bool first = &file == &thumbnails.first();
        kept += littleEndian(quint64(file.fileName().size()), 4) + file.fileName().toLatin1() +
                littleEndian(quint64(file.size()), 8) + littleEndian(first ? ranges : 0, 4);
        for (int i = 0; first && i < ranges; ++i)
            kept += littleEndian(2 * quint64(i), 8) + littleEndian(1, 8) + 'x';
    }
    kept += littleEndian(
        crc32_z(0, reinterpret_cast<const Bytef*>(kept.constData()), std::size_t(kept.size())), 4);
    writeAll(mountPoint + QStringLiteral("/iPod_Control/iTunes/") +
                 QLatin1String(CoverUndo::keptThumbnails),
             kept);
    QByteArrayList lines = readAll(record).split('\n');
    bool named = false;
    for (QByteArray& line : lines) {
        if (line.startsWith("covers ")) {
            line = "covers " + QCryptographicHash::hash(kept, QCryptographicHash::Sha256).toHex();
            named = true;
        }
    }
    if (!named)
        fail(QStringLiteral("the save record names no kept covers"));
    writeAll(record, lines.join('\n'));
    return kept.size();
}

} // namespace

int main(int argc, char** argv) {
    int trackCount = 40'000;
    int rounds = 5;
    int ranges = 360'000;
    QString workDir;
    QString cacheDir;
    BenchArguments arguments("lorvanel_cut_save_mend_bench",
                             "Mend a cut save whose kept covers file lists a great many ranges, "
                             "then open a writing\nsession, on a classic with covers, against "
                             "the open alone.");
    arguments.value("tracks", "N", "Library size (default: 40000)", [&](const QString& v) {
        return BenchArguments::toCount(v, trackCount, songsPerAlbum);
    });
    arguments.value("ranges", "N", "One-byte ranges the kept file lists (default: 360000)",
                    [&](const QString& v) { return BenchArguments::toCount(v, ranges); });
    arguments.value("rounds", "N", "Rounds of each side (default: 5)",
                    [&](const QString& v) { return BenchArguments::toCount(v, rounds); });
    volumeOptions(arguments, workDir, cacheDir);
    arguments.parse(argc, argv);
    QCoreApplication app(argc, argv);
    workDir = useWorkDir(workDir);

    QElapsedTimer building;
    building.start();
    TestSupport::IPodVolume volume(QStringLiteral("MB029"));
    buildOrReuse(volume, trackCount, cacheDir);
    const QString mountPoint = volume.mountPoint();
    const QString iTunes = mountPoint + QStringLiteral("/iPod_Control/iTunes/");
    const QString record = iTunes + QLatin1String(IPodDatabase::saveRecord);
    const QString kept = iTunes + QLatin1String(CoverUndo::keptThumbnails);
    IPodDatabase(mountPoint).saveLibrary();
    const StoredCovers covers = storedCovers(mountPoint);
    qint64 keptBytes = 0;
    {
        // libgpod had changed thumbnails when the cut came: they are put back as they were.
        const Pristine thumbnails(mountPoint, {QStringLiteral("iPod_Control/Artwork")});
        cutDelete(mountPoint, record, trackCount, "covers ");
        thumbnails.restore();
        keptBytes = craftKeptCovers(mountPoint, record, ranges);
    }
    const Pristine cut(mountPoint);
    const QString firstThumbnails =
        QDir(mountPoint + QStringLiteral("/iPod_Control/Artwork"))
            .entryInfoList({QStringLiteral("*.ithmb")}, QDir::Files, QDir::Name)
            .first()
            .filePath();
    const QByteArray firstBytes = head(firstThumbnails);
    std::printf("classic (MB029), %d tracks: %d images, thumbnail files %.1f MB, ArtworkDB %.2f "
                "MB (ready in %.0f s); kept covers file of %d ranges, %.2f MB; volume in %s; "
                "load average %s\n",
                trackCount, covers.images, megabytes(covers.thumbnailBytes),
                megabytes(covers.artworkDBBytes), double(building.elapsed()) / 1e3, ranges,
                megabytes(keptBytes), qPrintable(workDir), qPrintable(loadAverage()));
    std::fflush(stdout);

    std::vector<double> mends, mendedOpens, opens;
    const auto mended = [&] {
        cut.restore();
        QElapsedTimer timer;
        timer.start();
        IPodDatabase::mendCutSave(mountPoint);
        const qint64 mend = timer.nsecsElapsed();
        const std::unique_ptr<IPodDatabase> session = IPodDatabase::open(mountPoint);
        const qint64 whole = timer.nsecsElapsed();
        // Undone, as its record says, with nothing of the crafted ranges written.
        const QList<MendNotice> notices = MendNotice::take(mountPoint);
        if (notices.size() != 1 || notices.first().outcome != MendNotice::Outcome::undone)
            fail(QStringLiteral("the cut save was not undone"));
        if (!QDir(iTunes)
                 .entryList({QStringLiteral(".Lorvanel-Save*")},
                            QDir::AllEntries | QDir::Hidden | QDir::System)
                 .isEmpty())
            fail(QStringLiteral("the mend left the save record or the kept covers"));
        if (head(firstThumbnails) != firstBytes)
            fail(QStringLiteral("the crafted ranges were written"));
        mends.push_back(double(mend) / 1e6);
        mendedOpens.push_back(double(whole) / 1e6);
    };
    const auto plain = [&] {
        cut.restore();
        if (!QFile::remove(record) || !QFile::remove(kept))
            fail(QStringLiteral("cannot remove the save record"));
        ::sync();
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<IPodDatabase> session = IPodDatabase::open(mountPoint);
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            plain();
            mended();
        } else {
            mended();
            plain();
        }
    }
    const double withMend = median(mendedOpens);
    const double alone = median(opens);
    std::printf("  mend %9.2f ms + writing open: %9.2f ms; the open alone %9.2f ms; the mend "
                "adds %8.2f ms (medians of %d rounds)\n"
                "load average at the end: %s\n",
                median(mends), withMend, alone, withMend - alone, rounds,
                qPrintable(loadAverage()));
    return 0;
}
