// The save record (SaveRecord), and what the next connection makes of a save cut short.

#include "library/IPodDatabase.h"

#include "library/ArtworkDBImages.h"
#include "library/DatabaseFiles.h"
#include "library/MendNotice.h"
#include "library/RecordFiles.h"
#include "library/SaveRecord.h"
#include "library/SaveStaging.h"
#include "library/VolumeFolders.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using SaveStaging::Database;
using SaveStaging::Digest;

// A few names and digests.
constexpr qint64 largestSaveRecord = qint64(1) << 20;
constexpr Database databases[] = {Database::artworkDB, Database::iTunesSD, Database::iTunesDB};

// Every entry of the databases' folders named like a copy of one of them ("iTunesDB.XXXXXX",
// six letters or digits, any letter case), relative to the mount point.
QStringList databaseCopyShapedFiles(const QString& mountPoint) {
    static const QRegularExpression shape(QStringLiteral("^(itunesdb|itunessd|artworkdb)\\."
                                                         "[a-z0-9]{6}$"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList files;
    const QByteArray mount = QFile::encodeName(mountPoint);
    for (gchar* (*folderOf)(const gchar*) : {itdb_get_itunes_dir, itdb_get_artwork_dir}) {
        const GLibHandles::CharPtr folder{folderOf(mount.constData())};
        if (!folder)
            continue;
        const QDir dir(QFile::decodeName(folder.get()));
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (shape.match(name).hasMatch())
                files.append(QDir(mountPoint).relativeFilePath(dir.filePath(name)));
        }
    }
    return files;
}

// The record's own file while it is written.
const QByteArray recordBeingWritten = QByteArray(IPodDatabase::saveRecord) + ".new";

void removeStrays(const QString& mountPoint, const IPodDatabase::Checkpoint& checkpoint) {
    SaveStaging::discard(mountPoint, checkpoint);
    CoverUndo::discard(mountPoint, checkpoint);
    const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
    struct stat status {};
    if (folder.isValid() && ::fstatat(folder.get(), recordBeingWritten.constData(), &status,
                                      AT_SYMLINK_NOFOLLOW) == 0) {
        if (checkpoint)
            checkpoint();
        VolumeFolders::removeOwn(folder.get(), recordBeingWritten.constData());
        VolumeFolders::sync(folder.get());
    }
}

// A delete that makes its room by removing its songs' audio first may find no room even for its
// record: each file it removes is first marked by an empty file of the iTunes folder, which takes
// none, named ".Lorvanel-Removed-Fnn-<name>" after "iPod_Control/Music/Fnn/<name>".
const QString removalMarkerPrefix = QStringLiteral(".Lorvanel-Removed-");

QString markerOf(const QString& relativeFile) {
    static const QRegularExpression shape(
        QStringLiteral("^iPod_Control/Music/(F[0-9]{2})/([^/]+)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = shape.match(relativeFile);
    if (!match.hasMatch())
        return {};
    const QString marker =
        removalMarkerPrefix + match.captured(1).toUpper() + u'-' + match.captured(2);
    return QFile::encodeName(marker).size() <= 255 ? marker : QString();
}

std::optional<QString> fileOfMarker(const QString& marker) {
    static const QRegularExpression shape(u'^' + QRegularExpression::escape(removalMarkerPrefix) +
                                          QStringLiteral("(F[0-9]{2})-([^/]+)$"));
    const QRegularExpressionMatch match = shape.match(marker);
    if (!match.hasMatch() || match.captured(2).startsWith(u'.'))
        return std::nullopt;
    return QStringLiteral("iPod_Control/Music/") + match.captured(1) + u'/' + match.captured(2);
}

// The markers in the iTunes folder, and the files they mark.
QHash<QString, QString> removalMarkers(const QString& mountPoint) {
    QHash<QString, QString> markers;
    const GLibHandles::CharPtr folder{
        itdb_get_itunes_dir(QFile::encodeName(mountPoint).constData())};
    if (!folder)
        return markers;
    const QStringList names =
        QDir(QFile::decodeName(folder.get()))
            .entryList({removalMarkerPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (const std::optional<QString> file = fileOfMarker(name))
            markers.insert(name, *file);
    }
    return markers;
}

void removeMarkers(int folder, const QStringList& markers) {
    for (const QString& marker : markers)
        VolumeFolders::removeOwn(folder, QFile::encodeName(marker).constData());
    if (!markers.isEmpty())
        VolumeFolders::sync(folder);
}

} // namespace

std::optional<ArtworkDBImages::Layout> IPodDatabase::artworkLayoutAt(const QString& mountPoint) {
    const QByteArray mount = QFile::encodeName(mountPoint);
    const GLibHandles::CharPtr path{itdb_get_artworkdb_path(mount.constData())};
    if (!path)
        return ArtworkDBImages::Layout();
    const GLibHandles::CharPtr folder{itdb_get_artwork_dir(mount.constData())};
    const std::optional<QByteArray> bytes =
        DatabaseFiles::read(QFile::decodeName(path.get()), ArtworkDBImages::maxDatabaseBytes);
    if (!bytes || !folder)
        return std::nullopt;
    return ArtworkDBImages::layout(*bytes, QFile::decodeName(folder.get()));
}

std::optional<SaveRecord> IPodDatabase::readSaveRecord(const QString& mountPoint) {
    try {
        const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
        if (!folder.isValid())
            return std::nullopt;
        const RecordFiles::RecordFile file = RecordFiles::readRecordFile(
            folder.get(), saveRecord, SaveRecord::headerPrefix, largestSaveRecord);
        if (file.state != RecordFiles::RecordFile::State::usable)
            return std::nullopt;
        std::optional<SaveRecord> record = SaveRecord::decoded(file.bytes);
        if (record)
            record->writtenSeconds = file.modifiedSeconds;
        return record;
    } catch (...) {
        return std::nullopt;
    }
}

SaveRecord IPodDatabase::beginningRecord(const QStringList& removedFirst, bool staged) const {
    SaveRecord record;
    if (tracksAdded_ > 0) {
        record.operation = SaveRecord::Operation::import;
        record.count = tracksAdded_;
    } else if (deletedTracks_ > 0) {
        record.operation = SaveRecord::Operation::deletion;
        record.count = deletedTracks_;
    } else if (coversRemade_ > 0) {
        record.operation = SaveRecord::Operation::coverRemake;
        record.count = coversRemade_;
    }
    for (const QString& file : databaseCopyShapedFiles(mountPoint_))
        record.filesBefore.insert(file.toLower());
    if (staged) {
        for (const Database database : databases)
            record.before.emplace(database, SaveStaging::digestOfDatabase(mountPoint_, database));
    }
    const QDir mount(mountPoint_);
    QSet<QString> removed;
    for (const QString& file : removedFirst)
        removed.insert(mount.relativeFilePath(QDir::cleanPath(file)));
    // The files of deleted songs that are gone already: a delete finished again, or another
    // program's.
    for (const QString& file : unusedTrackFiles_) {
        struct stat status {};
        if (::lstat(QFile::encodeName(file).constData(), &status) != 0 && errno == ENOENT)
            removed.insert(mount.relativeFilePath(QDir::cleanPath(file)));
    }
    record.removedFirst = removed.values();
    record.removedFirst.sort();
    return record;
}

void IPodDatabase::writeSaveRecord(const SaveRecord& record) {
    checkpoint();
    const OwnedFd folder = VolumeFolders::openITunes(mountPoint_);
    if (!folder.isValid())
        throw std::system_error(errno, std::generic_category(), "iTunes");
    if (RecordFiles::readRecordFile(folder.get(), saveRecord, SaveRecord::headerPrefix,
                                    largestSaveRecord)
            .state == RecordFiles::RecordFile::State::unusable)
        VolumeFolders::setAside(folder.get(), saveRecord);
    RecordFiles::writeRecordFile(folder.get(), saveRecord, record.encoded());
}

void IPodDatabase::recordSaveEnded() {
    try {
        checkpoint();
        const OwnedFd folder = VolumeFolders::openITunes(mountPoint_);
        if (folder.isValid())
            RecordFiles::removeRecordFile(folder.get(), saveRecord);
    } catch (...) {
        // Left there, the next connection finds the save complete.
    }
}

bool IPodDatabase::settleCutSave(const QString& mountPoint, const Checkpoint& checkpoint,
                                 bool notify) {
    try {
        const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
        if (!folder.isValid())
            return false;
        const RecordFiles::RecordFile file = RecordFiles::readRecordFile(
            folder.get(), saveRecord, SaveRecord::headerPrefix, largestSaveRecord);
        std::optional<SaveRecord> record;
        if (file.state == RecordFiles::RecordFile::State::usable)
            record = SaveRecord::decoded(file.bytes);
        const QHash<QString, QString> markers = removalMarkers(mountPoint);
        if (!record && file.state != RecordFiles::RecordFile::State::absent) {
            // One that does not hold together: nothing it names is trusted.
            if (checkpoint)
                checkpoint();
            VolumeFolders::setAside(folder.get(), saveRecord);
        }
        if (!record && !markers.isEmpty()) {
            // A delete cut after it began removing its songs' audio, before its record: the
            // next writing session finishes it.
            SaveRecord finish;
            finish.operation = SaveRecord::Operation::deletion;
            finish.count = int(markers.size());
            finish.removedFirst = markers.values();
            finish.removedFirst.sort();
            for (const Database database : databases)
                finish.before.emplace(database,
                                      SaveStaging::digestOfDatabase(mountPoint, database));
            if (checkpoint)
                checkpoint();
            RecordFiles::writeRecordFile(folder.get(), saveRecord, finish.encoded());
            removeStrays(mountPoint, checkpoint);
            removeMarkers(folder.get(), markers.keys());
            return true;
        }
        if (!record) {
            // The iPod is judged as it stands.
            removeStrays(mountPoint, checkpoint);
            return true;
        }
        if (record->isEarlierVersion) {
            // What an earlier version kept is never put back; its record names libgpod's
            // temporary files for the next save to sweep.
            CoverUndo::discard(mountPoint, checkpoint);
            return false;
        }
        if (record->before.empty()) {
            // A save libgpod wrote alone (it changed no cover and no song): old or new, each
            // database is whole; what it left of libgpod's temporary files goes.
            for (const QString& leftover : saveLeftovers(mountPoint)) {
                if (checkpoint)
                    checkpoint();
                ::unlink(QFile::encodeName(leftover).constData());
            }
            removeStrays(mountPoint, checkpoint);
            if (checkpoint)
                checkpoint();
            RecordFiles::removeRecordFile(folder.get(), saveRecord);
            return true;
        }

        // Files marked before the record was written are the record's.
        for (const QString& marked : markers) {
            if (!record->removedFirst.contains(marked))
                record->removedFirst.append(marked);
        }

        std::map<Database, std::optional<Digest>> now;
        for (const auto& [database, before] : record->before)
            now.emplace(database, SaveStaging::digestOfDatabase(mountPoint, database));
        const auto stagedOf = [&](Database database) -> const Digest* {
            for (const SaveStaging::Staged& staged : record->staged) {
                if (staged.database == database)
                    return &staged.digest;
            }
            return nullptr;
        };
        // As the save left it, database by database; anything else another program wrote.
        bool asLeft = true;
        for (const auto& [database, before] : record->before) {
            const std::optional<Digest>& current = now.at(database);
            const Digest* staged = stagedOf(database);
            if (current == before)
                continue;
            if (!staged || current != *staged)
                asLeft = false;
        }

        std::optional<MendNotice> notice;
        bool finishing = false;
        bool completed = false;
        if (asLeft && !record->staged.isEmpty()) {
            try {
                SaveStaging::complete(mountPoint, record->staged, checkpoint);
                completed = true;
                notice =
                    MendNotice{MendNotice::Outcome::completed, record->operation, record->count};
            } catch (const std::system_error& failure) {
                // A staged file that is not what the record says is never put in place; while
                // every database is still as before, the save is undone instead.
                if (failure.code() != std::errc::bad_message)
                    throw;
            }
        }
        const bool allBefore =
            std::all_of(record->before.cbegin(), record->before.cend(), [&](const auto& database) {
                return now.at(database.first) == database.second;
            });
        if (!completed && asLeft && allBefore) {
            if (record->keptCovers) {
                try {
                    CoverUndo::restore(mountPoint, *record->keptCovers, artworkLayoutAt(mountPoint),
                                       checkpoint);
                } catch (const std::system_error& failure) {
                    // What was kept is not what this save kept, or does not hold together:
                    // dropped, and the covers judged as they stand.
                    if (failure.code() != std::errc::bad_message)
                        throw;
                }
            }
            finishing = !record->removedFirst.isEmpty();
            if (!finishing)
                notice = MendNotice{MendNotice::Outcome::undone, record->operation, record->count};
        }

        removeStrays(mountPoint, checkpoint);
        if (!completed) {
            for (const QString& leftover : saveLeftovers(mountPoint)) {
                if (checkpoint)
                    checkpoint();
                ::unlink(QFile::encodeName(leftover).constData());
            }
        }
        if (checkpoint)
            checkpoint();
        if (finishing) {
            // The songs are deleted again by the next writing session (finishCutDelete).
            SaveRecord left = *record;
            left.keptCovers.reset();
            RecordFiles::writeRecordFile(folder.get(), saveRecord, left.encoded());
        } else {
            RecordFiles::removeRecordFile(folder.get(), saveRecord);
        }
        removeMarkers(folder.get(), markers.keys());
        if (notice && notify)
            MendNotice::post(mountPoint, *notice);
        return true;
    } catch (...) {
        // Left as it is for the next connection.
        return false;
    }
}

void IPodDatabase::mendCutSave(const QString& mountPoint, const Checkpoint& checkpoint) {
    try {
        {
            const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
            if (!folder.isValid())
                return;
            const auto exists = [&folder](const char* name) {
                struct stat status {};
                return ::fstatat(folder.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0;
            };
            // Kept covers or a staged iTunesDB without a record: a save cut before it recorded
            // them, which changed nothing else.
            if (!exists(saveRecord) && !exists(recordBeingWritten.constData()) &&
                !exists(CoverUndo::keptThumbnails) && !exists(CoverUndo::earlierKeptArtworkDB) &&
                !exists(
                    QFile::encodeName(SaveStaging::stagedName(Database::iTunesDB)).constData()) &&
                removalMarkers(mountPoint).isEmpty())
                return; // no save was cut short: the usual case, at the cost of a few lookups
        }
        if (VolumeWriteLock::isSaveUnderWay(mountPoint))
            return; // the record of a save of this process, still writing
        const VolumeWriteLock lock(mountPoint);
        struct statvfs volume {};
        if (::statvfs(QFile::encodeName(mountPoint).constData(), &volume) != 0 ||
            (volume.f_flag & ST_RDONLY))
            return;
        settleCutSave(mountPoint, checkpoint, true);
    } catch (...) {
        // Another process writes to the iPod, or it is gone: nothing to mend now.
    }
}

void IPodDatabase::markRemovals(const QStringList& files) {
    checkpoint();
    const OwnedFd folder = VolumeFolders::openITunes(mountPoint_);
    if (!folder.isValid())
        throw std::system_error(errno, std::generic_category(), "iTunes");
    const QDir mount(mountPoint_);
    for (const QString& file : files) {
        const QString marker = markerOf(mount.relativeFilePath(QDir::cleanPath(file)));
        if (marker.isEmpty())
            throw std::system_error(ENAMETOOLONG, std::generic_category(), "marker");
        const QByteArray name = QFile::encodeName(marker);
        VolumeFolders::removeOwn(folder.get(), name.constData());
        OwnedFd made(::openat(folder.get(), name.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!made.isValid() || !made.tryClose())
            throw std::system_error(errno, std::generic_category(), "marker");
    }
    VolumeFolders::sync(folder.get());
}

void IPodDatabase::clearRemovalMarkers() {
    try {
        const OwnedFd folder = VolumeFolders::openITunes(mountPoint_);
        if (folder.isValid())
            removeMarkers(folder.get(), removalMarkers(mountPoint_).keys());
    } catch (...) {
        // The record names the same files: the next connection takes them away.
    }
}

bool IPodDatabase::hasWorkAfterCutSave(const QString& mountPoint) {
    const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
    if (!folder.isValid())
        return false;
    struct stat status {};
    if (::fstatat(folder.get(), pendingFilesRecord, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (::fstatat(folder.get(), saveRecord, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const std::optional<SaveRecord> record = readSaveRecord(mountPoint);
    return record && !record->isEarlierVersion && !record->removedFirst.isEmpty();
}
