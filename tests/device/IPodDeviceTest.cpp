/*
 * Checks that IPodDevice identifies a mounted volume by its canonical path, its device and its
 * root inode, and that verifyIdentity throws once another volume takes that path. The mount tests
 * need real tmpfs or loop mounts and skip with the reason given when these are unavailable. The
 * fake-USB tests build the same kind of volume with FakeIPodVolume. They register fake USB, block
 * and SCSI devices tied to it in a FakeUSBTestbed, and only then call identify. From there they
 * check how the device walks to its USB parent to read the battery, serial numbers and firmware,
 * and what the database open receives from SCSI.
 */
#include "FakeUSBTestbed.h"
#include "TestVolumes.h"

#include "device/IPodDevice.h"
#include "device/IPodDeviceError.h"
#include "device/IPodProbe.h"
#include "library/DatabasePreflight.h"
#include "library/LibrarySnapshot.h"
#include "support/DeviceDescriptions.h"
#include "support/IPodVolume.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using TestVolumes::Mount;

namespace {

class IPodDeviceMounts : public ::testing::Test {
protected:
    // Skips the whole fixture when TestVolumes gives a reason that mounts are unavailable. The
    // scratch directory holds every mount point.
    void SetUp() override {
        const QString why = TestVolumes::whyMountsAreUnavailable();
        if (!why.isEmpty())
            GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(scratch.isValid());
    }

    // Returns the English description of the IPodDeviceError that verifyIdentity throws. Returns
    // an empty string when nothing is thrown, so tests can compare messages directly.
    QString disconnectedText(const IPodDevice& device) {
        try {
            device.verifyIdentity();
        } catch (const IPodDeviceError& error) {
            return error.description(AppLanguage::english);
        }
        return {};
    }

    QTemporaryDir scratch;
};

} // namespace

