/*
 * Reads, writes and removes small files through an open folder descriptor using the *at calls, so
 * each name is looked up in that folder and O_NOFOLLOW refuses a link in its place. readRecordFile
 * sorts what it finds into absent, usable or unusable. writeRecordFile writes name.new, syncs it,
 * renames it over name and syncs the folder. removeRecordFile unlinks only a regular file.
 * Failures that say nothing about the file itself throw std::system_error carrying errno.
 */
#include "library/RecordFiles.h"

#include "library/VolumeFolders.h"
#include "platform/OwnedFd.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecordFiles {

namespace {

[[noreturn]] void throwErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

bool isRegularOrAbsent(int folder, const char* name) {
    struct stat status {};
    // True whenever fstatat fails, for any reason, so a name that cannot be examined is treated
    // like an absent one.
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(status.st_mode);
}

RecordFile readRecordFile(int folder, const char* name, const QByteArray& header, qint64 largest) {
    RecordFile record;
    // O_NONBLOCK keeps a FIFO in the file's place from holding the open while it waits for a
    // writer.
    OwnedFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isValid()) {
        switch (errno) {
        case ENOENT:
            return record;
        case ELOOP: // a link
        case ENXIO: // a socket
        case ENODEV:
        case EACCES:
        case EPERM:
            record.state = RecordFile::State::unusable;
            return record;
        default:
            throwErrno(errno, name);
        }
    }
    // From here, every failed check leaves the record unusable.
    record.state = RecordFile::State::unusable;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largest)
        return record;
    // Asking for one byte past largest catches a file that grew after fstat: with largest 1024,
    // reading 1025 bytes refuses it.
    QByteArray bytes = file.readUpTo(largest + 1);
    if (bytes.size() > largest || !bytes.startsWith(header))
        return record;
    record.state = RecordFile::State::usable;
    record.bytes = std::move(bytes);
    record.modifiedSeconds = status.st_mtim.tv_sec;
    return record;
}

void writeRecordFile(int folder, const char* name, const QByteArray& bytes) {
    const QByteArray temporary = QByteArray(name) + ".new";
    // The temporary name is checked as well, since O_NOFOLLOW on it would otherwise fail on a link
    // left there.
    for (const QByteArray& path : {QByteArray(name), temporary}) {
        if (!isRegularOrAbsent(folder, path.constData()))
            VolumeFolders::setAside(folder, path.constData());
    }
    OwnedFd file(::openat(folder, temporary.constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0644));
    if (!file.isValid())
        throwErrno(errno, temporary.constData());
    struct stat status {};
    // Something opened under the temporary name that is not a regular file is reported as EEXIST.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throwErrno(EEXIST, temporary.constData());
    try {
        if (!DescriptorIO::writeAll(file.get(), bytes))
            throwErrno(errno ? errno : EIO, "write");
        if (::fsync(file.get()) != 0 || !file.tryClose())
            throwErrno(errno, temporary.constData());
        if (::renameat(folder, temporary.constData(), folder, name) != 0)
            throwErrno(errno, "rename");
    } catch (...) {
        // This file is the one just made: a full disk keeps nothing of it.
        file.reset();
        ::unlinkat(folder, temporary.constData(), 0);
        throw;
    }
    // Synced after the rename so that the new name itself is durable.
    VolumeFolders::sync(folder);
}

void removeRecordFile(int folder, const char* name) {
    if (!isRegularOrAbsent(folder, name))
        return;
    // A file already gone is not an error; the folder is synced either way.
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT)
        throwErrno(errno, "unlink");
    VolumeFolders::sync(folder);
}

} // namespace RecordFiles
