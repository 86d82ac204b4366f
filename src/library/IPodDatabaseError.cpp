/*
 * Builds the errors raised when an iPod database cannot be opened or edited, and turns each one
 * into a localized message. Each static factory creates an error of one case and fills only the
 * fields that case reads. For most cases that is the shared detail string, whose meaning depends
 * on the case: a failure text or translation key for library, a file or folder path for the cover
 * and description cases, or an encoded list of refused folders for noScratchSpace. noScratchSpace
 * encodes that list into the detail and placesIn decodes it again, so the error can travel as a
 * plain optional string and be rebuilt by noScratchSpaceFromDetail. description switches on the
 * case and reads those fields back.
 */
#include "library/IPodDatabaseError.h"

// Sets only the case; each factory below fills the operation, detail or action afterwards, so any
// field a case does not use is left as the constructor leaves it.
IPodDatabaseError::IPodDatabaseError(Case errorCase)
    : case_(errorCase) {
}

IPodDatabaseError IPodDatabaseError::library(const QString& operation,
                                             std::optional<QString> detail) {
    IPodDatabaseError error(Case::library);
    error.operation_ = operation;
    // An absent detail stays absent rather than becoming empty, so detailText can show its own "no
    // error details" message instead of a blank.
    error.detail_ = std::move(detail);
    return error;
}

IPodDatabaseError IPodDatabaseError::libraryReason(const QString& operation,
                                                   const QString& reasonKey) {
    IPodDatabaseError error = library(operation, reasonKey);
    // Marks the detail as a translation key, so detailText passes it through localizedString
    // instead of showing it as written.
    error.detailIsKey_ = true;
    return error;
}

// Gives the text that description places after "failed:" for the library case.
QString IPodDatabaseError::detailText(AppLanguage language) const {
    if (!detail_)
        return localizedString(LZ("libgpod returned no error details."), language);
    return detailIsKey_ ? localizedString(*detail_, language) : *detail_;
}

IPodDatabaseError
IPodDatabaseError::artworkFormatsOutOfBounds(std::optional<QString> descriptionFile) {
    IPodDatabaseError error(Case::artworkFormatsOutOfBounds);
    // An absent file selects the wording in description for a device description read over USB
    // rather than from a file.
    error.detail_ = std::move(descriptionFile);
    return error;
}

IPodDatabaseError
IPodDatabaseError::storedCoverFormatsUnlisted(std::optional<QString> descriptionFile) {
    IPodDatabaseError error(Case::storedCoverFormatsUnlisted);
    error.detail_ = std::move(descriptionFile);
    return error;
}

namespace {

using Refusal = ScratchFolder::Refusal;

// A noScratchSpace's places in its detail: each its reason's letter then the folder, apart by
// the one character no path holds.
constexpr QChar placeSeparator = QChar(0);
// Each refused folder is stored as one of these letters followed by its path, so the reason and
// the place fit into one string.
constexpr QChar fullLetter = u'F';
constexpr QChar unwritableLetter = u'W';

// Decodes a detail written by noScratchSpace back into refusals. A missing detail gives an empty
// list, which counts as valid. Any piece that fails the letter check makes the whole detail
// invalid and yields nullopt. Example: "F/tmp", a NUL, then "W/var/x" gives {"/tmp", full} and
// {"/var/x", unwritable}.
std::optional<QList<Refusal>> placesIn(const std::optional<QString>& detail) {
    QList<Refusal> refusals;
    if (!detail)
        return refusals;
    for (const QString& place : detail->split(placeSeparator)) {
        // At least two characters are needed: the letter plus a path of one or more characters, so
        // an empty path never decodes.
        if (place.size() < 2 || (place[0] != fullLetter && place[0] != unwritableLetter))
            return std::nullopt;
        // mid(1) drops the reason letter and keeps the rest of the piece as the folder.
        refusals.append({place.mid(1), place[0] == fullLetter ? Refusal::Reason::full
                                                              : Refusal::Reason::unwritable});
    }
    return refusals;
}

} // namespace

IPodDatabaseError IPodDatabaseError::noScratchSpace(const QList<Refusal>& refusals) {
    IPodDatabaseError error(Case::noScratchSpace);
    // An empty list leaves the detail absent, which placesIn reads back as an empty list, so
    // encoding and decoding agree.
    if (refusals.isEmpty())
        return error;
    QStringList places;
    for (const Refusal& refusal : refusals)
        places << (refusal.reason == Refusal::Reason::full ? fullLetter : unwritableLetter) +
                      refusal.place;
    // Joins the pieces with the NUL separator that placesIn splits on. The reason letter comes
    // first in each piece, so a folder path needs no escaping.
    error.detail_ = places.join(placeSeparator);
    return error;
}