TEST_F(IPodDeviceMounts, IdentifiesATmpfsVolumeWithSpacesAndNoticesAnotherAtTheSamePath) {
    // The mount point's name holds an apostrophe and two spaces.
    const QString path = scratch.path() + QStringLiteral("/Jo's iPod  classic");
    auto first = Mount::tmpfs(path, QStringLiteral("size=4m"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(TestVolumes::makeIPodTree(path));

    const auto device = IPodDevice::fromMountPoint(path);
    ASSERT_TRUE(device);
    // The identity keeps the canonical path of the mount point, not the path as given.
    EXPECT_EQ(device->mountPoint, QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(device->id.path, device->mountPoint);
    // The 4 MB tmpfs is expected to report more than 3 MB in total.
    EXPECT_GT(device->totalBytes, 3 * 1024 * 1024);
    EXPECT_GT(device->freeBytes, 0);
    EXPECT_LE(device->freeBytes, device->totalBytes);
    EXPECT_NO_THROW(device->verifyIdentity());
    EXPECT_EQ(volumeIdentity(path), device->id);

    // Linux hands the new tmpfs the same device number and root inode.
    ASSERT_TRUE(first->unmount());
    // After the unmount, the same path no longer matches the saved identity.
    EXPECT_EQ(disconnectedText(*device), QStringLiteral("The iPod was disconnected."));
    auto second = Mount::tmpfs(path, QStringLiteral("size=4m"));
    ASSERT_TRUE(second);
    ASSERT_TRUE(TestVolumes::makeIPodTree(path));
    const auto other = volumeIdentity(path);
    ASSERT_TRUE(other);
    // The new tmpfs has the same root inode, yet the old device is still reported as disconnected.
    // The next check shows the identity differs in more than the inode.
    EXPECT_EQ(other->inode, device->id.inode);
    EXPECT_EQ(disconnectedText(*device), QStringLiteral("The iPod was disconnected."));
    const auto replacement = IPodDevice::fromMountPoint(path);
    ASSERT_TRUE(replacement);
    EXPECT_FALSE(replacement->id == device->id);
}

TEST_F(IPodDeviceMounts, TellsTwoImagesOnOneLoopDeviceApart) {
    if (const QString why = TestVolumes::whyLoopImagesAreUnavailable(); !why.isEmpty())
        GTEST_SKIP() << qPrintable(why);
    const QString imageA = scratch.path() + QStringLiteral("/a.img");
    const QString imageB = scratch.path() + QStringLiteral("/b.img");
    // Both images are made before either is mounted, so each mount reuses the same path.
    ASSERT_TRUE(TestVolumes::makeExt4Image(imageA));
    ASSERT_TRUE(TestVolumes::makeExt4Image(imageB));
    const QString path = scratch.path() + QStringLiteral("/IPOD");

    auto first = Mount::image(imageA, path);
    ASSERT_TRUE(first);
    ASSERT_TRUE(TestVolumes::makeIPodTree(path));
    const auto device = IPodDevice::fromMountPoint(path);
    ASSERT_TRUE(device);
    // diskSequence must be nonzero for a loop-backed volume, so it can tell images apart.
    EXPECT_EQ(device->id.inode, 2u); // the root of every ext4 volume
    EXPECT_NE(device->id.diskSequence, 0u);
    EXPECT_NO_THROW(device->verifyIdentity());
    const QString loop = first->loopDevice();
    ASSERT_TRUE(first->unmount());

    // The second image goes onto the same loop device when it is still free.
    auto second = Mount::image(imageB, path, loop);
    if (!second)
        second = Mount::image(imageB, path);
    ASSERT_TRUE(second);
    ASSERT_TRUE(TestVolumes::makeIPodTree(path));
    const auto now = volumeIdentity(path);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->path, device->id.path);
    EXPECT_EQ(now->inode, device->id.inode);
    EXPECT_EQ(disconnectedText(*device), QStringLiteral("The iPod was disconnected."));
    // On the same loop device the filesystem field matches, so only diskSequence separates the two
    // images.
    if (second->loopDevice() == loop) {
        EXPECT_EQ(now->filesystem, device->id.filesystem);
        EXPECT_NE(now->diskSequence, device->id.diskSequence);
    }
}

TEST_F(IPodDeviceMounts, KeepsTheIdentityAcrossAReadOnlyRemount) {
    const QString path = scratch.path() + QStringLiteral("/ro");
    auto mount = Mount::tmpfs(path, QStringLiteral("size=2m"));
    ASSERT_TRUE(mount);
    ASSERT_TRUE(TestVolumes::makeIPodTree(path));
    const auto device = IPodDevice::fromMountPoint(path);
    ASSERT_TRUE(device);
    // volumeCapacity reports the mount as writable at first.
    EXPECT_EQ(volumeCapacity(path)->isReadOnly, false);

    // The remount changes only the read-only flag. Both verifyIdentity and a fresh lookup must
    // still see the same identity.
    ASSERT_TRUE(mount->remount(QStringLiteral("ro")));
    const auto capacity = volumeCapacity(path);
    ASSERT_TRUE(capacity);
    EXPECT_TRUE(capacity->isReadOnly);
    EXPECT_NO_THROW(device->verifyIdentity());
    const auto again = IPodDevice::fromMountPoint(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, device->id);
}

TEST_F(IPodDeviceMounts, AnswersNothingOverUSBForAVolumeWithoutAUSBDevice) {
    if (const QString why = TestVolumes::whyLoopImagesAreUnavailable(); !why.isEmpty())
        GTEST_SKIP() << qPrintable(why);
    const QString image = scratch.path() + QStringLiteral("/plain.img");
    ASSERT_TRUE(TestVolumes::makeExt4Image(image));
    const QString path = scratch.path() + QStringLiteral("/plain");
    auto mount = Mount::image(image, path);
    ASSERT_TRUE(mount);
    ASSERT_TRUE(TestVolumes::makeIPodTree(path));
    const auto device = IPodDevice::fromMountPoint(path);
    ASSERT_TRUE(device);

    // A plain loop image has no USB device above it, so every USB query gives no value.
    EXPECT_FALSE(device->withUSBDevice([](const USBHostDevice&, int) { return 1; }));
    EXPECT_FALSE(device->usbRegistryEntryID());
    EXPECT_FALSE(device->readBattery());
    EXPECT_FALSE(device->usbSerialNumber());
    EXPECT_FALSE(device->firmwareVersionOverUSB());
}

TEST(IPodDevice, RequiresAniPodControlFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(IPodDevice::fromMountPoint(dir.path() + QStringLiteral("/missing")));

    // What stands at "iPod_Control": a link in a folder's place is listed too, so that its
    // library can say why it is read-only.
    using Make = std::function<bool(const QString& control, const QString& elsewhere)>;
    const struct {
        const char* name;
        Make make;
        bool listed;
    } cases[] = {
        {"a folder", [](const QString& c, const QString&) { return QDir().mkpath(c); }, true},
        {"a link to a folder",
         [](const QString& c, const QString& e) { return QDir().mkpath(e) && QFile::link(e, c); },
         true},
        {"a link to nothing", [](const QString& c, const QString& e) { return QFile::link(e, c); },
         true},
        {"nothing", [](const QString&, const QString&) { return true; }, false},
        {"a file",
         [](const QString& c, const QString&) { return QFile(c).open(QIODevice::WriteOnly); },
         false},
        {"a link to a file",
         [](const QString& c, const QString& e) {
             // The file is created at the target first, then linked into place.
             return QFile(e).open(QIODevice::WriteOnly) && QFile::link(e, c);
         },
         false},
    };
    // Each case gets its own fresh volume. The case's make function creates "iPod_Control", and
    // "elsewhere" is the target any link points to.
    for (const auto& [name, make, listed] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir volume;
        ASSERT_TRUE(volume.isValid());
        ASSERT_TRUE(make(volume.filePath(QStringLiteral("iPod_Control")),
                         volume.filePath(QStringLiteral("elsewhere"))));
        EXPECT_EQ(IPodDevice::fromMountPoint(volume.path()).has_value(), listed);
    }
}

TEST(IPodDevice, ResolvesAMountPointGivenThroughALink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = dir.path() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/iPod_Control")));
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(real, link));

    const auto device = IPodDevice::fromMountPoint(link);
    ASSERT_TRUE(device);
    const QString resolved = QFileInfo(real).canonicalFilePath();
    EXPECT_EQ(device->mountPoint, resolved);
    EXPECT_EQ(device->id.path, resolved);
    // The link itself has an identity of its own (lstat does not follow it).
    EXPECT_NE(volumeIdentity(link)->inode, device->id.inode);
}

TEST(IPodDevice, FailsTheIdentityWhenTheFolderIsReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/pod");
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/iPod_Control")));
    const auto device = IPodDevice::fromMountPoint(path);
    ASSERT_TRUE(device);
    // Removing the folder after the lookup is enough for verifyIdentity to throw.
    ASSERT_TRUE(QDir(path).removeRecursively());
    EXPECT_THROW(device->verifyIdentity(), IPodDeviceError);
}

// The whole walk from a real mount through udev to a fake USB iPod.
namespace {

// Mounts an ext4 image at a path with a space and records the mount's device number as
// "major:minor". addBlockDevice takes that number to tie a fake block device to this real mount.
// setUp returns false on the first step that fails. identify must come after the fake devices are
// added.
struct FakeIPodVolume {
    QTemporaryDir scratch;
    std::unique_ptr<Mount> mount;
    std::optional<IPodDevice> device;
    QString number; // "7:3"

    bool setUp() {
        const QString image = scratch.path() + QStringLiteral("/pod.img");
        if (!TestVolumes::makeExt4Image(image))
            return false;
        const QString path = scratch.path() + QStringLiteral("/Fake iPod");
        mount = Mount::image(image, path);
        if (!mount || !TestVolumes::makeIPodTree(path))
            return false;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return false;
        // major and minor split st_dev, the device of the mount point's root.
        number = QStringLiteral("%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
        return true;
    }

    // Once the fake devices exist: the identity reads udev, which umockdev now answers.
    bool identify() {
        device = IPodDevice::fromMountPoint(mount->path());
        return device.has_value();
    }
};

// A classic's answer to an inquiry for its description: in pages of what one inquiry carries,
// listed on page 0xC0.
FakeSCSIReply descriptionPage(const FakeInquiry& inquiry, const QByteArray& description) {
    // Each page carries what one inquiry can hold: the allocation length minus the 4-byte header.
    constexpr int pageBytes = IPodProbe::vpdAllocationLength - 4;
    const quint8 page = inquiry.cdb[2];
    // Rounds up. For example, a description of 2 × pageBytes + 1 bytes takes 3 pages, 0xC2 to
    // 0xC4, and page 0xC0 lists those three codes.
    const int pages = int((description.size() + pageBytes - 1) / pageBytes);
    QByteArray payload;
    if (page == 0xC0) {
        for (int i = 0; i < pages; ++i)
            payload += char(0xC2 + i);
    } else if (page >= 0xC2 && page < 0xC2 + pages) {
        // Page 0xC2 + k returns the k-th slice. A page outside the listed range gets an empty
        // payload.
        payload = description.mid((page - 0xC2) * pageBytes, pageBytes);
    }
    // The header puts the page code in byte 1 and the payload length in byte 3, as a single byte.
    QByteArray answer(4, '\0');
    answer[1] = char(page);
    answer[3] = char(payload.size());
    return FakeSCSIReply{answer + payload, 0, 0};
}

} // namespace

TEST(IPodDeviceFakeUSB, WalksFromTheMountedVolumeToItsAppleUSBDevice) {
    if (!TestVolumes::whyLoopImagesAreUnavailable().isEmpty())
        GTEST_SKIP() << qPrintable(TestVolumes::whyLoopImagesAreUnavailable());
    // Outside the fake USB environment the test returns early and counts as passed.
    if (!runsInFakeUSBEnvironment())
        return;
    FakeIPodVolume volume;
    ASSERT_TRUE(volume.setUp());
    FakeUSBTestbed bed;
    FakeUSBTestbed::USBDeviceSpec spec;
    spec.productID = 0x1303;
    const QString usb = bed.addUSBDevice(spec);
    bed.addBlockDevice(usb, QStringLiteral("sdb"), volume.number);
    ASSERT_TRUE(volume.identify());
    int requests = 0;
    // Every control request to the device's node is counted and answered according to its value
    // field.
    bed.answerControlRequests(FakeUSBTestbed::usbNode(1, 2), [&](const FakeControlRequest& r) {
        ++requests;
        return replyWith(r.value == 0 ? QByteArray("\x01\x00", 2) : QByteArray("\x86\x37", 2));
    });

    const auto found =
        volume.device->withUSBDevice([](const USBHostDevice& service, int productID) {
            // The callback receives the USB device and its product id. withUSBDevice returns the
            // callback's result, or no value.
            return std::make_pair(service.sysPath(), productID);
        });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second, 0x1303);
    EXPECT_TRUE(found->first.endsWith(QStringLiteral("/1-1")));
    EXPECT_TRUE(volume.device->usbRegistryEntryID());

    const auto battery = volume.device->readBattery();
    ASSERT_TRUE(battery);
    // The first part reports a battery-bearing product. The second part holds the reading decoded
    // from the two replies.
    EXPECT_TRUE(battery->first);
    ASSERT_TRUE(battery->second);
    EXPECT_EQ(battery->second->percent, 55);
    EXPECT_TRUE(battery->second->isFullyCharged);
    // The battery read made exactly two control requests.
    EXPECT_EQ(requests, 2);
}

TEST(IPodDeviceFakeUSB, ReportsABatteryProductEvenWhenTheWordCannotBeRead) {
    if (!TestVolumes::whyLoopImagesAreUnavailable().isEmpty())
        GTEST_SKIP() << qPrintable(TestVolumes::whyLoopImagesAreUnavailable());
    if (!runsInFakeUSBEnvironment())
        return;
    FakeIPodVolume volume;
    ASSERT_TRUE(volume.setUp());
    FakeUSBTestbed bed;
    FakeUSBTestbed::USBDeviceSpec spec;
    spec.productID = 0x1303;
    const QString usb = bed.addUSBDevice(spec);
    bed.addBlockDevice(usb, QStringLiteral("sdb"), volume.number);
    ASSERT_TRUE(volume.identify());
    bed.answerControlRequests(FakeUSBTestbed::usbNode(1, 2), [](const FakeControlRequest&) {
        // Every request stalls, so the product still reports a battery while the reading stays
        // empty.
        return replyFailing(EPIPE); // stalled
    });
    const auto battery = volume.device->readBattery();
    ASSERT_TRUE(battery);
    EXPECT_TRUE(battery->first);
    EXPECT_FALSE(battery->second);
}

TEST(IPodDeviceFakeUSB, StopsAtTheFirstUSBDeviceEvenWhenItIsNotApple) {
    if (!TestVolumes::whyLoopImagesAreUnavailable().isEmpty())
        GTEST_SKIP() << qPrintable(TestVolumes::whyLoopImagesAreUnavailable());
    if (!runsInFakeUSBEnvironment())
        return;
    FakeIPodVolume volume;
    ASSERT_TRUE(volume.setUp());
    FakeUSBTestbed bed;
    FakeUSBTestbed::USBDeviceSpec apple;
    apple.productID = 0x1261;
    // The first added device becomes the parent of the reader. The reader sets its own vendor id
    // while keeping the parent's product id, and the block device hangs under the reader.
    const QString hub = bed.addUSBDevice(apple);
    FakeUSBTestbed::USBDeviceSpec reader;
    reader.name = QStringLiteral("1-1.1");
    reader.parent = hub;
    reader.vendorID = 0x0BDA;
    reader.productID = 0x1261;
    reader.deviceNumber = 3;
    reader.portPath = QStringLiteral("1.1");
    const QString card = bed.addUSBDevice(reader);
    bed.addBlockDevice(card, QStringLiteral("sdc"), volume.number);
    ASSERT_TRUE(volume.identify());

    // The walk stops at the reader, so neither the USB callback nor the battery read gets a
    // device, even though the parent matches.
    EXPECT_FALSE(volume.device->withUSBDevice([](const USBHostDevice&, int id) { return id; }));
    const auto battery = volume.device->readBattery();
    EXPECT_FALSE(battery);
}

TEST(IPodDeviceFakeUSB, AClassicReportsNoBatteryAndReadsItsSerialOverSCSI) {
    if (!TestVolumes::whyLoopImagesAreUnavailable().isEmpty())
        GTEST_SKIP() << qPrintable(TestVolumes::whyLoopImagesAreUnavailable());
    if (!runsInFakeUSBEnvironment())
        return;
    FakeIPodVolume volume;
    ASSERT_TRUE(volume.setUp());
    FakeUSBTestbed bed;
    FakeUSBTestbed::USBDeviceSpec spec;
    spec.productID = 0x1261;
    const QString usb = bed.addUSBDevice(spec);
    bed.addBlockDevice(usb, QStringLiteral("sdb"), volume.number);
    // A SCSI generic node under the same USB device answers the inquiries.
    bed.addSCSIGeneric(usb, QStringLiteral("sg1"), QStringLiteral("21:1"));
    ASSERT_TRUE(volume.identify());
    const QByteArray plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>SerialNumber</key><string>8K1234YMX</string>"
        "<key>VisibleBuildID</key><string>0x02218000 (2.0.4)</string></dict></plist>\n";
    int inquiries = 0;
    bed.answerInquiries(QStringLiteral("/dev/sg1"), [&](const FakeInquiry& q) {
        ++inquiries;
        const quint8 page = q.cdb[2];
        QByteArray payload;
        if (page == 0xC0) {
            // Page 0xC0 lists two pages. The plist is split between them at byte 100.
            payload = QByteArray("\xC2\xC3", 2);
        } else if (page == 0xC2) {
            payload = plist.left(100);
        } else if (page == 0xC3) {
            payload = plist.mid(100);
        }
        QByteArray answer(4, '\0');
        answer[1] = char(page);
        // This handler writes the length as two bytes, high byte in byte 2 and low byte in byte 3.
        answer[2] = char(payload.size() >> 8);
        answer[3] = char(payload.size() & 0xFF);
        return FakeSCSIReply{answer + payload, 0, 0};
    });

    const auto battery = volume.device->readBattery();
    ASSERT_TRUE(battery);
    EXPECT_FALSE(battery->first);
    EXPECT_FALSE(battery->second);
    // Reading the battery sent no inquiries for this product.
    EXPECT_EQ(inquiries, 0);

    // The expected firmware is the parenthesised version in VisibleBuildID.
    EXPECT_EQ(volume.device->firmwareVersionOverUSB(), QStringLiteral("2.0.4"));
    const auto serial = volume.device->withUSBDevice(
        [](const USBHostDevice& s, int id) { return readSerialNumber(s, id); });
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, QStringLiteral("8K1234YMX"));
    // The classic's serial is not what the database's shuffle lookup asks for.
    EXPECT_FALSE(volume.device->usbSerialNumber());

    // Without the file on the volume the open gets the SCSI copy; with it, nothing is read.
    inquiries = 0;
    const auto open = volume.device->withUSBDevice([&](const USBHostDevice& s, int id) {
        return volume.device->sysInfoExtendedForOpen(s, id);
    });
    ASSERT_TRUE(open);
    EXPECT_EQ(open->first, 0x1261);
    EXPECT_EQ(open->second, plist);
    // The three inquiries are the page list at 0xC0, then pages 0xC2 and 0xC3.
    EXPECT_EQ(inquiries, 3);
    QFile file(volume.device->mountPoint + QStringLiteral("/iPod_Control/Device/SysInfoExtended"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(plist);
    file.close();
    inquiries = 0;
    const auto withFile = volume.device->withUSBDevice([&](const USBHostDevice& s, int id) {
        return volume.device->sysInfoExtendedForOpen(s, id);
    });
    ASSERT_TRUE(withFile);
    // Once SysInfoExtended exists on the volume, no SCSI copy is read and none is returned.
    EXPECT_FALSE(withFile->second);
    EXPECT_EQ(inquiries, 0);
}

TEST(IPodDeviceFakeUSB, AClassicsDescriptionOverSCSIThatIsNotPlainIsLeftOutOfTheOpen) {
    if (!TestVolumes::whyLoopImagesAreUnavailable().isEmpty())
        GTEST_SKIP() << qPrintable(TestVolumes::whyLoopImagesAreUnavailable());
    if (!runsInFakeUSBEnvironment())
        return;
    FakeIPodVolume volume;
    ASSERT_TRUE(volume.setUp());
    {
        // The scope ends this IPodVolume once its files have been copied with cp -a onto the
        // mounted image. Only the copy is used afterwards.
        TestSupport::IPodVolume classic(QStringLiteral("MB029"));
        classic.addTrack({.title = QStringLiteral("One"), .artwork = true});
        classic.addTrack({.title = QStringLiteral("Two")});
        classic.write();
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-a"), classic.mountPoint() + QStringLiteral("/."),
                               volume.mount->path()}),
            0);
    }
    FakeUSBTestbed bed;
    FakeUSBTestbed::USBDeviceSpec spec;
    spec.productID = 0x1261;
    const QString usb = bed.addUSBDevice(spec);
    bed.addBlockDevice(usb, QStringLiteral("sdb"), volume.number);
    bed.addSCSIGeneric(usb, QStringLiteral("sg1"), QStringLiteral("21:1"));
    ASSERT_TRUE(volume.identify());
    QByteArray description;
    // description is captured by reference, so each form set in the loop is what the handler
    // serves.
    bed.answerInquiries(QStringLiteral("/dev/sg1"), [&](const FakeInquiry& inquiry) {
        return descriptionPage(inquiry, description);
    });
    const IPodDatabaseError reason = IPodDatabaseError::unreadableDeviceDescription(std::nullopt);
    for (const auto& form : TestSupport::unplainDescriptions()) {
        SCOPED_TRACE(form.name);
        description = form.bytes;
        // The tree is snapshotted before the reads. An empty difference afterwards shows that
        // neither readLibrary nor openDatabase changed any file.
        const auto before = TestSupport::snapshotTree(volume.mount->path());
        DatabasePreflight::forgetReadDatabases();
        const LibrarySnapshot library = volume.device->readLibrary();
        // Both paths block writes for the same reason while still loading both tracks.
        EXPECT_EQ(library.writeBlocker, reason);
        EXPECT_EQ(library.tracks.size(), 2);
        const auto database = volume.device->openDatabase();
        EXPECT_EQ(database->writeBlocker(), reason);
        EXPECT_EQ(database->loadTracks().size(), 2);
        EXPECT_EQ(TestSupport::differences(before, TestSupport::snapshotTree(volume.mount->path())),
                  QStringList());
    }
}

