/*
 * Walks the record tree of an ArtworkDB (mhfd, mhsd, mhli, mhii, mhod, mhni and its file-name
 * mhod), with recordAt checking bounds at each level, then checks each thumbnail against the size
 * of its .ithmb file. walk keeps the images before the first broken record and feeds parse, which
 * builds the per-id soundness tables and each image's thumbnail list; layout instead refuses the
 * whole file on any broken record. One ThumbnailFiles per call caches file sizes, so each recorded
 * name is looked up once. decodableSizes then works on the stored thumbnails alone.
 */
#include "library/ArtworkDBImages.h"

#include "library/GLibHandles.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gpod/itdb.h>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace {

struct Thumbnail {
    quint32 format = 0; // the FormatId of the device description
    quint32 offset = 0;
    quint32 size = 0;
    // Signed as read; isSound refuses a negative padding.
    qint16 verticalPadding = 0;
    qint16 horizontalPadding = 0;
    quint16 height = 0;
    quint16 width = 0;
    QString file; // as recorded, ":F1027_1.ithmb"
    // Set only when the mhni carried a non-empty file name.
    bool isWhole = false;
    // Whether libgpod's reading of an ArtworkDB takes it: of the first as many containers as
    // the image's child count says, one of type 2.
    bool isRead = false;
};

struct Image {
    quint32 id = 0;
    quint64 songID = 0;
    QList<Thumbnail> thumbnails;
    int thumbnailRecords = 0; // read or not
    // Cleared once a child record leaves the mhii or a thumbnail record is not whole.
    bool isWhole = true;
};

// Little-endian reads inside one record, which must lie inside the file.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : bytes_(bytes) {}
    qsizetype size() const { return bytes_.size(); }
    // Compares length against what is left after offset, so offset + length is never computed and
    // cannot overflow: with 100 bytes, offset 96 takes length 4 but not 5.
    bool has(qsizetype offset, qsizetype length) const {
        return offset >= 0 && length >= 0 && offset <= size() && length <= size() - offset;
    }
    // Callers read only inside an extent recordAt has checked, as byte indexes without a bounds
    // check.
    quint32 u32(qsizetype offset) const {
        return quint32(byte(offset)) | quint32(byte(offset + 1)) << 8 |
               quint32(byte(offset + 2)) << 16 | quint32(byte(offset + 3)) << 24;
    }
    quint16 u16(qsizetype offset) const { return quint16(byte(offset) | byte(offset + 1) << 8); }
    quint64 u64(qsizetype offset) const { return u32(offset) | quint64(u32(offset + 4)) << 32; }
    bool tagAt(qsizetype offset, const char* tag) const {
        return has(offset, 4) && QByteArrayView(bytes_).sliced(offset, 4) == tag;
    }
    QByteArray mid(qsizetype offset, qsizetype length) const { return bytes_.mid(offset, length); }

private:
    quint8 byte(qsizetype offset) const { return quint8(bytes_[offset]); }
    const QByteArray& bytes_;
};

// A record's extent: tag, header and total length read and checked against its container.
struct Record {
    qsizetype start = 0;
    qsizetype header = 0;
    qsizetype end = 0;
};

// A record needs 12 bytes for its tag, header length and total length within limit; with
// totalIsLength false its extent is its header alone, as for an mhli whose items follow it and
// whose third field is a count. With offset 100, limit 550, header 16 and total 500, the end 600
// passes the limit and the record is refused.
std::optional<Record> recordAt(const Reader& r, qsizetype offset, qsizetype limit, const char* tag,
                               qsizetype minimumHeader, bool totalIsLength = true) {
    if (!r.has(offset, 12) || offset + 12 > limit || !r.tagAt(offset, tag))
        return std::nullopt;
    const qsizetype header = r.u32(offset + 4);
    const qsizetype total = totalIsLength ? qsizetype(r.u32(offset + 8)) : header;
    if (header < minimumHeader || total < header || total > limit - offset || !r.has(offset, total))
        return std::nullopt;
    return Record{offset, header, offset + total};
}

