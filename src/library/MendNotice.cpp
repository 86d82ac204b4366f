/*
 * Builds the localized message for a mend notice, and keeps posted notices by mount point until
 * they are taken. post appends under a mutex to the list for a mount point. take removes that
 * whole list and returns it, so each posted notice is handed out only once. text picks its message
 * first by outcome and then by operation, so the cover outcomes win over the operation.
 */
#include "library/MendNotice.h"

#include <QHash>
#include <QMutex>

#include <algorithm>

namespace {

// Guards every access to the table returned by notices().
QMutex noticesLock;
QHash<QString, QList<MendNotice>>& notices() {
    // A function-local static, built on first use.
    static QHash<QString, QList<MendNotice>> posted;
    return posted;
}

} // namespace

QString MendNotice::roomText(qint64 bytes, AppLanguage language) {
    // In tenths of a megabyte, never below one: "about 0 MB" would read as nothing to do.
    const qint64 tenths = std::max<qint64>(1, (bytes + 99'999) / 100'000);
    return localizedString(LZ("%1 MB"), language,
                           AppLanguages::locale(language).toString(double(tenths) / 10, 'f',
                                                                   tenths % 10 == 0 ? 0 : 1));
}

QString MendNotice::text(AppLanguage language) const {
    using Operation = SaveRecord::Operation;
    // The room notice comes first, whatever the operation.
    if (outcome == Outcome::coversNeedRoom)
        return localizedCount(LZ("%n covers on the iPod have lost a size, and making them again "
                                 "needs about %1 more free space on the iPod. Make room on it "
                                 "(delete some songs, or other files you keep on it), then eject "
                                 "the iPod and connect it again."),
                              language, count, roomText(bytes, language));
    // The connection's own work, not the user's: it is done again without being asked.
    if (operation == Operation::coverRemake && outcome == Outcome::completed)
        return localizedCount(LZ("Making %n covers on the iPod again was interrupted (the iPod "
                                 "was disconnected or Lorvanel stopped) and has been completed."),
                              language, count);
    if (operation == Operation::coverRemake && outcome == Outcome::undone)
        return localizedCount(LZ("Making %n covers on the iPod again was interrupted (the iPod "
                                 "was disconnected or Lorvanel stopped) and has been undone. "
                                 "Lorvanel makes them again by itself."),
                              language, count);
    // Checked only after the cover remake cases, and for any operation.
    if (outcome == Outcome::coversRemade)
        return localizedCount(LZ("%n covers on the iPod had lost a size and have been made "
                                 "again from another size."),
                              language, count);
    if (outcome == Outcome::coversDropped)
        return localizedCount(LZ("%n covers on the iPod had lost every size and have been "
                                 "removed from their songs."),
                              language, count);
    if (outcome == Outcome::completed) {
        switch (operation) {
        case Operation::deletion:
            return localizedCount(LZ("The deletion of %n songs was interrupted (the iPod was "
                                     "disconnected or Lorvanel stopped) and has been completed."),
                                  language, count);
        case Operation::import:
            return localizedCount(LZ("The import of %n songs was interrupted (the iPod was "
                                     "disconnected or Lorvanel stopped) and has been completed."),
                                  language, count);
        // A change, and any other operation without its own text, gets the general completed text
        // below.
        case Operation::change:
        case Operation::coverRemake:
            break;
        }
        return localizedString(LZ("A change to the library was interrupted (the iPod was "
                                  "disconnected or Lorvanel stopped) and has been completed."),
                               language);
    }
    // Any outcome not matched above reaches this switch and gets the undone text for its
    // operation.
    switch (operation) {
    case Operation::deletion:
        return localizedCount(
            LZ("The deletion of %n songs was interrupted (the iPod was "
               "disconnected or Lorvanel stopped) and has been undone. Delete them again."),
            language, count);
    case Operation::import:
        return localizedCount(
            LZ("The import of %n songs was interrupted (the iPod was "
               "disconnected or Lorvanel stopped) and has been undone. Import them again."),
            language, count);
    case Operation::change:
    case Operation::coverRemake:
        break;
    }
    return localizedString(
        LZ("A change to the library was interrupted (the iPod was "
           "disconnected or Lorvanel stopped) and has been undone. Do it again."),
        language);
}

void MendNotice::post(const QString& mountPoint, const MendNotice& notice) {
    const QMutexLocker locker(&noticesLock);
    // operator[] creates the list on the first post for a mount point. Notices keep the order in
    // which they were posted.
    notices()[mountPoint].append(notice);
}

QList<MendNotice> MendNotice::take(const QString& mountPoint) {
    const QMutexLocker locker(&noticesLock);
    // Removes the entry, so a second take gets an empty list, as does a mount point nothing was
    // posted for.
    return notices().take(mountPoint);
}
