/*
 * Owns one descriptor, closing it when replaced or destroyed, and keeps the path given to open for
 * its errors; reads and writes loop over EINTR and short transfers. DescriptorIO has the same
 * loops for raw descriptors, but reports any failure, or an end before the last byte, as false
 * instead of throwing.
 */
#include "platform/OwnedFd.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void throwErrno(int error, const QString& path) {
    throw std::system_error(error, std::generic_category(), path.toStdString());
}

} // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
        path_ = std::move(other.path_);
        // release before reset: other gives its descriptor up first, so only this object closes
        // it.
        reset(other.release());
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    reset();
}

void OwnedFd::reset(int fd) {
    // Resetting to the descriptor already held closes nothing.
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

OwnedFd OwnedFd::open(const QString& path, int flags, mode_t mode) {
    const QByteArray native = path.toUtf8();
    int fd;
    do {
        // O_CLOEXEC is always added, so no child process inherits the descriptor.
        fd = ::open(native.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throwErrno(errno, path);
    OwnedFd result(fd);
    result.path_ = path;
    return result;
}

int OwnedFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void OwnedFd::close() {
    // Throws with the errno that tryClose's close left; a close interrupted by EINTR counts as
    // closed.
    if (!tryClose())
        throwErrno(errno, path_);
}

bool OwnedFd::tryClose() {
    if (fd_ < 0)
        return true;
    // Linux frees the descriptor even when close fails, so it must not be retried.
    return ::close(release()) == 0 || errno == EINTR;
}

// Reads until count bytes or the end of the file; at the current position when offset < 0.
static QByteArray readFully(int fd, qint64 offset, qint64 count, const QString& path) {
    // Room for what a regular file holds (and a byte more, to see it end), not for the bound:
    // a large bound on a small file costs no more than the file.
    qint64 capacity = count;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // If lseek fails, from is -1 and capacity stays at count.
        const qint64 from = offset >= 0 ? offset : qint64(::lseek(fd, 0, SEEK_CUR));
        if (from >= 0)
            capacity = std::min(count, std::max<qint64>(status.st_size - from, 0) + 1);
    }
    QByteArray data;
    data.resize(capacity);
    qint64 done = 0;
    while (done < count) {
        // Full before count and before the end: the buffer grows, bounded by count, e.g. from 61
        // to 4218.
        if (done == data.size()) // the file grew meanwhile
            data.resize(std::min(count, 2 * data.size() + 4096));
        char* into = data.data() + done;
        const size_t want = size_t(data.size() - done);
        const ssize_t n =
            offset < 0 ? ::read(fd, into, want) : ::pread(fd, into, want, offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, path);
        }
        if (n == 0)
            break;
        done += n;
    }
    // Shrunk to the bytes read; fewer than count means the file ended.
    data.resize(done);
    return data;
}

QByteArray OwnedFd::readUpTo(qint64 count) {
    return readFully(fd_, -1, count, path_);
}

QByteArray OwnedFd::readAt(qint64 offset, qint64 count) {
    // A negative offset is refused, since readFully takes it to mean the current position.
    if (offset < 0)
        throwErrno(EINVAL, path_);
    return readFully(fd_, offset, count, path_);
}

void OwnedFd::writeAllAt(qint64 offset, const QByteArray& data) {
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::pwrite(fd_, data.constData() + done, size_t(data.size() - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno(errno, path_);
        }
        done += n;
    }
}

namespace DescriptorIO {

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool readExactly(int fd, char* buffer, qsizetype size) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace DescriptorIO
