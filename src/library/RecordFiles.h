#pragma once

// The small files this program keeps on the iPod about work under way (the pending audio
// record, the save record): read without following a link, waiting on a FIFO or reading past a
// bound; replaced whole and durably; anything but a regular file in their place is set aside,
// never followed or removed.

#include <QByteArray>

namespace RecordFiles {

struct RecordFile {
    enum class State { absent, usable, unusable } state = State::absent;
    QByteArray bytes;
    qint64 modifiedSeconds = 0; // when it was written, by the volume's clock
};

bool isRegularOrAbsent(int folder, const char* name);

// A record file's bytes, never read past largest; unusable when it is anything but a regular
// file of at most largest bytes that begins with header. Throws on a failure that tells nothing
// of the file (out of descriptors, a read error).
RecordFile readRecordFile(int folder, const char* name, const QByteArray& header, qint64 largest);

// Replaces a record file as a whole: a new file synced, renamed over it, the folder synced.
// Anything but a regular file in the way is set aside first.
void writeRecordFile(int folder, const char* name, const QByteArray& bytes);

// Removes a record file that is a regular file; anything else there is left alone.
void removeRecordFile(int folder, const char* name);

} // namespace RecordFiles
