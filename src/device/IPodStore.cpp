/*
 * Publishes the connected devices and the selected device's library to the interface. It builds a
 * DeviceRegistry for the device list, selection, names and models, a LibraryLoader for the
 * selected library, StoreAlerts for messages and a PreviewController for previews, and forwards
 * their signals. On top of these it keeps the busy-device state: while activeDeviceID_ is set,
 * that device is not read, previewed or ejected again, and its staged import tracks are shown. A
 * selection change stops the preview, clears the battery and software version, and reloads the
 * library. Background loops return ViewTasks whose shared state is cancelled when the task is
 * dropped, so each loop ends with its owner.
 */
#include "device/IPodStore.h"

#include "device/DeviceRegistry.h"
#include "device/IPodEject.h"
#include "device/LibraryLoader.h"
#include "device/MountInfo.h"
#include "device/PreviewController.h"
#include "device/StoreAlerts.h"
#include "device/StoreOperation.h"
#include "device/StoreViewTask.h"
#include "device/USBIPodScan.h"
#include "library/IPodDatabase.h"
#include "library/LibrarySnapshot.h"
#include "library/Nano5Playlist.h"
#include "library/StoredCovers.h"
#include "platform/LocalizedError.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// Selection

IPodStore::Selection IPodStore::Selection::disk(IPodDevice::ID id) {
    // Each factory sets only the field of its kind. The other fields keep their defaults, and
    // comparison and hashing ignore them.
    Selection s;
    s.kind = Kind::disk;
    s.diskID = std::move(id);
    return s;
}

IPodStore::Selection IPodStore::Selection::mobile(QString id) {
    Selection s;
    s.kind = Kind::mobile;
    s.mobileID = std::move(id);
    return s;
}

IPodStore::Selection IPodStore::Selection::unmounted(quint64 usbID) {
    Selection s;
    s.kind = Kind::unmounted;
    s.usbID = usbID;
    return s;
}

bool IPodStore::Selection::operator==(const Selection& other) const {
    // Selections of different kinds never match, even when their unused fields agree. Within a
    // kind, only that kind's field is compared.
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::disk:
        return diskID == other.diskID;
    case Kind::mobile:
        return mobileID == other.mobileID;
    case Kind::unmounted:
        return usbID == other.usbID;
    }
    return false;
}

size_t qHash(const IPodStore::Selection& selection, size_t seed) noexcept {
    // The leading 0, 1 or 2 tags the kind, and only the field that operator== compares is hashed,
    // so equal selections hash alike.
    switch (selection.kind) {
    case IPodStore::Selection::Kind::disk:
        return qHashMulti(seed, 0, selection.diskID);
    case IPodStore::Selection::Kind::mobile:
        return qHashMulti(seed, 1, selection.mobileID);
    case IPodStore::Selection::Kind::unmounted:
        return qHashMulti(seed, 2, selection.usbID);
    }
    return seed;
}

// ---------------------------------------------------------------------------------------------
// View tasks

IPodStore::ViewTask::~ViewTask() {
    // Dropping a task cancels it, so a loop ends once its owner lets go of the handle.
    cancel();
}

IPodStore::ViewTask::ViewTask(ViewTask&& other) noexcept
    : state(std::move(other.state)) {
}

IPodStore::ViewTask& IPodStore::ViewTask::operator=(ViewTask&& other) noexcept {
    if (this != &other) {
        // The task being replaced is cancelled before it takes over the other one's state.
        cancel();
        state = std::move(other.state);
    }
    return *this;
}

void IPodStore::ViewTask::cancel() {
    if (!state)
        return;
    // cancelled is set before finish, so a completion that arrives later sees it and stops.
    state->cancelled = true;
    state->finish();
}

bool IPodStore::ViewTask::isFinished() const {
    // A moved-from or empty task counts as finished.
    return !state || state->finished;
}

// ---------------------------------------------------------------------------------------------
// Construction

IPodStore::Sources IPodStore::Sources::system() {
    // These sources read the real machine; a test passes its own functions through the other
    // constructor.
    Sources s;
    s.mountedVolumes = [] { return MountInfo::mountedLocalVolumePaths(); };
    s.scanUSB = [] { return USBIPodScan::scanUSBIPods(); };
    s.usbRegistryEntryID = [](const IPodDevice& device) { return device.usbRegistryEntryID(); };
    s.mobileDevices = [] { return MobileDevice::connectedDevices(); };
    s.loadLibrary = [](const IPodDevice& device) { return IPodStore::loadLibrary(device); };
    s.readBattery = [](const IPodDevice& device) -> BatteryReading { return device.readBattery(); };
    return s;
}

