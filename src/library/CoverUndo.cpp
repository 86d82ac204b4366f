#include "library/CoverUndo.h"

#include "library/SaveStaging.h"
#include "library/VolumeFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gpod/itdb.h>
#include <zlib.h>

// The kept thumbnails' file: a header line, then for each thumbnail file its name, length and
// changeable ranges, each range followed by its bytes, and last the CRC-32 of everything before
// it. Numbers little-endian. Written whole and synced before the save record names it with its
// digest; read back only when it is that file and adds up to the byte.

namespace CoverUndo {

namespace {

const QByteArray header = QByteArrayLiteral("Lorvanel kept covers 2\n");
constexpr qint64 chunkBytes = qint64(1) << 20;
// Far more than any iPod has; what a file may list is bounded by the iPod's own files.
constexpr quint32 maxFiles = 100'000;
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
    // Read ahead in large chunks: the file is mostly small fields.
    bool raw(char* into, qint64 size) {
        if (size < 0 || size > size_ - 4 - at_)
            return false;
        qint64 done = 0;
        while (done < size) {
            const qint64 inBuffer = bufferAt_ + buffer_.size() - at_ - done;
            if (inBuffer <= 0) {
                bufferAt_ = at_ + done;
                buffer_.resize(qsizetype(std::min(chunkBytes, size_ - bufferAt_)));
                qint64 filled = 0;
                while (filled < buffer_.size()) {
                    const ssize_t n = ::pread(fd_, buffer_.data() + filled,
                                              size_t(buffer_.size() - filled), bufferAt_ + filled);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return false;
                    filled += n;
                }
                continue;
            }
            const qint64 take = std::min(inBuffer, size - done);
            std::memcpy(into + done, buffer_.constData() + (at_ + done - bufferAt_),
                        std::size_t(take));
            done += take;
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
    QByteArray buffer_;
    qint64 bufferAt_ = 0;
    uLong crc_ = crc32_z(0, nullptr, 0);
};

struct KeptFile {
    QString name;
    qint64 bytes = 0;
    QList<Range> ranges;
};

struct Kept {
    QList<KeptFile> files;
};

// How much a kept file may list: no more files, and no more ranges in each, than the iPod can
// account for. Reading stops at the first one past them.
struct Limits {
    qint64 files = maxFiles;
    std::function<qint64(const QString& name)> ranges;
};

// The kept file read through; apply, when given, gets each range's bytes as they come. None
// when it does not add up.
std::optional<Kept> readKept(int fd, const Limits& limits = {},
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
    const auto files = r.number(4);
    if (!files || qint64(*files) > std::min<qint64>(maxFiles, limits.files))
        return std::nullopt;
    for (quint64 i = 0; i < *files; ++i) {
        KeptFile file;
        const auto name = r.text();
        const auto bytes = r.number(8);
        const auto ranges = r.number(4);
        if (!name || !isThumbnailFileName(*name) || !bytes || qint64(*bytes) < 0 || !ranges ||
            *ranges > quint64(*bytes) || (limits.ranges && qint64(*ranges) > limits.ranges(*name)))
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

void syncOrThrow(int fd, const char* what) {
    if (::fsync(fd) != 0)
        throwErrno(errno, what);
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

QByteArray keep(const QString& mountPoint, const Plan& plan, const Checkpoint& checkpoint) {
    if (checkpoint)
        checkpoint();
    const OwnedFd iTunes = folderOrThrow(VolumeFolders::openITunes(mountPoint), "iTunes");
    const OwnedFd artwork = folderOrThrow(VolumeFolders::openArtwork(mountPoint), "Artwork");
    VolumeFolders::removeOwn(iTunes.get(), keptThumbnails);
    VolumeFolders::removeOwn(iTunes.get(), earlierKeptArtworkDB);
    try {
        OwnedFd out = openAt(iTunes.get(), QString::fromLatin1(keptThumbnails),
                             O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (!out.isValid())
            throwErrno(errno, keptThumbnails);
        Writer w(out.get());
        w.raw(header);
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
        // Its name is made durable with the record that names it, in the same folder.
        const std::optional<SaveStaging::Digest> digest =
            SaveStaging::digestOfFile(iTunes.get(), QString::fromLatin1(keptThumbnails));
        if (!digest || digest->bytes < 0)
            throwErrno(ESTALE, keptThumbnails);
        return digest->sha256;
    } catch (...) {
        // A full disk keeps nothing of it.
        ::unlinkat(iTunes.get(), keptThumbnails, 0);
        throw;
    }
}

namespace {

// Where the layout records thumbnails, per file (lower-cased): the end of the last one, and how
// many there are.
struct Recorded {
    QString name; // as the layout spells it
    qint64 end = 0;
    qint64 thumbnails = 0;
};

QHash<QString, Recorded> recordedFiles(const std::optional<ArtworkDBImages::Layout>& layout) {
    QHash<QString, Recorded> files;
    if (!layout)
        return files;
    for (const ArtworkDBImages::ImageRecord& image : layout->images) {
        for (const ArtworkDBImages::StoredThumbnail& thumbnail : image.thumbnails) {
            if (thumbnail.file.isEmpty())
                continue;
            Recorded& file = files[thumbnail.file.toLower()];
            file.name = thumbnail.file;
            file.end = std::max(file.end, qint64(thumbnail.offset) + qint64(thumbnail.bytes));
            ++file.thumbnails;
        }
    }
    return files;
}

// What restore() does to one thumbnail file.
struct Restoring {
    const KeptFile* kept = nullptr;
    QString name;        // as it is in the Artwork folder, or to be made
    qint64 length = 0;   // put back
    bool exists = false; // there now
};

} // namespace

void restore(const QString& mountPoint, const QByteArray& digest,
             const std::optional<ArtworkDBImages::Layout>& layout, const Checkpoint& checkpoint) {
    if (checkpoint)
        checkpoint();
    const OwnedFd iTunes = folderOrThrow(VolumeFolders::openITunes(mountPoint), "iTunes");
    const OwnedFd artwork = folderOrThrow(VolumeFolders::openArtwork(mountPoint), "Artwork");
    const OwnedFd in = openAt(iTunes.get(), QString::fromLatin1(keptThumbnails), O_RDONLY);
    // Gone (put back already, by a mend cut before the record went) or not a file: nothing to
    // put back.
    if (!in.isValid())
        throwErrno(errno == EEXIST || errno == ENOENT ? EBADMSG : errno, keptThumbnails);
    const std::map<QString, qint64> present = thumbnailFiles(artwork.get());
    QHash<QString, QString> presentNames; // lower-cased -> as named there
    for (const auto& [name, bytes] : present)
        presentNames.insert(name.toLower(), name);
    const QHash<QString, Recorded> recorded = recordedFiles(layout);
    // Longer than anything this save could have kept of them, it is not read at all.
    qint64 largest = header.size() + 4 + 4 +
                     (qint64(present.size()) + recorded.size()) * (4 + maxNameBytes + 8 + 4);
    for (const Recorded& file : recorded)
        largest += file.thumbnails * 16 + file.end;
    struct stat status {};
    if (::fstat(in.get(), &status) != 0)
        throwErrno(errno, keptThumbnails);
    if (qint64(status.st_size) > largest)
        throwErrno(EBADMSG, keptThumbnails);
    // Only the file the record names, whole, and holding together with the ArtworkDB the save
    // began with, is put back; it is read through before anything is written.
    const std::optional<SaveStaging::Digest> found =
        SaveStaging::digestOfFile(iTunes.get(), QString::fromLatin1(keptThumbnails));
    if (!found || found->sha256 != digest)
        throwErrno(EBADMSG, keptThumbnails);
    // No more files and ranges than the iPod itself can account for.
    const Limits limits{qint64(present.size()) + recorded.size(), [&](const QString& name) {
                            return recorded.value(name.toLower()).thumbnails;
                        }};
    const std::optional<Kept> kept = readKept(in.get(), limits);
    if (!kept)
        throwErrno(EBADMSG, keptThumbnails);

    QList<Restoring> files;
    QSet<QString> listed;
    for (const KeptFile& file : kept->files) {
        const QString key = file.name.toLower();
        if (listed.contains(key))
            throwErrno(EBADMSG, keptThumbnails);
        listed.insert(key);
        const Recorded record = recorded.value(key);
        const bool exists = presentNames.contains(key);
        // Nothing put back lies past what the ArtworkDB records, and no file grows past what is
        // there or recorded. One the save found shorter than the ArtworkDB records goes back to
        // that length: what it lacked, another fault took, and what the save wrote past it would
        // read as those covers. Their sizes stay lost, for the connection to make again.
        if (qint64(file.ranges.size()) > record.thumbnails)
            throwErrno(EBADMSG, keptThumbnails);
        for (const Range& range : file.ranges) {
            if (range.offset + range.length > record.end)
                throwErrno(EBADMSG, keptThumbnails);
        }
        if (!exists && record.thumbnails == 0)
            continue; // gone, and nothing recorded in it: nothing to put back
        const qint64 now = exists ? present.at(presentNames.value(key)) : 0;
        const qint64 length = std::min(file.bytes, std::max(now, record.end));
        files.append({&file, exists ? presentNames.value(key) : record.name, length, exists});
    }
    for (auto at = recorded.cbegin(); at != recorded.cend(); ++at) {
        if (!listed.contains(at.key()))
            throwErrno(EBADMSG, keptThumbnails); // a file the ArtworkDB records was not kept
    }

    std::map<QString, OwnedFd> open; // by the kept name, lower-cased
    for (const Restoring& file : std::as_const(files)) {
        OwnedFd fd =
            openAt(artwork.get(), file.name, file.exists ? O_RDWR : O_RDWR | O_CREAT, 0644);
        if (!fd.isValid())
            throwErrno(errno, "ithmb");
        open.emplace(file.kept->name.toLower(), std::move(fd));
    }
    if (checkpoint)
        checkpoint();
    readKept(in.get(), limits,
             [&](const KeptFile& file, const Range& range, const QByteArray& bytes, qint64 at) {
                 const auto fd = open.find(file.name.toLower());
                 if (fd != open.end())
                     fd->second.writeAllAt(range.offset + at, bytes);
             });
    for (const Restoring& file : std::as_const(files)) {
        const OwnedFd& fd = open.at(file.kept->name.toLower());
        // Some FAT drivers refuse a truncate even to the length a file has.
        struct stat now {};
        if (::fstat(fd.get(), &now) != 0)
            throwErrno(errno, "ithmb");
        if (qint64(now.st_size) != file.length && ::ftruncate(fd.get(), file.length) != 0)
            throwErrno(errno, "ftruncate");
        syncOrThrow(fd.get(), "ithmb");
    }
    // The thumbnail files the save began, which the ArtworkDB does not record.
    for (const auto& [name, bytes] : present) {
        const QString key = name.toLower();
        if (listed.contains(key) || recorded.contains(key))
            continue;
        if (::unlinkat(artwork.get(), QFile::encodeName(name).constData(), 0) != 0 &&
            errno != ENOENT)
            throwErrno(errno, "unlink");
    }
    VolumeFolders::sync(artwork.get());
}

void discard(const QString& mountPoint, const Checkpoint& checkpoint, bool syncFolder) {
    const OwnedFd iTunes = folderOrThrow(VolumeFolders::openITunes(mountPoint), "iTunes");
    for (const char* name : {keptThumbnails, earlierKeptArtworkDB}) {
        struct stat status {};
        if (::fstatat(iTunes.get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (checkpoint)
            checkpoint();
        VolumeFolders::removeOwn(iTunes.get(), name);
    }
    if (syncFolder)
        VolumeFolders::sync(iTunes.get());
}

void syncThumbnails(const QString& mountPoint, bool syncFolder) {
    const OwnedFd artwork = VolumeFolders::openArtwork(mountPoint);
    if (!artwork.isValid())
        return;
    for (const auto& [name, bytes] : thumbnailFiles(artwork.get())) {
        const OwnedFd fd = openAt(artwork.get(), name, O_RDONLY);
        if (fd.isValid())
            syncOrThrow(fd.get(), "ithmb");
    }
    if (syncFolder)
        VolumeFolders::sync(artwork.get());
}

} // namespace CoverUndo
