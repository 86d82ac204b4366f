// A save to cut short, made as the store makes it: the device's session, a user's edit, the
// save (and, for a delete, the removal of the files it let go); or the connection that mends
// what a cut save left. Exits 0 once all is done.
//
//     lorvanel_test_cut_save <mount point> delete <track id>...
//     lorvanel_test_cut_save <mount point> rewrite <track id> <new title>
//     lorvanel_test_cut_save <mount point> import <file>...
//     lorvanel_test_cut_save <mount point> connect -
//     lorvanel_test_cut_save <mount point> read -
//
// read reads the iPod as the application does, saving nothing: the connection, every song's
// stored cover and a reading session's tracks.

#include "device/DeviceImportTarget.h"
#include "device/IPodDevice.h"
#include "library/IPodDatabase.h"
#include "library/StoredCovers.h"
#include "platform/GLibAllocator.h"
#include "transfer/AudioImport.h"
#include "transfer/TrackRewrite.h"
#include "transfer/TransferDevice.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#include <unistd.h>

LORVANEL_GLIB_SYSTEM_MALLOC

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    try {
        const std::optional<IPodDevice> device =
            IPodDevice::fromMountPoint(QFile::decodeName(argv[1]));
        if (!device)
            return 3;
        if (qstrcmp(argv[2], "connect") == 0) {
            device->readLibrary();
            return 0;
        }
        if (qstrcmp(argv[2], "read") == 0) {
            QList<quint64> ids;
            for (const Track& track : device->readLibrary().tracks)
                ids.append(track.id);
            int decoded = 0;
            for (const StoredCover& cover : device->storedCovers(ids))
                decoded += cover.state == StoredCover::State::image ? 1 : 0;
            const qsizetype read =
                device->openDatabase(SessionAccess::reading)->loadTracks().size();
            return decoded == ids.size() && read == ids.size() ? 0 : 1;
        }
        if (qstrcmp(argv[2], "import") == 0) {
            QStringList files;
            for (int i = 3; i < argc; ++i)
                files << QFile::decodeName(argv[i]);
            const IPodTransfer::ImportResult result = IPodTransfer::importAudio(
                files, importTarget(*device), TransferSettings::defaults(),
                [](const ImportProgress&) {}, [](const Track&) {});
            for (const QString& failure : result.failures)
                std::fprintf(stderr, "%s\n", qPrintable(failure));
            return result.failures.isEmpty() ? 0 : 1;
        }
        const quint64 id = QByteArray(argv[3]).toULongLong();
        const std::unique_ptr<IPodDatabase> session = device->openDatabase();
        if (qstrcmp(argv[2], "delete") == 0) {
            QSet<quint64> ids = {id};
            for (int i = 4; i < argc; ++i)
                ids.insert(QByteArray(argv[i]).toULongLong());
            const QSet<QString> files = session->deleteTracks(ids);
            session->saveLibrary();
            for (const QString& file : files)
                ::unlink(QFile::encodeName(file).constData());
        } else if (qstrcmp(argv[2], "rewrite") == 0 && argc == 5) {
            for (const Track& track : session->loadTracks()) {
                if (track.id != id)
                    continue;
                IPodTransfer::rewriteTrackFile(id,
                                               {QString::fromUtf8(argv[4]), track.artist,
                                                track.album, track.albumArtist, track.genre},
                                               *session, TransferDevice::of(*device),
                                               [](const QString&, double) {});
            }
        } else {
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
