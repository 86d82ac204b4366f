#pragma once

// The record a save keeps on the iPod while it is under way (".Lorvanel-Save" in the iTunes
// folder), read back at the next connection after a save cut short. It names:
// - the files shaped like libgpod's temporary databases that were there before the save, which
//   are never taken for what it left;
// - what each database held when the save began (or that there was none), so that what the
//   save itself left is told from what another program wrote since, by content;
// - the digest of what the save kept of the stored covers (CoverUndo);
// - what the save was for (to say what became of it); a record of an earlier build may also
//   name the audio files a delete removed before it, to be finished at the next connection
//   (such a delete now says so with SealedDelete's marks);
// - once every new database is staged beside the one it replaces (SaveStaging), what each new
//   one holds: from then on the save is completed, never undone.
// Text lines, each ending with a newline, written whole and durably; read strictly.

#include "library/SaveStaging.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

struct SaveRecord {
    static const QByteArray header;       // this version's first line
    static const QByteArray headerPrefix; // of every version's

    // What the save did, as the user asked for it; coverRemake: the connection's own repair of
    // covers that lost a size (IPodDatabase::remakeLostCovers; count: the covers).
    enum class Operation { change, deletion, import, coverRemake };
    Operation operation = Operation::change;
    int count = 0; // songs deleted or imported

    // A record of an earlier version, which records no database: only its files before count.
    bool isEarlierVersion = false;
    QSet<QString> filesBefore; // lower-cased, relative to the mount point
    // When it was written, by the volume's clock (filled when read).
    qint64 writtenSeconds = 0;

    // Each database the save may change, as it found it: its digest, or none when there was
    // none. A save libgpod writes alone (no cover and no song changed) lists none.
    std::map<SaveStaging::Database, std::optional<SaveStaging::Digest>> before;
    // The digest of the kept covers' file, when covers were kept.
    std::optional<QByteArray> keptCovers;
    // Audio files (relative to the mount point) the save removed before it began: an earlier
    // build's.
    QStringList removedFirst;
    // The new databases, once staged.
    QList<SaveStaging::Staged> staged;

    QByteArray encoded() const;
    // None unless bytes are exactly a record of this or an earlier version, every line whole.
    static std::optional<SaveRecord> decoded(const QByteArray& bytes);

    // The longest record written, and read back. What a save adds to its record once it began
    // (the kept covers, the staged databases) takes at most laterBytes more.
    static constexpr qint64 largestBytes = qint64(1) << 20;
    static constexpr qint64 laterBytes = 1024;
};