TEST(IPodDeviceFakeUSB, AThirdGenerationShuffleGetsItsSerialFromTheUSBSysInfoExtended) {
    if (!TestVolumes::whyLoopImagesAreUnavailable().isEmpty())
        GTEST_SKIP() << qPrintable(TestVolumes::whyLoopImagesAreUnavailable());
    if (!runsInFakeUSBEnvironment())
        return;
    FakeIPodVolume volume;
    ASSERT_TRUE(volume.setUp());
    FakeUSBTestbed bed;
    FakeUSBTestbed::USBDeviceSpec spec;
    spec.productID = 0x1302;
    const QString usb = bed.addUSBDevice(spec);
    bed.addBlockDevice(usb, QStringLiteral("sdb"), volume.number);
    ASSERT_TRUE(volume.identify());
    const QByteArray plist = "<plist version=\"1.0\"><dict><key>SerialNumber</key>"
                             "<string>CC0001ALB</string><key>VisibleBuildID</key>"
                             "<string>1.1</string></dict></plist>";
    bed.answerControlRequests(FakeUSBTestbed::usbNode(1, 2), [&](const FakeControlRequest& r) {
        // Only a request with value 2 and index 0 is answered. Any other request stalls, so the
        // serial and firmware must come through that one request.
        if (r.value != 2 || r.index != 0)
            return replyFailing(EPIPE);
        return replyWith(plist);
    });
    EXPECT_EQ(volume.device->usbSerialNumber(), QStringLiteral("CC0001ALB"));
    // No SCSI node: the firmware comes from the USB copy for this product.
    EXPECT_EQ(volume.device->firmwareVersionOverUSB(), QStringLiteral("1.1"));
    const auto battery = volume.device->readBattery();
    ASSERT_TRUE(battery);
    // This product also reports no battery.
    EXPECT_FALSE(battery->first);
}