QStringList IPodStore::Sources::missing() const {
    QStringList names;
    // One entry per source, so each unset std::function is reported by its member name.
    const std::pair<bool, const char*> sources[] = {
        {bool(mountedVolumes), "mountedVolumes"},
        {bool(scanUSB), "scanUSB"},
        {bool(usbRegistryEntryID), "usbRegistryEntryID"},
        {bool(mobileDevices), "mobileDevices"},
        {bool(loadLibrary), "loadLibrary"},
        {bool(readBattery), "readBattery"}};
    for (const auto& [set, name] : sources) {
        if (!set)
            names.append(QLatin1String(name));
    }
    return names;
}

IPodStore::IPodStore(QObject* parent)
    : IPodStore(Sources::system(), Periods{}, parent) {
}

// Throws std::invalid_argument naming every unset source, for example "IPodStore::Sources lacks
// scanUSB, readBattery", before any part is built. The parts are then created and connected in
// this order: alerts, registry, loader, preview.
IPodStore::IPodStore(Sources s, Periods p, QObject* parent)
    : QObject(parent)
    , sources(std::move(s))
    , periods(p) {
    // A source left out would read nothing or, worse, the real machine behind a test's back.
    if (const QStringList missing = sources.missing(); !missing.isEmpty())
        throw std::invalid_argument("IPodStore::Sources lacks " +
                                    missing.join(QStringLiteral(", ")).toStdString());

    alerts = std::make_unique<StoreAlerts>();
    connect(alerts.get(), &StoreAlerts::alertChanged, this, &IPodStore::alertChanged);

    registry = std::make_unique<DeviceRegistry>(sources, periods);
    // The device list goes out first. An operation running on the busy device is then cancelled if
    // that device is no longer listed.
    connect(registry.get(), &DeviceRegistry::devicesChanged, this, [this] {
        Q_EMIT devicesChanged();
        // An operation whose device left the list cannot go on.
        if (activeDeviceID_ && operation && !registry->isListed(*activeDeviceID_))
            operation->cancel();
    });
    connect(registry.get(), &DeviceRegistry::unmountedIPodsChanged, this,
            &IPodStore::unmountedIPodsChanged);
    connect(registry.get(), &DeviceRegistry::mobileDevicesChanged, this,
            &IPodStore::mobileDevicesChanged);
    connect(registry.get(), &DeviceRegistry::deviceModelsChanged, this,
            &IPodStore::deviceModelsChanged);
    connect(registry.get(), &DeviceRegistry::deviceNamesChanged, this,
            &IPodStore::deviceNamesChanged);
    // Listeners see selectionChanged before selectionDidChange reloads, and the previous selection
    // is passed along so an unchanged one can be skipped.
    connect(registry.get(), &DeviceRegistry::selectionAssigned, this,
            [this](const std::optional<Selection>& old) {
                Q_EMIT selectionChanged();
                selectionDidChange(old);
            });

    // The loader receives the load source and a predicate telling whether an ID is the disk
    // selected at the moment it asks.
    loader = std::make_unique<LibraryLoader>(
        sources.loadLibrary, [this](const IPodDevice::ID& id) { return selectedDiskID() == id; });
    connect(loader.get(), &LibraryLoader::libraryRead, this,
            [this](const IPodDevice::ID& id, const IPodLibrary& library) {
                registry->setDeviceName(library.deviceName, id);
                if (library.model)
                    registry->addModel(id, *library.model);
                alerts->tellMendNotices(id);
            });
    connect(loader.get(), &LibraryLoader::mendNoticesRead, alerts.get(),
            &StoreAlerts::keepMendNotices);
    connect(loader.get(), &LibraryLoader::libraryChanged, this, &IPodStore::libraryChanged);
    connect(loader.get(), &LibraryLoader::loadErrorChanged, this, &IPodStore::loadErrorChanged);

    // Creating the player object opens nothing; a media player exists only while a preview
    // loads or plays.
    preview = std::make_unique<PreviewController>();
    connect(preview.get(), &PreviewController::trackIDChanged, this,
            &IPodStore::previewTrackIDChanged);
    connect(preview.get(), &PreviewController::isPlayingChanged, this,
            &IPodStore::isPreviewPlayingChanged);
    // A failed preview becomes an alert in the stored interface language.
    connect(preview.get(), &PreviewController::failed, this,
            [this] { setAlert(IPodPreviewPlayer::failureMessage(AppLanguages::stored())); });
}

