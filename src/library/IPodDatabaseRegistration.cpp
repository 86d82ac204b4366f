// Copied files becoming tracks, rewritten files taking an existing track's place, and the
// artwork libgpod keeps for a track.

#include "library/IPodDatabase.h"

#include "library/ArtworkDBImages.h"
#include "library/DatabaseFiles.h"
#include "library/GpodExtensions.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace {

// Frees the field's old text and stores a copy, so callers may pass a temporary such as
// toUtf8().constData() that dies once the call returns.
void replaceText(gchar*& field, const char* value) {
    g_free(field);
    field = g_strdup(value);
}

// Carries libgpod's GError message as the detail when it set one; otherwise the error names only
// the operation.
IPodDatabaseError libgpodFailure(const QString& operation, const GLibHandles::ErrorSlot& error) {
    std::optional<QString> detail;
    if (error && error.get()->message)
        detail = QString::fromUtf8(error.get()->message);
    return IPodDatabaseError::library(operation, detail);
}

} // namespace

// Asks libgpod for an unused file name under the mount point for the source's contents. The main
// playlist is checked first, as every track libgpod registers must join it.
QString IPodDatabase::destinationFilename(const QString& source) {
    ensureWritable();
    if (!itdb_playlist_mpl(database_.get()))
        throw IPodDatabaseError::missingMainPlaylist();
    GLibHandles::ErrorSlot error;
    GLibHandles::CharPtr destination{
        itdb_cp_get_dest_filename(nullptr, QFile::encodeName(mountPoint_).constData(),
                                  QFile::encodeName(source).constData(), error.out())};
    if (!destination)
        throw libgpodFailure(LZ("Select music folder"), error);
    return validatedMusicFileURL(QFile::decodeName(destination.get()));
}

