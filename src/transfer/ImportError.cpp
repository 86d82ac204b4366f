/*
 * Turns each ImportError case into its user text in the requested language, passing the case's
 * detail, and for shortCoverFile its room shortfall, to localizedString as arguments rather than
 * joining strings. The linkedFolder and shortCoverFile cases each choose between two texts, one by
 * what the linked path names and one by whether room is short. Every case returns from inside the
 * switch. The texts that take an argument are exactly the cases whose factories store a detail, so
 * none shows an empty placeholder.
 */
#include "transfer/ImportError.h"

#include "library/IPodDatabaseError.h"
#include "library/MendNotice.h"

// The switch has one case for each Case value, and each of them returns. Adding a Case value needs
// a text here, or that case falls through to the empty text at the end.
QString ImportError::description(AppLanguage language) const {
    switch (kind_) {
    case Case::cannotSave:
        // The detail is an argument of the text, so a translation may place it.
        return localizedString(LZ("The library could not be saved. Copied files are still on the "
                                  "device. Reconnect it and check the library.\n%1"),
                               language, detail_);
    case Case::disconnected:
        return localizedString(LZ("The iPod was disconnected."), language);
    case Case::unsupportedAudio:
        return localizedString(
            LZ("The audio could not be read, or the file format is unsupported."), language);
    case Case::nano5UnsupportedMP3:
        return localizedString(LZ("Nano 5 test import supports 44.1 kHz MP3 files."), language);
    case Case::emptyAudioFolder:
        return localizedString(LZ("No supported audio files were found in the selected folders."),
                               language);
    case Case::conversionFailed:
        return localizedString(LZ("The audio could not be converted to AAC."), language);
    case Case::unreadableArtwork:
        return localizedString(LZ("The original artwork could not be read."), language);
    case Case::linkedFolder:
        // The detail of linkedFolder can name a file as well as a folder.
        // IPodDatabaseError::isLinkedFile decides from detail_ which wording applies, so the user
        // is told to move a file rather than make a folder.
        if (IPodDatabaseError::isLinkedFile(detail_))
            return localizedString(LZ("Nothing was imported: %1 on the iPod is a symbolic link, "
                                      "not a file. Move the file the link points to onto the iPod "
                                      "in place of the link, under the same name, then try again."),
                                   language, detail_);
        // Not "replace the link with a folder": an empty folder in its place would leave every
        // song whose audio lies behind the link without it.
        return localizedString(LZ("Nothing was imported: %1 on the iPod is a symbolic link, not a "
                                  "folder. Move the folder the link points to onto the iPod in "
                                  "place of the link, under the same name, then try again."),
                               language, detail_);
    case Case::noRoomForSave:
        return localizedString(LZ("There is not enough free space on the iPod for this song and "
                                  "the library update it needs. Delete some songs from the iPod, "
                                  "then try again."),
                               language);
    case Case::noRoomForEdit:
        return localizedString(LZ("There is not enough free space on the iPod to rewrite this song "
                                  "with its new details, so the edit was not made. Delete some "
                                  "songs from the iPod, then try again."),
                               language);
    case Case::shortCoverFile:
        // The connection makes those covers again: reconnecting is the way out, once there is
        // room for it.
        if (roomShort_ > 0)
            return localizedString(
                LZ("This song was not imported: the iPod’s cover file %1 is missing or cut short, "
                   "and a cover saved into it now would show on other songs. Lorvanel makes the "
                   "covers recorded in that file again from their other sizes when the iPod is "
                   "connected, but that needs about %2 more free space on the iPod. Make room on "
                   "it (delete some songs, or other files you keep on it), eject the iPod and "
                   "connect it again, then try again."),
                language, detail_, MendNotice::roomText(roomShort_, language));
        // With roomShort_ at 0 the iPod already has the room, so the text asks only for a
        // reconnect.
        return localizedString(LZ("This song was not imported: the iPod’s cover file %1 is "
                                  "missing or cut short, and a cover saved into it now would show "
                                  "on other songs. Eject the iPod and connect it again: Lorvanel "
                                  "then makes the covers recorded in that file again from their "
                                  "other sizes. Then try again."),
                               language, detail_);
    }
    // Reached only when kind_ holds a value outside Case. The caller then gets an empty text.
    return {};
}