IPodStore::~IPodStore() = default;

// ---------------------------------------------------------------------------------------------
// Published state

const QList<IPodDevice>& IPodStore::devices() const {
    return registry->devices();
}

const IPodStore::USBScan& IPodStore::unmountedIPods() const {
    return registry->unmountedIPods();
}

const QList<MobileDevice>& IPodStore::mobileDevices() const {
    return registry->mobileDevices();
}

const QHash<IPodDevice::ID, IPodModel>& IPodStore::deviceModels() const {
    return registry->deviceModels();
}

const QHash<IPodStore::Selection, QString>& IPodStore::deviceNames() const {
    return registry->deviceNames();
}

const std::optional<IPodStore::Selection>& IPodStore::selection() const {
    return registry->selection();
}

const std::optional<IPodLibrary>& IPodStore::library() const {
    return loader->library();
}

std::exception_ptr IPodStore::loadError() const {
    return loader->loadError();
}

const std::optional<quint64>& IPodStore::previewTrackID() const {
    return preview->trackID();
}

bool IPodStore::isPreviewPlaying() const {
    return preview->isPlaying();
}

void IPodStore::setSelection(const std::optional<Selection>& selection) {
    registry->setSelection(selection);
}

const std::optional<QString>& IPodStore::alert() const {
    return alerts->alert();
}

void IPodStore::setAlert(const std::optional<QString>& alert) {
    alerts->setAlert(alert);
}

void IPodStore::setActiveDeviceID(const std::optional<IPodDevice::ID>& id) {
    // Marking a device busy stops any preview, and eject relies on this. Clearing the busy device
    // leaves the preview alone.
    activeDeviceID_ = id;
    Q_EMIT activeDeviceIDChanged();
    if (id)
        stopPreview();
}

void IPodStore::setProgress(const std::optional<ImportProgress>& progress) {
    progress_ = progress;
    Q_EMIT progressChanged();
}

void IPodStore::appendStagedImportTrack(const Track& track) {
    stagedImportTracks_.append(track);
    Q_EMIT stagedImportTracksChanged();
}

void IPodStore::clearStagedImportTracks() {
    stagedImportTracks_.clear();
    Q_EMIT stagedImportTracksChanged();
}

void IPodStore::setPreviewTrackID(const std::optional<quint64>& id) {
    preview->setTrackID(id);
}

void IPodStore::setBattery(const std::optional<IPodBattery>& battery) {
    battery_ = battery;
    Q_EMIT batteryChanged();
}

void IPodStore::setSoftwareVersion(const std::optional<QString>& version) {
    softwareVersion_ = version;
    Q_EMIT softwareVersionChanged();
}

QString IPodStore::loadErrorDescription(AppLanguage language) const {
    return localizedDescription(loadError(), language);
}

// ---------------------------------------------------------------------------------------------
// Selection accessors and capabilities

std::optional<IPodDevice::ID> IPodStore::selectedDiskID() const {
    return registry->selectedDiskID();
}

std::optional<IPodDevice> IPodStore::selectedDevice() const {
    return registry->selectedDevice();
}

std::optional<MobileDevice> IPodStore::selectedMobileDevice() const {
    return registry->selectedMobileDevice();
}

bool IPodStore::canEditLibrary() const {
    // Editing needs a loaded library with no write blocker and no operation running on any device.
    return library() && !library()->writeBlocker && !activeDeviceID_;
}

bool IPodStore::canCreatePlaylist() const {
    // With nano5 playlist creation, only the busy state matters and the write blocker does not.
    // Other libraries follow the rule for moving playlists.
    if (library() && library()->supportsNano5PlaylistCreation)
        return !activeDeviceID_;
    // A new playlist on an empty library saves a library without tracks, as a move does.
    return canMovePlaylists();
}

