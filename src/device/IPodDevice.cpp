/*
 * Finds mounted volumes that hold an iPod_Control folder and pins each one to an identity read
 * from statx, statfs and udev. Later calls read that identity again and compare it, to tell
 * whether the same volume is still at its mount path. fromMountPoint resolves the path, reads the
 * identity and capacity, and builds the IPodDevice. The USB readers go through withUSBDevice,
 * which checks the identity first and then finds the USB host device behind the block device
 * number. They run only for a vendor equal to DeviceProducts::appleVendorID, and the product ID
 * chooses which probe reads the serial number, firmware version or battery.
 */
#include "device/IPodDevice.h"

#include "device/DeviceProducts.h"
#include "device/IPodDeviceError.h"
#include "device/IPodProbe.h"
#include "device/SysInfoExtendedReader.h"

#include <QFile>
#include <QFileInfo>

#include <libudev.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#ifndef STATX_MNT_ID_UNIQUE
// Defined here when the system headers lack it, so the statx request below compiles either way.
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

namespace {

// Lets unique_ptr drop the udev context and device references on every return path of
// diskSequence.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
};
struct UdevDeviceDeleter {
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// diskseq of the whole disk behind a block device (a partition asks its disk).
quint64 diskSequence(dev_t number) {
    // A major number of 0 has no block device behind it, so there is no disk to ask. Every failure
    // in this function returns 0, which means none.
    if (major(number) == 0)
        return 0;
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context)
        return 0;
    std::unique_ptr<udev_device, UdevDeviceDeleter> device(
        udev_device_new_from_devnum(context.get(), 'b', number));
    if (!device)
        return 0;
    // A partition has no diskseq of its own, so its parent disk is looked up and asked instead.
    udev_device* disk = device.get();
    const char* type = udev_device_get_devtype(disk);
    if (type && qstrcmp(type, "partition") == 0)
        disk = udev_device_get_parent_with_subsystem_devtype(disk, "block", "disk");
    if (!disk)
        return 0;
    const char* text = udev_device_get_sysattr_value(disk, "diskseq");
    if (!text)
        return 0;
    bool ok = false;
    // The attribute is decimal text, trimmed of surrounding whitespace first. Text that does not
    // parse gives 0, the same as no diskseq.
    const quint64 value = QByteArray(text).trimmed().toULongLong(&ok, 10);
    return ok ? value : 0;
}

QString resolvedPath(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    // With a null buffer, realpath allocates its result, so it is released with free. A missing
    // path or a loop of links gives an empty string.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(encoded.constData(), nullptr),
                                                         &std::free);
    if (!resolved)
        return {};
    return QFile::decodeName(resolved.get());
}

// An iPod_Control folder, or a link in its place (to a folder, or to nothing): such a volume is
// listed, and its library opens read-only naming the link.
bool holdsControlFolder(const QString& mountPoint) {
    // lstat looks at the entry itself, so a link named iPod_Control is seen as a link rather than
    // as its target.
    const QByteArray path = QFile::encodeName(mountPoint + QStringLiteral("/iPod_Control"));
    struct stat control {};
    if (::lstat(path.constData(), &control) != 0)
        return false;
    if (S_ISDIR(control.st_mode))
        return true;
    if (!S_ISLNK(control.st_mode))
        return false;
    struct stat target {};
    // A link is accepted when stat cannot follow it (it dangles) or when it leads to a directory.
    // A link to a regular file is refused.
    return ::stat(path.constData(), &target) != 0 || S_ISDIR(target.st_mode);
}

} // namespace

