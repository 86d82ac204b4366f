#pragma once

// What a disk unplugged in the middle of a run can hold: the run's changes below a folder are
// recorded with their bytes (ptrace and a seccomp filter, x86-64, every process and thread it
// starts; only calls that succeed), and any state the disk may be left in is laid out again.
//
// A cut after the first k operations keeps what was durable by then, and any subset of the
// rest: a file's data and length are durable once fsync or fdatasync ran on it, a folder's
// names once fsync ran on it, everything once sync or syncfs ran. Each data write, length
// change and name change lands or not on its own; those that land apply in program order
// (a file grown without its data reads zeros; a shrink drops the data past the new end).
//
//     const TestSupport::UnplugModel model = TestSupport::UnplugModel::record(command, root);
//     if (!model.unavailable().isEmpty())
//         GTEST_SKIP() << qPrintable(model.unavailable());
//     ASSERT_EQ(model.error(), QString());
//     ASSERT_EQ(model.selfCheck(), QString());
//     for (int cut = 0; cut <= model.size(); ++cut)
//         model.forEachState(cut, {}, [&](const std::vector<int>& landed) {
//             model.materialize(cut, landed, freshFolder);       // then check the iPod there
//         });

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace TestSupport {

// One change that lands on the disk or not, or a barrier. One call can make two: a write past
// the end (its data, the new length) and a rename across folders (one change a folder).
struct UnplugOperation {
    enum class Kind {
        write,      // a file's bytes at offset
        resize,     // a file's length: O_TRUNC, ftruncate, truncate, fallocate, a write past it
        create,     // a new file's name
        mkdir,      // a new folder's name
        link,       // one more name of a file
        unlink,     // a file's name removed
        rmdir,      // a folder's name removed
        rename,     // within one folder: the new name and the old one's removal, at once
        renameFrom, // across folders: the old name's removal, in the old folder
        renameTo,   // across folders: the new name, in the new folder
        fsync,      // a file's data and length, or a folder's names, made durable
        fdatasync,  // a file's data and length made durable (a folder's names are not)
        sync,       // everything made durable
        syncfs,
    };
    Kind kind = Kind::write;
    // Below the root, when issued: the file or folder (the folder ends in '/'); for names, the
    // name made or removed (the new one for renames); empty for sync and syncfs.
    QString path = {};
    // Renames: the old name.
    QString from = {};
    // write: where and how many bytes; resize: the new length.
    qint64 offset = 0;
    qint64 length = 0;
    // The number of the recorded call it comes from, counting from 0.
    int call = 0;

    bool isBarrier() const { return kind >= Kind::fsync; }
    // For messages: "write iPod_Control/iTunes/iTunesDB 0+4096".
    QString text() const;

    // The model's own: the file (data, length, fsync of a file) or folder (names, fsync of a
    // folder) it changes, the bytes written, the names it sets (-1: removed), all at once.
    int node = -1;
    QByteArray bytes = {};
    std::vector<std::pair<QByteArray, int>> names = {};
};

class UnplugModel {
public:
    // Takes the tree below root (regular files and folders only), runs command (the program
    // and its arguments) to its end and records its operations below root.
    static UnplugModel record(const QStringList& command, const QString& root);

    // Why this machine cannot trace a run (no ptrace or seccomp filter): the caller skips.
    const QString& unavailable() const { return unavailable_; }
    // Why the tree or the run is beyond the model (a link, a writable shared mapping, a file
    // moved in from elsewhere, ...): the caller fails. Empty when all is recorded.
    const QString& error() const { return error_; }
    int exitCode() const { return exitCode_; }

    const std::vector<UnplugOperation>& operations() const { return operations_; }
    int size() const { return int(operations_.size()); }
    // The first operation at or after from of that kind, about path (either name of a
    // rename) when path is not empty; -1 when none is.
    int find(UnplugOperation::Kind kind, const QString& path = {}, int from = 0) const;

    // The operations issued before cut (0...size()) that may or may not have landed, in order.
    std::vector<int> pendingAt(int cut) const;
    bool isPendingAt(int operation, int cut) const;

    struct Sampling {
        // Every subset of the pending operations up to this many of them (2^n states);
        // beyond, none, all, each one alone, all but each one, and randomSubsets drawn from
        // seed.
        int exhaustiveLimit = 8;
        int randomSubsets = 16;
        quint64 seed = 1;
    };
    // Calls visit with each chosen subset of pendingAt(cut) that landed, without repeats.
    void forEachState(int cut, const Sampling& sampling,
                      const std::function<void(const std::vector<int>& landed)>& visit) const;

    // Lays out the state after cut with the pending operations landed (a subset of
    // pendingAt(cut)) in into, a folder that is made or is empty. Returns why not, or "".
    QString materialize(int cut, const std::vector<int>& landed, const QString& into) const;
    // For failure messages: the cut and which pending operations landed.
    QString describe(int cut, const std::vector<int>& landed) const;
    // Whether the model holds: the state with everything landed is the tree the run left, the
    // state before the first operation the tree before. Returns the differences, or "".
    QString selfCheck() const;

    // Relative path -> the file's bytes, or none for a folder.
    using Tree = QMap<QString, std::optional<QByteArray>>;
    // The tree below root; sets error (when given) on anything else than files and folders.
    static Tree readTree(const QString& root, QString* error = nullptr);
    // Readable lines on how got differs from expected; empty when equal.
    static QStringList differences(const Tree& expected, const Tree& got);

    // A file (bytes up to length, zeros past them) or a folder (its names).
    struct Node {
        bool isFolder = false;
        QByteArray data;
        qint64 length = 0;
        QMap<QByteArray, int> entries;
    };

private:
    friend class UnplugRecorder;
    std::vector<UnplugOperation> operations_;
    // Each operation's first barrier that makes it durable (size() when none does).
    std::vector<int> durableFrom_;
    // Every node the run knew as before its first operation; the root is the first.
    std::vector<Node> initial_;
    Tree before_;
    Tree after_;
    QString unavailable_;
    QString error_;
    int exitCode_ = -1;
};

} // namespace TestSupport
