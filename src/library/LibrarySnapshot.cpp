/*
 * Turns a LibrarySnapshot into a compact binary form and back. One template, transfer, lists the
 * fields in order and is run with three streams that share the same method names: Sizer counts the
 * most bytes the form can take, Encoder writes the bytes into a buffer of that size, and Decoder
 * reads them back, failing at the first value that is short, undefined or out of range. encode
 * runs the same write on a Sizer and then on an Encoder, and trims the buffer to what was written.
 * Decoding also requires the tag first, no bytes left over and every value in range (inRange).
 */
#include "library/LibrarySnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// The first four bytes of the binary form; a new layout takes a new tag.
constexpr quint32 formatTag = 0x3153564C; // "LVS1"
// In place of a text's length: the same text as the list element before has there. A library
// lists an album's tracks together, so most of their artists, albums and genres repeat.
constexpr quint32 sameAsBefore = 0xFFFFFFFF;

// The fewest bytes one list element can take, so that a count is checked against what is left
// before anything is allocated for it.
constexpr qsizetype leastTrackBytes = 8 + 5 * 4 + 1 + 4 + 4 + 1 + 4 + 4 + 8 + 1;
// 16 bytes: a playlist with an empty name and no track ids.
constexpr qsizetype leastPlaylistBytes = 8 + 4 + 4;

// Measures the binary form without any text shared with the element before: the most the
// encoder writes.
class Sizer {
public:
    // Grows across every call of one write. encode reads it once, after the whole write.
    qsizetype size = 0;

    template <typename T> bool number(const T&) {
        size += qsizetype(sizeof(T));
        return true;
    }
    // A flag is one byte here, as in Encoder and Decoder.
    bool flag(const bool&) { return number(quint8()); }
    bool text(const QString& value) {
        // A 4-byte length plus two bytes per UTF-16 code unit. A text of 3 units counts 10 bytes.
        size += qsizetype(sizeof(quint32)) + value.size() * 2;
        return true;
    }
    // Counts the text in full even where the encoder would write only the marker, so the total is
    // a bound and not the exact size.
    bool text(const QString& value, const QString*) { return text(value); }
    // Counts the presence byte even when there is no value, and the value only when there is one.
    template <typename T, typename Each> bool optional(const std::optional<T>& value, Each each) {
        flag(false);
        return !value || each(*value);
    }
    // Passes nullptr as the element before, so no text counts as shared.
    template <typename T, typename Each> bool list(const QList<T>& items, qsizetype, Each each) {
        number(quint32());
        for (const T& item : items)
            each(item, nullptr);
        return true;
    }
    bool family(const IPodModel::Family&) { return number(quint8()); }
    bool playbackMode(const Shuffle2PlaybackMode&) { return number(quint32()); }
    // Mirrors Encoder::error byte for byte: presence, case byte, operation, then the optional
    // detail.
    bool error(const std::optional<IPodDatabaseError>& value) {
        return optional(value, [this](const IPodDatabaseError& error) {
            return number(quint8()) && text(error.operation()) &&
                   optional(error.detail(), [this](const QString& detail) { return text(detail); });
        });
    }
};

class Encoder {
public:
    // Writes from into onward with no bound of its own. The buffer must hold at least what a Sizer
    // measured for the same write.
    explicit Encoder(char* into)
        : next(into) {}