// Expects the file to be already copied onto the iPod. Its checks come first; only then does
// libgpod build a track, fill its fields and add it to the database and the main playlist, and
// after that the session counters and cover are updated.
Track IPodDatabase::registerCopiedFiles(const QString& file, const QString& title,
                                        const QString& artist, const QString& album,
                                        const QString& albumArtist, const QString& genre,
                                        qint32 milliseconds, quint16 sampleRate, qint32 bitrate,
                                        bool lyricsFlag, const std::optional<QByteArray>& artwork) {
    ensureWritable();
    Itdb_Playlist* master = itdb_playlist_mpl(database_.get());
    if (!master)
        throw IPodDatabaseError::missingMainPlaylist();

    // canonicalFilePath is empty when the file is missing, so the given name is validated as it
    // stands.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    const QString path = validatedMusicFileURL(canonical.isEmpty() ? file : canonical);
    if (milliseconds < 1)
        throw IPodDatabaseError::invalidTrack();
    // The suffix is lowercased, so "Song.MP3" gives "mp3" and the filetype "MPEG audio file"; any
    // other suffix is refused.
    const QString extension = QFileInfo(path).suffix().toLower();
    const char* filetype = nullptr;
    if (extension == QLatin1String("mp3"))
        filetype = "MPEG audio file";
    else if (extension == QLatin1String("m4a"))
        filetype = "AAC audio file";
    else
        throw IPodDatabaseError::invalidTrack();
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::stat(encoded.constData(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    // Empty files and files over 4 GiB are refused: a size of 0x1'0000'0000 bytes exceeds
    // 0xFFFF'FFFF.
    if (!S_ISREG(status.st_mode) || status.st_size <= 0 || status.st_size > 0xFFFF'FFFFLL)
        throw IPodDatabaseError::invalidTrack();

    GLibHandles::ErrorSlot error;
    // With no track passed, itdb_cp_finalize builds a new track from the file's own tags.
    Itdb_Track* track = itdb_cp_finalize(nullptr, QFile::encodeName(mountPoint_).constData(),
                                         encoded.constData(), error.out());
    if (!track)
        throw libgpodFailure(LZ("Register copied file"), error);

    // Title, artist and album are always overwritten, even with empty text. Album artist and genre
    // keep what libgpod read unless new values are given.
    replaceText(track->title, title.toUtf8().constData());
    replaceText(track->artist, artist.toUtf8().constData());
    replaceText(track->album, album.toUtf8().constData());
    if (!albumArtist.isEmpty())
        replaceText(track->albumartist, albumArtist.toUtf8().constData());
    if (!genre.isEmpty())
        replaceText(track->genre, genre.toUtf8().constData());
    replaceText(track->filetype, filetype);
    track->tracklen = milliseconds;
    track->samplerate = sampleRate;
    track->bitrate = bitrate;
    track->mediatype = 1;
    track->lyrics_flag = lyricsFlag ? 1 : 0;

    // Appended at -1 both to the database's track list and to the main playlist, so the count
    // passed to makeTrack below includes this track.
    itdb_track_add(database_.get(), track, -1);
    itdb_playlist_add_track(master, track, -1);
    ++tracksAdded_;
    newFileFolders_.insert(QFileInfo(path).path());
    addedRecordBytes_ += trackRecordBound({title, artist, album, albumArtist, genre, path});
    // shortCoverFile() is cached, so this check reads the ArtworkDB at most once per database.
    if (artwork && supportsArtwork() && !shortCoverFile() && setArtwork(*artwork, track)) {
        ++artworkAdded_;
        sessionArtwork_.insert(track);
        // A key made from the album and the image bytes counts a cover once. Each later track with
        // the same key adds to sharedCovers_ instead.
        const QByteArray key = newCoverKey(album, *artwork);
        if (newCoverKeys_.contains(key))
            ++sharedCovers_;
        else
            newCoverKeys_.insert(key);
    }
    return makeTrack(track, int(itdb_playlist_tracks_number(master)));
}

// Updates an existing track: an optional new file, optional re-encoding details, the lyrics flag
// and an optional cover. Returns true when any of these changed the track.
bool IPodDatabase::registerCopiedFile(quint64 trackID, const std::optional<QByteArray>& artwork,
                                      const std::optional<QString>& newFile,
                                      std::optional<qint32> bitrate) {
    ensureWritable();
    Itdb_Track* track = resolveTracks({trackID}, database_->tracks).first();
    if (newFile) {
        const QString path = validatedMusicFileURL(*newFile);
        std::optional<QString> replaced;
        // A track without a usable file makes trackFileURL throw; replaced then stays empty and no
        // old file is queued.
        try {
            replaced = trackFileURL(track);
        } catch (...) {
            // No file of its own to let go.
        }
        GLibHandles::ErrorSlot error;
        // Passing the existing track makes libgpod refresh its file fields from the new file
        // instead of building a track.
        if (!itdb_cp_finalize(track, QFile::encodeName(mountPoint_).constData(),
                              QFile::encodeName(path).constData(), error.out()))
            throw libgpodFailure(LZ("Register copied file"), error);
        // The old file is queued only when its path differs from the new one, ignoring case. A
        // file rewritten at the same path must not be deleted.
        if (replaced && replaced->compare(path, Qt::CaseInsensitive) != 0)
            replacedTrackFiles_.insert(*replaced);
        newFileFolders_.insert(QFileInfo(path).path());
        // A bitrate means the file was re-encoded, so the type and 44100 Hz sample rate are set to
        // match.
        if (bitrate) {
            replaceText(track->filetype, "AAC audio file");
            track->samplerate = 44100;
            track->samplerate2 = 44100.0f;
            track->bitrate = *bitrate;
        }
    }
    // The lyrics flag is raised on every call, but it counts as a change only when it was off.
    const bool lyricsWereOff = track->lyrics_flag == 0;
    if (lyricsWereOff)
        track->lyrics_flag = 1;
    // Read before setArtwork replaces the thumbnails. artworkRemoved_, once true, stays true for
    // the session.
    const bool hadArtwork = itdb_track_has_thumbnails(track);
    const bool artworkTaken = artwork && !shortCoverFile() && setArtwork(*artwork, track);
    if (artworkTaken) {
        ++artworkAdded_;
        sessionArtwork_.insert(track);
        artworkRemoved_ = artworkRemoved_ || hadArtwork;
    }
    return newFile.has_value() || artworkTaken || lyricsWereOff;
}

// The first call stores its result, including a result of none, so later calls neither read nor
// scan again.
std::optional<QString> IPodDatabase::shortCoverFile() const {
    if (!shortCoverFile_)
        shortCoverFile_ = findShortCoverFile();
    return *shortCoverFile_;
}

std::optional<QString> IPodDatabase::findShortCoverFile() const {
    // Without artwork support, or with an ArtworkDB that cannot be read, no file is reported.
    const auto layout = supportsArtwork() ? storedCoverLayout() : std::nullopt;
    return layout ? shortCoverFileIn(*layout) : std::nullopt;
}

// The thumbnail files as libgpod's reading found them: through its own mount point.
std::optional<ArtworkDBImages::Layout> IPodDatabase::storedCoverLayout() const {
    const gchar* mount = itdb_get_mountpoint(database_.get());
    const GLibHandles::CharPtr path{mount ? itdb_get_artworkdb_path(mount) : nullptr};
    const GLibHandles::CharPtr folder{mount ? itdb_get_artwork_dir(mount) : nullptr};
    if (!path || !folder)
        return std::nullopt;
    const std::optional<QByteArray> bytes =
        DatabaseFiles::read(QFile::decodeName(path.get()), ArtworkDBImages::maxDatabaseBytes);
    return bytes ? ArtworkDBImages::layout(*bytes, QFile::decodeName(folder.get())) : std::nullopt;
}

// Returns the first thumbnail file, relative to the mount point, that belongs to an image with
// lost sizes which a track read from the database still shows and whose thumbnail is not in its
// file.
std::optional<QString> IPodDatabase::shortCoverFileIn(const ArtworkDBImages::Layout& layout) const {
    const gchar* mount = itdb_get_mountpoint(database_.get());
    // Mostly none: the tracks are not looked at then.
    const QSet<quint32> lost = imagesWithLostSizes(layout);
    if (!mount || lost.isEmpty())
        return std::nullopt;
    QSet<quint32> held;
    // Tracks given a cover this session are left out: their thumbnails come from the new image,
    // not from the stored one.
    for (GList* link = database_->tracks; link; link = link->next) {
        const auto* track = static_cast<const Itdb_Track*>(link->data);
        if (track && track->artwork && track->artwork->thumbnail &&
            lost.contains(track->artwork->id) && !sessionArtwork_.contains(track))
            held.insert(track->artwork->id);
    }
    const GLibHandles::CharPtr folder{itdb_get_artwork_dir(mount)};
    for (const ArtworkDBImages::ImageRecord& image : layout.images) {
        // A missing Artwork folder means no path can be built, so every image is skipped and the
        // result is none.
        if (!held.contains(image.id) || !folder)
            continue;
        for (const ArtworkDBImages::StoredThumbnail& thumbnail : image.thumbnails) {
            if (!thumbnail.inFile)
                return QDir(QFile::decodeName(mount))
                    .relativeFilePath(QFile::decodeName(folder.get()) + u'/' + thumbnail.file);
        }
    }
    return std::nullopt;
}

bool IPodDatabase::supportsArtwork() const {
    return database_->device && itdb_device_supports_artwork(database_->device);
}

// Empty data returns false without calling libgpod. Otherwise a nonzero result means libgpod took
// the image as the track's thumbnails.
bool IPodDatabase::setArtwork(const QByteArray& artwork, Itdb_Track* track) {
    if (artwork.isEmpty())
        return false;
    return itdb_track_set_thumbnails_from_data(track,
                                               reinterpret_cast<const guchar*>(artwork.constData()),
                                               gsize(artwork.size())) != 0;
}

// A linear scan that matches the first track with this dbid. An unknown id gives false.
bool IPodDatabase::hasStoredArtwork(quint64 trackID) const {
    for (GList* link = database_->tracks; link; link = link->next) {
        const auto* track = static_cast<Itdb_Track*>(link->data);
        if (track && track->dbid == trackID)
            return itdb_track_has_thumbnails(const_cast<Itdb_Track*>(track));
    }
    return false;
}