// Needs editing rights plus either tracks or savesEmptyLibrary. For example, a library of 0 tracks
// without savesEmptyLibrary gives false.
bool IPodStore::canMovePlaylists() const {
    // A library without tracks is saved only onto a freshly prepared iPod.
    return canEditLibrary() && (!library()->tracks.isEmpty() || library()->savesEmptyLibrary);
}

bool IPodStore::canImport() const {
    // Import is allowed through ordinary editing or through the nano5 path, and the nano5 path
    // also waits until no device is busy.
    return canEditLibrary() || (library() && library()->supportsNano5Import && !activeDeviceID_);
}

QList<Track> IPodStore::stagedTracksForSelection() const {
    // Staged tracks belong to the busy device, so they show only when it is the selected disk. Two
    // empty optionals also compare equal, so with no disk selected and no busy device the staged
    // list is returned as well.
    return selectedDiskID() == activeDeviceID_ ? stagedImportTracks_ : QList<Track>();
}

QList<Track> IPodStore::displayedTracks() const {
    QList<Track> tracks = library() ? library()->tracks : QList<Track>();
    const QList<Track> staged = stagedTracksForSelection();
    if (staged.isEmpty())
        return tracks;
    // Tracks with a playback position come first, and the staged tracks go right after them. With
    // A and B positioned and C not, staged S1 and S2 give A, B, S1, S2, C. When every track has a
    // position, the staged tracks are appended.
    const auto firstUnlisted = std::find_if(tracks.cbegin(), tracks.cend(), [](const Track& t) {
        return !t.playbackPosition.has_value();
    });
    const qsizetype at = firstUnlisted - tracks.cbegin();
    for (qsizetype i = 0; i < staged.size(); ++i)
        tracks.insert(at + i, staged[i]);
    return tracks;
}

// ---------------------------------------------------------------------------------------------
// Library snapshot and reload

IPodLibrary IPodStore::loadLibrary(const IPodDevice& device) {
    // Reading may mend a cut save and remake covers before the snapshot comes back, and it throws
    // as openDatabase does.
    LibrarySnapshot snapshot = device.readLibrary();
    IPodLibrary library;
    library.deviceName = std::move(snapshot.mainPlaylistName);
    // modelWithSerial asks USB for the serial number only when it calls this lambda.
    library.model = snapshot.modelWithSerial([&device] { return device.usbSerialNumber(); });
    // A first- or fifth-generation nano without a colour name is asked of USB too. A model found
    // over USB replaces the snapshot's model; when none is found, the snapshot's model stays.
    const bool lacksColour =
        library.model && library.model->family == IPodModel::Family::nano &&
        (library.model->generationNumber == 1 || library.model->generationNumber == 5) &&
        !library.model->colorName;
    if (!library.model || lacksColour) {
        if (auto model = device.modelFromUSB(snapshot.serialNumber))
            library.model = std::move(model);
    }
    library.tracks = std::move(snapshot.tracks);
    library.playlists = std::move(snapshot.playlists);
    // Whether an empty library may be saved is read from the volume's files, not taken from the
    // snapshot.
    library.savesEmptyLibrary = IPodDatabase::passesITunesControlTest(device.mountPoint);
    library.resumeTrackID = snapshot.resumeTrackID;
    library.savedPlaybackMode = snapshot.savedPlaybackMode;
    library.supportsRatings = snapshot.supportsRatings;
    library.supportsPlaybackStart = snapshot.supportsPlaybackStart;
    const auto capacity = volumeCapacity(device.mountPoint);
    const bool readOnly = capacity && capacity->isReadOnly;
    // Both nano5 paths stay off on a read-only volume, so neither playlist creation nor import is
    // offered there.
    if (snapshot.hasNano5SourceCDB && !readOnly) {
        library.supportsNano5PlaylistCreation = true;
        library.supportsNano5Import = Nano5Playlist::canImport(device.mountPoint);
    }
    // The stored blocker first, then the volume's read-only flag.
    library.writeBlocker = std::move(snapshot.writeBlocker);
    // The read-only blocker applies only when the snapshot carried no blocker of its own.
    if (!library.writeBlocker && readOnly)
        library.writeBlocker = IPodDatabaseError::readOnlyVolume();
    library.mendNotices = std::move(snapshot.mendNotices);
    // Checked last, so a volume swapped during the read throws instead of returning another
    // volume's library.
    device.verifyIdentity();
    return library;
}