// The file name of an mhod of type 3 (UTF-16 or UTF-8, as its encoding byte says).
std::optional<QString> fileNameOf(const Reader& r, const Record& mhod) {
    if (mhod.end - mhod.start < 36)
        return std::nullopt;
    // The length sits at byte 24 and the encoding's low byte at 28; only 2 selects UTF-16LE, any
    // other value UTF-8.
    const qsizetype length = r.u32(mhod.start + 24);
    const quint32 encoding = r.u32(mhod.start + 28) & 0xFF;
    if (length > mhod.end - mhod.start - 36)
        return std::nullopt;
    const QByteArray raw = r.mid(mhod.start + 36, length);
    auto decoder = QStringDecoder(encoding == 2 ? QStringDecoder::Utf16LE : QStringDecoder::Utf8,
                                  QStringDecoder::Flag::Stateless);
    const QString name = decoder(raw);
    // A stateless decoder reports invalid bytes, so a garbled name is refused rather than
    // replaced.
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

std::optional<Thumbnail> thumbnailAt(const Reader& r, qsizetype offset, qsizetype limit) {
    const auto mhni = recordAt(r, offset, limit, "mhni", 36);
    if (!mhni)
        return std::nullopt;
    Thumbnail thumbnail;
    // These fields end at byte 36, the minimum header recordAt demands, so they stay inside the
    // record.
    thumbnail.format = r.u32(offset + 16);
    thumbnail.offset = r.u32(offset + 20);
    thumbnail.size = r.u32(offset + 24);
    thumbnail.verticalPadding = qint16(r.u16(offset + 28));
    thumbnail.horizontalPadding = qint16(r.u16(offset + 30));
    thumbnail.height = r.u16(offset + 32);
    thumbnail.width = r.u16(offset + 34);
    for (qsizetype at = mhni->start + mhni->header; at < mhni->end;) {
        const auto mhod = recordAt(r, at, mhni->end, "mhod", 24);
        if (!mhod)
            return std::nullopt;
        if (r.u16(at + 12) == 3) {
            const auto name = fileNameOf(r, *mhod);
            // A second file-name mhod, or an undecodable one, refuses the thumbnail.
            if (!name || !thumbnail.file.isEmpty())
                return std::nullopt;
            thumbnail.file = *name;
        }
        at = mhod->end;
    }
    // An empty decoded name counts as no name, so such a thumbnail is not whole.
    thumbnail.isWhole = !thumbnail.file.isEmpty();
    return thumbnail;
}

// An mhii with its thumbnails, any container of one; an image whose records do not add up is not
// whole.
Image imageAt(const Reader& r, const Record& mhii) {
    Image image;
    image.id = r.u32(mhii.start + 16);
    image.songID = r.u64(mhii.start + 20);
    // child counts every mhod walked, so a thumbnail is read only if it is of type 2 within the
    // first children records: with children 2 and types 2, 5, 2, only the first is read.
    const quint32 children = r.u32(mhii.start + 12);
    quint32 child = 0;
    for (qsizetype at = mhii.start + mhii.header; at < mhii.end; ++child) {
        const auto mhod = recordAt(r, at, mhii.end, "mhod", 24);
        // A child that leaves the mhii ends the walk; the thumbnails kept before it stay.
        if (!mhod) {
            image.isWhole = false;
            break;
        }
        const quint16 type = r.u16(at + 12);
        if (type == 2 || type == 5) {
            auto thumbnail = thumbnailAt(r, mhod->start + mhod->header, mhod->end);
            if (!thumbnail || !thumbnail->isWhole) {
                image.isWhole = false;
            } else {
                ++image.thumbnailRecords;
                thumbnail->isRead = type == 2 && child < children;
                image.thumbnails.append(*thumbnail);
            }
        }
        at = mhod->end;
    }
    return image;
}

// The images of the file; stops at the first record that leaves its container, keeping what
// came before.
QList<Image> walk(const Reader& r) {
    QList<Image> result;
    const auto mhfd = recordAt(r, 0, r.size(), "mhfd", 24);
    if (!mhfd)
        return result;
    for (qsizetype at = mhfd->header; at < mhfd->end;) {
        const auto mhsd = recordAt(r, at, mhfd->end, "mhsd", 16);
        if (!mhsd)
            break;
        // Only an mhsd whose type field is 1 is searched for an mhli; others are skipped whole.
        const auto list = r.u16(at + 12) == 1 ? recordAt(r, mhsd->start + mhsd->header, mhsd->end,
                                                         "mhli", 12, false)
                                              : std::nullopt;
        if (list) {
            const quint32 count = r.u32(list->start + 8);
            qsizetype item = list->end;
            // Each item must lie inside the mhsd with at least 28 bytes, so a large recorded count
            // ends at the first failing record rather than running on.
            for (quint32 i = 0; i < count; ++i) {
                const auto record = recordAt(r, item, mhsd->end, "mhii", 28);
                if (!record) {
                    if (r.has(item, 28) && r.tagAt(item, "mhii")) {
                        // Its ids are still known: that image is refused by them.
                        result.append(Image{r.u32(item + 16), r.u64(item + 20), {}, 0, false});
                    }
                    // Returning rather than breaking leaves every later mhsd unwalked too.
                    return result;
                }
                result.append(imageAt(r, *record));
                item = record->end;
            }
        }
        at = mhsd->end;
    }
    return result;
}

// The sizes of the .ithmb files, by the name recorded for them; none when not a regular file.
class ThumbnailFiles {
public:
    explicit ThumbnailFiles(QString folder)
        : folder_(std::move(folder)) {}
    std::optional<qint64> sizeOf(const QString& recorded) {
        // Absent sizes are cached too, so a missing file is looked up once per parse.
        const auto known = sizes_.constFind(recorded);
        if (known != sizes_.cend())
            return *known;
        std::optional<qint64> size;
        // One name in the Artwork folder, as the iPod's software writes it.
        static const QRegularExpression name(
            QStringLiteral("^:?(F[0-9]{1,10}_[0-9]{1,10}\\.ithmb)$"),
            QRegularExpression::CaseInsensitiveOption);
        // Only a bare name of this shape is resolved, so a recorded name with a folder part such
        // as ../F1_1.ithmb gets no size and its thumbnails fail.
        const QRegularExpressionMatch match = name.match(recorded);
        // Without a folder no name resolves, so no thumbnail is in its file and none passes.
        if (match.hasMatch() && !folder_.isEmpty()) {
            const QByteArray base = QFile::encodeName(folder_);
            const QByteArray file = match.captured(1).toUtf8();
            const gchar* components[] = {file.constData(), nullptr};
            const GLibHandles::CharPtr path(itdb_resolve_path(base.constData(), components));
            struct stat status {};
            // A link is followed as libgpod follows it; whatever it leads to must be a file.
            if (path && ::stat(path.get(), &status) == 0 && S_ISREG(status.st_mode))
                size = qint64(status.st_size);
        }
        sizes_.insert(recorded, size);
        return size;
    }

private:
    QString folder_;
    QHash<QString, std::optional<qint64>> sizes_;
};

bool isInFile(const Thumbnail& thumbnail, ThumbnailFiles& files) {
    const std::optional<qint64> fileSize = files.sizeOf(thumbnail.file);
    // Offset and size add in 64 bits, so offset 4294967000 with size 1000 is measured past a small
    // file rather than wrapping.
    return fileSize && qint64(thumbnail.offset) + qint64(thumbnail.size) <= *fileSize;
}

// Besides a non-zero size inside its file, the recorded bytes must cover at least one byte per
// padded pixel: a 100 by 100 picture with horizontal padding 2 and vertical padding 0 needs at
// least 102 by 100, 10200 bytes.
bool isSound(const Thumbnail& thumbnail, ThumbnailFiles& files) {
    if (thumbnail.size == 0)
        return false;
    if (thumbnail.verticalPadding < 0 || thumbnail.horizontalPadding < 0 ||
        qint64(thumbnail.width + thumbnail.horizontalPadding) *
                (thumbnail.height + thumbnail.verticalPadding) >
            qint64(thumbnail.size))
        return false;
    return isInFile(thumbnail, files);
}

// The thumbnails of an image that libgpod reads, each checked against its file.
QList<ArtworkDBImages::StoredThumbnail> readThumbnails(const Image& image, ThumbnailFiles& files) {
    QList<ArtworkDBImages::StoredThumbnail> read;
    for (const Thumbnail& thumbnail : image.thumbnails) {
        if (thumbnail.isRead)
            read.append({thumbnail.format, QSize(thumbnail.width, thumbnail.height),
                         isSound(thumbnail, files),
                         thumbnail.file.startsWith(u':') ? thumbnail.file.mid(1) : thumbnail.file,
                         isInFile(thumbnail, files), thumbnail.offset, thumbnail.size});
    }
    return read;
}

} // namespace

