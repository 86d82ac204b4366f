#include "library/CoverUndo.h"

#include "library/GLibHandles.h"
#include "library/VolumeFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gpod/itdb.h>
#include <zlib.h>

// The kept thumbnails' file: a header line, the ArtworkDB's name (empty: none) and length, then
// for each thumbnail file its name, length and changeable ranges, each range followed by its
// bytes, and last the CRC-32 of everything before it. Numbers little-endian. Written whole and
// synced before the save record names it; read back only when it adds up to the byte.

namespace CoverUndo {

namespace {

const QByteArray header = QByteArrayLiteral("Lorvanel kept covers 1\n");
constexpr qint64 chunkBytes = qint64(1) << 20;
// Far more than any iPod has.
constexpr quint32 maxFiles = 100'000;
constexpr quint32 maxRanges = 10'000'000;
constexpr quint32 maxNameBytes = 255;

[[noreturn]] void throwErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

bool isThumbnailFileName(const QString& name) {
    static const QRegularExpression shape(QStringLiteral("^F[0-9]{1,10}_[0-9]{1,10}\\.ithmb$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return shape.match(name).hasMatch();
}

// The regular files of a folder named like thumbnail files, with their lengths.
std::map<QString, qint64> thumbnailFiles(int folder) {
    std::map<QString, qint64> files;
    const int listed = ::dup(folder);
    if (listed < 0)
        throwErrno(errno, "dup");
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        throwErrno(errno, "opendir");
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        struct stat status {};
        if (isThumbnailFileName(name) &&
            ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            files.emplace(name, qint64(status.st_size));
    }
    ::closedir(dir);
    return files;
}

// Sorted, merged ranges.
using Ranges = std::map<qint64, qint64>; // offset -> end

void add(Ranges& ranges, qint64 from, qint64 to) {
    if (from >= to)
        return;
    auto next = ranges.upper_bound(from);
    if (next != ranges.begin()) {
        auto previous = std::prev(next);
        if (previous->second >= from) {
            from = previous->first;
            to = std::max(to, previous->second);
            ranges.erase(previous);
        }
    }
    while (next != ranges.end() && next->first <= to) {
        to = std::max(to, next->second);
        next = ranges.erase(next);
    }
    ranges.emplace(from, to);
}

qint64 measure(const Ranges& ranges) {
    qint64 total = 0;
    for (const auto& [from, to] : ranges)
        total += to - from;
    return total;
}

// Of ranges, what lies outside removed.
Ranges without(const Ranges& ranges, const Ranges& removed) {
    Ranges result;
    for (const auto& [start, end] : ranges) {
        qint64 from = start;
        auto at = removed.upper_bound(from);
        if (at != removed.begin())
            --at; // one that begins before may reach into it
        for (; at != removed.end() && at->first < end; ++at) {
            if (at->second <= from)
                continue;
            add(result, from, std::min(end, at->first));
            from = std::max(from, at->second);
        }
        add(result, from, end);
    }
    return result;
}

// Appends bytes to an open file in large writes, keeping the CRC of all written.
class Writer {
public:
    explicit Writer(int fd)
        : fd_(fd) {}
    void raw(const char* data, qint64 size) {
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size_t(size));
        buffer_.append(data, qsizetype(size));
        if (buffer_.size() >= chunkBytes)
            flush();
    }
    void raw(const QByteArray& bytes) { raw(bytes.constData(), bytes.size()); }
    void number(quint64 value, int bytes) {
        char data[8];
        for (int i = 0; i < bytes; ++i)
            data[i] = char(value >> (8 * i));
        raw(data, bytes);
    }
    void text(const QString& text) {
        const QByteArray bytes = QFile::encodeName(text);
        number(quint64(bytes.size()), 4);
        raw(bytes);
    }
    // The CRC last, then everything out.
    void finish() {
        for (int i = 0; i < 4; ++i)
            buffer_.append(char(crc_ >> (8 * i)));
        flush();
    }

private:
    void flush() {
        const char* data = buffer_.constData();
        qint64 size = buffer_.size();
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno(errno, keptThumbnails);
            }
            data += n;
            size -= n;
        }
        buffer_.clear();
    }
    int fd_;
    uLong crc_ = crc32_z(0, nullptr, 0);
    QByteArray buffer_;
};

// Reads the kept file back from its start, checking the CRC of what it read.
class Reader {
public:
    Reader(int fd, qint64 size)
        : fd_(fd)
        , size_(size) {}
    bool raw(char* into, qint64 size) {
        if (size < 0 || size > size_ - 4 - at_)
            return false;
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, into + done, size_t(size - done), at_ + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(into), size_t(size));
        at_ += size;
        return true;
    }
    std::optional<quint64> number(int bytes) {
        unsigned char data[8];
        if (!raw(reinterpret_cast<char*>(data), bytes))
            return std::nullopt;
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint64(data[i]) << (8 * i);
        return value;
    }
    std::optional<QString> text() {
        const auto length = number(4);
        if (!length || *length > maxNameBytes)
            return std::nullopt;
        QByteArray bytes(qsizetype(*length), Qt::Uninitialized);
        if (!raw(bytes.data(), bytes.size()))
            return std::nullopt;
        return QFile::decodeName(bytes);
    }
    // The bytes of the next range, chunk by chunk.
    bool copyTo(qint64 length, const std::function<void(const QByteArray&, qint64)>& use) {
        QByteArray chunk;
        for (qint64 done = 0; done < length;) {
            chunk.resize(qsizetype(std::min(chunkBytes, length - done)));
            if (!raw(chunk.data(), chunk.size()))
                return false;
            if (use)
                use(chunk, done);
            done += chunk.size();
        }
        return true;
    }
    // Whether the whole file was read and its CRC matches.
    bool ends() {
        if (at_ != size_ - 4)
            return false;
        unsigned char data[4];
        if (::pread(fd_, data, 4, at_) != 4)
            return false;
        const quint32 stored = quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 |
                               quint32(data[3]) << 24;
        return stored == quint32(crc_);
    }

private:
    int fd_;
    qint64 size_;
    qint64 at_ = 0;
    uLong crc_ = crc32_z(0, nullptr, 0);
};

