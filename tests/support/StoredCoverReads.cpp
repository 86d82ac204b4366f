/*
 * Reads the iPod's database with libgpod itself and turns each track's artwork into bytes a test
 * can compare. libgpodThumbnails parses the database, decodes every thumbnail of a track to
 * pixbufs and copies their pixel rows without padding. libgpodCovers builds on it, reducing each
 * thumbnail to its size and the MD5 of its pixels and sorting them per track. A database libgpod
 * cannot parse throws, carrying libgpod's message when there is one.
 */
#include "support/StoredCoverReads.h"

#include <QCryptographicHash>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gpod/itdb.h>

#include <algorithm>
#include <stdexcept>

namespace TestSupport {

QHash<quint64, QList<std::pair<QByteArray, QByteArray>>>
libgpodThumbnails(const QString& mountPoint) {
    GError* error = nullptr;
    Itdb_iTunesDB* database = itdb_parse(QFile::encodeName(mountPoint).constData(), &error);
    if (!database) {
        // The error may be null or have no message; the exception then says only "itdb_parse: ".
        const std::string message = error && error->message ? error->message : "";
        g_clear_error(&error);
        throw std::runtime_error("itdb_parse: " + message);
    }
    QHash<quint64, QList<std::pair<QByteArray, QByteArray>>> covers;
    for (GList* item = database->tracks; item; item = item->next) {
        auto* track = static_cast<Itdb_Track*>(item->data);
        if (!track->artwork || !track->artwork->thumbnail)
            continue;
        // A track's thumbnail may decode to several pixbufs, one per size the device stores.
        GList* pixbufs = itdb_thumb_to_pixbufs(database->device, track->artwork->thumbnail);
        QList<std::pair<QByteArray, QByteArray>> thumbnails;
        for (GList* link = pixbufs; link; link = link->next) {
            auto* pixbuf = static_cast<GdkPixbuf*>(link->data);
            const int width = gdk_pixbuf_get_width(pixbuf);
            const int height = gdk_pixbuf_get_height(pixbuf);
            const int stride = gdk_pixbuf_get_rowstride(pixbuf);
            // Only width times channels bytes of each row are pixels; the stride may be longer.
            // For example, 75 pixels of 3 channels give 225 bytes, and with a stride of 228 the
            // last 3 bytes of each row are dropped, so equal images compare equal whatever their
            // padding.
            const int row = width * gdk_pixbuf_get_n_channels(pixbuf);
            const auto* pixels = reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(pixbuf));
            QByteArray packed;
            for (int y = 0; y < height; ++y)
                packed += QByteArrayView(pixels + qsizetype(y) * stride, row);
            thumbnails.append(
                {QByteArray::number(width) + 'x' + QByteArray::number(height), packed});
            // Each pixbuf from the list is released here and the list itself is freed after the
            // loop.
            g_object_unref(pixbuf);
        }
        g_list_free(pixbufs);
        // A track whose thumbnail gives no pixbufs is left out, just like one with no artwork.
        if (!thumbnails.isEmpty())
            covers.insert(track->dbid, thumbnails);
    }
    // Everything kept has been copied into QByteArrays, so the database can be freed before
    // returning.
    itdb_free(database);
    return covers;
}

QHash<quint64, QByteArrayList> libgpodCovers(const QString& mountPoint) {
    QHash<quint64, QByteArrayList> covers;
    const auto thumbnails = libgpodThumbnails(mountPoint);
    for (auto it = thumbnails.cbegin(); it != thumbnails.cend(); ++it) {
        QByteArrayList digests;
        for (const auto& [size, pixels] : it.value())
            digests.append(size + ':' +
                           QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex());
        // Sorting makes the result independent of the order libgpod lists the thumbnails in.
        std::sort(digests.begin(), digests.end());
        covers.insert(it.key(), digests);
    }
    return covers;
}

} // namespace TestSupport