ArtworkDBImages ArtworkDBImages::read(const QString& databasePath, const QString& artworkFolder) {
    QFile file(databasePath);
    // The size is checked before any byte is read, so an oversized file costs no memory.
    if (databasePath.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > maxDatabaseBytes)
        return {};
    // Only what the file holds: a read of the largest size allowed would reserve all of it.
    const QByteArray bytes = file.read(std::min(file.size(), maxDatabaseBytes) + 1);
    // A read longer than maxDatabaseBytes, possible when the file grew after its size was taken,
    // is refused.
    if (file.error() != QFileDevice::NoError || bytes.size() > maxDatabaseBytes)
        return {};
    return parse(bytes, artworkFolder);
}

std::optional<ArtworkDBImages::Layout> ArtworkDBImages::layout(const QByteArray& database,
                                                               const QString& artworkFolder) {
    const Reader r(database);
    ThumbnailFiles files(artworkFolder);
    const auto mhfd = recordAt(r, 0, r.size(), "mhfd", 24);
    // Unlike walk, layout accepts only a file that its mhfd spans exactly and whose every record
    // and image is whole; any failure returns none.
    if (!mhfd || mhfd->end != r.size())
        return std::nullopt;
    Layout result;
    result.fileBytes = r.size();
    // The last id at byte 28 is read only when the header reaches that far.
    if (mhfd->header >= 32)
        result.lastImageID = r.u32(28);
    for (qsizetype at = mhfd->header; at < mhfd->end;) {
        const auto mhsd = recordAt(r, at, mhfd->end, "mhsd", 16);
        if (!mhsd)
            return std::nullopt;
        if (r.u16(at + 12) == 1) {
            const auto list = recordAt(r, mhsd->start + mhsd->header, mhsd->end, "mhli", 12, false);
            if (!list)
                return std::nullopt;
            qsizetype item = list->end;
            for (quint32 i = 0, count = r.u32(list->start + 8); i < count; ++i) {
                const auto mhii = recordAt(r, item, mhsd->end, "mhii", 28);
                if (!mhii)
                    return std::nullopt;
                const Image image = imageAt(r, *mhii);
                if (!image.isWhole)
                    return std::nullopt;
                ImageRecord record{image.id,
                                   image.songID,
                                   mhii->end - mhii->start,
                                   {},
                                   {},
                                   readThumbnails(image, files),
                                   image.thumbnailRecords};
                // Filtered by isRead in the same order as readThumbnails, so thumbnailBytes and
                // thumbnailFormats line up index for index with thumbnails.
                for (const Thumbnail& thumbnail : image.thumbnails) {
                    if (!thumbnail.isRead)
                        continue;
                    record.thumbnailBytes.append(thumbnail.size);
                    record.thumbnailFormats.append(thumbnail.format);
                }
                result.images.append(record);
                item = mhii->end;
            }
        }
        at = mhsd->end;
    }
    return result;
}

