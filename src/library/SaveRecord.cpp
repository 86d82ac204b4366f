/*
 * Turns a SaveRecord into text lines and back. encoded writes the current header and one operation
 * line, then before, database, covers, removed and staged lines in that order. decoded accepts the
 * current header or the earlier one and requires the body to end in a newline. It refuses the
 * whole record on any unknown, repeated or malformed line and then checks rules that span lines.
 * An earlier-version record yields only filesBefore. pathOf, shaOf and digestOf validate the paths
 * and digests.
 */
#include "library/SaveRecord.h"

#include <QStringDecoder>

#include <algorithm>

const QByteArray SaveRecord::header = QByteArrayLiteral("Lorvanel save 2\n");
const QByteArray SaveRecord::headerPrefix = QByteArrayLiteral("Lorvanel save ");

namespace {

const QByteArray earlierHeader = QByteArrayLiteral("Lorvanel save 1\n");
// The earlier version's line for covers kept beside a database of a given length.
const QByteArray earlierCoversLine = QByteArrayLiteral("covers ");

// A file line's path: relative, without "." or ".." parts, no control character.
std::optional<QString> pathOf(const QByteArray& bytes) {
    // Stateless UTF-8 decoding flags any invalid sequence through hasError. Splitting on '/'
    // refuses "a//b", a trailing "a/" and "." or ".." parts. The control-character check also
    // refuses newlines, so a path can never break a line.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder(bytes);
    if (decoder.hasError() || path.isEmpty() || path.startsWith(u'/'))
        return std::nullopt;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return std::nullopt;
    }
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    }
    return path;
}

// Shared by encoded and decoded; its order is the order in which database lines are written.
constexpr std::pair<SaveStaging::Database, const char*> databaseWords[] = {
    {SaveStaging::Database::iTunesDB, "itunesdb"},
    {SaveStaging::Database::iTunesSD, "itunessd"},
    {SaveStaging::Database::artworkDB, "artworkdb"},
};

// A Database missing from the table gives an empty word.
QByteArray wordOf(SaveStaging::Database database) {
    for (const auto& [which, word] : databaseWords) {
        if (which == database)
            return word;
    }
    return {};
}

std::optional<SaveStaging::Database> databaseOf(const QByteArray& word) {
    for (const auto& [which, name] : databaseWords) {
        if (word == name)
            return which;
    }
    return std::nullopt;
}

// A digest as 64 lowercase hex digits, a space and its length in bytes, for example "<hex> 2048".
QByteArray digestWords(const SaveStaging::Digest& digest) {
    return digest.sha256.toHex() + ' ' + QByteArray::number(digest.bytes);
}

// Only exactly 64 lowercase hex digits, the form toHex writes, are accepted; uppercase is refused.
std::optional<QByteArray> shaOf(const QByteArray& hex) {
    if (hex.size() != 64)
        return std::nullopt;
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

// The length must parse as an integer that is not negative.
std::optional<SaveStaging::Digest> digestOf(const QByteArray& hex, const QByteArray& length) {
    bool valid = false;
    const qint64 bytes = length.toLongLong(&valid);
    const std::optional<QByteArray> sha = shaOf(hex);
    if (!sha || !valid || bytes < 0)
        return std::nullopt;
    return SaveStaging::Digest{*sha, bytes};
}

} // namespace

QByteArray SaveRecord::encoded() const {
    QByteArray bytes = header;
    // Indexed by the Operation value, in declaration order: change, deletion, import, coverRemake.
    const char* operations[] = {"change", "delete", "import", "remake"};
    bytes += QByteArray("operation ") + operations[int(operation)] + ' ' +
             QByteArray::number(count) + '\n';
    for (const QString& file : filesBefore)
        bytes += "before " + file.toUtf8() + '\n';
    // Only databases present in before are written, in table order, with "none" where there was
    // none.
    for (const auto& [database, word] : databaseWords) {
        if (!before.contains(database))
            continue;
        const std::optional<SaveStaging::Digest>& digest = before.at(database);
        bytes += QByteArray("database ") + word + ' ' +
                 (digest ? digestWords(*digest) : QByteArray("none")) + '\n';
    }
    if (keptCovers)
        bytes += "covers " + keptCovers->toHex() + '\n';
    for (const QString& file : removedFirst)
        bytes += "removed " + file.toUtf8() + '\n';
    for (const SaveStaging::Staged& staged : this->staged)
        bytes += "staged " + wordOf(staged.database) + ' ' + digestWords(staged.digest) + '\n';
    return bytes;
}

