// What the connection of an iPod pays for a staged database that is not what its save record
// says, at its worst: a sparse file of 8 GiB in place of the staged iTunesDB, whose record gives
// the real one's length. The record comes from a real delete on a nano with covers, cut once its
// databases were staged. Clocked: the mend and a writing session's open, against the same with
// the staged file intact (the mend then completes the save). The two take turns going first;
// each round starts from the same files, put back outside the clock.

#include "BenchArguments.h"
#include "CoveredLibrary.h"
#include "library/IPodDatabase.h"
#include "library/MendNotice.h"
#include "library/SaveStaging.h"
#include "platform/GLibAllocator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <stdexcept>

LORVANEL_GLIB_SYSTEM_MALLOC

using namespace CoveredLibrary;

int main(int argc, char** argv) {
    int trackCount = 1'200;
    int rounds = 5;
    qint64 gibibytes = 8;
    QString workDir;
    QString cacheDir;
    BenchArguments arguments("lorvanel_staged_file_bench",
                             "Mend a cut save whose staged iTunesDB is a large sparse file, then "
                             "open a writing session,\non a nano with covers, against the same "
                             "with the staged file intact.");
    arguments.value("tracks", "N", "Library size (default: 1200)", [&](const QString& v) {
        return BenchArguments::toCount(v, trackCount, songsPerAlbum);
    });
    arguments.value("gib", "N", "The sparse file's length in GiB (default: 8)",
                    [&](const QString& v) {
                        int count = 0;
                        return BenchArguments::toCount(v, count) && (gibibytes = count, true);
                    });
    arguments.value("rounds", "N", "Rounds of each side (default: 5)",
                    [&](const QString& v) { return BenchArguments::toCount(v, rounds); });
    volumeOptions(arguments, workDir, cacheDir);
    arguments.parse(argc, argv);
    QCoreApplication app(argc, argv);
    workDir = useWorkDir(workDir);

    TestSupport::IPodVolume volume(QStringLiteral("MA477"));
    buildOrReuse(volume, trackCount, cacheDir);
    const QString mountPoint = volume.mountPoint();
    const QString iTunes = mountPoint + QStringLiteral("/iPod_Control/iTunes/");
    const QString record = iTunes + QLatin1String(IPodDatabase::saveRecord);
    const QString staged = iTunes + SaveStaging::stagedName(SaveStaging::Database::iTunesDB);
    IPodDatabase(mountPoint).saveLibrary();
    cutDelete(mountPoint, record, trackCount, "staged itunesdb");
    if (!QFileInfo(staged).isFile())
        fail(QStringLiteral("the cut save staged no iTunesDB"));
    const Pristine cut(mountPoint);
    std::printf("nano 2G (MA477), %d tracks: staged iTunesDB %.2f MB, the sparse one %lld GiB; "
                "volume in %s; load average %s\n",
                trackCount, megabytes(QFileInfo(staged).size()), gibibytes, qPrintable(workDir),
                qPrintable(loadAverage()));
    std::fflush(stdout);

    std::vector<double> intact, sparse;
    const auto connect = [&](bool spoiled) {
        cut.restore();
        if (spoiled && !QFile(staged).resize(gibibytes << 30))
            fail(QStringLiteral("cannot make the sparse file"));
        QElapsedTimer timer;
        timer.start();
        IPodDatabase::mendCutSave(mountPoint);
        const std::unique_ptr<IPodDatabase> session = IPodDatabase::open(mountPoint);
        (spoiled ? sparse : intact).push_back(double(timer.nsecsElapsed()) / 1e6);
        // Completed with the staged file as the record says; undone without it.
        const QList<MendNotice> notices = MendNotice::take(mountPoint);
        const MendNotice::Outcome expected =
            spoiled ? MendNotice::Outcome::undone : MendNotice::Outcome::completed;
        if (notices.size() != 1 || notices.first().outcome != expected)
            fail(QStringLiteral("the cut save was not mended as its record says"));
        if (QFileInfo::exists(staged) || QFileInfo::exists(record))
            fail(QStringLiteral("the mend left the staged file or the record"));
    };
    for (int round = 0; round < rounds; ++round) {
        connect(round % 2 != 0);
        connect(round % 2 == 0);
    }
    std::printf("  mend + writing open: staged file intact %9.2f ms, sparse %9.2f ms; ratio "
                "%.3f (medians of %d rounds)\n"
                "load average at the end: %s\n",
                median(intact), median(sparse), median(sparse) / median(intact), rounds,
                qPrintable(loadAverage()));
    return 0;
}
