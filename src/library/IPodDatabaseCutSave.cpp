// The save record (SaveRecord), and what the next connection makes of a save cut short.

#include "library/IPodDatabase.h"

#include "library/ArtworkDBImages.h"
#include "library/DatabaseFiles.h"
#include "library/MendNotice.h"
#include "library/RecordFiles.h"
#include "library/SaveRecord.h"
#include "library/SaveStaging.h"
#include "library/SealedDelete.h"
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
constexpr qint64 largestSaveRecord = SaveRecord::largestBytes;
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

// The records' own files while they are written.
const QByteArray recordBeingWritten = QByteArray(IPodDatabase::saveRecord) + ".new";
const QByteArray pendingRecordBeingWritten = QByteArray(IPodDatabase::pendingFilesRecord) + ".new";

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

// What a save cut short left of libgpod's temporary databases.
void removeLeftovers(const QStringList& leftovers, const IPodDatabase::Checkpoint& checkpoint) {
    for (const QString& leftover : leftovers) {
        if (checkpoint)
            checkpoint();
        ::unlink(QFile::encodeName(leftover).constData());
    }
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

SaveRecord
IPodDatabase::beginningRecord(bool staged,
                              const std::map<Database, std::optional<Digest>>& known) const {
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
        for (const Database database : databases) {
            const auto found = known.find(database);
            record.before.emplace(database, found != known.end() ? found->second
                                                                 : SaveStaging::digestOfDatabase(
                                                                       mountPoint_, database));
        }
    }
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
    const QByteArray bytes = record.encoded();
    // Never one its reader would refuse.
    if (bytes.size() > largestSaveRecord)
        throw std::system_error(EFBIG, std::generic_category(), saveRecord);
    RecordFiles::writeRecordFile(folder.get(), saveRecord, bytes);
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
        // A delete that removes its songs' audio before its save: only its whole sealed set
        // stays, for the next writing session to finish or undo (finishCutDelete).
        std::optional<SealedDelete::Marks> sealed;
        try {
            sealed = SealedDelete::settle(folder.get(), checkpoint);
        } catch (const std::system_error&) {
            // Tried again at the next connection; meanwhile no such name is taken for a mark
            // unless its whole set is sealed.
        }
        const RecordFiles::RecordFile file = RecordFiles::readRecordFile(
            folder.get(), saveRecord, SaveRecord::headerPrefix, largestSaveRecord);
        std::optional<SaveRecord> record;
        if (file.state == RecordFiles::RecordFile::State::usable)
            record = SaveRecord::decoded(file.bytes);
        if (!record && file.state != RecordFiles::RecordFile::State::absent) {
            // One that does not hold together: nothing it names is trusted.
            if (checkpoint)
                checkpoint();
            VolumeFolders::setAside(folder.get(), saveRecord);
        }
        if (!record) {
            // The iPod is judged as it stands.
            removeStrays(mountPoint, checkpoint);
            return true;
        }
        if (record->isEarlierVersion || record->before.empty()) {
            // What an earlier version kept is never put back. A save libgpod wrote alone (it
            // changed no cover and no song) left each database whole, old or new. Either way
            // the iPod is judged as it stands once what the save left goes: libgpod's
            // temporary files, the kept files, then the record.
            removeLeftovers(saveLeftovers(mountPoint), checkpoint);
            removeStrays(mountPoint, checkpoint);
            if (checkpoint)
                checkpoint();
            RecordFiles::removeRecordFile(folder.get(), saveRecord);
            return true;
        }

        const auto stagedOf = [&](Database database) -> const Digest* {
            for (const SaveStaging::Staged& staged : record->staged) {
                if (staged.database == database)
                    return &staged.digest;
            }
            return nullptr;
        };
        // Each database is read only when its length is one the record gives.
        std::map<Database, std::optional<Digest>> now;
        for (const auto& [database, before] : record->before) {
            QList<qint64> lengths;
            if (before)
                lengths.append(before->bytes);
            if (const Digest* staged = stagedOf(database))
                lengths.append(staged->bytes);
            now.emplace(database, SaveStaging::digestOfDatabase(mountPoint, database, lengths));
        }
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
        // The save of a sealed delete, or of its finish.
        const auto library = record->before.find(Database::iTunesDB);
        const bool sealedSave = sealed && record->operation == SaveRecord::Operation::deletion &&
                                library != record->before.end() && library->second &&
                                library->second->sha256 == sealed->library;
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
                    // What was kept is not what this save kept (a link in its place among
                    // them), or does not hold together: dropped, and the covers judged as they
                    // stand.
                    if (failure.code() != std::errc::bad_message &&
                        failure.code() != std::errc::too_many_symbolic_link_levels)
                        throw;
                }
            }
            // An earlier build's delete that removed its songs' audio first.
            finishing = !record->removedFirst.isEmpty();
            // A sealed delete is finished next, and says so then.
            if (!finishing && !sealedSave)
                notice = MendNotice{MendNotice::Outcome::undone, record->operation, record->count};
        }

        removeStrays(mountPoint, checkpoint);
        if (!completed)
            removeLeftovers(saveLeftovers(mountPoint), checkpoint);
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
        // Completed, it deleted the songs: what sealed them is done.
        if (completed && sealedSave)
            SealedDelete::remove(folder.get(), checkpoint);
        if (notice && notify) {
            // The import's copies, which the next settling removes, are told here.
            if (notice->outcome == MendNotice::Outcome::undone &&
                notice->operation == SaveRecord::Operation::import) {
                if (checkpoint)
                    checkpoint();
                unmarkPendingSongs(folder.get());
            }
            MendNotice::post(mountPoint, *notice);
        }
        return true;
    } catch (...) {
        // Left as it is for the next connection.
        return false;
    }
}