    // memcpy writes the value in the machine's own byte order and needs no alignment at next.
    template <typename T> bool number(const T& value) {
        static_assert(std::is_arithmetic_v<T>);
        std::memcpy(next, &value, sizeof value);
        next += sizeof value;
        return true;
    }
    bool flag(const bool& value) { return number(quint8(value ? 1 : 0)); }
    // The length counts UTF-16 code units, not bytes.
    bool text(const QString& value) {
        number(quint32(value.size()));
        std::memcpy(next, value.utf16(), size_t(value.size()) * 2);
        next += value.size() * 2;
        return true;
    }
    bool text(const QString& value, const QString* before) {
        // When the element before holds an equal text, only the marker is written, with no text.
        // The first element has no before, so it always writes its text.
        return before && *before == value ? number(sameAsBefore) : text(value);
    }
    template <typename T, typename Each> bool optional(const std::optional<T>& value, Each each) {
        flag(value.has_value());
        return !value || each(*value);
    }
    // before follows the previous item, so the element lambda can share its texts.
    template <typename T, typename Each> bool list(const QList<T>& items, qsizetype, Each each) {
        number(quint32(items.size()));
        const T* before = nullptr;
        for (const T& item : items) {
            each(item, before);
            before = &item;
        }
        return true;
    }
    bool family(const IPodModel::Family& value) { return number(quint8(value)); }

    // The bytes written since start. encode truncates to this.
    qsizetype written(const char* start) const { return next - start; }
    bool playbackMode(const Shuffle2PlaybackMode& value) { return number(quint32(value)); }
    bool error(const std::optional<IPodDatabaseError>& value) {
        return optional(value, [this](const IPodDatabaseError& error) {
            return number(quint8(error.errorCase())) && text(error.operation()) &&
                   optional(error.detail(), [this](const QString& detail) { return text(detail); });
        });
    }

private:
    char* next;
};

// Reads a view it does not own. next advances and end stays fixed. Each read checks the bytes left
// before copying, so short input fails instead of reading past end.
class Decoder {
public:
    explicit Decoder(QByteArrayView bytes)
        : next(bytes.data())
        , end(bytes.data() + bytes.size()) {}

    // Checked after a full read, so that trailing bytes are refused.
    bool atEnd() const { return next == end; }