struct KeptFile {
    QString name;
    qint64 bytes = 0;
    QList<Range> ranges;
};

struct Kept {
    QString artworkDB;
    qint64 artworkDBBytes = 0;
    QList<KeptFile> files;
};

// The kept file read through; apply, when given, gets each range's bytes as they come. None
// when it does not add up.
std::optional<Kept> readKept(int fd,
                             const std::function<void(const KeptFile&, const Range&,
                                                      const QByteArray&, qint64)>& apply = {}) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    Reader r(fd, qint64(status.st_size));
    QByteArray head(header.size(), Qt::Uninitialized);
    if (!r.raw(head.data(), head.size()) || head != header)
        return std::nullopt;
    Kept kept;
    const auto artworkDB = r.text();
    const auto artworkDBBytes = r.number(8);
    const auto files = r.number(4);
    if (!artworkDB || !artworkDBBytes || !files || *files > maxFiles)
        return std::nullopt;
    kept.artworkDB = *artworkDB;
    kept.artworkDBBytes = qint64(*artworkDBBytes);
    for (quint64 i = 0; i < *files; ++i) {
        KeptFile file;
        const auto name = r.text();
        const auto bytes = r.number(8);
        const auto ranges = r.number(4);
        if (!name || !isThumbnailFileName(*name) || !bytes || qint64(*bytes) < 0 || !ranges ||
            *ranges > maxRanges)
            return std::nullopt;
        file.name = *name;
        file.bytes = qint64(*bytes);
        qint64 end = 0;
        for (quint64 j = 0; j < *ranges; ++j) {
            const auto offset = r.number(8);
            const auto length = r.number(8);
            if (!offset || !length || qint64(*offset) < end || qint64(*length) <= 0 ||
                qint64(*length) > file.bytes - qint64(*offset))
                return std::nullopt;
            const Range range{qint64(*offset), qint64(*length)};
            end = range.offset + range.length;
            if (!r.copyTo(range.length, apply ? [&](const QByteArray& bytes,
                                                    qint64 at) { apply(file, range, bytes, at); }
                                              : std::function<void(const QByteArray&, qint64)>()))
                return std::nullopt;
            file.ranges.append(range);
        }
        kept.files.append(file);
    }
    if (!r.ends())
        return std::nullopt;
    return kept;
}