ArtworkDBImages ArtworkDBImages::parse(const QByteArray& database, const QString& artworkFolder) {
    const Reader reader(database);
    ThumbnailFiles files(artworkFolder);
    ArtworkDBImages result;
    for (const Image& image : walk(reader)) {
        // An image is sound only if it is whole, has at least one thumbnail, and every thumbnail,
        // read or not, passes.
        bool sound = image.isWhole && !image.thumbnails.isEmpty();
        for (const Thumbnail& thumbnail : image.thumbnails)
            sound = sound && ::isSound(thumbnail, files);
        // value defaults to true, so an id stays sound until any image under it fails and never
        // recovers: two images with id 7, one bad, leave 7 unsound.
        result.byImageID[image.id] = result.byImageID.value(image.id, true) && sound;
        result.bySongID[image.songID] = result.bySongID.value(image.songID, true) && sound;
        // Each record is appended, so duplicate id pairs each count in decodableSizes.
        result.images_[{image.id, image.songID}].append(
            image.isWhole ? std::optional(readThumbnails(image, files)) : std::nullopt);
    }
    return result;
}

QList<ArtworkDBImages::StoredThumbnail>
ArtworkDBImages::heldIn(const QList<StoredThumbnail>& thumbnails, const QSet<quint32>& formats) {
    QList<StoredThumbnail> held;
    for (const StoredThumbnail& thumbnail : thumbnails) {
        // Only the low 16 bits count, read signed: format 70000 is held as 4464, and 40000 reads
        // negative and is never held.
        const auto asRead = qint16(quint16(thumbnail.format));
        if (asRead >= 0 && formats.contains(quint32(asRead)))
            held.append(thumbnail);
    }
    return held;
}