std::optional<IPodDevice::ID> volumeIdentity(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray encoded = QFile::encodeName(path);
    struct statx info {};
    // AT_SYMLINK_NOFOLLOW reads the path itself, so a path that is a link yields the link's own
    // identity.
    if (::statx(AT_FDCWD, encoded.constData(), AT_SYMLINK_NOFOLLOW,
                STATX_INO | STATX_MNT_ID | STATX_MNT_ID_UNIQUE, &info) != 0)
        return std::nullopt;
    IPodDevice::ID id;
    id.path = path;
    const dev_t number = makedev(info.stx_dev_major, info.stx_dev_minor);
    id.filesystem = number;
    id.inode = info.stx_ino;
    // mountID stays 0 when the kernel filled neither mount ID.
    if (info.stx_mask & (STATX_MNT_ID | STATX_MNT_ID_UNIQUE))
        id.mountID = info.stx_mnt_id;
    id.diskSequence = diskSequence(number);
    struct statfs fs {};
    if (::statfs(encoded.constData(), &fs) == 0) {
        // The two 32-bit words of f_fsid are packed with the first one high, so words 1 and 2 give
        // 0x0000000100000002. A failing statfs leaves fileSystemID at 0.
        quint64 high = static_cast<quint32>(fs.f_fsid.__val[0]);
        quint64 low = static_cast<quint32>(fs.f_fsid.__val[1]);
        id.fileSystemID = (high << 32) | low;
    }
    return id;
}

size_t qHash(const IPodDevice::ID& id, size_t seed) noexcept {
    // Hashes the same six fields that the defaulted operator== compares, so equal IDs hash alike.
    return qHashMulti(seed, id.path, id.filesystem, id.inode, id.mountID, id.diskSequence,
                      id.fileSystemID);
}

std::optional<VolumeCapacity> volumeCapacity(const QString& path) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    VolumeCapacity capacity;
    const auto clamp = [](unsigned long long bytes) {
        return static_cast<qint64>(std::min<unsigned long long>(bytes, INT64_MAX));
    };
    // Block counts are in f_frsize units. f_bsize stands in when a file system reports 0 for it.
    const unsigned long long unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    const auto multiply = [&](unsigned long long count) {
        // Saturates instead of overflowing. With a 4096-byte unit, 1,000,000 blocks give
        // 4,096,000,000 bytes, and any count above INT64_MAX / 4096 gives INT64_MAX. A zero unit
        // makes both sizes 0.
        if (unit != 0 && count > INT64_MAX / unit)
            return static_cast<unsigned long long>(INT64_MAX);
        return count * unit;
    };
    capacity.totalBytes = clamp(multiply(info.f_blocks));
    capacity.freeBytes = clamp(multiply(info.f_bavail));
    capacity.isReadOnly = (info.f_flag & ST_RDONLY) != 0;
    return capacity;
}

std::optional<IPodDevice> IPodDevice::fromMountPoint(const QString& mountPoint) {
    // The steps must all succeed in this order: the resolved path, its identity, then the control
    // folder. Capacity is optional, and when statvfs fails both byte counts stay 0.
    const QString resolved = resolvedPath(mountPoint);
    if (resolved.isEmpty())
        return std::nullopt;
    auto id = volumeIdentity(resolved);
    if (!id)
        return std::nullopt;
    if (!holdsControlFolder(resolved))
        return std::nullopt;
    IPodDevice device;
    device.id = std::move(*id);
    device.mountPoint = resolved;
    if (const auto capacity = volumeCapacity(resolved)) {
        device.totalBytes = capacity->totalBytes;
        device.freeBytes = capacity->freeBytes;
    }
    return device;
}

void IPodDevice::verifyIdentity() const {
    // Reads the identity afresh at the stored mount point. A vanished path reads as none, and any
    // changed field counts as another volume.
    const auto current = volumeIdentity(mountPoint);
    if (!current || *current != id)
        throw IPodDeviceError();
}

bool IPodDevice::hasIdentity() const {
    const auto current = volumeIdentity(mountPoint);
    return current && *current == id;
}

std::optional<std::pair<USBHostDevice, int>> IPodDevice::findUSBDevice() const {
    // An identity that no longer holds ends the search, so a body never runs against a replaced
    // volume. The stored device number then leads to the USB host device.
    if (!hasIdentity())
        return std::nullopt;
    auto service = USBHostDevice::forBlockDevice(static_cast<dev_t>(id.filesystem));
    if (!service)
        return std::nullopt;
    const auto productID = usbVendorProductID(*service);
    if (!productID)
        return std::nullopt;
    return std::make_pair(std::move(*service), *productID);
}

