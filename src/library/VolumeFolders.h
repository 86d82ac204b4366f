#pragma once

// The iPod's library folders as this program writes into them: reached from the mount point
// without following any link below it, so that nothing is ever written through one.

#include "platform/OwnedFd.h"

#include <QString>
#include <QStringList>

#include <glib.h>

namespace VolumeFolders {

// A folder below the mount point; invalid (errno set) when a part is missing or is not a plain
// folder.
OwnedFd open(const QString& mountPoint, const QStringList& parts);

// The folder libgpod finds with folderOf (itdb_get_itunes_dir, itdb_get_artwork_dir), in
// whatever letter case it has; fallback where libgpod finds none.
OwnedFd openFound(const QString& mountPoint, gchar* (*folderOf)(const gchar*),
                  const QStringList& fallback);
OwnedFd openITunes(const QString& mountPoint);
OwnedFd openArtwork(const QString& mountPoint);

// Makes the folder's entries durable; throws std::system_error when it cannot.
void sync(int folder);

// Moves what is at name out of the way under a name of its own ("<name>.set-aside-<n>"), as it
// is: never over another file, never following a link. Throws std::system_error when it cannot.
void setAside(int folder, const char* name);

// Takes a file of this program's away: a regular file is removed, anything else there (a link,
// a FIFO, a folder) set aside. Nothing there is nothing to do. Throws when it cannot.
void removeOwn(int folder, const char* name);

} // namespace VolumeFolders