std::optional<IPodDatabaseError>
IPodDatabaseError::noScratchSpaceFromDetail(const std::optional<QString>& detail) {
    const auto refusals = placesIn(detail);
    // The error is rebuilt through noScratchSpace instead of keeping the given detail, so its
    // detail always has the encoded form. A detail that does not decode gives nullopt, not an
    // error with an empty list.
    return refusals ? std::optional(noScratchSpace(*refusals)) : std::nullopt;
}

QList<Refusal> IPodDatabaseError::scratchRefusals() const {
    // Other cases keep a path or message in the detail, not an encoded list, so decoding it would
    // be meaningless.
    if (case_ != Case::noScratchSpace)
        return {};
    // A detail that fails to decode counts as no refusals, which leads scratchSpaceText to its
    // last message.
    return placesIn(detail_).value_or(QList<Refusal>());
}

// Lists every refused folder with its reason and then picks one of four messages from which
// reasons occurred. Example: {"/tmp", full} and {"/home/x", unwritable} give "/tmp (full); /home/x
// (cannot be written)". Both flags are then set, so the first message is chosen.
QString IPodDatabaseError::scratchSpaceText(AppLanguage language) const {
    const QList<Refusal> refusals = scratchRefusals();
    QString places;
    bool full = false;
    bool unwritable = false;
    for (const Refusal& refusal : refusals) {
        const bool isFull = refusal.reason == Refusal::Reason::full;
        full = full || isFull;
        // Any reason other than full counts as unwritable, so each refusal sets exactly one of the
        // two flags.
        unwritable = unwritable || !isFull;
        const QString place =
            isFull ? localizedString(LZ("%1 (full)"), language, refusal.place)
                   : localizedString(LZ("%1 (cannot be written)"), language, refusal.place);
        // The "; " joiner is itself a translated string, so each language can choose its own list
        // separator. The first place is taken as it is.
        places = places.isEmpty() ? place : localizedString(LZ("%1; %2"), language, places, place);
    }
    // clang-format off
    if (full && unwritable)
        return localizedString(LZ("Editing is disabled because Lorvanel could not write the temporary files it needs to check this iPod’s database in any folder it tried: %1. Free some space on the disk of a full folder, or make a folder that cannot be written writable for your user (create it if it is missing), then reconnect the iPod."),
                               language, places);
    // Only full folders were refused, so the message asks only for free space.
    if (full)
        return localizedString(LZ("Editing is disabled because Lorvanel could not write the temporary files it needs to check this iPod’s database in any folder it tried: %1. Free some space on the disk of one of these folders, then reconnect the iPod."),
                               language, places);
    // Only unwritable folders were refused, so the message asks for a writable folder.
    if (unwritable)
        return localizedString(LZ("Editing is disabled because Lorvanel could not write the temporary files it needs to check this iPod’s database in any folder it tried: %1. Make one of these folders writable for your user (create it if it is missing), or start Lorvanel with TMPDIR set to a folder you can write to, then reconnect the iPod."),
                               language, places);
    // No refusals at all, or an undecodable detail, so there are no places to list and the message
    // takes no argument.
    return localizedString(LZ("Editing is disabled because Lorvanel found no folder for the temporary files it needs to check this iPod’s database. Start Lorvanel with TMPDIR set to a folder you can write to, then reconnect the iPod."),
                           language);
    // clang-format on
}

IPodDatabaseError IPodDatabaseError::storedCoversUnreadable(const QString& artworkFile) {
    IPodDatabaseError error(Case::storedCoversUnreadable);
    // This factory takes a plain string, so this case always has a detail. description still reads
    // it with value_or, like the other path cases.
    error.detail_ = artworkFile;
    return error;
}

IPodDatabaseError IPodDatabaseError::storedCoverFileShort(const QString& thumbnailFile) {
    IPodDatabaseError error(Case::storedCoverFileShort);
    error.detail_ = thumbnailFile;
    return error;
}

IPodDatabaseError IPodDatabaseError::storedCoversOutOfStep(const QString& artworkFile) {
    IPodDatabaseError error(Case::storedCoversOutOfStep);
    error.detail_ = artworkFile;
    return error;
}

IPodDatabaseError
IPodDatabaseError::storedCoverFormatsOfOtherModel(std::optional<QString> modelFile) {
    IPodDatabaseError error(Case::storedCoverFormatsOfOtherModel);
    // An absent model file selects the wording for the model reported over USB.
    error.detail_ = std::move(modelFile);
    return error;
}

