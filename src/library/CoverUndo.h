#pragma once

// What a save of the library may overwrite or cut away of the stored covers, kept on the iPod
// before libgpod touches them, so that a save cut short before its new databases were staged
// (SaveStaging) can be undone at the next connection.
//
// libgpod fills in place the thumbnails of covers that went away with the last ones of each
// .ithmb file and cuts the files short (new thumbnails then go at their ends), before it writes
// any database. Kept: the length of each thumbnail file and the bytes of each that the save may
// change. Those follow the covers the save takes away, not the size of the library. The
// ArtworkDB itself is never changed before the save is staged.
//
// The file kept is input like any other on the iPod when it is read back: it is put back only
// when it is the one the save record names (by digest) and holds together with the ArtworkDB the
// save began with, which must be the one in place: every thumbnail file that ArtworkDB records
// is listed, no length or range reaches past what it records, and only files it does not record
// are ever removed.

#include "library/ArtworkDBImages.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace CoverUndo {

// In the iTunes folder, beside the save record, under a name of the record's own.
inline constexpr const char* keptThumbnails = ".Lorvanel-Save-Covers";
// Where an earlier version kept a copy of the ArtworkDB; never read, only taken away.
inline constexpr const char* earlierKeptArtworkDB = ".Lorvanel-Save-ArtworkDB";

struct Range {
    qint64 offset = 0;
    qint64 length = 0;
    bool operator==(const Range&) const = default;
};

// A thumbnail file of the Artwork folder, named as it is there, as a save finds it: its length
// and the ranges of it the save may change.
struct ThumbnailFile {
    QString name;
    qint64 bytes = 0;
    QList<Range> changeable;
};

struct Plan {
    QList<ThumbnailFile> files;
    // Whether a cover is stored at all: an image recorded, or a thumbnail file with bytes.
    bool storesCovers = false;
    // The thumbnail bytes kept.
    qint64 changeableBytes() const;
};

// What a save may change. libgpod leaves in place each thumbnail it still holds that lies within
// the length the thumbnails it holds fill (keptImages: the image ids of the covers the
// remaining tracks show, as its reading took them; formats: those it holds thumbnails in), and
// moves the others it holds into the room of those it does not: what may change of a file is
// every recorded thumbnail it does not hold, and every one past that length. Bytes no thumbnail
// is recorded in are nobody's. Without a layout of the ArtworkDB, every byte.
Plan plan(const QString& mountPoint, const std::optional<ArtworkDBImages::Layout>& layout,
          const QSet<quint32>& keptImages, const QSet<quint32>& formats);

using Checkpoint = std::function<void()>;

// Keeps what the plan says a save may change, synced: the thumbnail bytes and lengths. Returns
// the digest of what it kept, for the save record. Throws std::system_error when it cannot (a
// thumbnail file no longer as planned among the causes), leaving none of it behind.
QByteArray keep(const QString& mountPoint, const Plan& plan, const Checkpoint& checkpoint);

// Puts the covers back as keep() found them, from what it kept with that digest, given the
// layout of the ArtworkDB in place (the one the save began with; none when there was none):
// the thumbnail bytes and lengths, and no thumbnail file the save added. Throws
// std::system_error when what is kept is not that or does not hold together (EBADMSG), having
// changed nothing then, or when it cannot write; done again after a cut, it ends the same.
void restore(const QString& mountPoint, const QByteArray& digest,
             const std::optional<ArtworkDBImages::Layout>& layout, const Checkpoint& checkpoint);

// Removes what keep() kept (anything but a regular file under its name is set aside), and
// syncs the iTunes folder unless the caller does right after.
void discard(const QString& mountPoint, const Checkpoint& checkpoint, bool syncFolder = true);

// Syncs the thumbnail files, which libgpod writes without, and the Artwork folder unless the
// caller does before it relies on their names.
void syncThumbnails(const QString& mountPoint, bool syncFolder = true);

} // namespace CoverUndo