std::optional<int> usbVendorProductID(const USBHostDevice& service) {
    const auto vendor = service.hexAttribute("idVendor");
    // Any other vendor, or a vendor that cannot be read, gives none.
    if (vendor != DeviceProducts::appleVendorID)
        return std::nullopt;
    return service.hexAttribute("idProduct");
}

std::optional<quint64> IPodDevice::usbRegistryEntryID() const {
    // withUSBDevice wraps the body's optional in another one, and both levels collapse into a
    // single none.
    auto entry =
        withUSBDevice([](const USBHostDevice& service, int) { return service.registryEntryID(); });
    return entry ? *entry : std::nullopt;
}

std::pair<int, std::optional<QByteArray>>
IPodDevice::sysInfoExtendedForOpen(const USBHostDevice& service, int productID) const {
    // The product ID passes through unchanged. Only DeviceProducts::classic, and only when the
    // volume lacks its SysInfoExtended file, is read over SCSI, and that read may itself give
    // none.
    if (productID != DeviceProducts::classic)
        return {productID, std::nullopt};
    if (QFileInfo::exists(mountPoint + QStringLiteral("/iPod_Control/Device/SysInfoExtended")))
        return {productID, std::nullopt};
    return {productID, IPodProbe::copySysInfoExtendedOverSCSI(service)};
}

std::optional<QString> readSerialNumber(const USBHostDevice& service, int productID) {
    using namespace DeviceProducts;
    // Each product keeps its serial number behind a different probe: a SCSI serial, or the
    // SysInfoExtended plist read over SCSI or over USB. Products not listed here, and probes that
    // read nothing, give none.
    switch (productID) {
    case shuffle2:
        return IPodProbe::copySCSISerialNumber(service);
    case nano1:
    case classic:
        if (const auto plist = IPodProbe::copySysInfoExtendedOverSCSI(service))
            return SysInfoExtendedReader::serialNumber(*plist);
        return std::nullopt;
    case shuffle3:
    case shuffle4:
    case nano5:
        if (const auto plist = IPodProbe::copySysInfoExtendedOverUSB(service))
            return SysInfoExtendedReader::serialNumber(*plist);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<QString> IPodDevice::usbSerialNumber() const {
    auto serial = withUSBDevice([](const USBHostDevice& service, int productID) {
        // Only DeviceProducts::shuffle2 and shuffle3 are asked here; every other product gives
        // none.
        if (productID != DeviceProducts::shuffle2 && productID != DeviceProducts::shuffle3)
            return std::optional<QString>();
        return readSerialNumber(service, productID);
    });
    return serial ? *serial : std::nullopt;
}

std::optional<QString> IPodDevice::firmwareVersionOverUSB() const {
    if (!hasIdentity())
        return std::nullopt;
    auto version = withUSBDevice([](const USBHostDevice& service, int productID) {
        // The SCSI read is tried first for every product. The USB read follows only for shuffle4,
        // shuffle3 and nano5, and only when SCSI gave no version.
        if (const auto plist = IPodProbe::copySysInfoExtendedOverSCSI(service)) {
            if (auto version = SysInfoExtendedReader::firmwareVersion(*plist))
                return version;
        }
        using namespace DeviceProducts;
        if (productID != shuffle4 && productID != shuffle3 && productID != nano5)
            return std::optional<QString>();
        if (const auto plist = IPodProbe::copySysInfoExtendedOverUSB(service))
            return SysInfoExtendedReader::firmwareVersion(*plist);
        return std::optional<QString>();
    });
    return version ? *version : std::nullopt;
}

std::optional<std::pair<bool, std::optional<IPodBattery>>> IPodDevice::readBattery() const {
    if (!hasIdentity())
        return std::nullopt;
    return withUSBDevice([](const USBHostDevice& service, int productID) {
        using namespace DeviceProducts;
        // false means the product has no battery word to read. true with no battery means the
        // vendor value could not be read.
        if (productID != nano5 && productID != nano6 && productID != shuffle4)
            return std::pair<bool, std::optional<IPodBattery>>(false, std::nullopt);
        std::optional<IPodBattery> battery;
        if (const auto word = IPodProbe::readUSBVendorValue(service))
            battery = IPodBattery::decode(*word);
        return std::pair<bool, std::optional<IPodBattery>>(true, battery);
    });
}
