#pragma once

// What a save of the library may overwrite or cut away of the stored covers, kept on the iPod
// before libgpod touches them, so that a save cut short (the program ended, the iPod pulled, the
// computer asleep or out of power) can be undone at the next connection.
//
// libgpod's save changes the covers in steps that are not one transaction: it fills in place the
// thumbnails of covers that went away with the last ones of each .ithmb file and cuts the files
// short (new thumbnails then go at their ends), writes a new ArtworkDB and renames it over the
// old one, and only then does the same with the iTunesDB. Until that last rename the thumbnail
// files and the ArtworkDB do not match the iTunesDB beside them. Kept: a copy of the ArtworkDB
// (libgpod's save throws away every stored cover when it finds none in its place, so the
// ArtworkDB itself stays where it is), the length of each thumbnail file, and the bytes of each
// that the save may change. Those follow the covers the save takes away, not the size of the
// library.

#include "library/ArtworkDBImages.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace CoverUndo {

// In the iTunes folder, beside the save record, under names of the record's own.
inline constexpr const char* keptThumbnails = ".Lorvanel-Save-Covers";
inline constexpr const char* keptArtworkDB = ".Lorvanel-Save-ArtworkDB";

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
    // The ArtworkDB, named as it is in the Artwork folder, and its length; no name without one.
    QString artworkDB;
    qint64 artworkDBBytes = 0;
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

// Keeps what the plan says a save may change, synced: the thumbnail bytes and lengths and a copy
// of the ArtworkDB. Throws std::system_error when it cannot (a thumbnail file or the ArtworkDB
// no longer as planned among the causes), leaving none of it behind.
void keep(const QString& mountPoint, const Plan& plan, const Checkpoint& checkpoint);

// Whether what keep() kept is there, whole.
bool isKept(const QString& mountPoint);

// Puts the covers back as keep() found them: the thumbnail bytes and lengths, no thumbnail file
// the save added, and the ArtworkDB (or none). Throws when it cannot; what was kept then stays
// for another try. Done again after a cut, it ends the same.
void restore(const QString& mountPoint, const Checkpoint& checkpoint);

// Removes what keep() kept.
void discard(const QString& mountPoint, const Checkpoint& checkpoint);

// Syncs the thumbnail files, which libgpod writes without: what was kept may go only once the
// save's thumbnails are on the iPod.
void syncThumbnails(const QString& mountPoint);

} // namespace CoverUndo
