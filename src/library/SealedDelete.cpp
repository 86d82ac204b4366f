/*
 * Keeps a delete's marks and its seal as empty files in one folder. Each public call starts from
 * list(), which sorts the names carrying the prefix, in any letter case, into well-formed marks,
 * well-formed seals and everything else. sealedSet() accepts the marks only under exactly one seal
 * whose digest covers the library and those very mark names. seal() clears what was there, then
 * makes and syncs every mark before it makes the seal. removeAll() takes the seals before the
 * marks, syncing after each group, so a durable seal always stands over a complete set.
 */
#include "library/SealedDelete.h"

#include "library/VolumeFolders.h"
#include "platform/OwnedFd.h"

#include <QCryptographicHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SealedDelete {

namespace {

const QByteArray prefix = QByteArrayLiteral(".Lorvanel-Removed-");
const QByteArray sealPrefix = prefix + "Sealed-";

// Names ending in ".set-aside-" and digits are skipped by list(), so an entry set aside once is
// never classified or set aside again.
bool isSetAside(const QByteArray& name) {
    static const QRegularExpression shape(QStringLiteral("\\.set-aside-[0-9]+$"));
    return shape.match(QString::fromLatin1(name)).hasMatch();
}

// Only lowercase hexadecimal of exactly the given length passes, so a mark or seal written in
// capitals falls to the others and is set aside.
bool isHex(QByteArrayView text, qsizetype length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Zero-padded to 16 lowercase digits: song 255 gives ".Lorvanel-Removed-00000000000000ff", the
// shape list() accepts as a mark.
QByteArray markName(quint64 song) {
    return prefix + QByteArray::number(song, 16).rightJustified(16, '0');
}

// Binds the marks' names to the library the delete began from.
QByteArray setDigest(const QByteArray& libraryHex, QList<QByteArray> marks) {
    std::sort(marks.begin(), marks.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("Lorvanel sealed delete\n"));
    hash.addData(libraryHex + '\n');
    for (const QByteArray& mark : std::as_const(marks))
        hash.addData(mark + '\n');
    return hash.result().left(16).toHex();
}

struct Listing {
    QList<QByteArray> marks;
    QList<QByteArray> seals;
    QList<QByteArray> others; // named like them, and not one
};

Listing list(int folder) {
    Listing listing;
    // A separate descriptor is opened because closedir closes the one fdopendir took, and the
    // caller's folder must stay open.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        throw std::system_error(errno, std::generic_category(), "iTunes");
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own), ::closedir);
    if (!dir) {
        ::close(own);
        throw std::system_error(errno, std::generic_category(), "iTunes");
    }
    const QByteArray lowerPrefix = prefix.toLower();
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (!name.toLower().startsWith(lowerPrefix) || isSetAside(name))
            continue;
        struct stat status {};
        // An entry that vanished between readdir and the stat is skipped rather than failing the
        // listing.
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            throw std::system_error(errno, std::generic_category(), entry->d_name);
        }
        const bool empty = S_ISREG(status.st_mode) && status.st_size == 0;
        // std::min keeps the slice within the name. A seal needs 97 characters after its prefix:
        // 64 hex digits, a dash, then 32 hex digits.
        const QByteArrayView rest = QByteArrayView(name).sliced(
            std::min(name.size(), name.startsWith(sealPrefix) ? sealPrefix.size() : prefix.size()));
        if (empty && name.startsWith(sealPrefix) && rest.size() == 64 + 1 + 32 &&
            isHex(rest.first(64), 64) && rest[64] == '-' && isHex(rest.sliced(65), 32))
            listing.seals.append(name);
        else if (empty && name.startsWith(prefix) && isHex(rest, 16))
            listing.marks.append(name);
        else
            listing.others.append(name);
    }
    return listing;
}

// Anything but exactly one seal over at least one mark is no delete. A digest that does not match
// the present marks means a mark is missing or extra.
std::optional<Marks> sealedSet(const Listing& listing) {
    if (listing.seals.size() != 1 || listing.marks.isEmpty())
        return std::nullopt;
    const QByteArray seal = listing.seals.first().mid(sealPrefix.size());
    const QByteArray libraryHex = seal.left(64);
    if (setDigest(libraryHex, listing.marks) != seal.mid(65))
        return std::nullopt;
    Marks marks{QByteArray::fromHex(libraryHex), {}};
    for (const QByteArray& mark : listing.marks)
        marks.songs.insert(mark.mid(prefix.size()).toULongLong(nullptr, 16));
    return marks;
}

// With nothing to remove, no checkpoint runs. Otherwise seals are removed and synced before any
// mark is touched.
void removeAll(int folder, const Listing& listing, const Checkpoint& checkpoint) {
    if (listing.seals.isEmpty() && listing.marks.isEmpty())
        return;
    if (checkpoint)
        checkpoint();
    // The seal first: marks without it are nothing, whichever of them stay.
    for (const QList<QByteArray>* names : {&listing.seals, &listing.marks}) {
        for (const QByteArray& name : *names)
            VolumeFolders::removeOwn(folder, name.constData());
        VolumeFolders::sync(folder);
    }
}

void makeEmpty(int folder, const QByteArray& name) {
    // O_EXCL makes an existing name fail, and throw, instead of being reused. A failed close
    // throws too, since the file might not be whole.
    OwnedFd made(::openat(folder, name.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!made.isValid() || !made.tryClose())
        throw std::system_error(errno, std::generic_category(), name.constData());
}

} // namespace

bool isOwnName(const QByteArray& name) {
    // Names set aside keep the prefix, so they count as own names as well.
    return name.toLower().startsWith(prefix.toLower());
}

bool anyMarks(int folder) {
    const Listing listing = list(folder);
    // Entries that are neither marks nor seals count as well, so a folder holding only odd names
    // still answers true.
    return !listing.marks.isEmpty() || !listing.seals.isEmpty() || !listing.others.isEmpty();
}

std::optional<Marks> read(int folder) {
    return sealedSet(list(folder));
}

std::optional<Marks> settle(int folder, const Checkpoint& checkpoint) {
    const Listing listing = list(folder);
    // Odd names are set aside before anything is removed, each preceded by a checkpoint.
    for (const QByteArray& other : listing.others) {
        if (checkpoint)
            checkpoint();
        VolumeFolders::setAside(folder, other.constData());
    }
    std::optional<Marks> sealed = sealedSet(listing);
    if (!sealed)
        removeAll(folder, listing, checkpoint);
    return sealed;
}

void seal(int folder, const Marks& marks, const Checkpoint& checkpoint) {
    removeAll(folder, list(folder), checkpoint);
    if (checkpoint)
        checkpoint();
    QList<QByteArray> names;
    names.reserve(marks.songs.size());
    for (const quint64 song : marks.songs)
        names.append(markName(song));
    for (const QByteArray& name : std::as_const(names))
        makeEmpty(folder, name);
    // The marks are made durable before the seal exists, so a cut here leaves marks without a
    // seal, which settle() takes away.
    VolumeFolders::sync(folder);
    const QByteArray libraryHex = marks.library.toHex();
    // The seal's name is derived from the same list of names just created, so sealedSet() can
    // match it against the listing.
    makeEmpty(folder, sealPrefix + libraryHex + '-' + setDigest(libraryHex, names));
    VolumeFolders::sync(folder);
}

void remove(int folder, const Checkpoint& checkpoint) {
    removeAll(folder, list(folder), checkpoint);
}

} // namespace SealedDelete
