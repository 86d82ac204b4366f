// The records this program keeps on the iPod about work under way, and their settling.
//
// The pending record names audio files written into the music folders that no saved library
// lists yet, and the files a save is about to stop listing: whatever an import, a rewrite or a
// delete cut short left behind is removed by a later session of the same iPod once no track
// lists it, and only that. It lies in the iTunes folder, beside the databases: a header line,
// then one path relative to the mount point per line. A line only counts once its newline is
// there, so an append cut short names nothing. The copy of a new song an import makes has a
// line "imported" after its path: removed unlisted, it is an import that was undone, and said
// so. (An earlier version reads that line as one it drops, and the path as any other.)
//
// A record that does not begin with its header, is not a regular file or is too large names
// nothing; it is never followed, read past its bound or waited on, and when one is to be
// written in its place it is set aside (renamed, never removed), so it holds nothing up.

#include "library/IPodDatabase.h"

#include "library/MendNotice.h"
#include "library/RecordFiles.h"
#include "library/SaveRecord.h"
#include "library/SaveStaging.h"
#include "library/SealedDelete.h"
#include "library/VolumeFolders.h"
#include "platform/OwnedFd.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray recordHeader = QByteArrayLiteral("Lorvanel pending audio 1\n");
const QByteArray newSongMark = QByteArrayLiteral("imported");
// Far more than the entries of the largest import; only settling reads the whole record.
constexpr qint64 largestRecord = qint64(8) << 20;

[[noreturn]] void throwErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

