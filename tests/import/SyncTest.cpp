// libgpod ends each of its writes with sync(), which waits for every disk of the machine. A read
// of the iPod (both helper processes and the application's own session, each of which writes a
// database to a scratch folder) makes no one wait: it calls no sync at all. A save makes its own
// volume durable, and no other.

#include "ImportFixture.h"
#include "support/SyscallTrace.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/syscall.h>

using namespace ImportTest;
using TestSupport::IPodVolume;

namespace {

// What a traced run synced, and the helper processes it started.
struct Syncs {
    int whole = 0;       // sync()
    QStringList volumes; // what each syncfs() named
    int openHelpers = 0;
    int coverHelpers = 0;
};

QByteArray stringAt(pid_t pid, unsigned long long address) {
    const QByteArray bytes = TestSupport::memoryAt(pid, address, 4096);
    return bytes.left(bytes.indexOf('\0'));
}

Syncs traceSyncs(const QStringList& command, QString* unavailable) {
    Syncs syncs;
    const QByteArray helper = qgetenv("LORVANEL_OPEN_HELPER");
    const TestSupport::TracedRun run = TestSupport::runTraced(
        command, {{SYS_sync}, {SYS_syncfs}, {SYS_execve}},
        {[&](pid_t pid, const user_regs_struct& registers) {
            switch (registers.orig_rax) {
            case SYS_sync:
                ++syncs.whole;
                break;
            case SYS_syncfs:
                syncs.volumes.append(QFile::decodeName(
                    TestSupport::fdPath(pid, long(TestSupport::argument(registers, 0)))));
                break;
            case SYS_execve:
                if (stringAt(pid, TestSupport::argument(registers, 0)) == helper) {
                    // Its first argument tells the cover process from the open helper.
                    const QByteArray pointer =
                        TestSupport::memoryAt(pid, TestSupport::argument(registers, 1) + 8, 8);
                    quint64 first = 0;
                    if (pointer.size() == 8)
                        std::memcpy(&first, pointer.constData(), 8);
                    ++(first && stringAt(pid, first) == "--covers" ? syncs.coverHelpers
                                                                   : syncs.openHelpers);
                }
                break;
            }
            return TestSupport::AtEntry::resume;
        }});
    *unavailable = run.unavailable;
    EXPECT_EQ(run.exitCode, 0) << qPrintable(command.join(u' '));
    return syncs;
}

class Sync : public CutSaveFixture {};

} // namespace

TEST_F(Sync, AReadSyncsNothingAndASaveItsOwnVolumeAlone) {
    if (const QString why = whyImportsCannotRun(); !why.isEmpty())
        GTEST_SKIP() << qPrintable(why);
    // A classic: libgpod's reading of its database is checked by a write to a scratch folder.
    IPodVolume tree(QStringLiteral("MB029"));
    for (int i = 0; i < 3; ++i)
        tree.addTrack({.title = QStringLiteral("Song %1").arg(i),
                       .album = QStringLiteral("Album %1").arg(i),
                       .sourceFile = plainSong(),
                       .artwork = true,
                       .artworkColor = 0x405060u * quint32(i + 1)});
    tree.write();
    const struct {
        const char* what;
        QStringList action;
        bool saves;
    } runs[] = {
        {"a read", {QStringLiteral("read"), QStringLiteral("-")}, false},
        {"a delete", {QStringLiteral("delete"), QString::number(tree.trackID(1))}, true},
        {"an import", {QStringLiteral("import"), newSong()}, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const auto ipod = MountedIPod::make(FileSystem::tmpfs, tree);
        ASSERT_TRUE(ipod);
        QString unavailable;
        const Syncs syncs = traceSyncs(
            QStringList{QStringLiteral(LORVANEL_CUT_SAVE_PATH), ipod->mountPoint()} + run.action,
            &unavailable);
        if (!unavailable.isEmpty())
            GTEST_SKIP() << qPrintable(unavailable);
        EXPECT_EQ(syncs.whole, 0);
        EXPECT_EQ(syncs.volumes.isEmpty(), !run.saves);
        for (const QString& volume : syncs.volumes)
            EXPECT_EQ(volume, ipod->mountPoint());
        EXPECT_GE(syncs.openHelpers, 1);
        if (!run.saves) {
            EXPECT_GE(syncs.coverHelpers, 1);
        }
    }
}
