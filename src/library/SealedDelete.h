#pragma once

// A delete that makes its room by removing its songs' audio before its save (on a full iPod,
// where there may be no room even for a save record yet) says what it does first, with empty
// files in the iTunes folder, which take no room: a mark for each song,
// ".Lorvanel-Removed-<the song's id, 16 hexadecimal digits>", then, once every mark is durable, a
// seal, ".Lorvanel-Removed-Sealed-<the SHA-256 of the iTunesDB it began from>-<a digest of that
// and of every mark's name>", durable before the first audio file goes.
//
// Only a whole set under its one seal is a delete: a mark alone, a set cut short, one with a
// mark more or less, a seal of another set or of none is nothing, and goes. Anything else named
// like them (a link, a FIFO, a folder, a file with bytes, another letter case or shape) is set
// aside as it is, and a name set aside is never looked at again.

#include <QByteArray>
#include <QSet>

#include <functional>
#include <optional>

namespace SealedDelete {

using Checkpoint = std::function<void()>;

struct Marks {
    QByteArray library; // the SHA-256 of the iTunesDB the delete began from (32 bytes)
    QSet<quint64> songs;
};

// Whether a name of the iTunes folder is named like one of these (or set aside from one).
bool isOwnName(const QByteArray& name);

// Whether anything named like a mark is in the folder: one listing of it.
bool anyMarks(int folder);

// The sealed delete in the folder, changing nothing; none unless a whole set is sealed there.
std::optional<Marks> read(int folder);

// Sets aside what is named like a mark and is not one, and takes away the marks and seals that
// are not a whole sealed set (which needs no free byte); returns the sealed set. Throws
// std::system_error when it cannot.
std::optional<Marks> settle(int folder, const Checkpoint& checkpoint);

// Takes away any mark or seal there, then marks the songs and seals them, each step durable.
// Throws std::system_error when it cannot, what it made left for remove().
void seal(int folder, const Marks& marks, const Checkpoint& checkpoint);

// Takes away the seals, then the marks, each step durable.
void remove(int folder, const Checkpoint& checkpoint);

} // namespace SealedDelete
