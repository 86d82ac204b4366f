#include "library/ITunesDBStructure.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype minimumRecord = 12; // tag, header length, total length or item count
// mhbd > mhsd > mhlp > mhyp > mhip > mhod is the deepest tree there is; a deeper one is made up.
constexpr int maximumDepth = 16;
// How far ahead of the record it reads the walk asks for the file.
constexpr qsizetype prefetchDistance = 4096;
// A text record: 24-byte header, then position, text length and two more words, then the text.
constexpr qsizetype textOffset = 40;

bool hasTag(QByteArrayView bytes, qsizetype offset, const char* tag) {
    return std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

bool hasAnyTag(QByteArrayView bytes, qsizetype offset, std::initializer_list<const char*> tags) {
    for (const char* tag : tags) {
        if (hasTag(bytes, offset, tag))
            return true;
    }
    return false;
}

// The dataset types whose body is a list of records: tracks, playlists, podcasts, albums, smart
// playlists, the two empty lists and artists. The vendor's software writes other types that
// hold raw data; libgpod skips them.
bool isListDatasetType(quint32 type) {
    return (type >= 1 && type <= 6) || type == 8 || type == 10;
}

// The "mhod" types whose text length libgpod allocates before it checks it.
bool isTextType(quint32 type) {
    return (type >= 1 && type <= 6) || type == 8 || type == 9 || (type >= 12 && type <= 14) ||
           (type >= 18 && type <= 24) || (type >= 27 && type <= 31) ||
           (type >= 200 && type <= 204) || type == 300;
}

// An ArtworkDB's text records: an album's title (1) and a thumbnail's file name (3). The text
// follows a 24-byte header, its length, encoding and one more word.
constexpr qsizetype artworkTextOffset = 36;

bool isArtworkTextType(quint32 type) {
    return type == 1 || type == 3;
}

} // namespace

bool ITunesDBStructure::isSoundArtworkDB(QByteArrayView file) {
    if (file.size() < minimumRecord || !hasTag(file, 0, "mhfd"))
        return false;
    return ITunesDBStructure(file, Kind::artworkDB).record(0, file.size(), 0) >= 0;
}

bool ITunesDBStructure::isList(qsizetype offset) const {
    if (kind_ == Kind::artworkDB)
        return hasAnyTag(bytes_, offset, {"mhli", "mhla", "mhlf"});
    return hasAnyTag(bytes_, offset, {"mhlt", "mhlp", "mhla", "mhli"});
}

bool ITunesDBStructure::holdsRecords(qsizetype offset, qsizetype total) const {
    if (kind_ == Kind::iTunesDB)
        return hasAnyTag(bytes_, offset,
                         {"mhbd", "mhsd", "mhit", "mhyp", "mhip", "mhia", "mhii"}) &&
               !isRawDataset(offset, total);
    // A thumbnail's container holds its "mhni".
    if (hasTag(bytes_, offset, "mhod")) {
        const quint32 type = total >= 16 ? u32(offset + 12) & 0xFFFF : 0;
        return type == 2 || type == 5;
    }
    return hasAnyTag(bytes_, offset, {"mhfd", "mhsd", "mhii", "mhni", "mhba"});
}

bool ITunesDBStructure::areSoundRecords(QByteArrayView records) {
    return ITunesDBStructure(records).children(0, records.size(), 1);
}

std::optional<QHash<quint64, quint32>> ITunesDBStructure::coverLinks(QByteArrayView file) {
    if (file.size() < minimumRecord || !hasTag(file, 0, "mhbd"))
        return std::nullopt;
    QHash<quint64, quint32> links;
    ITunesDBStructure walk(file);
    walk.links_ = &links;
    if (walk.record(0, file.size(), 0) < 0)
        return std::nullopt;
    return links;
}