void IPodStore::selectionDidChange(const std::optional<Selection>& old) {
    // Assigning the same selection again keeps the preview, battery, version and library as they
    // are.
    if (old == selection())
        return;
    stopPreview();
    setBattery(std::nullopt);
    setSoftwareVersion(std::nullopt);
    reloadSelection();
}

void IPodStore::reloadSelection() {
    // Cleared first, so a mobile device, an unmounted device or no selection leaves no library
    // shown.
    loader->clear();
    const std::optional<IPodDevice> device = selectedDevice();
    if (!device)
        return;
    if (activeDeviceID_ == device->id) {
        // The busy device is not read; it shows what its operation started from.
        loader->show(importBaseLibrary);
        return;
    }
    loader->load(*device);
}

void IPodStore::retryLibraryLoad() {
    // The refresh may change the selection, so the library reloads only if the selection after it
    // is still the one the retry was asked for.
    const std::optional<Selection> remembered = selection();
    refreshDevices(std::nullopt, std::nullopt, [this, remembered] {
        if (selection() == remembered)
            reloadSelection();
    });
}

// ---------------------------------------------------------------------------------------------
// Device names

std::optional<QString> IPodStore::storedDeviceName(const IPodDevice::ID& id) const {
    return registry->storedDeviceName(id);
}

QString IPodStore::displayName(const IPodDevice::ID& id, AppLanguage language) const {
    return registry->displayName(id, language);
}

void IPodStore::setDeviceName(const std::optional<QString>& name, const IPodDevice::ID& id) {
    registry->setDeviceName(name, id);
}

// ---------------------------------------------------------------------------------------------
// Preview

void IPodStore::togglePreview(quint64 trackID) {
    const std::optional<IPodDevice> device = selectedDevice();
    // No preview without a selected disk device, or while any device is busy.
    if (!device || activeDeviceID_)
        return;
    preview->toggle(*device, trackID);
}

void IPodStore::playPreview(quint64 trackID) {
    // Never stops a track that is already playing. In any other state it defers to togglePreview.
    if (previewTrackID() == trackID && isPreviewPlaying())
        return;
    togglePreview(trackID);
}

void IPodStore::stopPreview() {
    preview->stop();
}

std::optional<std::pair<double, double>> IPodStore::previewTimes() const {
    return preview->times();
}

void IPodStore::seekPreview(quint64 trackID, double seconds) {
    preview->seek(trackID, seconds);
}

// ---------------------------------------------------------------------------------------------
// Devices

void IPodStore::refreshDevices(std::optional<quint64> ejectedUSBID,
                               std::optional<QString> addingURL, std::function<void()> then) {
    registry->refresh(ejectedUSBID, std::move(addingURL), std::move(then));
}

IPodStore::ViewTask IPodStore::usbWatchLoop() {
    return registry->usbWatchLoop();
}

IPodStore::ViewTask IPodStore::mobileDeviceWatchLoop() {
    return registry->mobileDeviceWatchLoop();
}

IPodStore::ViewTask IPodStore::loadDeviceNameAndModel(const IPodDevice& device) {
    // The predicate reads activeDeviceID_ when it is called, so the loading sees the busy device
    // of that moment.
    return registry->loadDeviceNameAndModel(
        device, [this](const IPodDevice::ID& id) { return activeDeviceID_ == id; });
}

IPodStore::ViewTask IPodStore::watchVolumes() {
    // Each unmounted path goes to volumeDidUnmount, which may cancel the operation on that volume.
    return registry->watchVolumes([this](const QString& path) { volumeDidUnmount(path); });
}

void IPodStore::volumeDidUnmount(const std::optional<QString>& url) {
    // The path is compared with the busy device's resolved mount path. canonicalFilePath gives an
    // empty string once the path is gone, and the path is then compared as given. The device list
    // is refreshed in every case.
    if (url && activeDeviceID_ && operation) {
        const QString resolved = QFileInfo(*url).canonicalFilePath();
        const QString path = resolved.isEmpty() ? *url : resolved;
        if (path == activeDeviceID_->path)
            operation->cancel();
    }
    refreshDevices();
}

// ---------------------------------------------------------------------------------------------
// The selected device's battery and software version

IPodStore::ViewTask IPodStore::deviceInfoLoop(const IPodDevice& device) {
    // The first turn runs at once, and later turns are one battery period apart.
    auto task = std::make_shared<ViewTask::State>();
    batteryTurn(task, device);
    return ViewTask(task);
}