IPodDatabaseError
IPodDatabaseError::unreadableDeviceDescription(std::optional<QString> descriptionFile) {
    IPodDatabaseError error(Case::unreadableDeviceDescription);
    // An absent file means the description was read over USB, and description words the message
    // that way.
    error.detail_ = std::move(descriptionFile);
    return error;
}

IPodDatabaseError IPodDatabaseError::linkedFolder(const QString& folder) {
    IPodDatabaseError error(Case::linkedFolder);
    // The path may name a file or a folder. description picks the wording by calling isLinkedFile
    // on it.
    error.detail_ = folder;
    return error;
}

IPodDatabaseError IPodDatabaseError::specialCoverFile(const QString& thumbnailFile) {
    IPodDatabaseError error(Case::specialCoverFile);
    error.detail_ = thumbnailFile;
    return error;
}

IPodDatabaseError IPodDatabaseError::emptyLibrary(EmptyLibraryAction action) {
    IPodDatabaseError error(Case::emptyLibrary);
    // Sets only the action. description chooses among three messages by it and does not read the
    // detail.
    error.emptyLibraryAction_ = action;
    return error;
}

// Each key stays one literal so the string table finds it.
// clang-format off
QString IPodDatabaseError::description(AppLanguage language) const {
    // Every message key is written out in full at its call, so the string table can collect it.
    switch (case_) {
    case Case::library:
        // The operation is a translation key too, so both halves of "%1 failed: %2" come out in
        // the chosen language.
        return localizedString(LZ("%1 failed: %2"), language,
                               localizedString(operation_, language), detailText(language));
    case Case::unsupportedDatabase:
        return localizedString(LZ("Editing is disabled because the iPod model or database compatibility could not be verified."),
                               language);
    case Case::invalidFireWireID:
        return localizedString(LZ("A valid FireWire ID is missing. Obtain the SysInfo or SysInfoExtended file from this iPod, then reconnect it."),
                               language);
    case Case::readOnlyVolume:
        return localizedString(LZ("This iPod volume is mounted read-only."), language);
    case Case::invalidTrack:
        return localizedString(LZ("Provide an MP3 or AAC (.m4a) file with a valid duration that has been copied to the iPod music folder."),
                               language);
    case Case::trackSelectionChanged:
        return localizedString(LZ("The selected tracks could not be found in the current library. Reselect them and try again."),
                               language);
    case Case::genreSelectionChanged:
        return localizedString(LZ("The selected genre is no longer in this iPod’s music library."),
                               language);
    case Case::playlistSelectionChanged:
        return localizedString(LZ("This playlist is no longer on the iPod."), language);
    case Case::invalidTrackLocation:
        return localizedString(
            LZ("The selected tracks contain audio paths that cannot be safely deleted."), language);
    case Case::invalidPlaybackState:
        return localizedString(
            LZ("This second-generation iPod shuffle has no resume record for the current library. Safely eject it, play and pause a song on the shuffle, then reconnect it and try again."),
            language);
    case Case::deviceInUse:
        return localizedString(LZ("The iPod is in use by another program. Quit that program, then try again."),
                               language);
    case Case::missingMainPlaylist:
        return localizedString(LZ("The iPod database is missing its main playlist."), language);
    case Case::emptyLibrary:
        switch (emptyLibraryAction_) {
        case EmptyLibraryAction::createPlaylist:
            return localizedString(LZ("An iPod library with no tracks cannot be saved. Keep at least one track on the iPod, or add music before creating a playlist."),
                                   language);
        case EmptyLibraryAction::movePlaylist:
            return localizedString(LZ("An iPod library with no tracks cannot be saved. Add music before moving a playlist."),
                                   language);
        case EmptyLibraryAction::deleteTracks:
            return localizedString(LZ("An iPod library with no tracks cannot be saved. Keep at least one track on the iPod."),
                                   language);
        }
        // Reached only when the action is not one of the three listed values. It falls through to
        // the empty result at the end.
        break;
    case Case::noScratchSpace:
        return scratchSpaceText(language);
    case Case::artworkFormatsOutOfBounds:
        // A present detail names the file on the iPod, so the message says to restore that file.
        // Without one, it says to reconnect so the description is read again.
        if (detail_)
            return localizedString(LZ("Editing is disabled because this iPod’s device description (%1) lists cover art formats that no iPod uses. If the file was edited or copied from another iPod, put back this iPod’s own copy, then reconnect the iPod. Until then you can still browse and export its songs."),
                                   language, *detail_);
        return localizedString(LZ("Editing is disabled because the device description read from this iPod over USB lists cover art formats that no iPod uses. Eject the iPod and connect it again so that the description is read anew. Until then you can still browse and export its songs."),
                               language);
    case Case::storedCoverFormatsUnlisted:
        // Like artworkFormatsOutOfBounds, a present detail names the description file and an
        // absent one means the description came over USB.
        if (detail_)
            return localizedString(LZ("Editing is disabled because this iPod’s device description (%1) lists none of the cover art formats its covers are stored in: saving would erase them."),
                                   language, *detail_);
        return localizedString(LZ("Editing is disabled because the device description read from this iPod over USB lists none of the cover art formats its covers are stored in: saving would erase them."),
                               language);
    case Case::storedCoversUnreadable:
        // value_or only guards the read, because this case's factory always sets a path.
        return localizedString(LZ("Editing is disabled because this iPod’s cover art database (%1) is missing or could not be read while covers are stored on the iPod: saving would erase them. Put back an intact copy from a backup of this iPod, then reconnect it."),
                               language, detail_.value_or(QString()));
    case Case::storedCoverFileShort:
        return localizedString(LZ("Editing is disabled because this iPod’s cover file %1 is missing or cut short while songs’ covers are recorded in it: saving would give other songs those covers or erase them. Put back an intact copy of that file from a backup of this iPod, then reconnect it. Without one, you can still browse, play and export its songs."),
                               language, detail_.value_or(QString()));
    case Case::storedCoversOutOfStep:
        return localizedString(LZ("Editing is disabled because this iPod’s cover art database (%1) does not match its music database: one was written without the other, and saving would give songs the wrong covers or erase them. Connect the iPod to the program that last changed it and let it finish, or put back both files from the same backup of this iPod, then reconnect it. Until then you can still browse, play and export its songs."),
                               language, detail_.value_or(QString()));
    case Case::storedCoverFormatsOfOtherModel:
        // A present detail names the device description file, and the message offers restoring it.
        // Without one, the message advises leaving the iPod unchanged.
        if (detail_)
            return localizedString(LZ("Editing is disabled because this iPod’s covers are stored in cover art formats of another model than the one its device description (%1) names: saving would erase them. If that file is not this iPod’s own, put back its own from a backup of this iPod, then reconnect it."),
                                   language, *detail_);
        return localizedString(LZ("Editing is disabled because this iPod’s covers are stored in cover art formats of another model than the one it reports over USB: saving would erase them. Leave the iPod as it is to keep them; its songs still play and can be exported."),
                               language);
    case Case::unreadableDeviceDescription:
        // A present detail names the unreadable file, and the message says to move it off the
        // iPod. Without one, the message says to eject and reconnect.
        if (detail_)
            return localizedString(LZ("Editing is disabled because this iPod’s device description (%1) is not written in a form Lorvanel can read safely. Move that file from the iPod to your computer, then reconnect the iPod. The music on the iPod stays as it is."),
                                   language, *detail_);
        return localizedString(LZ("Editing is disabled because the device description read from this iPod over USB is not written in a form Lorvanel can read safely. Safely eject the iPod, then reconnect it."),
                               language);
    case Case::linkedFolder:
        // When isLinkedFile holds for the path, the message treats the link as a file and gives
        // the file advice. Otherwise it uses the folder advice.
        if (isLinkedFile(detail_.value_or(QString())))
            return localizedString(LZ("Editing is disabled because %1 on this iPod is a symbolic link, not a file: Lorvanel writes nothing through it. Move the file the link points to onto the iPod in place of the link, under the same name; if it points to nothing, remove the link: Lorvanel then makes the covers recorded in it again from their other sizes. Then reconnect the iPod. Until then you can still browse and export its songs."),
                                   language, *detail_);
        return localizedString(LZ("Editing is disabled because %1 on this iPod is a symbolic link, not a folder: Lorvanel writes nothing through it. Move the folder the link points to onto the iPod in place of the link, under the same name, then reconnect the iPod. Until then you can still browse and export its songs."),
                               language, detail_.value_or(QString()));
    case Case::specialCoverFile:
        // The detail names the special file the user is told to remove.
        return localizedString(LZ("Editing is disabled because this iPod’s cover file %1 is a device or a pipe, or a symbolic link to one, not a file: Lorvanel neither reads nor writes it. Remove that file from the iPod, then eject the iPod and connect it again: Lorvanel then makes the covers recorded in it again from their other sizes. Until then you can still browse and export its songs."),
                               language, detail_.value_or(QString()));
    }
    // Reached only through the break after the emptyLibrary switch or by a case value the switch
    // does not list, and gives an empty message.
    return {};
}
// clang-format on