void IPodDatabase::mendCutSave(const QString& mountPoint, const Checkpoint& checkpoint) {
    try {
        bool strayPendingRecord = false;
        {
            const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
            if (!folder.isValid())
                return;
            const auto exists = [&folder](const char* name) {
                struct stat status {};
                return ::fstatat(folder.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0;
            };
            strayPendingRecord = exists(pendingRecordBeingWritten.constData());
            // Kept covers or a staged iTunesDB without a record: a save cut before it recorded
            // them, which changed nothing else.
            if (!exists(saveRecord) && !exists(recordBeingWritten.constData()) &&
                !exists(CoverUndo::keptThumbnails) && !exists(CoverUndo::earlierKeptArtworkDB) &&
                !exists(
                    QFile::encodeName(SaveStaging::stagedName(Database::iTunesDB)).constData()) &&
                !strayPendingRecord && !SealedDelete::anyMarks(folder.get()))
                return; // no save was cut short: the usual case, at the cost of a few lookups
        }
        if (VolumeWriteLock::isSaveUnderWay(mountPoint))
            return; // the record of a save of this process, still writing
        // A session of this process may be writing the pending record right now.
        const bool heldHere = VolumeWriteLock::isHeld(mountPoint);
        const VolumeWriteLock lock(mountPoint);
        struct statvfs volume {};
        if (::statvfs(QFile::encodeName(mountPoint).constData(), &volume) != 0 ||
            (volume.f_flag & ST_RDONLY))
            return;
        if (strayPendingRecord && !heldHere) {
            // A rewrite of the pending record cut before its rename: the record stands as it
            // was.
            const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
            if (folder.isValid()) {
                if (checkpoint)
                    checkpoint();
                VolumeFolders::removeOwn(folder.get(), pendingRecordBeingWritten.constData());
                VolumeFolders::sync(folder.get());
            }
        }
        settleCutSave(mountPoint, checkpoint, true);
    } catch (...) {
        // Another process writes to the iPod, or it is gone: nothing to mend now.
    }
}

void IPodDatabase::sealDelete(const SaveRecord& record) {
    checkpoint();
    const OwnedFd folder = VolumeFolders::openITunes(mountPoint_);
    if (!folder.isValid())
        throw std::system_error(errno, std::generic_category(), "iTunes");
    // One at a time: an earlier one the connection could not finish yet is finished first.
    if (SealedDelete::read(folder.get()))
        throw IPodDatabaseError::libraryReason(
            LZ("Save library"),
            LZ("An earlier deletion of songs on this iPod is not finished. Eject the iPod and "
               "connect it again to finish it, then try again."));
    const auto library = record.before.find(Database::iTunesDB);
    if (library == record.before.end() || !library->second)
        throw std::system_error(ENOENT, std::generic_category(), "iTunesDB");
    const Checkpoint check = [this] { checkpoint(); };
    try {
        SealedDelete::seal(folder.get(), {library->second->sha256, deletedSongs_}, check);
    } catch (...) {
        try {
            SealedDelete::remove(folder.get(), check);
        } catch (...) {
            // Whatever stays is undone at the next connection: no audio went.
        }
        throw;
    }
}

void IPodDatabase::clearSealedDelete() {
    try {
        const OwnedFd folder = VolumeFolders::openITunes(mountPoint_);
        if (folder.isValid())
            SealedDelete::remove(folder.get(), [this] { checkpoint(); });
    } catch (...) {
        // The library no longer lists the songs: the next writing session takes the marks away.
    }
}

bool IPodDatabase::hasWorkAfterCutSave(const QString& mountPoint) {
    const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
    if (!folder.isValid())
        return false;
    struct stat status {};
    if (::fstatat(folder.get(), pendingFilesRecord, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    try {
        if (SealedDelete::read(folder.get()))
            return true;
    } catch (const std::system_error&) {
        return false;
    }
    if (::fstatat(folder.get(), saveRecord, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const std::optional<SaveRecord> record = readSaveRecord(mountPoint);
    return record && !record->isEarlierVersion && !record->removedFirst.isEmpty();
}