    template <typename T> bool number(T& value) {
        static_assert(std::is_arithmetic_v<T>);
        // With 3 bytes left and a quint32 to read, this returns false and leaves next where it
        // was.
        if (end - next < qsizetype(sizeof value))
            return false;
        std::memcpy(&value, next, sizeof value);
        next += sizeof value;
        return true;
    }
    bool flag(bool& value) {
        quint8 byte = 0;
        // Any byte other than 0 or 1 is refused, so each value has a single encoding.
        if (!number(byte) || byte > 1)
            return false;
        value = byte == 1;
        return true;
    }
    bool text(QString& value) { return text(value, nullptr); }
    bool text(QString& value, const QString* before) {
        quint32 length = 0;
        if (!number(length))
            return false;
        if (length == sameAsBefore) {
            // The marker is refused for the first element of a list. It is also refused for texts
            // read without a before, such as titles and names, which the encoder never shares.
            if (!before)
                return false;
            value = *before;
            return true;
        }
        // Halving what is left bounds the length before anything is allocated. With 10 bytes left,
        // a length of 6 (12 bytes) is refused.
        if (qsizetype(length) > (end - next) / 2)
            return false;
        // Uninitialized is enough because memcpy fills every unit right after.
        value = QString(qsizetype(length), Qt::Uninitialized);
        std::memcpy(value.data(), next, size_t(length) * 2);
        next += qsizetype(length) * 2;
        return true;
    }
    template <typename T, typename Each> bool optional(std::optional<T>& value, Each each) {
        bool present = false;
        if (!flag(present))
            return false;
        if (!present) {
            value.reset();
            return true;
        }
        // The item is read into a temporary, so value keeps what it held when the inner read
        // fails.
        T item{};
        if (!each(item))
            return false;
        value = std::move(item);
        return true;
    }
    template <typename T, typename Each>
    bool list(QList<T>& items, qsizetype leastBytes, Each each) {
        quint32 count = 0;
        // The count is checked against the bytes left before reserving. With 100 bytes left and
        // leastTrackBytes of 55, 100 / 55 = 1, so a count of 2 is refused.
        if (!number(count) || qsizetype(count) > (end - next) / leastBytes)
            return false;
        items.reserve(qsizetype(count));
        for (quint32 i = 0; i < count; ++i) {
            // before points at the element read just before, whose texts the new element may copy.
            // The reserve above keeps the list from reallocating while emplace_back adds the new
            // element.
            const T* before = i > 0 ? &items.constLast() : nullptr;
            if (!each(items.emplace_back(), before))
                return false;
        }
        return true;
    }
    bool family(IPodModel::Family& value) {
        quint8 raw = 0;
        // Values above Family::nano are refused before the cast.
        if (!number(raw) || raw > quint8(IPodModel::Family::nano))
            return false;
        value = IPodModel::Family(raw);
        return true;
    }
    bool playbackMode(Shuffle2PlaybackMode& value) {
        quint32 raw = 0;
        // A raw value that fromRawValue does not know gives none, and the read fails.
        const auto mode = number(raw) ? Shuffle2PlaybackModes::fromRawValue(raw) : std::nullopt;
        if (!mode)
            return false;
        value = *mode;
        return true;
    }
    bool error(std::optional<IPodDatabaseError>& value) {
        bool present = false;
        if (!flag(present))
            return false;
        // Reset first, so any failure below leaves no error behind.
        value.reset();
        if (!present)
            return true;
        quint8 raw = 0;
        QString operation;
        std::optional<QString> detail;
        // A case byte above specialCoverFile is refused before the cast.
        if (!number(raw) || raw > quint8(IPodDatabaseError::Case::specialCoverFile) ||
            !text(operation) ||
            !optional(detail, [this](QString& text) { return this->text(text); }))
            return false;
        const auto which = IPodDatabaseError::Case(raw);
        if (which == IPodDatabaseError::Case::library) {
            value = IPodDatabaseError::library(operation, detail);
            return true;
        }
        // Only the library case carries an operation; a detail only it, the cover and description
        // cases, the linked folder and the places tried for scratch space.
        if (!operation.isEmpty())
            return false;
        if (which == IPodDatabaseError::Case::noScratchSpace) {
            // This factory can refuse the detail. The value is then none and the read fails.
            value = IPodDatabaseError::noScratchSpaceFromDetail(detail);
            return value.has_value();
        }
        if (which == IPodDatabaseError::Case::artworkFormatsOutOfBounds) {
            value = IPodDatabaseError::artworkFormatsOutOfBounds(detail);
            return true;
        }
        if (which == IPodDatabaseError::Case::storedCoverFormatsUnlisted) {
            value = IPodDatabaseError::storedCoverFormatsUnlisted(detail);
            return true;
        }
        if (which == IPodDatabaseError::Case::storedCoversUnreadable ||
            which == IPodDatabaseError::Case::storedCoverFileShort ||
            which == IPodDatabaseError::Case::storedCoversOutOfStep) {
            // These cases are built only from a detail, so a missing one is refused.
            if (!detail)
                return false;
            value = which == IPodDatabaseError::Case::storedCoversUnreadable
                        ? IPodDatabaseError::storedCoversUnreadable(*detail)
                    : which == IPodDatabaseError::Case::storedCoverFileShort
                        ? IPodDatabaseError::storedCoverFileShort(*detail)
                        : IPodDatabaseError::storedCoversOutOfStep(*detail);
            return true;
        }
        if (which == IPodDatabaseError::Case::storedCoverFormatsOfOtherModel) {
            value = IPodDatabaseError::storedCoverFormatsOfOtherModel(detail);
            return true;
        }
        if (which == IPodDatabaseError::Case::unreadableDeviceDescription) {
            value = IPodDatabaseError::unreadableDeviceDescription(detail);
            return true;
        }
        if (which == IPodDatabaseError::Case::linkedFolder ||
            which == IPodDatabaseError::Case::specialCoverFile) {
            // These two cases also need a detail.
            if (!detail)
                return false;
            value = which == IPodDatabaseError::Case::linkedFolder
                        ? IPodDatabaseError::linkedFolder(*detail)
                        : IPodDatabaseError::specialCoverFile(*detail);
            return true;
        }
        // The remaining cases carry neither an operation nor a detail, so a detail here is
        // refused.
        if (detail)
            return false;
        value = IPodDatabaseError(which);
        return true;
    }

private:
    const char* next;
    const char* end;
};