void IPodStore::batteryTurn(const std::shared_ptr<ViewTask::State>& task,
                            const IPodDevice& device) {
    // A cancelled task was already finished by cancel, so the turn only returns.
    if (task->cancelled)
        return;
    // A selection that moved to anything else ends the loop.
    if (selection() != Selection::disk(device.id)) {
        task->finish();
        return;
    }
    auto again = [this, task, device] {
        ViewTask::State::after(task, this, periods.battery,
                               [this, task, device] { batteryTurn(task, device); });
    };
    // While the device is busy, the turn only waits for the next period and reads nothing.
    if (activeDeviceID_ == device.id) {
        again(); // the operation owns the device meanwhile
        return;
    }
    // The read goes through sources.readBattery, so a test source stands in for the device.
    Task::run(
        TaskPriority::utility, this, [read = sources.readBattery, device] { return read(device); },
        [this, task, device, again](std::optional<BatteryReading> result, std::exception_ptr) {
            // A read that failed shows no battery, like a device that has none.
            if (task->cancelled || selection() != Selection::disk(device.id)) {
                task->finish();
                return;
            }
            // No result, an exception or a missing USB device all become an empty reading, and so
            // no battery.
            const BatteryReading reading = result ? *result : BatteryReading();
            const std::optional<IPodBattery> state = reading ? reading->second : std::nullopt;
            // batteryChanged is emitted only when the state differs from the one shown.
            if (state != battery_)
                setBattery(state);
            // The loop goes on only for products that report a battery word.
            if (reading && reading->first)
                again();
            else
                task->finish(); // products without a battery word are read once
        });
}

IPodStore::ViewTask IPodStore::loadSoftwareVersion(const IPodDevice& device) {
    auto task = std::make_shared<ViewTask::State>();
    // Read once, not repeated. A volume that no longer has its identity yields no version.
    Task::run(
        TaskPriority::utility, this,
        [device]() -> std::optional<QString> {
            if (!device.hasIdentity())
                return std::nullopt;
            return device.firmwareVersion();
        },
        [this, task, id = device.id](std::optional<std::optional<QString>> result,
                                     std::exception_ptr) {
            // A read that failed shows no version, like a device that reports none.
            if (!task->cancelled && selection() == Selection::disk(id))
                setSoftwareVersion(result ? *result : std::nullopt);
            // Finished in every case, whether the version was shown or dropped.
            task->finish();
        });
    return ViewTask(task);
}

// ---------------------------------------------------------------------------------------------
// Eject

void IPodStore::eject(const IPodDevice& device) {
    // One operation at a time, so there is no eject while any device is busy.
    if (activeDeviceID_)
        return;
    const AppLanguage language = AppLanguages::stored();
    // The name and language are fixed up front, before the eject, for a possible failure message.
    const QString name = displayName(device.id, language);
    std::optional<quint64> usbID;
    // The USB ID is looked up before the eject, while the device is still in the registry's
    // mounted list.
    if (const auto found = registry->mountedUSBIDs().constFind(device.id);
        found != registry->mountedUSBIDs().cend())
        usbID = *found;
    // Setting the busy device stops the preview and destroys its player first, so that it
    // holds no file on the volume open.
    setActiveDeviceID(device.id);
    Task::run(
        TaskPriority::userInitiated, this,
        [device] {
            // Its cover process would keep the volume busy.
            StoredCovers::endFor(device.volumeKey());
            // The eject receives a check that throws once the volume at the path has changed.
            IPodEject::eject(device.mountPoint, [device] { device.verifyIdentity(); });
        },
        [this, device, usbID, name, language](std::optional<bool> done, std::exception_ptr error) {
            // The busy mark is cleared on both outcomes before anything is refreshed.
            setActiveDeviceID(std::nullopt);
            if (done && !error) {
                // On success, the refresh receives the ejected device's USB ID.
                refreshDevices(usbID);
                return;
            }
            const QString reason = localizedDescription(error, language);
            // A failed eject refreshes the list and reloads the library if the device is still
            // selected, then shows the failure reason.
            refreshDevices(std::nullopt, std::nullopt, [this, id = device.id] {
                if (selection() == Selection::disk(id))
                    reloadSelection();
            });
            setAlert(IPodEject::failureMessage(name, reason, language));
        });
}