// "iPod_Control/Music/Fnn/<name>.<extension>" (any letter case) with the extension of a file
// this program writes (mp3, m4a) or of a music file a delete or a rewrite lets go, the name
// plain: no separator, no leading dot, no control character. Nothing else is ever removed.
bool isEntry(const QString& entry) {
    static const QRegularExpression shape(
        QStringLiteral("^iPod_Control/Music/F[0-9]{2}/[^./:\\\\][^/:\\\\]*\\."
                       "(mp3|m4a|aac|wav|aif|aiff|flac)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (!shape.match(entry).hasMatch() || entry.toUtf8().size() > 4 * 255)
        return false;
    for (const QChar c : entry) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

OwnedFd openITunesFolder(const QString& mountPoint) {
    return VolumeFolders::openITunes(mountPoint);
}

void writeAll(int fd, const QByteArray& bytes) {
    if (!DescriptorIO::writeAll(fd, bytes))
        throwErrno(errno ? errno : EIO, "write");
}

using RecordFiles::readRecordFile;
using RecordFiles::RecordFile;
using RecordFiles::removeRecordFile;
using RecordFiles::writeRecordFile;

struct Record {
    enum class State { absent, sound, unusable } state = State::absent;
    QStringList entries;    // the valid ones, each once, in order
    QSet<QString> newSongs; // those marked as a new song's copy
    // Every line valid and whole: an entry may be appended.
    bool clean = true;
};

Record readRecord(int folder) {
    Record record;
    const RecordFile file =
        readRecordFile(folder, IPodDatabase::pendingFilesRecord, recordHeader, largestRecord);
    if (file.state != RecordFile::State::usable) {
        if (file.state == RecordFile::State::unusable)
            record.state = Record::State::unusable;
        return record;
    }
    record.state = Record::State::sound;
    QList<QByteArray> lines = file.bytes.mid(recordHeader.size()).split('\n');
    if (!lines.takeLast().isEmpty())
        record.clean = false; // an append cut short
    QSet<QString> seen;
    seen.reserve(lines.size());
    QString previous; // the entry of the line before
    for (const QByteArray& line : std::as_const(lines)) {
        if (line == newSongMark) {
            if (previous.isEmpty())
                record.clean = false;
            else
                record.newSongs.insert(previous);
            previous.clear();
            continue;
        }
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString entry = decoder(line);
        previous = !decoder.hasError() && isEntry(entry) ? entry : QString();
        if (previous.isEmpty() || seen.contains(entry)) {
            record.clean = false;
            continue;
        }
        seen.insert(entry);
        record.entries.append(entry);
    }
    return record;
}

// The record to add entries to: an unusable one is set aside and a new one begun.
Record writableRecord(int folder) {
    Record record = readRecord(folder);
    if (record.state == Record::State::unusable) {
        VolumeFolders::setAside(folder, IPodDatabase::pendingFilesRecord);
        record = Record();
    }
    return record;
}

QByteArray recordLines(const QString& entry, bool newSong) {
    QByteArray lines = entry.toUtf8() + '\n';
    if (newSong)
        lines += newSongMark + '\n';
    return lines;
}

// Replaces the record as a whole, or removes it when nothing is left to record.
void writeRecord(int folder, const QStringList& entries, const QSet<QString>& newSongs) {
    if (entries.isEmpty())
        return removeRecordFile(folder, IPodDatabase::pendingFilesRecord);
    QByteArray bytes = recordHeader;
    for (const QString& entry : entries)
        bytes += recordLines(entry, newSongs.contains(entry));
    // Never one its reader would refuse.
    if (bytes.size() > largestRecord)
        throwErrno(EFBIG, IPodDatabase::pendingFilesRecord);
    writeRecordFile(folder, IPodDatabase::pendingFilesRecord, bytes);
}

// Lines more at the end of a sound record whose last line is whole: a single small write,
// synced, whatever the record's length. False (nothing written) when the record is missing or
// not in that state.
bool appendEntry(int folder, const QByteArray& line) {
    OwnedFd file(::openat(folder, IPodDatabase::pendingFilesRecord,
                          O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isValid())
        return false;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < recordHeader.size() || status.st_size + line.size() > largestRecord)
        return false;
    try {
        if (file.readAt(0, recordHeader.size()) != recordHeader ||
            file.readAt(status.st_size - 1, 1) != "\n")
            return false;
    } catch (const std::system_error&) {
        return false;
    }
    writeAll(file.get(), line);
    if (::fsync(file.get()) != 0 || !file.tryClose())
        throwErrno(errno, IPodDatabase::pendingFilesRecord);
    return true;
}

// A track's stored path relative to the mount point, lower-cased (":iPod_Control:Music:..." ->
// "ipod_control/music/...").
QString listedKey(const char* ipodPath) {
    QString path = QString::fromUtf8(ipodPath).replace(u':', u'/');
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return QDir::cleanPath(path).toLower();
}

} // namespace

bool IPodDatabase::isOwnRecordName(const QByteArray& name) {
    return name.startsWith(pendingFilesRecord) || name.startsWith(saveRecord) ||
           SealedDelete::isOwnName(name);
}

void IPodDatabase::recordPendingFile(const QString& path, bool newSong) {
    ensureWritable();
    const QString file = validatedMusicFileURL(path);
    const QString entry = QDir(mountPoint_).relativeFilePath(file);
    if (!isEntry(entry))
        throw IPodDatabaseError::invalidTrack();
    // Only a file this program is about to make is recorded here, never one that is there
    // already.
    struct stat status {};
    if (::lstat(QFile::encodeName(file).constData(), &status) == 0)
        throwErrno(EEXIST, "record");
    checkpoint();
    const OwnedFd folder = openITunesFolder(mountPoint_);
    if (!folder.isValid())
        throwErrno(errno, "iTunes");
    if (appendEntry(folder.get(), recordLines(entry, newSong)))
        return;
    // Missing, cut short or unusable: written anew with what it validly names.
    Record record = writableRecord(folder.get());
    if (!record.entries.contains(entry))
        record.entries.append(entry);
    if (newSong)
        record.newSongs.insert(entry);
    writeRecord(folder.get(), record.entries, record.newSongs);
}

void IPodDatabase::recordReleasedFiles() {
    QStringList entries;
    for (const QSet<QString>* files : {&unusedTrackFiles_, &replacedTrackFiles_}) {
        for (const QString& file : *files) {
            const QString entry = QDir(mountPoint_).relativeFilePath(QDir::cleanPath(file));
            if (isEntry(entry))
                entries.append(entry);
        }
    }
    if (entries.isEmpty())
        return;
    entries.sort();
    try {
        checkpoint();
        const OwnedFd folder = openITunesFolder(mountPoint_);
        if (!folder.isValid())
            return;
        Record record = writableRecord(folder.get());
        QSet<QString> recorded(record.entries.cbegin(), record.entries.cend());
        bool changed = !record.clean;
        for (const QString& entry : std::as_const(entries)) {
            // Listed until now: no longer a song being imported.
            if (record.newSongs.remove(entry))
                changed = true;
            if (!recorded.contains(entry)) {
                recorded.insert(entry);
                record.entries.append(entry);
                changed = true;
            }
        }
        if (changed)
            writeRecord(folder.get(), record.entries, record.newSongs);
    } catch (...) {
        // Unrecorded (a full disk, say), they are removed after the save as they always were.
    }
}

void IPodDatabase::forgetPendingFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    try {
        QSet<QString> entries;
        for (const QString& path : paths)
            entries.insert(QDir(mountPoint_).relativeFilePath(QDir::cleanPath(path)));
        checkpoint();
        const OwnedFd folder = openITunesFolder(mountPoint_);
        if (!folder.isValid())
            return;
        Record record = readRecord(folder.get());
        if (record.state != Record::State::sound)
            return;
        const qsizetype before = record.entries.size();
        record.entries.removeIf([&](const QString& entry) { return entries.contains(entry); });
        if (record.entries.size() != before)
            writeRecord(folder.get(), record.entries, record.newSongs);
    } catch (...) {
        // The entry stays; a later settling drops it, as its file is gone.
    }
}

void IPodDatabase::settlePendingFiles() {
    try {
        if (writeBlocker_ || !database_)
            return;
        const OwnedFd folder = openITunesFolder(mountPoint_);
        struct stat recorded {};
        if (!folder.isValid() ||
            ::fstatat(folder.get(), pendingFilesRecord, &recorded, AT_SYMLINK_NOFOLLOW) != 0)
            return; // nothing recorded: the usual case, at no cost
        checkpoint();
        const Record record = readRecord(folder.get());
        if (record.state != Record::State::sound)
            return;   // an unusable record names nothing; the next entry sets it aside
        checkpoint(); // the record read is this iPod's

        QSet<QString> listed;
        for (GList* link = database_->tracks; link; link = link->next) {
            const auto* track = static_cast<const Itdb_Track*>(link->data);
            if (track && track->ipod_path)
                listed.insert(listedKey(track->ipod_path));
        }
        // Each music folder is opened once: an import spreads thousands of files over a few
        // dozen of them.
        struct Folder {
            OwnedFd fd;
            int error = 0;
        };
        std::map<QString, Folder> folders;
        struct Candidate {
            QString entry;
            int folder;
            QByteArray name;
            bool reached = false; // by a track, under another name
        };
        std::vector<Candidate> candidates;
        QHash<QPair<quint64, quint64>, QList<std::size_t>> byIdentity;
        QSet<QString> kept;
        // New songs' copies gone with no track listing them: an import undone.
        int undoneSongs = 0;
        for (const QString& entry : record.entries) {
            if (listed.contains(entry.toLower()))
                continue; // listed: the entry has done its work
            const qsizetype slash = entry.lastIndexOf(u'/');
            const auto [found, isNew] = folders.try_emplace(entry.left(slash));
            Folder& musicFolder = found->second;
            if (isNew) {
                musicFolder.fd = VolumeFolders::open(mountPoint_, found->first.split(u'/'));
                musicFolder.error = musicFolder.fd.isValid() ? 0 : errno;
            }
            if (!musicFolder.fd.isValid()) {
                // Missing, or a link or a file in the way: nothing of ours is there.
                if (musicFolder.error != ENOENT && musicFolder.error != ELOOP &&
                    musicFolder.error != ENOTDIR)
                    kept.insert(entry); // looked at again next time
                continue;
            }
            const QByteArray name = QFile::encodeName(entry.mid(slash + 1));
            struct stat status {};
            if (::fstatat(musicFolder.fd.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) !=
                0) {
                if (errno != ENOENT)
                    kept.insert(entry);
                else if (record.newSongs.contains(entry))
                    ++undoneSongs; // cut before its copy began
                continue;
            }
            if (!S_ISREG(status.st_mode))
                continue; // not a file this program wrote or let go: never removed
            byIdentity[{quint64(status.st_dev), quint64(status.st_ino)}].append(candidates.size());
            candidates.push_back({entry, musicFolder.fd.get(), name});
        }

        if (!candidates.empty()) {
            // A track may still reach a candidate under another name (a link, another letter
            // case): compared by the file itself before anything goes.
            const QByteArray mount = QFile::encodeName(mountPoint_);
            for (GList* link = database_->tracks; link && !byIdentity.isEmpty();
                 link = link->next) {
                auto* track = static_cast<Itdb_Track*>(link->data);
                if (!track || !track->ipod_path)
                    continue;
                struct stat status {};
                const QByteArray direct =
                    mount + '/' + QByteArray(track->ipod_path).replace(':', '/');
                bool found = ::stat(direct.constData(), &status) == 0;
                if (!found) {
                    GLibHandles::CharPtr onIPod{itdb_filename_on_ipod(track)};
                    found = onIPod && ::stat(onIPod.get(), &status) == 0;
                }
                if (!found)
                    continue;
                for (const std::size_t index :
                     byIdentity.take({quint64(status.st_dev), quint64(status.st_ino)}))
                    candidates[index].reached = true;
            }
            QSet<int> emptied;
            for (const Candidate& candidate : candidates) {
                if (candidate.reached)
                    continue;
                // Removed only while the volume is known to be the one the session opened.
                if (!checkpoint_) {
                    kept.insert(candidate.entry);
                    continue;
                }
                checkpoint();
                if (::unlinkat(candidate.folder, candidate.name.constData(), 0) != 0 &&
                    errno != ENOENT) {
                    kept.insert(candidate.entry);
                    continue;
                }
                emptied.insert(candidate.folder);
                if (record.newSongs.contains(candidate.entry))
                    ++undoneSongs;
            }
            // Gone for good before the record stops naming them.
            for (const int folder : std::as_const(emptied))
                VolumeFolders::sync(folder);
        }

        QStringList remaining = record.entries;
        remaining.removeIf([&](const QString& entry) { return !kept.contains(entry); });
        if (remaining != record.entries || !record.clean) {
            checkpoint();
            writeRecord(folder.get(), remaining, record.newSongs);
        }
        // Told once: the record no longer names them.
        if (undoneSongs > 0)
            MendNotice::post(mountPoint_, {MendNotice::Outcome::undone,
                                           SaveRecord::Operation::import, undoneSongs});
    } catch (...) {
        // What is not settled now stays recorded for the next session.
    }
}

void IPodDatabase::unmarkPendingSongs() {
    try {
        checkpoint();
        const OwnedFd folder = openITunesFolder(mountPoint_);
        if (folder.isValid())
            unmarkPendingSongs(folder.get());
    } catch (...) {
        // Another volume, or none: nothing of this one's is changed.
    }
}

void IPodDatabase::unmarkPendingSongs(int iTunesFolder) {
    try {
        Record record = readRecord(iTunesFolder);
        if (record.state == Record::State::sound && !record.newSongs.isEmpty())
            writeRecord(iTunesFolder, record.entries, {});
    } catch (...) {
        // Still marked: the next settling tells the import again.
    }
}

void IPodDatabase::finishCutDelete() {
    const OwnedFd folder = openITunesFolder(mountPoint_);
    if (!folder.isValid())
        return;
    const Checkpoint check = [this] { checkpoint(); };
    std::optional<SealedDelete::Marks> marks = SealedDelete::read(folder.get());
    std::optional<SaveRecord> record;
    if (!marks) {
        record = readSaveRecord(mountPoint_);
        if (!record || record->isEarlierVersion || record->removedFirst.isEmpty() ||
            !record->staged.isEmpty())
            return; // nothing to finish: the library is not read again
    }
    const std::optional<SaveStaging::Digest> library =
        SaveStaging::digestOfDatabase(mountPoint_, SaveStaging::Database::iTunesDB);
    int kept = 0;
    if (!marks) {
        // An earlier build's record of such a delete, undone to the library it began from,
        // names its audio files: the songs it left without theirs are sealed anew.
        const auto before = record->before.find(SaveStaging::Database::iTunesDB);
        if (!library || before == record->before.end() || before->second != library)
            return;
        QSet<QString> removed;
        for (const QString& file : record->removedFirst)
            removed.insert(file.toLower());
        QSet<quint64> gone;
        for (GList* link = database_->tracks; link; link = link->next) {
            auto* track = static_cast<Itdb_Track*>(link->data);
            if (track && track->ipod_path && removed.contains(listedKey(track->ipod_path)) &&
                !GLibHandles::CharPtr(itdb_filename_on_ipod(track)))
                gone.insert(track->dbid);
        }
        // The rest of it is undone.
        kept = std::max(0, record->count - int(gone.size()));
        if (!gone.isEmpty())
            SealedDelete::seal(folder.get(), {library->sha256, gone}, check);
        checkpoint();
        removeRecordFile(folder.get(), saveRecord);
        if (!gone.isEmpty())
            marks = SealedDelete::Marks{library->sha256, gone};
    }

    QSet<quint64> listed;
    QSet<quint64> gone;
    for (GList* link = database_->tracks; link && marks; link = link->next) {
        auto* track = static_cast<Itdb_Track*>(link->data);
        if (!track || !marks->songs.contains(track->dbid))
            continue;
        listed.insert(track->dbid);
        if (!GLibHandles::CharPtr(itdb_filename_on_ipod(track)))
            gone.insert(track->dbid);
    }
    // On the library it began from, a delete that removed any audio is done whole, and one
    // that removed none is undone. Where another program changed the library since, what it
    // left of each song whose audio is whole stands; only a song without its audio goes.
    const bool sameLibrary = library && marks && library->sha256 == marks->library;
    const QSet<quint64> deleting = sameLibrary && !gone.isEmpty() ? listed : gone;
    if (!deleting.isEmpty()) {
        // The audio still there goes first: it makes the room the delete's save counted on.
        removeUnusedAudio(deleteTracks(deleting).values());
        saveLibrary(); // cut short, the marks stay and the next connection finishes it again
        MendNotice::post(mountPoint_, {MendNotice::Outcome::completed,
                                       SaveRecord::Operation::deletion, int(deleting.size())});
    }
    if (marks) {
        SealedDelete::remove(folder.get(), check);
        // Its save ended, and the connection that could tell was cut.
        if (listed.isEmpty())
            MendNotice::post(mountPoint_,
                             {MendNotice::Outcome::completed, SaveRecord::Operation::deletion,
                              int(marks->songs.size())});
    }
    kept += int(listed.size() - deleting.size());
    if (kept > 0)
        MendNotice::post(mountPoint_,
                         {MendNotice::Outcome::undone, SaveRecord::Operation::deletion, kept});
}

void IPodDatabase::settleAfterCutSave() {
    if (writeBlocker_ || !database_)
        return;
    try {
        finishCutDelete();
    } catch (...) {
        // Still recorded: the next connection tries again.
    }
    settlePendingFiles();
}