// The one field order of the binary form, for the encoder (a const snapshot) and the decoder.
template <typename Stream, typename Snapshot> bool transfer(Stream& s, Snapshot& snapshot) {
    // Snapshot is a const LibrarySnapshot for the Sizer and the Encoder and a mutable one for the
    // Decoder, so each lambda takes auto& to bind either. The && chain stops at the first refused
    // read. The writing streams always return true.
    const auto text = [&s](auto& value) { return s.text(value); };
    const auto model = [&](auto& value) {
        return s.family(value.family) && s.number(value.generationNumber) &&
               s.optional(value.colorName, text) && s.text(value.iconName);
    };
    const auto serialModel = [&](auto& value) {
        return s.number(value.generation) && s.text(value.modelNumber);
    };
    const auto track = [&](auto& t, const Track* before) {
        // Gives the previous track's field, or nullptr for the first track. Only artist, album,
        // album artist, genre and format are shared; the title never is.
        const auto shared = [before](QString Track::*field) {
            return before ? &(before->*field) : nullptr;
        };
        return s.number(t.id) && s.text(t.title) && s.text(t.artist, shared(&Track::artist)) &&
               s.text(t.album, shared(&Track::album)) &&
               s.text(t.albumArtist, shared(&Track::albumArtist)) && s.flag(t.hasCoverArtwork) &&
               s.text(t.genre, shared(&Track::genre)) && s.number(t.ratingStars) &&
               s.number(t.playCount) && s.flag(t.isMusic) &&
               s.text(t.format, shared(&Track::format)) && s.number(t.sizeBytes) &&
               s.number(t.duration) &&
               s.optional(t.playbackPosition, [&s](auto& position) { return s.number(position); });
    };
    // Playlists share no text, so the element before is ignored.
    const auto playlist = [&](auto& p, const IPodPlaylist*) {
        return s.number(p.id) && s.text(p.name) &&
               s.list(p.trackIDs, qsizetype(sizeof(quint64)),
                      [&s](auto& id, const quint64*) { return s.number(id); });
    };
    // This order is the layout itself, for writing and reading alike. Reordering or adding a field
    // here changes both sides at once.
    return s.optional(snapshot.mainPlaylistName, text) && s.optional(snapshot.model, model) &&
           s.optional(snapshot.serialModel, serialModel) &&
           s.optional(snapshot.serialNumber, text) &&
           s.list(snapshot.tracks, leastTrackBytes, track) &&
           s.list(snapshot.playlists, leastPlaylistBytes, playlist) &&
           s.optional(snapshot.resumeTrackID, [&s](auto& id) { return s.number(id); }) &&
           s.optional(snapshot.savedPlaybackMode,
                      [&s](auto& mode) { return s.playbackMode(mode); }) &&
           s.flag(snapshot.supportsRatings) && s.flag(snapshot.supportsPlaybackStart) &&
           s.flag(snapshot.hasNano5SourceCDB) && s.error(snapshot.writeBlocker) &&
           s.flag(snapshot.hasCoversToRemake);
}

// Whether every value lies where a database read gives it: the bytes come from another process.
bool inRange(const LibrarySnapshot& snapshot) {
    // A model is refused when its generation number is below 1.
    if (snapshot.model && snapshot.model->generationNumber < 1)
        return false;
    return std::all_of(snapshot.tracks.cbegin(), snapshot.tracks.cend(), [](const Track& track) {
        // An absent playback position passes through value_or(1), while a present one must be at
        // least 1. std::isfinite refuses NaN and infinite durations.
        return track.ratingStars >= 0 && track.ratingStars <= 5 && std::isfinite(track.duration) &&
               track.duration >= 0 && track.playbackPosition.value_or(1) >= 1;
    });
}