std::optional<QHash<quint64, quint32>>
ITunesDBStructure::checkedFileCoverLinks(QByteArrayView file) {
    if (file.size() < minimumRecord || !hasTag(file, 0, "mhbd"))
        return std::nullopt;
    QHash<quint64, quint32> links;
    ITunesDBStructure walk(file);
    walk.links_ = &links;
    // A record at offset within [offset, end): its header and total lengths (for a list, its
    // header length and item count), or none when they leave that range.
    const auto lengths = [&](qsizetype offset,
                             qsizetype end) -> std::optional<std::pair<qsizetype, qsizetype>> {
        if (end - offset < minimumRecord)
            return std::nullopt;
        const qsizetype header = walk.u32(offset + 4);
        const qsizetype total = walk.u32(offset + 8);
        if (header < minimumRecord || header > end - offset)
            return std::nullopt;
        return std::pair{header, total};
    };
    const auto database = lengths(0, file.size());
    if (!database || database->second < database->first || database->second > file.size())
        return std::nullopt;
    const qsizetype end = database->second;
    for (qsizetype dataset = database->first; end - dataset >= minimumRecord;) {
        const auto set = lengths(dataset, end);
        if (!set || set->second < set->first || set->second > end - dataset)
            return std::nullopt;
        const qsizetype setEnd = dataset + set->second;
        if (walk.isTrackDataset(dataset, set->first, set->second, 1)) {
            const qsizetype list = dataset + set->first;
            const auto tracks = lengths(list, setEnd);
            if (!tracks)
                return std::nullopt;
            qsizetype item = list + tracks->first;
            for (quint32 count = quint32(tracks->second); count > 0; --count) {
                __builtin_prefetch(file.data() + std::min(item + prefetchDistance, end - 1));
                const auto track = lengths(item, setEnd);
                if (!track || track->second < track->first || track->second > setEnd - item)
                    return std::nullopt;
                walk.noteCoverLink(item);
                item += track->second;
            }
        }
        dataset = setEnd;
    }
    return links;
}

qsizetype ITunesDBStructure::record(qsizetype offset, qsizetype end, int depth) {
    if (depth > maximumDepth || end - offset < minimumRecord)
        return -1;
    // Each record's lengths say where the next one lies, so the walk waits on memory for every
    // record unless the file ahead is on its way (a third faster on a large library).
    __builtin_prefetch(bytes_.data() + std::min(offset + prefetchDistance, bytes_.size() - 1));
    const qsizetype room = end - offset;
    const qsizetype header = u32(offset + 4);
    if (header < minimumRecord || header > room)
        return -1;
    if (isList(offset)) {
        // The items follow the header; the list ends with its last item.
        const bool tracks = links_ && offset == trackList_;
        qsizetype cursor = offset + header;
        for (quint32 count = u32(offset + 8); count > 0; --count) {
            const qsizetype item = cursor;
            cursor = record(cursor, end, depth + 1);
            if (cursor < 0)
                return -1;
            if (tracks)
                noteCoverLink(item);
        }
        return cursor;
    }
    const qsizetype total = u32(offset + 8);
    if (total < header || total > room)
        return -1;
    if (holdsRecords(offset, total)) {
        if (links_ && isTrackDataset(offset, header, total, depth))
            trackList_ = offset + header;
        if (!children(offset + header, offset + total, depth + 1))
            return -1;
    }
    if (hasTag(bytes_, offset, "mhod") && !isSoundText(offset, total))
        return -1;
    return offset + total;
}

bool ITunesDBStructure::children(qsizetype offset, qsizetype end, int depth) {
    // A few bytes too short for a record at the end are padding, not a record.
    while (end - offset >= minimumRecord) {
        offset = record(offset, end, depth);
        if (offset < 0)
            return false;
    }
    return true;
}

bool ITunesDBStructure::isTrackDataset(qsizetype offset, qsizetype header, qsizetype total,
                                       int depth) const {
    return depth == 1 && hasTag(bytes_, offset, "mhsd") && total >= 16 && u32(offset + 12) == 1 &&
           total - header >= minimumRecord && hasTag(bytes_, offset + header, "mhlt");
}

void ITunesDBStructure::noteCoverLink(qsizetype item) {
    // Where a track record keeps its id and the id of its cover image.
    constexpr qsizetype trackID = 112;
    constexpr qsizetype imageLink = 352;
    // The item lies whole in the file: its header, read here, lies inside it.
    if (!hasTag(bytes_, item, "mhit") || u32(item + 4) < imageLink + 4)
        return;
    if (const quint32 link = u32(item + imageLink))
        links_->insert(u32(item + trackID) | quint64(u32(item + trackID + 4)) << 32, link);
}

bool ITunesDBStructure::isRawDataset(qsizetype offset, qsizetype total) const {
    return hasTag(bytes_, offset, "mhsd") && (total < 16 || !isListDatasetType(u32(offset + 12)));
}

bool ITunesDBStructure::isSoundText(qsizetype offset, qsizetype total) const {
    if (kind_ == Kind::artworkDB) {
        if (total < 16 || !isArtworkTextType(u32(offset + 12) & 0xFFFF))
            return true;
        return total >= artworkTextOffset &&
               qsizetype(u32(offset + 24)) <= total - artworkTextOffset;
    }
    if (total < 16 || !isTextType(u32(offset + 12)))
        return true;
    return total >= textOffset && qsizetype(u32(offset + 28)) <= total - textOffset;
}