QList<QSize> ArtworkDBImages::decodableSizes(const QList<QList<StoredThumbnail>>& images) {
    // Asked for a size it holds, libgpod takes a thumbnail of exactly that size: every other
    // one at least as wide and as high is larger.
    const auto decodableAt = [](const QList<StoredThumbnail>& image, QSize size) {
        bool held = false;
        for (const StoredThumbnail& thumbnail : image) {
            if (thumbnail.size != size)
                continue;
            if (!thumbnail.passes)
                return false;
            held = true;
        }
        return held;
    };
    QList<QSize> sizes;
    // Candidates come from the first image's passing, non-empty sizes, each kept only if every
    // image, the first included, holds that size and every thumbnail of it passes; with no images
    // none is kept.
    for (const StoredThumbnail& thumbnail : images.value(0)) {
        if (!thumbnail.passes || thumbnail.size.isEmpty() || sizes.contains(thumbnail.size) ||
            !std::all_of(images.cbegin(), images.cend(),
                         [&](const auto& image) { return decodableAt(image, thumbnail.size); }))
            continue;
        sizes.append(thumbnail.size);
    }
    // Larger area first, the wider on a tie: 100 by 50 comes before 50 by 100.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) {
        const qint64 left = qint64(a.width()) * a.height();
        const qint64 right = qint64(b.width()) * b.height();
        return left != right ? left > right : a.width() > b.width();
    });
    return sizes;
}

QList<QSize> ArtworkDBImages::decodableSizes(quint32 imageID, quint64 songID,
                                             const std::optional<QSet<quint32>>& formats) const {
    QList<QList<StoredThumbnail>> held;
    for (const auto& image : images_.value({imageID, songID})) {
        // One record not whole makes the pair yield no sizes; an unknown pair gives no images and
        // so no sizes.
        if (!image)
            return {};
        held.append(formats ? heldIn(*image, *formats) : *image);
    }
    return decodableSizes(held);
}

bool ArtworkDBImages::isSound(quint32 imageID, quint32 linkedImageID, quint64 songID) const {
    bool matched = false;
    // An id absent from its table counts as sound; matched records that at least one lookup found,
    // so three unknown ids give false. The && stops at the first false lookup, which already makes
    // the result false.
    const auto check = [&matched](const auto& table, auto key) {
        const auto found = table.constFind(key);
        if (found == table.cend())
            return true;
        matched = true;
        return *found;
    };
    const bool sound =
        check(byImageID, imageID) && check(byImageID, linkedImageID) && check(bySongID, songID);
    return sound && matched;
}