// The binary form of what write puts into a Sizer and then an Encoder.
template <typename Write> QByteArray encode(Write write) {
    // The Sizer's bound sizes the buffer, left uninitialized. The Encoder fills it, and the
    // truncate drops what sharing saved. For example, two tracks with the same 5-unit artist count
    // 14 bytes each for that artist, but the Encoder writes 14 and then 4, so 10 bytes are
    // trimmed.
    Sizer sizer;
    write(sizer);
    QByteArray bytes(sizer.size, Qt::Uninitialized);
    Encoder encoder(bytes.data());
    write(encoder);
    bytes.truncate(encoder.written(bytes.constData()));
    return bytes;
}

} // namespace

// Fills every field except mendNotices, which stays empty.
LibrarySnapshot LibrarySnapshot::read(const IPodDatabase& database) {
    LibrarySnapshot snapshot;
    snapshot.mainPlaylistName = database.mainPlaylistName();
    snapshot.model = database.model();
    snapshot.serialModel = database.serialModel();
    snapshot.serialNumber = database.serialNumber();
    snapshot.tracks = database.loadTracks();
    snapshot.playlists = database.loadPlaylists();
    // The resume track and the saved mode are set together. Both stay none when no playback state
    // is read.
    if (const auto state = database.readShuffle2PlaybackMode()) {
        snapshot.resumeTrackID = state->resumeTrackID;
        snapshot.savedPlaybackMode = state->savedPlaybackMode;
    }
    snapshot.supportsRatings = database.supportsRatings();
    snapshot.supportsPlaybackStart = database.supportsPlaybackStart();
    snapshot.hasNano5SourceCDB = database.hasNano5SourceCDB();
    // Read before hasCoversToRemake, which depends on it. That flag is set only when there is no
    // blocker, or the blocker is storedCoverFileShort, and the database also reports a short cover
    // file.
    snapshot.writeBlocker = database.writeBlocker();
    // Known from the open's reading of the covers.
    snapshot.hasCoversToRemake =
        (!snapshot.writeBlocker ||
         snapshot.writeBlocker->errorCase() == IPodDatabaseError::Case::storedCoverFileShort) &&
        database.shortCoverFile();
    return snapshot;
}

std::optional<IPodModel>
LibrarySnapshot::modelWithSerial(const IPodDatabase::SerialNumberProvider& serialNumber) const {
    // The serial number decides only when there is both a serial model and a provider. Otherwise
    // the stored model is returned, which may be none.
    if (serialModel && serialNumber)
        return serialModel->model(serialNumber());
    return model;
}

QByteArray LibrarySnapshot::encoded() const {
    return encode([this](auto& stream) {
        // The tag goes before the fields and is counted by the Sizer too, as 4 bytes.
        stream.number(formatTag);
        transfer(stream, *this);
    });
}

std::optional<LibrarySnapshot> LibrarySnapshot::decoded(QByteArrayView bytes) {
    Decoder decoder(bytes);
    quint32 tag = 0;
    LibrarySnapshot snapshot;
    // Returns none when the tag differs, any field fails, bytes remain after the last field, or a
    // value is out of range. A partly filled snapshot is never returned.
    if (!decoder.number(tag) || tag != formatTag || !transfer(decoder, snapshot) ||
        !decoder.atEnd() || !inRange(snapshot))
        return std::nullopt;
    return snapshot;
}

QByteArray LibrarySnapshot::encodedError(const IPodDatabaseError& error) {
    // Wrapped in an optional so that error() writes the presence byte as set.
    const std::optional<IPodDatabaseError> value = error;
    return encode([&value](auto& stream) { stream.error(value); });
}

std::optional<IPodDatabaseError> LibrarySnapshot::decodedError(QByteArrayView bytes) {
    Decoder decoder(bytes);
    std::optional<IPodDatabaseError> error;
    // Trailing bytes are refused. A lone absent flag also reads cleanly but gives none, like a
    // failure.
    if (!decoder.error(error) || !decoder.atEnd())
        return std::nullopt;
    return error;
}
