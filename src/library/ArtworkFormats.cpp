/*
 * Checks the cover art format lists a device description gives against fixed bounds, and works out
 * the formats, per-cover thumbnail sizes and ArtworkDB size a libgpod save would use. withinBounds
 * is meant to run over both lists before their sizes are trusted. coverStorage takes formats from
 * the description when one exists and otherwise from a table keyed by libgpod's generation.
 * storageOf finds that description at the database's mount point, and ofDatabase reduces the
 * result to format ids. storedCoverLoss checks those ids against the stored ArtworkDB layout and
 * the covers tracks link, to judge what a save would lose.
 */
#include "library/ArtworkFormats.h"

#include "library/DeviceDescription.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <gpod/itdb.h>

#include <cstdint>
#include <limits>

namespace ArtworkFormats {

namespace {

// One row of a thumbnail as libgpod lays it out: width pixels padded to the alignment (none
// when 0).
qint64 rowBytes(std::uint64_t width, std::uint64_t alignment) {
    const qint64 row = qint64(width) * bytesPerPixel;
    const auto padding = qint64(alignment);
    // Rounds the row up to a multiple of the alignment: width 100 gives 200 bytes, and with
    // alignment 16 that becomes (200+15)/16*16 = 208. Both callers cap width at maxSide and
    // alignment at maxRowBytes before calling.
    return padding > 0 ? (row + padding - 1) / padding * padding : row;
}

bool listWithinBounds(const PropertyList& description, const char* key) {
    // A missing list passes, but a key that is present without an array of dictionaries fails.
    if (!description.contains(key))
        return true;
    const std::optional<QList<PropertyList>> formats = description.dictionaries(key);
    if (!formats || formats->size() > maxFormats)
        return false;
    // Repeats are checked within this one list only; the same id may appear in both AlbumArt and
    // AlbumArt2.
    QSet<std::uint64_t> ids;
    qint64 coverBytes = 0;
    for (const PropertyList& format : *formats) {
        const std::optional<std::uint64_t> id = format.unsignedInteger("FormatId");
        if (!id || *id > maxFormatID || ids.contains(*id))
            return false;
        ids.insert(*id);
        const std::optional<std::uint64_t> width = format.unsignedInteger("RenderWidth");
        const std::optional<std::uint64_t> height = format.unsignedInteger("RenderHeight");
        if (!width || !height || *width < 1 || *height < 1 || *width > maxSide || *height > maxSide)
            return false;
        std::uint64_t alignment = 0;
        // An absent alignment means no padding, while one that is present but not an unsigned
        // integer fails the whole list.
        if (format.contains("RowBytesAlignment")) {
            const std::optional<std::uint64_t> given = format.unsignedInteger("RowBytesAlignment");
            if (!given || *given > std::uint64_t(maxRowBytes))
                return false;
            alignment = *given;
        }
        const qint64 row = rowBytes(*width, alignment);
        // Padding can push a row past the bound even at width maxSide, because any alignment that
        // rounds up adds bytes.
        if (row > maxRowBytes)
            return false;
        // The total is every format's padded row times its height, and the whole list must fit
        // within maxCoverBytes.
        coverBytes += row * qint64(*height);
    }
    return coverBytes <= maxCoverBytes;
}

// The pixel formats libgpod can lay a cover out in, as the description names them (exactly: any
// other spelling it passes over).
bool isKnownPixelFormat(const std::optional<QString>& name) {
    // The match is exact and case-sensitive, so a name spelled with other casing or spacing is
    // skipped.
    static const QSet<QString> known = {
        QStringLiteral("32767579"), QStringLiteral("42353635"), QStringLiteral("4C353635"),
        QStringLiteral("79343230"), QStringLiteral("4C353535"),
    };
    return name && known.contains(*name);
}

QList<CoverStorage::Format> listedFormats(const PropertyList& description, const char* key) {
    QList<CoverStorage::Format> formats;
    for (const PropertyList& format :
         description.dictionaries(key).value_or(QList<PropertyList>{})) {
        const std::optional<std::uint64_t> id = format.unsignedInteger("FormatId");
        if (!id || *id > maxFormatID || !isKnownPixelFormat(format.string("PixelFormat")))
            continue;
        // Sizes beyond the bounds are refused before any save; these only count room.
        const std::uint64_t width =
            std::min<std::uint64_t>(format.unsignedInteger("RenderWidth").value_or(0), maxSide);
        const std::uint64_t height =
            std::min<std::uint64_t>(format.unsignedInteger("RenderHeight").value_or(0), maxSide);
        const std::uint64_t alignment = std::min<std::uint64_t>(
            format.unsignedInteger("RowBytesAlignment").value_or(0), std::uint64_t(maxRowBytes));
        // A missing width or height counts as 0, so that format is listed with 0 thumbnail bytes.
        formats.append({quint32(*id), rowBytes(width, alignment) * qint64(height)});
    }
    return formats;
}

QList<CoverStorage::Format> descriptionFormats(const PropertyList& description) {
    QList<CoverStorage::Format> formats = listedFormats(description, "AlbumArt");
    // AlbumArt2 is used only when AlbumArt yields nothing usable, which includes the case where
    // every AlbumArt entry has an unknown pixel format.
    return formats.isEmpty() ? listedFormats(description, "AlbumArt2") : formats;
}

// Measured: the thumbnail files libgpod's save of one cover makes for every model it lists of
// these generations.
QList<CoverStorage::Format> modelFormatList(int generation) {
    // Each pair is {format id, thumbnail bytes}. A generation not listed here gets no formats.
    switch (generation) {
    case ITDB_IPOD_GENERATION_NANO_1:
    case ITDB_IPOD_GENERATION_NANO_2:
        return {{1027, 20000}, {1031, 3528}};
    case ITDB_IPOD_GENERATION_NANO_3:
    case ITDB_IPOD_GENERATION_CLASSIC_1:
    case ITDB_IPOD_GENERATION_CLASSIC_2:
    case ITDB_IPOD_GENERATION_CLASSIC_3:
        return {{1055, 32768}, {1060, 204800}, {1061, 6272}, {1068, 32768}};
    case ITDB_IPOD_GENERATION_NANO_4:
        return {{1055, 32768}, {1068, 32768}, {1071, 115200},
                {1074, 5000},  {1078, 12800}, {1084, 115200}};
    default:
        return {};
    }
}

qint64 decimalDigits(quint32 value) {
    // For example, 1027 gives 4 digits, and 0 gives 1.
    qint64 digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

} // namespace

bool withinBounds(const PropertyList& description) {
    return listWithinBounds(description, "AlbumArt") && listWithinBounds(description, "AlbumArt2");
}

QSet<quint32> coverFormats(const PropertyList& description) {
    QSet<quint32> ids;
    for (const CoverStorage::Format& format : descriptionFormats(description))
        ids.insert(format.id);
    return ids;
}

QSet<quint32> modelFormats(int generation) {
    QSet<quint32> ids;
    for (const CoverStorage::Format& format : modelFormatList(generation))
        ids.insert(format.id);
    return ids;
}

qint64 CoverStorage::databaseBytes(qint64 images) const {
    // With no formats, the result is 0 whatever the image count.
    if (formats.isEmpty())
        return 0;
    // Measured on libgpod's writes: the header and lists take 696 bytes and 124 per format; an
    // image's record 152, and 136 per format with the thumbnail file's name (":F1027_1.ithmb")
    // in UTF-16 padded to four bytes. Names are bounded for files numbered up to 999.
    qint64 header = 696;
    qint64 record = 152;
    for (const Format& format : formats) {
        header += 124;
        // For format 1027: 2*(12+4) = 32 bytes, already a multiple of four, so the record is
        // 152+136+32 = 320. With a header of 696+124 = 820, ten images need 820+3200 = 4020 bytes.
        const qint64 nameBytes = 2 * (12 + decimalDigits(format.id));
        record += 136 + (nameBytes + 3) / 4 * 4;
    }
    // A negative image count counts as none.
    return header + std::max<qint64>(images, 0) * record;
}

CoverStorage coverStorage(const std::optional<PropertyList>& description, int generation) {
    CoverStorage storage;
    // A description that lists no usable formats gives an empty list; it does not fall back to the
    // model table.
    storage.formats = description ? descriptionFormats(*description) : modelFormatList(generation);
    // Measured: these generations share, and so does any whose description says it supports
    // sparse artwork; a description saying it does not leaves these sharing still.
    switch (generation) {
    case ITDB_IPOD_GENERATION_NANO_3:
    case ITDB_IPOD_GENERATION_NANO_4:
    case ITDB_IPOD_GENERATION_CLASSIC_1:
    case ITDB_IPOD_GENERATION_CLASSIC_2:
    case ITDB_IPOD_GENERATION_CLASSIC_3:
        storage.sharedInAlbum = true;
        break;
    default:
        storage.sharedInAlbum =
            description && description->boolean("SupportsSparseArtwork") == true;
        break;
    }
    return storage;
}

std::optional<CoverStorage> storageOf(Itdb_iTunesDB* database) {
    const gchar* mount = database ? itdb_get_mountpoint(database) : nullptr;
    if (!mount)
        return std::nullopt;
    const Itdb_IpodInfo* info =
        database->device ? itdb_device_get_ipod_info(database->device) : nullptr;
    // Generation 0 is used when libgpod has no device info.
    const int generation = info ? int(info->ipod_generation) : 0;
    const DeviceDescription::File file = DeviceDescription::read(QFile::decodeName(mount));
    // With no description file, the model table is used. A file that exists but is refused, or
    // that does not parse, gives no storage at all rather than that fallback.
    if (file.path.isEmpty())
        return coverStorage(std::nullopt, generation);
    if (file.refused())
        return std::nullopt;
    const auto description = PropertyList::parseDictionary(*file.text);
    if (!description)
        return std::nullopt;
    return coverStorage(description, generation);
}

std::optional<QSet<quint32>> ofDatabase(Itdb_iTunesDB* database) {
    const std::optional<CoverStorage> storage = storageOf(database);
    if (!storage)
        return std::nullopt;
    QSet<quint32> ids;
    for (const CoverStorage::Format& format : storage->formats)
        ids.insert(format.id);
    return ids;
}

StoredCoverVerdict storedCoverLoss(const QSet<quint32>& formats,
                                   const ArtworkDBImages::Layout& stored,
                                   const QList<MappedCover>& linkedCovers) {
    // Several records can share one (image id, song id) key, and all of them are kept under it.
    QHash<std::pair<quint32, quint64>, QList<const ArtworkDBImages::ImageRecord*>> images;
    for (const ArtworkDBImages::ImageRecord& image : stored.images)
        images[{image.id, image.songID}].append(&image);
    // An ArtworkDB written before the iTunesDB never gave out the image id a newer track links;
    // one written after gave a linked id to another song's image.
    const auto outOfStep = [&stored](const MappedCover& cover) {
        // A cover counts as out of step if reading mapped it, or if its link is past the last
        // image id the ArtworkDB gave out.
        return cover.mapped || (stored.lastImageID && cover.link > *stored.lastImageID);
    };
    StoredCoverVerdict verdict;
    for (const MappedCover& cover : linkedCovers) {
        QList<QList<ArtworkDBImages::StoredThumbnail>> held;
        bool inOtherFormats = false;
        QString shortFile;
        if (cover.mapped) {
            for (const ArtworkDBImages::ImageRecord* image :
                 images.value({cover.image, cover.songID})) {
                held.append(ArtworkDBImages::heldIn(image->thumbnails, formats));
                // This is set when an image has thumbnails but none of them is in the given
                // formats.
                inOtherFormats =
                    inOtherFormats || (held.last().isEmpty() && !image->thumbnails.isEmpty());
                for (const ArtworkDBImages::StoredThumbnail& thumbnail : held.last()) {
                    // Only the first thumbnail found outside its file is remembered for each
                    // cover.
                    if (!thumbnail.inFile && shortFile.isEmpty())
                        shortFile = thumbnail.file;
                }
            }
        }
        // A cover is kept only if at least one of its thumbnail sets can be decoded; such a cover
        // adds nothing to the verdict.
        if (!held.isEmpty() && !ArtworkDBImages::decodableSizes(held).isEmpty())
            continue;
        if (inOtherFormats)
            return {StoredCoverLoss::formatsUnlisted, {}};
        // The most telling cause wins: a file to put back, then databases that do not match.
        if (!shortFile.isEmpty()) {
            // Each later short file replaces the name of an earlier one. For covers A (unmapped)
            // and then B (out of step), the verdict goes from unmapped to outOfStep, so the order
            // of covers changes only the file name reported.
            verdict = {StoredCoverLoss::thumbnailFileShort, shortFile};
        } else if (held.isEmpty() && outOfStep(cover)) {
            if (verdict.loss != StoredCoverLoss::thumbnailFileShort)
                verdict = {StoredCoverLoss::outOfStep, {}};
        } else if (verdict.loss == StoredCoverLoss::none) {
            verdict = {StoredCoverLoss::unmapped, {}};
        }
    }
    return verdict;
}

bool hasOffsetLibgpodMisreads(const ArtworkDBImages::Layout& stored) {
    for (const ArtworkDBImages::ImageRecord& image : stored.images) {
        for (const ArtworkDBImages::StoredThumbnail& thumbnail : image.thumbnails) {
            // An offset of 0x80000000 or above exceeds qint32's maximum, so it reads back as
            // negative.
            if (thumbnail.offset > quint32(std::numeric_limits<qint32>::max()))
                return true;
        }
    }
    return false;
}

} // namespace ArtworkFormats
