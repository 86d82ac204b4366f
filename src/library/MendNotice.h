#pragma once

// What the connection of an iPod mended there, to be said once: a save that was cut short (the
// iPod unplugged, the computer asleep or out of power, this program stopped) undone or
// completed, or an import cut before its save whose copies were removed, and what to do. The
// connection that mends the iPod posts it; whoever shows the library takes it.

#include "library/SaveRecord.h"
#include "platform/AppLanguage.h"

#include <QList>
#include <QString>

struct MendNotice {
    // coversRemade, coversDropped: stored covers that had lost a size (a thumbnail file missing
    // or cut short), made again from another size, or taken from their songs where none was
    // left (count: the covers). coversNeedRoom: such covers not made again for want of room
    // (count: the covers; bytes: about how much more free room it needs).
    enum class Outcome { undone, completed, coversRemade, coversDropped, coversNeedRoom };
    Outcome outcome = Outcome::undone;
    SaveRecord::Operation operation = SaveRecord::Operation::change;
    int count = 0;
    qint64 bytes = 0;

    bool operator==(const MendNotice&) const = default;
    QString text(AppLanguage language) const;
    // Room to free as the notices tell it: "2.3 MB", rounded up.
    static QString roomText(qint64 bytes, AppLanguage language);

    // The notices posted for the volume at this mount point and not taken yet (this process's).
    static void post(const QString& mountPoint, const MendNotice& notice);
    static QList<MendNotice> take(const QString& mountPoint);
};