OwnedFd openAt(int folder, const QString& name, int flags, mode_t mode = 0) {
    OwnedFd fd(::openat(folder, QFile::encodeName(name).constData(),
                        flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd.isValid())
        return fd;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = EEXIST;
        return OwnedFd();
    }
    return fd;
}

// Removes a file of ours; anything but a regular file there is left, and refused.
void removeKept(int folder, const char* name) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        throwErrno(errno, name);
    }
    if (!S_ISREG(status.st_mode))
        throwErrno(EEXIST, name);
    if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT)
        throwErrno(errno, name);
}

void syncOrThrow(int fd, const char* what) {
    if (::fsync(fd) != 0)
        throwErrno(errno, what);
}

void copyRange(int from, int to, qint64 offset, qint64 length, const char* what) {
    QByteArray chunk;
    for (qint64 done = 0; done < length;) {
        chunk.resize(qsizetype(std::min(chunkBytes, length - done)));
        const ssize_t n = ::pread(from, chunk.data(), size_t(chunk.size()), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throwErrno(n < 0 ? errno : EIO, what);
        chunk.resize(n);
        qint64 written = 0;
        while (written < n) {
            const ssize_t w = ::write(to, chunk.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                throwErrno(errno, what);
            written += w;
        }
        done += n;
    }
}

OwnedFd folderOrThrow(OwnedFd folder, const char* what) {
    if (!folder.isValid())
        throwErrno(errno, what);
    return folder;
}

} // namespace

qint64 Plan::changeableBytes() const {
    qint64 total = 0;
    for (const ThumbnailFile& file : files) {
        for (const Range& range : file.changeable)
            total += range.length;
    }
    return total;
}

Plan plan(const QString& mountPoint, const std::optional<ArtworkDBImages::Layout>& layout,
          const QSet<quint32>& keptImages, const QSet<quint32>& formats) {
    Plan plan;
    const OwnedFd artwork = VolumeFolders::openArtwork(mountPoint);
    if (!artwork.isValid())
        return plan;
    if (GLibHandles::CharPtr path{
            itdb_get_artworkdb_path(QFile::encodeName(mountPoint).constData())}) {
        struct stat status {};
        const QString name = QFileInfo(QFile::decodeName(path.get())).fileName();
        if (::fstatat(artwork.get(), QFile::encodeName(name).constData(), &status,
                      AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            plan.artworkDB = name;
            plan.artworkDBBytes = qint64(status.st_size);
        }
    }
    plan.storesCovers = layout && !layout->images.isEmpty();

    // An image id recorded twice is held at most once: neither counts as held in place.
    QHash<quint32, int> recorded;
    if (layout) {
        for (const ArtworkDBImages::ImageRecord& image : layout->images)
            ++recorded[image.id];
    }
    for (const auto& [name, bytes] : thumbnailFiles(artwork.get())) {
        plan.storesCovers = plan.storesCovers || bytes > 0;
        Ranges all;
        Ranges held;
        if (!layout) {
            add(all, 0, bytes);
        } else {
            for (const ArtworkDBImages::ImageRecord& image : layout->images) {
                const bool kept = keptImages.contains(image.id) && recorded.value(image.id) == 1;
                const QList<ArtworkDBImages::StoredThumbnail> inFormats =
                    kept ? ArtworkDBImages::heldIn(image.thumbnails, formats)
                         : QList<ArtworkDBImages::StoredThumbnail>();
                for (const ArtworkDBImages::StoredThumbnail& thumbnail : image.thumbnails) {
                    if (thumbnail.file.compare(name, Qt::CaseInsensitive) != 0)
                        continue;
                    const qint64 from = thumbnail.offset;
                    const qint64 to = from + qint64(thumbnail.bytes);
                    add(all, std::min(from, bytes), std::min(to, bytes));
                    const bool inPlace =
                        to <= bytes &&
                        std::any_of(inFormats.cbegin(), inFormats.cend(), [&](const auto& held) {
                            return held.offset == thumbnail.offset &&
                                   held.format == thumbnail.format;
                        });
                    if (inPlace)
                        add(held, from, to);
                }
            }
        }
        // libgpod compacts what it holds into the length it fills.
        const qint64 compacted = measure(held);
        Ranges changeable = without(all, held);
        for (const auto& [from, to] : all) {
            if (to > compacted)
                add(changeable, std::max(from, compacted), to);
        }
        ThumbnailFile file{name, bytes, {}};
        for (const auto& [from, to] : changeable)
            file.changeable.append({from, to - from});
        plan.files.append(file);
    }
    return plan;
}

void keep(const QString& mountPoint, const Plan& plan, const Checkpoint& checkpoint) {
    if (checkpoint)
        checkpoint();
    const OwnedFd iTunes = folderOrThrow(VolumeFolders::openITunes(mountPoint), "iTunes");
    const OwnedFd artwork = folderOrThrow(VolumeFolders::openArtwork(mountPoint), "Artwork");
    removeKept(iTunes.get(), keptThumbnails);
    removeKept(iTunes.get(), keptArtworkDB);
    try {
        OwnedFd out = openAt(iTunes.get(), QString::fromLatin1(keptThumbnails),
                             O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (!out.isValid())
            throwErrno(errno, keptThumbnails);
        Writer w(out.get());
        w.raw(header);
        w.text(plan.artworkDB);
        w.number(quint64(plan.artworkDBBytes), 8);
        w.number(quint64(plan.files.size()), 4);
        QByteArray chunk;
        for (const ThumbnailFile& file : plan.files) {
            OwnedFd in = openAt(artwork.get(), file.name, O_RDONLY);
            struct stat status {};
            if (!in.isValid())
                throwErrno(errno, "ithmb");
            if (::fstat(in.get(), &status) != 0 || qint64(status.st_size) != file.bytes)
                throwErrno(ESTALE, "ithmb"); // changed since the plan
            w.text(file.name);
            w.number(quint64(file.bytes), 8);
            w.number(quint64(file.changeable.size()), 4);
            for (const Range& range : file.changeable) {
                w.number(quint64(range.offset), 8);
                w.number(quint64(range.length), 8);
                for (qint64 done = 0; done < range.length;) {
                    chunk =
                        in.readAt(range.offset + done, std::min(chunkBytes, range.length - done));
                    if (chunk.isEmpty())
                        throwErrno(ESTALE, "ithmb");
                    w.raw(chunk);
                    done += chunk.size();
                }
            }
        }
        w.finish();
        syncOrThrow(out.get(), keptThumbnails);
        if (!out.tryClose())
            throwErrno(errno, keptThumbnails);

        if (!plan.artworkDB.isEmpty()) {
            const OwnedFd in = openAt(artwork.get(), plan.artworkDB, O_RDONLY);
            struct stat status {};
            if (!in.isValid())
                throwErrno(errno, "ArtworkDB");
            if (::fstat(in.get(), &status) != 0 || qint64(status.st_size) != plan.artworkDBBytes)
                throwErrno(ESTALE, "ArtworkDB");
            OwnedFd copy = openAt(iTunes.get(), QString::fromLatin1(keptArtworkDB),
                                  O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (!copy.isValid())
                throwErrno(errno, keptArtworkDB);
            copyRange(in.get(), copy.get(), 0, plan.artworkDBBytes, keptArtworkDB);
            syncOrThrow(copy.get(), keptArtworkDB);
            if (!copy.tryClose())
                throwErrno(errno, keptArtworkDB);
        }
        VolumeFolders::sync(iTunes.get());
    } catch (...) {
        // A full disk keeps nothing of it.
        ::unlinkat(iTunes.get(), keptThumbnails, 0);
        ::unlinkat(iTunes.get(), keptArtworkDB, 0);
        throw;
    }
}

bool isKept(const QString& mountPoint) {
    const OwnedFd iTunes = VolumeFolders::openITunes(mountPoint);
    if (!iTunes.isValid())
        return false;
    const OwnedFd in = openAt(iTunes.get(), QString::fromLatin1(keptThumbnails), O_RDONLY);
    if (!in.isValid())
        return false;
    const std::optional<Kept> kept = readKept(in.get());
    return kept.has_value();
}

void restore(const QString& mountPoint, const Checkpoint& checkpoint) {
    if (checkpoint)
        checkpoint();
    const OwnedFd iTunes = folderOrThrow(VolumeFolders::openITunes(mountPoint), "iTunes");
    const OwnedFd artwork = folderOrThrow(VolumeFolders::openArtwork(mountPoint), "Artwork");
    const OwnedFd in = openAt(iTunes.get(), QString::fromLatin1(keptThumbnails), O_RDONLY);
    if (!in.isValid())
        throwErrno(errno, keptThumbnails);
    // Read through once before anything is written: only a whole record is put back.
    const std::optional<Kept> kept = readKept(in.get());
    if (!kept)
        throwErrno(EBADMSG, keptThumbnails);

    std::map<QString, OwnedFd> files;
    for (const KeptFile& file : kept->files) {
        OwnedFd fd = openAt(artwork.get(), file.name, O_RDWR | O_CREAT, 0644);
        if (!fd.isValid())
            throwErrno(errno, "ithmb");
        files.emplace(file.name, std::move(fd));
    }
    if (checkpoint)
        checkpoint();
    readKept(in.get(),
             [&](const KeptFile& file, const Range& range, const QByteArray& bytes, qint64 at) {
                 files.at(file.name).writeAllAt(range.offset + at, bytes);
             });
    for (const KeptFile& file : kept->files) {
        const OwnedFd& fd = files.at(file.name);
        if (::ftruncate(fd.get(), file.bytes) != 0)
            throwErrno(errno, "ftruncate");
        syncOrThrow(fd.get(), "ithmb");
    }
    // The thumbnail files the save began.
    for (const auto& [name, bytes] : thumbnailFiles(artwork.get())) {
        const bool listed =
            std::any_of(kept->files.cbegin(), kept->files.cend(), [&](const auto& f) {
                return f.name.compare(name, Qt::CaseInsensitive) == 0;
            });
        if (!listed && ::unlinkat(artwork.get(), QFile::encodeName(name).constData(), 0) != 0 &&
            errno != ENOENT)
            throwErrno(errno, "unlink");
    }
    VolumeFolders::sync(artwork.get());

    // The ArtworkDB last: until it is back, the restore is done again from the start.
    if (kept->artworkDB.isEmpty()) {
        if (GLibHandles::CharPtr path{
                itdb_get_artworkdb_path(QFile::encodeName(mountPoint).constData())})
            removeKept(
                artwork.get(),
                QFile::encodeName(QFileInfo(QFile::decodeName(path.get())).fileName()).constData());
    } else {
        struct stat status {};
        if (::fstatat(iTunes.get(), keptArtworkDB, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            // Put back already when gone.
            if (!S_ISREG(status.st_mode) || qint64(status.st_size) != kept->artworkDBBytes)
                throwErrno(EBADMSG, keptArtworkDB);
            if (::renameat(iTunes.get(), keptArtworkDB, artwork.get(),
                           QFile::encodeName(kept->artworkDB).constData()) != 0)
                throwErrno(errno, "rename");
        } else if (errno != ENOENT) {
            throwErrno(errno, keptArtworkDB);
        }
    }
    VolumeFolders::sync(artwork.get());
    VolumeFolders::sync(iTunes.get());
}

void discard(const QString& mountPoint, const Checkpoint& checkpoint) {
    if (checkpoint)
        checkpoint();
    const OwnedFd iTunes = folderOrThrow(VolumeFolders::openITunes(mountPoint), "iTunes");
    removeKept(iTunes.get(), keptThumbnails);
    removeKept(iTunes.get(), keptArtworkDB);
    VolumeFolders::sync(iTunes.get());
}

void syncThumbnails(const QString& mountPoint) {
    const OwnedFd artwork = VolumeFolders::openArtwork(mountPoint);
    if (!artwork.isValid())
        return;
    for (const auto& [name, bytes] : thumbnailFiles(artwork.get())) {
        const OwnedFd fd = openAt(artwork.get(), name, O_RDONLY);
        if (fd.isValid())
            syncOrThrow(fd.get(), "ithmb");
    }
    VolumeFolders::sync(artwork.get());
}

} // namespace CoverUndo
