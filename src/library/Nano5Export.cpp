/*
 * Builds single iTunesDB records, one playlist or one track, by letting libgpod write a throwaway
 * database and cutting the wanted record out of its bytes. Each export fills a TinyDatabase that
 * has a master playlist. writeTiny writes it into a private temporary folder and reads it back.
 * dataset, listIn and spanAt then walk the tree, checking every offset against the record that
 * encloses it before reading. The playlist export rewrites each item's track id to the device's
 * id, and the track export accepts exactly one track with the expected header length. Both return
 * a GLib-allocated copy with its size in *length, or null with *length left at zero.
 */
#include "library/Nano5Export.h"

#include "library/GLibHandles.h"
#include "library/Nano5Container.h"
#include "library/SyncScope.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Nano5Playlist::readUInt32LE;

namespace {

// The only mhit header length the track export accepts; a written track record with any other
// header length is refused, not handed out.
inline constexpr std::uint32_t exportedTrackHeaderLength = 584;

// Joins two little-endian 32-bit halves, low half first: halves 0x1 and 0x2 give 0x200000001. The
// caller keeps offset + 8 within bytes.
std::uint64_t readUInt64LE(QByteArrayView bytes, qsizetype offset) {
    return std::uint64_t(readUInt32LE(bytes, offset)) |
           std::uint64_t(readUInt32LE(bytes, offset + 4)) << 32;
}

// False for a negative offset or a tag running past the end, so a bad offset gives no match rather
// than a read out of range.
bool hasTag(QByteArrayView bytes, qsizetype offset, const char* tag) {
    return offset >= 0 && offset + 4 <= bytes.size() &&
           std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

// A record of the tree: tag, header length at 4, and (for records with children) the total
// length at 8.
struct Span {
    qsizetype offset = 0;
    qsizetype header = 0;
    qsizetype total = 0;
};

// Reads a record only when end lies within bytes and at least 12 bytes (tag, header length, total)
// remain before end. It is refused when the header is under 12, the total is shorter than the
// header, or the total runs past end: at offset 100 with end 200, a total of 120 is refused.
std::optional<Span> spanAt(QByteArrayView bytes, qsizetype offset, qsizetype end, const char* tag) {
    if (offset < 0 || end > bytes.size() || offset > end - 12 || !hasTag(bytes, offset, tag))
        return std::nullopt;
    Span span{offset, readUInt32LE(bytes, offset + 4), readUInt32LE(bytes, offset + 8)};
    if (span.header < 12 || span.total < span.header || span.total > end - offset)
        return std::nullopt;
    return span;
}

// The first dataset of this type in an uncompressed iTunesDB.
std::optional<Span> dataset(QByteArrayView db, std::uint32_t type) {
    // Requires "mhbd" and at least 24 bytes, since the dataset count is read at 20. The first
    // dataset starts right after the mhbd header, whose length is at 4. Each set must fit the file
    // and have a header of at least 16 so its type word at 12 is inside it. Otherwise the walk
    // steps on by the set's total, and running out of count gives none.
    if (!hasTag(db, 0, "mhbd") || db.size() < 24)
        return std::nullopt;
    qsizetype off = readUInt32LE(db, 4);
    const std::uint32_t count = readUInt32LE(db, 20);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto set = spanAt(db, off, db.size(), "mhsd");
        if (!set || set->header < 16)
            return std::nullopt;
        if (readUInt32LE(db, off + 12) == type)
            return set;
        off += set->total;
    }
    return std::nullopt;
}

// The list directly inside a dataset ("mhlt" or "mhlp"): its position, header length and count.
struct List {
    qsizetype first = 0; // offset of the first child
    qsizetype end = 0;
    std::uint32_t count = 0;
};

// The list starts right after the dataset's header and must fit inside the dataset with its own
// 12-byte start. The first child follows the list's header; the count at 8 is returned unchecked
// for the caller to walk.
std::optional<List> listIn(QByteArrayView db, const Span& set, const char* tag) {
    const qsizetype at = set.offset + set.header;
    const qsizetype end = set.offset + set.total;
    if (at > end - 12 || !hasTag(db, at, tag))
        return std::nullopt;
    const qsizetype header = readUInt32LE(db, at + 4);
    if (header < 12 || header > end - at)
        return std::nullopt;
    return List{at + header, end, readUInt32LE(db, at + 8)};
}

// Writes the tiny database with its blank device into a private folder and returns the file.
std::optional<QByteArray> writeTiny(Itdb_iTunesDB* db) {
    GLibHandles::ErrorSlot error;
    // A fresh private folder made from the template; if it cannot be made there is nothing to
    // write, so none.
    GLibHandles::CharPtr folder(g_dir_make_tmp("lorvanel-record-XXXXXX", error.out()));
    if (!folder)
        return std::nullopt;
    const fs::path dir(folder.get());
    const fs::path file = dir / "iTunesDB";
    std::optional<QByteArray> bytes;
    gboolean written = FALSE;
    {
        const SyncScope scratch = SyncScope::scratch();
        written = itdb_write_file(db, file.c_str(), error.out());
    }
    if (written) {
        std::ifstream in(file, std::ios::binary);
        std::string contents((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
        // Reading to the end sets eof, so good() or eof() accepts a full read; any other stream
        // failure leaves the result as none.
        if (in.good() || in.eof())
            bytes = QByteArray::fromStdString(contents);
    }
    std::error_code ignored;
    // The folder and its file are removed whether or not writing or reading worked; a failed
    // removal is ignored so the bytes still go back.
    fs::remove_all(dir, ignored);
    return bytes;
}

// length is written only for a non-empty record; the bytes are a g_memdup2 copy, allocated by
// GLib.
guint8* handOut(QByteArrayView record, gsize* length) {
    if (record.isEmpty())
        return nullptr;
    *length = static_cast<gsize>(record.size());
    return static_cast<guint8*>(g_memdup2(record.data(), static_cast<gsize>(record.size())));
}

// A database of its own for the export: a master playlist, nothing else yet.
struct TinyDatabase {
    GLibHandles::DatabasePtr db{itdb_new()};
    Itdb_Playlist* master = nullptr;

    // If itdb_new fails, master stays null; every caller checks db before using the object.
    TinyDatabase() {
        if (!db)
            return;
        master = itdb_playlist_new("Library", FALSE);
        itdb_playlist_set_mpl(master);
        itdb_playlist_add(db.get(), master, -1);
    }
    // Adds a track with the given dbid in both id fields and the audio media type, to the database
    // and to the master playlist.
    Itdb_Track* addBlankTrack(guint64 dbid) {
        Itdb_Track* track = itdb_track_new();
        track->dbid = dbid;
        track->dbid2 = dbid;
        track->mediatype = ITDB_MEDIATYPE_AUDIO;
        itdb_track_add(db.get(), track, -1);
        // libgpod keeps a non-zero dbid; make sure, since the record must carry the caller's.
        track->dbid = dbid;
        track->dbid2 = dbid;
        itdb_playlist_add_track(master, track, -1);
        return track;
    }
};

} // namespace

guint8* itdb_export_playlist_record(Itdb_Playlist* playlist, gsize* length) {
    if (!length)
        return nullptr;
    *length = 0;
    if (!playlist || playlist->is_spl || itdb_playlist_is_mpl(playlist))
        return nullptr;

    TinyDatabase tiny;
    if (!tiny.db)
        return nullptr;
    Itdb_Playlist* copy = itdb_playlist_new(playlist->name ? playlist->name : "", FALSE);
    copy->id = playlist->id;
    copy->sortorder = playlist->sortorder;
    copy->timestamp = playlist->timestamp;
    itdb_playlist_add(tiny.db.get(), copy, -1);
    // Set again after adding, so the copy keeps the caller's id whatever adding did to it; the
    // record is later found by this id.
    copy->id = playlist->id;

    // One blank stand-in per distinct member; a track listed twice stays listed twice.
    std::map<Itdb_Track*, Itdb_Track*> standIns;
    std::vector<std::pair<Itdb_Track*, Itdb_Track*>> members; // (stand-in, original)
    for (GList* item = playlist->members; item; item = item->next) {
        auto* original = static_cast<Itdb_Track*>(item->data);
        if (!original)
            return nullptr;
        auto [it, added] = standIns.try_emplace(original, nullptr);
        if (added)
            it->second = tiny.addBlankTrack(original->dbid);
        itdb_playlist_add_track(copy, it->second, -1);
        members.emplace_back(it->second, original);
    }

    const auto db = writeTiny(tiny.db.get());
    if (!db)
        return nullptr;
    // Writing renumbers the stand-ins' ids from 52; the items must name the device's ids.
    std::map<guint32, guint32> realID;
    for (const auto& [standIn, original] : members)
        realID[standIn->id] = original->id;

    // Dataset type 2 holds the playlists in an mhlp list; each mhyp is checked to fit the list
    // before its fields are read.
    const auto set = dataset(*db, 2);
    if (!set)
        return nullptr;
    const auto list = listIn(*db, *set, "mhlp");
    if (!list)
        return nullptr;
    qsizetype pos = list->first;
    for (std::uint32_t i = 0; i < list->count; ++i) {
        const auto mhyp = spanAt(*db, pos, list->end, "mhyp");
        if (!mhyp || mhyp->total < 36)
            return nullptr;
        // Matches on the 64-bit id at 28 and requires the byte at 20 to be zero; any other mhyp is
        // skipped by its total.
        if (readUInt64LE(*db, pos + 28) == playlist->id && (*db)[pos + 20] == 0) {
            QByteArray record = db->mid(pos, mhyp->total);
            // record is a copy, so rewriting ids leaves db untouched. Its item count at 16 must
            // equal members, duplicates included.
            if (readUInt32LE(record, 16) != members.size())
                return nullptr;
            std::uint32_t items = 0;
            // Each child needs 12 bytes and a total that fits what remains. An mhip must be at
            // least 28 bytes, since its track id at 24 is rewritten. Any child other than mhip or
            // mhod refuses the record.
            for (qsizetype child = mhyp->header; child < mhyp->total;) {
                if (child > mhyp->total - 12)
                    return nullptr;
                const qsizetype total = readUInt32LE(record, child + 8);
                if (total < 12 || total > mhyp->total - child)
                    return nullptr;
                if (hasTag(record, child, "mhip")) {
                    if (total < 28)
                        return nullptr;
                    const auto found = realID.find(readUInt32LE(record, child + 24));
                    if (found == realID.end())
                        return nullptr;
                    Nano5Playlist::writeUInt32LE(record, child + 24, found->second);
                    ++items;
                } else if (!hasTag(record, child, "mhod")) {
                    return nullptr;
                }
                child += total;
            }
            // One item for each member, or the record does not stand for this playlist and is
            // refused.
            if (items != members.size())
                return nullptr;
            return handOut(record, length);
        }
        pos += mhyp->total;
    }
    return nullptr;
}

guint8* itdb_nano5_export_track(Itdb_Track* track, gsize* length) {
    if (!length)
        return nullptr;
    *length = 0;
    // A track with a zero dbid cannot be named in the record, so it is refused.
    if (!track || track->dbid == 0)
        return nullptr;

    TinyDatabase tiny;
    if (!tiny.db)
        return nullptr;
    // The duplicate is what gets changed and written; the caller's track keeps its artwork and
    // fields.
    Itdb_Track* copy = itdb_track_duplicate(track);
    if (!copy)
        return nullptr;
    // The record carries no artwork link: the nano's artwork database is not ours to change.
    itdb_artwork_free(copy->artwork);
    copy->artwork = itdb_artwork_new();
    copy->has_artwork = 0x02;
    copy->mhii_link = 0;
    itdb_track_add(tiny.db.get(), copy, -1);
    // Restored after adding, so the record carries the caller's dbid.
    copy->dbid = track->dbid;
    itdb_playlist_add_track(tiny.master, copy, -1);

    const auto db = writeTiny(tiny.db.get());
    if (!db)
        return nullptr;
    const auto set = dataset(*db, 1);
    if (!set)
        return nullptr;
    const auto list = listIn(*db, *set, "mhlt");
    // Dataset type 1 holds the tracks; exactly one is expected, since the tiny database holds only
    // this track.
    if (!list || list->count != 1)
        return nullptr;
    const auto mhit = spanAt(*db, list->first, list->end, "mhit");
    // The mhit with its children must fill the list to its end; any bytes after it refuse the
    // record.
    if (!mhit || mhit->header != exportedTrackHeaderLength ||
        mhit->offset + mhit->total != list->end)
        return nullptr;
    // The slice takes the mhit header together with its children.
    return handOut(QByteArrayView(*db).sliced(mhit->offset, mhit->total), length);
}
