// Stored covers that lost a size (a thumbnail file missing or cut short, by a save cut short or
// another program) made whole again at the connection, from the sizes that survive.

#include "library/IPodDatabase.h"

#include "library/ArtworkDBImages.h"
#include "library/ArtworkFormats.h"
#include "library/MendNotice.h"
#include "library/StoredCovers.h"
#include "library/VolumeFolders.h"

#include <QMap>

#include <cerrno>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// Covers decoded at once: their pixels are held until they are given as pictures.
constexpr qsizetype coversAtOnce = 256;

// Whether a save record or what a save kept is in the iTunes folder: what it says of the
// thumbnail files is mendCutSave's to settle. Also when that cannot be told.
bool saveRecorded(const QString& mountPoint) {
    const OwnedFd folder = VolumeFolders::openITunes(mountPoint);
    if (!folder.isValid())
        return true;
    for (const char* name : {IPodDatabase::saveRecord, CoverUndo::keptThumbnails}) {
        struct stat status {};
        if (::fstatat(folder.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return true;
    }
    return false;
}

} // namespace

QSet<quint32> IPodDatabase::imagesWithLostSizes(const ArtworkDBImages::Layout& layout) {
    QSet<quint32> images;
    for (const ArtworkDBImages::ImageRecord& image : layout.images) {
        for (const ArtworkDBImages::StoredThumbnail& thumbnail : image.thumbnails) {
            if (!thumbnail.inFile)
                images.insert(image.id);
        }
    }
    return images;
}

bool IPodDatabase::remakeLostCovers(const CoverDecoder& decode) {
    const std::optional<IPodDatabaseError> blocker = writeBlocker_;
    try {
        if (remakeCovers(decode))
            return true;
    } catch (...) {
        // Left for the next connection.
    }
    writeBlocker_ = blocker;
    return false;
}

// Each image that lost a size with every track showing it: libgpod writes the new thumbnails at
// the end of each file, where a track left holding one of the lost ones would show them. With the
// thumbnails libgpod holds of each (those in its formats).
struct IPodDatabase::LostCovers {
    QMap<quint32, QList<Itdb_Track*>> showing;
    QHash<quint32, QList<QList<ArtworkDBImages::StoredThumbnail>>> held;

    // Whether a size of it is left to make it again from.
    bool hasSizeLeft(quint32 image) const {
        return !ArtworkDBImages::decodableSizes(held.value(image)).isEmpty();
    }
};

IPodDatabase::LostCovers IPodDatabase::lostCovers(const ArtworkDBImages::Layout& layout) const {
    LostCovers lost;
    const QSet<quint32> images = imagesWithLostSizes(layout);
    if (images.isEmpty())
        return lost;
    for (GList* link = database_->tracks; link; link = link->next) {
        auto* track = static_cast<Itdb_Track*>(link->data);
        if (track && track->artwork && track->artwork->thumbnail &&
            !sessionArtwork_.contains(track) && images.contains(track->artwork->id))
            lost.showing[track->artwork->id].append(track);
    }
    const std::optional<QSet<quint32>> formats = ArtworkFormats::ofDatabase(database_.get());
    for (const ArtworkDBImages::ImageRecord& image : layout.images) {
        if (lost.showing.contains(image.id))
            lost.held[image.id].append(formats ? ArtworkDBImages::heldIn(image.thumbnails, *formats)
                                               : image.thumbnails);
    }
    return lost;
}

std::optional<qint64> IPodDatabase::roomShortOfRemake(const LostCovers& lost) {
    // The session as the repair leaves it, as far as the save's measure looks: which tracks
    // are given a cover anew, how many covers are added and how many of them libgpod stores
    // once (an album's tracks showing one image get one picture). Put back afterwards.
    const auto before =
        std::tuple(sessionArtwork_, artworkAdded_, sharedCovers_, newCoverKeys_, artworkRemoved_);
    const auto putBack = [&] {
        std::tie(sessionArtwork_, artworkAdded_, sharedCovers_, newCoverKeys_, artworkRemoved_) =
            before;
    };
    std::optional<qint64> shortBy;
    try {
        for (auto it = lost.showing.cbegin(); it != lost.showing.cend(); ++it) {
            const bool remade = lost.hasSizeLeft(it.key());
            for (Itdb_Track* track : it.value()) {
                sessionArtwork_.insert(track);
                if (!remade)
                    continue;
                ++artworkAdded_;
                const QByteArray key = QByteArray(track->album ? track->album : "") + '\0' +
                                       QByteArray::number(it.key());
                if (newCoverKeys_.contains(key))
                    ++sharedCovers_;
                else
                    newCoverKeys_.insert(key);
            }
        }
        artworkRemoved_ = true;
        std::optional<QByteArray> artworkDB;
        shortBy = roomShortOfSave(coverPlan(artworkDB));
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
    return shortBy;
}

std::optional<qint64> IPodDatabase::roomShortOfCoverRemake() {
    if (!coverRemakeRoomShort_) {
        const std::optional<ArtworkDBImages::Layout> layout =
            supportsArtwork() ? storedCoverLayout() : std::nullopt;
        coverRemakeRoomShort_ = layout ? roomShortOfRemake(lostCovers(*layout)) : std::nullopt;
    }
    return *coverRemakeRoomShort_;
}

bool IPodDatabase::remakeCovers(const CoverDecoder& decode) {
    // Covers lost with every size keep the library from being written; any other reason
    // stands.
    if (!writeLock_ || !database_ || !supportsArtwork() ||
        (writeBlocker_ &&
         writeBlocker_->errorCase() != IPodDatabaseError::Case::storedCoverFileShort))
        return false;
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(mountPoint_).constData(), &volume) != 0 ||
        (volume.f_flag & ST_RDONLY) || saveRecorded(mountPoint_))
        return false;
    const std::optional<ArtworkDBImages::Layout> layout = storedCoverLayout();
    if (!layout)
        return false;
    const LostCovers lost = lostCovers(*layout);
    if (lost.showing.isEmpty())
        return false;
    // Without the room for its save nothing is decoded: the user is told how much to free.
    const std::optional<qint64> shortBy = roomShortOfRemake(lost);
    if (shortBy && *shortBy > 0) {
        MendNotice::post(mountPoint_, {.outcome = MendNotice::Outcome::coversNeedRoom,
                                       .count = int(lost.showing.size()),
                                       .bytes = *shortBy});
        return false;
    }

    // Decoded from the sizes that are whole, one track for each image and a bounded number of
    // images at a time. Those found damaged are asked again together, of a process of their
    // own (what failed in one process need not fail in another), before they are given up.
    // One with no whole size left is not asked for.
    QSet<quint64> settled;
    int remade = 0;
    int dropped = 0;
    const QList<quint32> images = lost.showing.keys();
    for (qsizetype from = 0; from < images.size(); from += coversAtOnce) {
        const QList<quint32> part = images.mid(from, coversAtOnce);
        QList<quint64> asked;
        for (const quint32 image : part) {
            if (lost.hasSizeLeft(image))
                asked.append(lost.showing.value(image).first()->dbid);
        }
        QHash<quint64, StoredCover> covers =
            asked.isEmpty() ? QHash<quint64, StoredCover>() : decode(asked, false);
        QList<quint64> damaged;
        for (const quint64 id : std::as_const(asked)) {
            if (covers.value(id).state == StoredCover::State::damaged)
                damaged.append(id);
        }
        if (!damaged.isEmpty())
            covers.insert(decode(damaged, true));
        for (const quint32 image : part) {
            const QList<Itdb_Track*>& tracks = lost.showing.value(image);
            StoredCover cover;
            cover.state = StoredCover::State::damaged;
            if (lost.hasSizeLeft(image))
                cover = covers.value(tracks.first()->dbid);
            QByteArray picture;
            if (cover.state == StoredCover::State::image) {
                // libgpod scales it to each of its sizes, up as well as down.
                picture = cover.png();
                if (picture.isEmpty())
                    return false;
            } else if (cover.state != StoredCover::State::damaged) {
                return false; // not known now
            }
            for (Itdb_Track* track : tracks) {
                settled.insert(track->dbid);
                if (picture.isEmpty()) {
                    itdb_track_remove_thumbnails(track);
                    continue;
                }
                if (!setArtwork(picture, track))
                    return false;
                ++artworkAdded_;
                sessionArtwork_.insert(track);
                const QByteArray key = newCoverKey(QString::fromUtf8(track->album), picture);
                if (newCoverKeys_.contains(key))
                    ++sharedCovers_;
                else
                    newCoverKeys_.insert(key);
            }
            ++(picture.isEmpty() ? dropped : remade);
        }
    }
    artworkRemoved_ = true;
    // No cover left behind in a short file, and nothing else that keeps the save from writing.
    shortCoverFile_ = shortCoverFileIn(*layout);
    if (*shortCoverFile_)
        return false;
    if (writeBlocker_) {
        if (detectWriteBlocker(database_.get(), mountPoint_, std::nullopt, settled))
            return false;
        writeBlocker_.reset();
    }
    coversRemade_ = remade + dropped;
    saveLibrary();
    if (remade > 0)
        MendNotice::post(mountPoint_,
                         {.outcome = MendNotice::Outcome::coversRemade, .count = remade});
    if (dropped > 0)
        MendNotice::post(mountPoint_,
                         {.outcome = MendNotice::Outcome::coversDropped, .count = dropped});
    return true;
}