std::optional<SaveRecord> SaveRecord::decoded(const QByteArray& bytes) {
    SaveRecord record;
    QByteArray body;
    // The current header is tried first, and only an exact header line counts.
    if (bytes.startsWith(header)) {
        body = bytes.mid(header.size());
    } else if (bytes.startsWith(earlierHeader)) {
        record.isEarlierVersion = true;
        body = bytes.mid(earlierHeader.size());
    } else {
        return std::nullopt;
    }
    QList<QByteArray> lines = body.split('\n');
    // Since every line ends in a newline, splitting leaves an empty last piece; anything else
    // means the last line was cut off.
    if (!lines.takeLast().isEmpty())
        return std::nullopt; // written whole or not at all: this one is damaged
    if (record.isEarlierVersion) {
        // Its kept covers had no digest: they are never put back.
        for (const QByteArray& line : std::as_const(lines)) {
            // Covers lines are skipped, and every other line must be a valid path.
            if (line.startsWith(earlierCoversLine))
                continue;
            const std::optional<QString> file = pathOf(line);
            if (!file)
                return std::nullopt;
            // Lower-cased here, while removedFirst keeps case.
            record.filesBefore.insert(file->toLower());
        }
        return record;
    }
    bool operationSeen = false;
    for (const QByteArray& line : std::as_const(lines)) {
        // rest is everything after the first space, so a path containing spaces stays whole. An
        // empty line gives an empty word and is refused.
        const QList<QByteArray> words = line.split(' ');
        const QByteArray& word = words.first();
        const QByteArray rest = line.mid(word.size() + 1);
        // operationSeen refuses a second operation line.
        if (word == "operation" && words.size() == 3 && !operationSeen) {
            bool valid = false;
            // toInt fails on a number out of range, so an oversized count is refused rather than
            // wrapped.
            record.count = words[2].toInt(&valid);
            if (!valid || record.count < 0)
                return std::nullopt;
            if (words[1] == "change")
                record.operation = Operation::change;
            else if (words[1] == "delete")
                record.operation = Operation::deletion;
            else if (words[1] == "import")
                record.operation = Operation::import;
            else if (words[1] == "remake")
                record.operation = Operation::coverRemake;
            else
                return std::nullopt;
            operationSeen = true;
        } else if (word == "before" && words.size() >= 2) {
            const std::optional<QString> file = pathOf(rest);
            if (!file)
                return std::nullopt;
            record.filesBefore.insert(file->toLower());
        } else if (word == "removed" && words.size() >= 2) {
            const std::optional<QString> file = pathOf(rest);
            if (!file)
                return std::nullopt;
            record.removedFirst.append(*file);
        } else if (word == "database" && (words.size() == 3 || words.size() == 4)) {
            const std::optional<SaveStaging::Database> database = databaseOf(words[1]);
            // Each database may have only one database line.
            if (!database || record.before.contains(*database))
                return std::nullopt;
            if (words.size() == 3 && words[2] == "none") {
                record.before.emplace(*database, std::nullopt);
                continue;
            }
            // A three-word line other than "none" gives no digest and is refused.
            const auto digest = words.size() == 4 ? digestOf(words[2], words[3]) : std::nullopt;
            if (!digest)
                return std::nullopt;
            record.before.emplace(*database, digest);
        } else if (word == "covers" && words.size() == 2 && !record.keptCovers) {
            record.keptCovers = shaOf(words[1]);
            if (!record.keptCovers)
                return std::nullopt;
        } else if (word == "staged" && words.size() == 4) {
            // A staged line needs its database already listed in before, so database lines must
            // come before staged ones, and there can be at most one staged line per database.
            const std::optional<SaveStaging::Database> database = databaseOf(words[1]);
            const auto digest = digestOf(words[2], words[3]);
            if (!database || !digest || !record.before.contains(*database) ||
                std::any_of(record.staged.cbegin(), record.staged.cend(),
                            [&](const auto& s) { return s.database == *database; }))
                return std::nullopt;
            record.staged.append({*database, *digest});
        } else {
            return std::nullopt;
        }
    }
    // A save libgpod writes alone records no database; a staged one records each.
    if (!operationSeen ||
        (!record.before.empty() && !record.before.contains(SaveStaging::Database::iTunesDB)) ||
        (record.before.empty() && (record.keptCovers || !record.removedFirst.isEmpty())))
        return std::nullopt;
    // Staged at all, the iTunesDB was.
    if (!record.staged.isEmpty() &&
        std::none_of(record.staged.cbegin(), record.staged.cend(),
                     [](const auto& s) { return s.database == SaveStaging::Database::iTunesDB; }))
        return std::nullopt;
    // Reaching here means one operation line, the iTunesDB listed whenever any database is, covers
    // or removed lines only alongside databases, and the iTunesDB staged whenever anything is.
    return record;
}
