/*
 * Records which file-system changes a traced program makes below one folder, as a list of
 * operations on a model of that folder's tree, and rebuilds on disk the tree a power cut could
 * leave at any point of that list. UnplugRecorder scans the folder into numbered nodes, then turns
 * each successful call seen at its exit into operations, keeping its own copy of the tree current
 * so that later paths and descriptors resolve to nodes. finish then marks, for each operation, the
 * first barrier that makes it durable. UnplugModel uses those marks to list the operations still
 * pending at a cut, to choose which of them landed, and to lay out and compare the resulting tree.
 */
#include "support/UnplugModel.h"

#include "support/SyscallTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace TestSupport {

using Kind = UnplugOperation::Kind;
using Node = UnplugModel::Node;

namespace {

// O_TMPFILE less O_DIRECTORY: a file without a name until it is linked.
constexpr unsigned long long unnamedFile = 020000000;

// The changes, the barriers, and what the model cannot follow.
const std::vector<TracedCall> recordedCalls = [] {
    // Starts from every call that may change a file, then adds the barriers that make changes
    // durable and the calls whose effect the model cannot replay, so that each of these stops at
    // entry and is handled at exit.
    std::vector<TracedCall> calls = fileChangingCalls();
    // These four carry no tests, so every call of them stops; exit then decides whether it
    // concerns the root.
    for (const long number : {SYS_fsync, SYS_fdatasync, SYS_sync, SYS_syncfs})
        calls.push_back({number});
    // Writes through a mapping cannot be seen: such a mapping fails the recording.
    calls.push_back({SYS_mmap, {{2, PROT_WRITE}, {3, MAP_SHARED}}});
    // Both ioctl tests compare argument 1 by equality (anyBit false), so only these two request
    // codes stop the program, not every ioctl whose code shares a bit with them.
    calls.push_back({SYS_ioctl, {{1, quint32(FICLONE), false}}});
    calls.push_back({SYS_ioctl, {{1, quint32(FICLONERANGE), false}}});
    return calls;
}();

// Copies bytes into data at offset, first growing data with zeros over any gap. Example: 4 bytes
// of data, offset 6, 2 new bytes: end is 8, bytes 4 and 5 become zero, and bytes 6 and 7 take the
// new bytes. It never shrinks data and never touches a node's length, which is kept apart.
void put(QByteArray& data, qint64 offset, const QByteArray& bytes) {
    const qint64 end = offset + bytes.size();
    if (data.size() < end) {
        // Grown in place: a file written in small pieces stays linear to lay out.
        if (data.capacity() < end)
            data.reserve(std::max(end, 2 * data.capacity()));
        const qint64 old = data.size();
        data.resize(end);
        // resize leaves the added bytes unset, so the stretch from the old end up to offset is
        // zeroed here, as a file reads zeros in a hole.
        std::memset(data.data() + old, 0, size_t(end - old));
    }
    std::memcpy(data.data() + offset, bytes.constData(), size_t(bytes.size()));
}

// Applies one operation to a node list, either the recorder's live view or a copy being replayed.
// A resize only sets length and drops data beyond it; data shorter than length stands for trailing
// zeros, which LayOut::file produces with ftruncate. The other kinds act through their (name,
// target) list on the folder operation.node, where a negative target removes the name.
void land(std::vector<Node>& nodes, const UnplugOperation& operation) {
    Node& node = nodes[size_t(operation.node)];
    switch (operation.kind) {
    case Kind::write:
        put(node.data, operation.offset, operation.bytes);
        break;
    case Kind::resize:
        node.length = operation.length;
        if (node.data.size() > operation.length)
            node.data.truncate(operation.length);
        break;
    default:
        // Changes apply in list order, so a rename removes its old name before it inserts the new
        // one.
        for (const auto& [name, target] : operation.names) {
            if (target < 0)
                node.entries.remove(name);
            else
                node.entries.insert(name, target);
        }
    }
}

// One entry found by scan: its path relative to the scanned root, the relative path of its folder
// (empty for the root itself), its own name in bytes, its lstat result, and for a file its whole
// content.
struct Scanned {
    QString relative;
    QString parent;
    QByteArray name;
    struct stat status {};
    QByteArray bytes;
};

// Every entry below folder, sorted, each folder before its entries; why not on anything else
// than files and folders.
QString scan(const QByteArray& folder, const QString& relative, std::vector<Scanned>& entries) {
    // Stops at the first problem and returns its text; entries already pushed stay, so a caller
    // gets a partial list together with the error.
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return QStringLiteral("cannot read the folder %1").arg(QFile::decodeName(folder));
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    ::closedir(dir);
    // readdir order is arbitrary; sorting the names bytewise makes two scans of equal trees list
    // their entries in the same order.
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        Scanned entry;
        entry.parent = relative;
        entry.name = name;
        entry.relative =
            (relative.isEmpty() ? QString() : relative + u'/') + QFile::decodeName(name);
        const QByteArray path = folder + '/' + name;
        // lstat rather than stat: a symbolic link is seen as itself and falls to the refusal below
        // instead of being followed.
        if (::lstat(path.constData(), &entry.status) != 0)
            return QStringLiteral("cannot read %1").arg(entry.relative);
        // The folder is pushed before its own entries are scanned, which lets the recorder's
        // constructor and readTree find every entry's parent already listed.
        if (S_ISDIR(entry.status.st_mode)) {
            entries.push_back(entry);
            if (const QString why = scan(path, entry.relative, entries); !why.isEmpty())
                return why;
        } else if (S_ISREG(entry.status.st_mode)) {
            QFile file(QFile::decodeName(path));
            if (!file.open(QIODevice::ReadOnly))
                return QStringLiteral("cannot read %1").arg(entry.relative);
            entry.bytes = file.readAll();
            entries.push_back(entry);
        } else {
            return QStringLiteral("%1 is neither a file nor a folder: links and special files "
                                  "are not modelled")
                .arg(entry.relative);
        }
    }
    return {};
}

// The offset and open flags of a descriptor, as /proc/<pid>/fdinfo reports them; both stay 0 when
// that file cannot be read.
struct FdInfo {
    qint64 position = 0;
    unsigned flags = 0;
};

// In that file pos is decimal and flags are octal, hence base 8 for the flags; lines with neither
// prefix are ignored.
FdInfo fdInfo(pid_t pid, long fd) {
    FdInfo info;
    QFile file(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
    if (!file.open(QIODevice::ReadOnly))
        return info;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("pos:"))
            info.position = line.mid(4).trimmed().toLongLong();
        else if (line.startsWith("flags:"))
            info.flags = line.mid(6).trimmed().toUInt(nullptr, 8);
    }
    return info;
}

// Reads a 64-bit word of the stopped process's memory in host byte order; it gives 0 when fewer
// than 8 bytes are readable, which a caller cannot tell apart from a stored 0.
quint64 wordAt(pid_t pid, unsigned long long address) {
    quint64 word = 0;
    const QByteArray bytes = memoryAt(pid, address, sizeof word);
    if (bytes.size() == sizeof word)
        std::memcpy(&word, bytes.constData(), sizeof word);
    return word;
}

// The bytes of a writev's buffers, as many as it wrote.
QByteArray gathered(pid_t pid, unsigned long long vectors, long count, qint64 total) {
    QByteArray bytes;
    for (long i = 0; i < count && bytes.size() < total; ++i) {
        // Each x86-64 iovec is 16 bytes, with the base pointer at offset 0 and the length at
        // offset 8. Reading stops once total bytes are gathered, so a partial write is not
        // overcounted. Example: two buffers of 10 bytes and a result of 15 read 10 bytes, then 5.
        const quint64 base = wordAt(pid, vectors + 16 * quint64(i));
        const quint64 length = wordAt(pid, vectors + 16 * quint64(i) + 8);
        bytes += memoryAt(pid, base, std::min<qint64>(qint64(length), total - bytes.size()));
    }
    return bytes;
}

// The file behind a process's descriptor.
bool statFd(pid_t pid, int fd, struct stat& status) {
    // stat through the /proc link reaches the open file itself, even one already unlinked or never
    // named.
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/fd/" + QByteArray::number(fd);
    return fd >= 0 && ::stat(link.constData(), &status) == 0;
}

// Descriptors are ints, so only the register's low 32 bits count.
int fdArgument(const user_regs_struct& registers, int i) {
    return int(argument(registers, i));
}

} // namespace

// Follows the run: keeps the program's view of the tree (every operation landed) to name the
// files and folders it touches, and turns each call that succeeded into operations.
class UnplugRecorder {
public:
    // Node 0 is the root. Each scanned entry becomes a node, except a further name of a file
    // already met with the same (device, inode), which maps to that node, so hard links inside the
    // root share one node. initial_ and now get the same entries; a scan error is stored in the
    // model's error, and the nodes already made are kept.
    UnplugRecorder(UnplugModel& model, const QByteArray& root, const struct stat& status)
        : model(model)
        , root(root)
        , below(root + '/')
        , device(status.st_dev) {
        addNode(true, status);
        std::vector<Scanned> entries;
        model.error_ = scan(root, {}, entries);
        // Maps each scanned folder's relative path to its node, the empty path being the root. As
        // scan lists a folder before its entries, entry.parent is always already present.
        std::map<QString, int> folders = {{QString(), 0}};
        for (const Scanned& entry : entries) {
            // before_ holds the tree as read from disk: the content of each file, nullopt for each
            // folder.
            model.before_.insert(entry.relative, S_ISDIR(entry.status.st_mode)
                                                     ? std::nullopt
                                                     : std::optional<QByteArray>(entry.bytes));
            const auto known = byInode.find({entry.status.st_dev, entry.status.st_ino});
            const int node = known != byInode.end() ? known->second
                                                    : addNode(S_ISDIR(entry.status.st_mode),
                                                              entry.status, entry.bytes);
            if (S_ISDIR(entry.status.st_mode))
                folders[entry.relative] = node;
            const int folder = folders[entry.parent];
            model.initial_[size_t(folder)].entries.insert(entry.name, node);
            now[size_t(folder)].entries.insert(entry.name, node);
            // names is filled alongside the entries so that pathOf can name the node and add can
            // later drop the name.
            names[size_t(node)].push_back({folder, entry.name});
        }
    }

    void exit(pid_t pid, const user_regs_struct& r, long result);

    // Runs after the traced program ends. Walking backwards, it keeps for each node the index of
    // the nearest later fsync (or fdatasync of a file), and in everything the nearest later sync
    // or syncfs; each non-barrier operation gets the smaller of the two, or count when neither
    // follows. Example: write f (0), fsync f (1), write f (2) gives durableFrom_ 1 for operation 0
    // and 3 for operation 2. Barriers keep count.
    void finish() {
        const int count = model.size();
        model.durableFrom_.assign(size_t(count), count);
        int everything = count;
        std::map<int, int> nextOf;
        // Going backwards means that when operation i is reached, nextOf and everything already
        // hold the nearest barrier after it.
        for (int i = count - 1; i >= 0; --i) {
            const UnplugOperation& operation = model.operations_[size_t(i)];
            if (operation.kind == Kind::sync || operation.kind == Kind::syncfs) {
                everything = i;
            } else if (operation.isBarrier()) {
                // fdatasync keeps a file's data and length, but no folder's names.
                if (operation.kind == Kind::fsync || !now[size_t(operation.node)].isFolder)
                    nextOf[operation.node] = i;
            } else {
                const auto next = nextOf.find(operation.node);
                model.durableFrom_[size_t(i)] =
                    std::min(everything, next != nextOf.end() ? next->second : count);
            }
        }
        QString why;
        // after_ is the tree as the program left it on disk, which selfCheck expects a full replay
        // to reproduce. A read error is kept only when the recording had none.
        model.after_ = UnplugModel::readTree(QFile::decodeName(root), &why);
        fail(why);
    }

private:
    using Inode = std::pair<dev_t, ino_t>;
    // A name below the root: the live-view node of its folder, the last path component, and the
    // full path with its parent resolved by realpath.
    struct Place {
        int folder = -1;
        QByteArray name;
        QByteArray path;
    };

    // Only the first failure is kept; once one is set, exit ignores every later call, since the
    // model no longer follows the tree.
    void fail(const QString& why) {
        if (model.error_.isEmpty())
            model.error_ = why;
    }

    // Appends the node to both the initial and the live lists, so each node has the same index in
    // both. A node made during the run starts nameless in initial_, and only a replayed create,
    // mkdir or link makes it reachable. The inode is mapped to the new node, replacing any older
    // node whose inode number the file system has reused.
    int addNode(bool isFolder, const struct stat& status, const QByteArray& bytes = {}) {
        Node node;
        node.isFolder = isFolder;
        node.data = bytes;
        node.length = bytes.size();
        const int index = int(now.size());
        model.initial_.push_back(node);
        now.push_back(node);
        names.emplace_back();
        lastPath.emplace_back();
        byInode[{status.st_dev, status.st_ino}] = index;
        return index;
    }

    // The path of a node below the root, as the program sees it now; folders end in '/'.
    QString pathOf(int node) const {
        // Follows a node's first name up to the root, which gives an empty prefix: file b in
        // folder a gives a/b, and a itself gives a/. A node with no name left shows the path it
        // last had.
        if (node == 0)
            return {};
        if (names[size_t(node)].empty())
            return lastPath[size_t(node)].isEmpty()
                       ? QStringLiteral("(a file without a name)")
                       : lastPath[size_t(node)] + QStringLiteral(" (unlinked)");
        const auto& [folder, name] = names[size_t(node)].front();
        return pathOf(folder) + QFile::decodeName(name) +
               (now[size_t(node)].isFolder ? QStringLiteral("/") : QString());
    }
    // Gives the root a visible name, for a barrier on the root folder.
    QString shownPath(int node) const { return node == 0 ? QStringLiteral(".") : pathOf(node); }

    // Every operation passes through here. It stamps the index of the current call, so that the
    // operations of one call (a write and the resize it causes, say) share it, updates the names
    // index, then lands the operation on the live view and appends it. The old occupant's path is
    // taken before its name is erased, so an unlinked node keeps a readable lastPath.
    void add(UnplugOperation operation) {
        operation.call = calls;
        if (!operation.names.empty()) {
            for (const auto& [name, target] : operation.names) {
                // old is what the name led to before, which a create or rename replaces; its
                // (folder, name) pair goes away.
                const int old = now[size_t(operation.node)].entries.value(name, -1);
                if (old >= 0) {
                    const QString path = pathOf(old);
                    auto& its = names[size_t(old)];
                    its.erase(std::remove(its.begin(), its.end(),
                                          std::pair<int, QByteArray>{operation.node, name}),
                              its.end());
                    if (its.empty())
                        lastPath[size_t(old)] = path;
                }
                if (target >= 0)
                    names[size_t(target)].push_back({operation.node, name});
            }
        }
        land(now, operation);
        model.operations_.push_back(std::move(operation));
    }

    // The path of a name in a folder, for the node it names.
    QString nameAt(const Place& place, int node) const {
        return pathOf(place.folder) + QFile::decodeName(place.name) +
               (now[size_t(node)].isFolder ? QStringLiteral("/") : QString());
    }

    // For a removal (target -1) the path names the entry still there; it is computed before add
    // lands the change.
    void addName(Kind kind, const Place& place, int target) {
        add({.kind = kind,
             .path = nameAt(place, target >= 0 ? target : entryAt(place)),
             .node = place.folder,
             .names = {{place.name, target}}});
    }

    void resize(int node, qint64 length) {
        add({.kind = Kind::resize, .path = pathOf(node), .length = length, .node = node});
    }

    // Length is tracked apart from data, so a write past the end is followed by a resize. Example:
    // length 10 and 5 bytes at offset 8 give a write 8+5, then a resize to 13. An empty write adds
    // no write operation.
    void write(int node, qint64 offset, const QByteArray& bytes) {
        const qint64 end = offset + bytes.size();
        const bool grows = end > now[size_t(node)].length;
        if (!bytes.isEmpty())
            add({.kind = Kind::write,
                 .path = pathOf(node),
                 .offset = offset,
                 .length = bytes.size(),
                 .node = node,
                 .bytes = bytes});
        if (grows)
            resize(node, end);
    }

    // The file or folder below the root a descriptor stands for; -1 for anything else.
    int nodeOf(pid_t pid, int fd) const {
        // Only nodes the recorder knows count; a file opened outside the root gives -1.
        struct stat status {};
        if (!statFd(pid, fd, status))
            return -1;
        const auto known = byInode.find({status.st_dev, status.st_ino});
        if (known == byInode.end())
            return -1;
        // The same inode number elsewhere on the disk is another file.
        const QByteArray path = fdPath(pid, fd);
        // An unlinked file's /proc path ends in " (deleted)" and may no longer lie below the root,
        // so it still counts when its inode is known.
        return path == root || path.startsWith(below) || path.endsWith(" (deleted)") ? known->second
                                                                                     : -1;
    }

    // Where a path names an entry below the root, its folder as the program sees it now.
    std::optional<Place> placeOf(QByteArray path) {
        // Trailing slashes are dropped so that a path ending in a slash names its last component.
        // Example: with root /t, /t/a/b/ gives parent /t/a and name b, and the walk looks up a
        // among the root's entries. A path outside the root, or the root itself, gives no place
        // and no failure.
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            return std::nullopt;
        char resolved[PATH_MAX];
        const QByteArray parentPath = slash == 0 ? QByteArray("/") : path.left(slash);
        // realpath follows links in the parent, so the check below goes by where the parent really
        // is; a parent that no longer exists gives no place.
        if (!::realpath(parentPath.constData(), resolved))
            return std::nullopt;
        const QByteArray parent(resolved);
        if (parent != root && !parent.startsWith(below))
            return std::nullopt;
        Place place{0, path.mid(slash + 1), parent + '/' + path.mid(slash + 1)};
        // parent.mid(root.size()) is empty or starts with a slash, so its first split part is
        // empty and skipped.
        for (const QByteArray& part : parent.mid(root.size()).split('/')) {
            if (part.isEmpty())
                continue;
            place.folder = now[size_t(place.folder)].entries.value(part, -1);
            // A component missing from the live view, or not a folder there, means the model and
            // the disk disagree, which fails the recording.
            if (place.folder < 0 || !now[size_t(place.folder)].isFolder) {
                fail(QStringLiteral("lost track of the folder %1").arg(QFile::decodeName(parent)));
                return std::nullopt;
            }
        }
        return place;
    }
    int entryAt(const Place& place) const {
        return now[size_t(place.folder)].entries.value(place.name, -1);
    }
    // lstat, so a name that is a symbolic link gives the link's own inode.
    std::optional<Inode> inodeAt(const QByteArray& path) const {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0)
            return std::nullopt;
        return Inode{status.st_dev, status.st_ino};
    }

    void opened(pid_t pid, unsigned long long flags, int fd);
    void wrote(pid_t pid, const user_regs_struct& r, long result);
    void copied(pid_t pid, int from, qint64 fromOffset, int to, qint64 toOffset, long result);
    void allocated(pid_t pid, const user_regs_struct& r);
    void removed(std::optional<Place> place, bool isFolder);
    void renamed(std::optional<Place> from, std::optional<Place> to, unsigned long long flags);
    void madeFolder(std::optional<Place> place);
    void linked(std::optional<Place> place);
    // Paths outside the root are left alone; inside it, such an entry ends the recording.
    void refused(std::optional<Place> place, const char* what) {
        if (place)
            fail(QStringLiteral("%1 made at %2: not modelled")
                     .arg(QLatin1String(what), QFile::decodeName(place->path)));
    }
    // sync and syncfs pass -1 and get an empty path.
    void barrier(Kind kind, int node) {
        add({.kind = kind, .path = node < 0 ? QString() : shownPath(node), .node = node});
    }

    UnplugModel& model;
    const QByteArray root;
    const QByteArray below;
    const dev_t device;
    // The tree as the program sees it after every recorded operation, indexed like initial_.
    std::vector<Node> now;
    // Each node's names, as (folder, name); the path of one left without any.
    std::vector<std::vector<std::pair<int, QByteArray>>> names;
    std::vector<QString> lastPath;
    // (device, inode) to node, to match descriptors and new names with known files.
    std::map<Inode, int> byInode;
    // Counts the calls that produced at least one operation; add stamps it into each operation.
    int calls = 0;
};

// Failed calls change nothing, and after a failure nothing more is recorded. Paths are read from
// the process's memory here, at exit, and resolved against the tree as it is after the call ran.
// Write calls are handled before the switch.
void UnplugRecorder::exit(pid_t pid, const user_regs_struct& r, long result) {
    if (result < 0 || !model.error_.isEmpty())
        return;
    const auto a = [&r](int i) { return argument(r, i); };
    const auto fd = [&r](int i) { return fdArgument(r, i); };
    // At exit rax holds the result, so the call number is taken from orig_rax.
    const unsigned long long number = r.orig_rax;
    const QList<QByteArray> paths = pathArguments(pid, r);
    const auto place = [&](int i) { return placeOf(paths.at(i)); };
    // count tells below whether this call added any operation.
    const int count = model.size();
    if (isWriteCall(number))
        wrote(pid, r, result);
    switch (number) {
    case SYS_open:
    case SYS_openat:
    case SYS_openat2:
    case SYS_creat:
        // The result of an open is its new descriptor.
        opened(pid, openFlags(pid, r), int(result));
        break;
    case SYS_ftruncate:
        if (const int node = nodeOf(pid, fd(0)); node >= 0)
            resize(node, qint64(a(1)));
        break;
    case SYS_truncate:
        if (const std::optional<Place> named = place(0)) {
            if (entryAt(*named) < 0)
                fail(QStringLiteral("lost track of %1").arg(QFile::decodeName(named->path)));
            else
                resize(entryAt(*named), qint64(a(1)));
        }
        break;
    case SYS_fallocate:
        allocated(pid, r);
        break;
    case SYS_copy_file_range:
        // The kernel advances a given offset by the bytes copied, so the start is the value read
        // now minus result. Example: *off was 100 and 50 bytes were copied, so it reads 150 and
        // the start is 100. A null pointer means the descriptor's own position, passed on as -1.
        copied(pid, fd(0), a(1) ? qint64(wordAt(pid, a(1))) - result : -1, fd(2),
               a(3) ? qint64(wordAt(pid, a(3))) - result : -1, result);
        break;
    case SYS_sendfile:
        // sendfile's arguments are (out, in, offset pointer, count): the source is argument 1 and
        // the destination argument 0, which writes at its own position.
        copied(pid, fd(1), a(2) ? qint64(wordAt(pid, a(2))) - result : -1, fd(0), -1, result);
        break;
    case SYS_unlink:
    case SYS_rmdir:
    case SYS_unlinkat:
        // unlinkat removes a folder only with AT_REMOVEDIR in its flags, argument 2.
        removed(place(0), number == SYS_rmdir || (number == SYS_unlinkat && (a(2) & AT_REMOVEDIR)));
        break;
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
        // renameat2 takes its flags as argument 4; the older calls have none.
        renamed(place(0), place(1), number == SYS_renameat2 ? a(4) : 0);
        break;
    case SYS_mkdir:
    case SYS_mkdirat:
        madeFolder(place(0));
        break;
    case SYS_link:
    case SYS_linkat:
        // For a link the new name is the second path; the first names the existing file.
        linked(place(1));
        break;
    case SYS_symlink:
    case SYS_symlinkat:
        refused(place(0), "a symbolic link");
        break;
    case SYS_mknod:
    case SYS_mknodat:
        refused(place(0), "a special file");
        break;
    case SYS_fsync:
    case SYS_fdatasync:
        if (const int node = nodeOf(pid, fd(0)); node >= 0)
            barrier(r.orig_rax == SYS_fsync ? Kind::fsync : Kind::fdatasync, node);
        break;
    case SYS_sync:
        barrier(Kind::sync, -1);
        break;
    case SYS_syncfs: {
        struct stat status {};
        // syncfs flushes one file system, so it counts only when the descriptor lies on the root's
        // device.
        if (statFd(pid, fd(0), status) && status.st_dev == device)
            barrier(Kind::syncfs, -1);
        break;
    }
    case SYS_mmap:
        // The filter stops only mappings that are both writable and shared, and argument 4 is
        // mmap's descriptor, so any such mapping of a known node fails.
        if (const int node = nodeOf(pid, fd(4)); node >= 0)
            fail(QStringLiteral("%1 mapped writable and shared: writes through a mapping are "
                                "not modelled")
                     .arg(pathOf(node)));
        break;
    case SYS_ioctl:
        // Only FICLONE and FICLONERANGE stop here; argument 0 is the file receiving the clone.
        if (const int node = nodeOf(pid, fd(0)); node >= 0)
            fail(QStringLiteral("%1 cloned from another file: not modelled").arg(pathOf(node)));
        break;
    case SYS_splice:
        // Argument 2 of splice is the descriptor written to.
        if (const int node = nodeOf(pid, fd(2)); node >= 0)
            fail(QStringLiteral("%1 written by splice: not modelled").arg(pathOf(node)));
        break;
    default:
        break;
    }
    // calls moves on only when this call added operations.
    if (model.size() != count)
        ++calls;
}

// Only opens that create, truncate or make a nameless file change anything. The descriptor's /proc
// path shows where the open landed after any links were followed. An open with O_CREAT of an
// existing file without O_TRUNC changes nothing, while a truncating open of a name missing from
// the model means the trees diverged.
void UnplugRecorder::opened(pid_t pid, unsigned long long flags, int fd) {
    if (!(flags & (O_CREAT | O_TRUNC | unnamedFile)))
        return;
    const QByteArray path = fdPath(pid, fd);
    struct stat status {};
    if (!path.startsWith(below) || !statFd(pid, fd, status))
        return;
    if (flags & unnamedFile) {
        // Nameless until a link gives it one.
        addNode(false, status);
        return;
    }
    const std::optional<Place> place = placeOf(path);
    if (!place)
        return;
    const int existing = entryAt(*place);
    if (existing < 0) {
        if (!(flags & O_CREAT))
            return fail(QStringLiteral("lost track of %1").arg(QFile::decodeName(path)));
        addName(Kind::create, *place, addNode(false, status));
        return;
    }
    // The name must still lead to the file that was opened; otherwise the model and the disk
    // disagree.
    if (byInode[{status.st_dev, status.st_ino}] != existing)
        return fail(QStringLiteral("lost track of %1").arg(QFile::decodeName(path)));
    if (flags & O_TRUNC)
        resize(existing, 0);
}

// Reads the written bytes back from the process: one buffer for write and pwrite64, the iovec
// array otherwise, and fails if fewer than result bytes can be read. The offset comes from the
// call for positioned writes (pwritev2 with -1 uses the descriptor's position), otherwise from the
// position after the call minus result: position 120 after 20 bytes gives 100.
void UnplugRecorder::wrote(pid_t pid, const user_regs_struct& r, long result) {
    const int fd = fdArgument(r, 0);
    const int node = nodeOf(pid, fd);
    if (node < 0)
        return;
    const unsigned long long number = r.orig_rax;
    const QByteArray bytes = number == SYS_write || number == SYS_pwrite64
                                 ? memoryAt(pid, argument(r, 1), result)
                                 : gathered(pid, argument(r, 1), long(argument(r, 2)), result);
    if (bytes.size() != result)
        return fail(QStringLiteral("cannot read what was written to %1").arg(pathOf(node)));
    const FdInfo info = fdInfo(pid, fd);
    const auto given = qint64(argument(r, 3));
    const bool positioned =
        number == SYS_pwrite64 || number == SYS_pwritev || (number == SYS_pwritev2 && given != -1);
    qint64 offset = positioned ? given : info.position - result;
    // An appending write lands at the model's length. For an unpositioned one, the position after
    // must equal that length plus result, or the model's length is wrong. Example: length 100 and
    // 20 bytes appended must leave position 120. pwritev2 takes its flags as argument 5.
    if ((info.flags & O_APPEND) || (number == SYS_pwritev2 && (argument(r, 5) & RWF_APPEND))) {
        offset = now[size_t(node)].length;
        if (!positioned && info.position != offset + result)
            return fail(QStringLiteral("lost track of the length of %1").arg(pathOf(node)));
    }
    write(node, offset, bytes);
}

// A copy is recorded as a write of the copied bytes to the destination. They come from the live
// view when the source is a known node, otherwise from the source file on disk through /proc;
// whatever cannot be read is padded with zeros up to result bytes.
void UnplugRecorder::copied(pid_t pid, int from, qint64 fromOffset, int to, qint64 toOffset,
                            long result) {
    const int node = nodeOf(pid, to);
    if (node < 0)
        return;
    if (fromOffset < 0)
        fromOffset = fdInfo(pid, from).position - result;
    if (toOffset < 0) {
        const FdInfo info = fdInfo(pid, to);
        // An appending destination is written at the model's length, as in wrote.
        toOffset = info.flags & O_APPEND ? now[size_t(node)].length : info.position - result;
    }
    QByteArray bytes;
    if (const int source = nodeOf(pid, from); source >= 0) {
        // mid stops at the end of the data; the missing bytes are filled below.
        bytes = now[size_t(source)].data.mid(fromOffset, result);
    } else {
        QFile file(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(from));
        if (file.open(QIODevice::ReadOnly) && file.seek(fromOffset))
            bytes = file.read(result);
    }
    if (bytes.size() < result)
        bytes.append(QByteArray(result - bytes.size(), '\0'));
    write(node, toOffset, bytes);
}

// Arguments are fallocate's (fd, mode, offset, length). Shifting a range fails. Punching or
// zeroing writes zeros, clipped to the current length under FALLOC_FL_KEEP_SIZE: length 100,
// offset 90 and length 20 write 10 zeros; without the flag, 20 zeros and, through write, a resize
// to 110. A plain allocation only extends the length, and only without KEEP_SIZE.
void UnplugRecorder::allocated(pid_t pid, const user_regs_struct& r) {
    const int node = nodeOf(pid, fdArgument(r, 0));
    if (node < 0)
        return;
    const auto mode = int(argument(r, 1));
    const auto offset = qint64(argument(r, 2));
    const auto length = qint64(argument(r, 3));
    const qint64 size = now[size_t(node)].length;
    if (mode & (FALLOC_FL_COLLAPSE_RANGE | FALLOC_FL_INSERT_RANGE))
        return fail(QStringLiteral("%1 shifted by fallocate: not modelled").arg(pathOf(node)));
    const bool keepsSize = mode & FALLOC_FL_KEEP_SIZE;
    if (mode & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE)) {
        const qint64 end = keepsSize ? std::min(offset + length, size) : offset + length;
        if (end > offset)
            write(node, offset, QByteArray(end - offset, '\0'));
    } else if (!keepsSize && offset + length > size) {
        resize(node, offset + length);
    }
}

// A place outside the root is ignored; one inside must name an entry of the live view.
void UnplugRecorder::removed(std::optional<Place> place, bool isFolder) {
    if (!place)
        return;
    if (entryAt(*place) < 0)
        return fail(QStringLiteral("lost track of %1").arg(QFile::decodeName(place->path)));
    addName(isFolder ? Kind::rmdir : Kind::unlink, *place, -1);
}

// A rename with both paths outside the root is ignored, and RENAME_NOREPLACE is the only flag
// modelled. Within one folder it is a single operation changing both names, removal first; across
// folders it becomes a renameFrom and then a renameTo, each on its own folder, so a cut can land
// one without the other. After the call the new name must lead on disk to the moved node's inode.
void UnplugRecorder::renamed(std::optional<Place> from, std::optional<Place> to,
                             unsigned long long flags) {
    if (!from && !to)
        return;
    if (flags & ~quint64(RENAME_NOREPLACE))
        return fail(QStringLiteral("a rename exchanging or leaving a whiteout: not modelled"));
    if (!from)
        return fail(QStringLiteral("%1 moved in from outside the root: not modelled")
                        .arg(QFile::decodeName(to->path)));
    const int moved = entryAt(*from);
    if (moved < 0)
        return fail(QStringLiteral("lost track of %1").arg(QFile::decodeName(from->path)));
    const QString oldPath = nameAt(*from, moved);
    if (!to) {
        // Out of the root: only its old folder changes.
        UnplugOperation away{.kind = Kind::renameFrom, .from = oldPath, .node = from->folder};
        away.names = {{from->name, -1}};
        add(away);
        return;
    }
    // Onto another name of the same file: nothing happens.
    if (entryAt(*to) == moved)
        return;
    const std::optional<Inode> inode = inodeAt(to->path);
    if (!inode || byInode[*inode] != moved)
        return fail(QStringLiteral("lost track of %1").arg(QFile::decodeName(to->path)));
    const QString newPath = nameAt(*to, moved);
    if (from->folder == to->folder) {
        add({.kind = Kind::rename,
             .path = newPath,
             .from = oldPath,
             .node = from->folder,
             .names = {{from->name, -1}, {to->name, moved}}});
        return;
    }
    add({.kind = Kind::renameFrom,
         .path = newPath,
         .from = oldPath,
         .node = from->folder,
         .names = {{from->name, -1}}});
    add({.kind = Kind::renameTo,
         .path = newPath,
         .from = oldPath,
         .node = to->folder,
         .names = {{to->name, moved}}});
}

// The new folder must exist on disk and its name must be free in the live view; its node takes the
// folder's lstat, so later descriptors find it.
void UnplugRecorder::madeFolder(std::optional<Place> place) {
    if (!place)
        return;
    struct stat status {};
    if (::lstat(place->path.constData(), &status) != 0 || entryAt(*place) >= 0)
        return fail(QStringLiteral("lost track of %1").arg(QFile::decodeName(place->path)));
    addName(Kind::mkdir, *place, addNode(true, status));
}

// The new name's inode must belong to a known node, whether a named file or a nameless one from an
// O_TMPFILE open; the link adds a name to that node.
void UnplugRecorder::linked(std::optional<Place> place) {
    if (!place)
        return;
    const std::optional<Inode> inode = inodeAt(place->path);
    const auto known = inode ? byInode.find(*inode) : byInode.end();
    if (known == byInode.end())
        return fail(QStringLiteral("%1 linked to a file from outside the root: not modelled")
                        .arg(QFile::decodeName(place->path)));
    addName(Kind::link, *place, known->second);
}

// A one-line description of an operation for messages; a write shows its path, then offset+length.
QString UnplugOperation::text() const {
    switch (kind) {
    case Kind::write:
        return QStringLiteral("write %1 %2+%3").arg(path).arg(offset).arg(length);
    case Kind::resize:
        return QStringLiteral("resize %1 to %2").arg(path).arg(length);
    case Kind::create:
        return QStringLiteral("create ") + path;
    case Kind::mkdir:
        return QStringLiteral("mkdir ") + path;
    case Kind::link:
        return QStringLiteral("link ") + path;
    case Kind::unlink:
        return QStringLiteral("unlink ") + path;
    case Kind::rmdir:
        return QStringLiteral("rmdir ") + path;
    case Kind::rename:
        return QStringLiteral("rename %1 -> %2").arg(from, path);
    case Kind::renameFrom:
        // A renameFrom for a move out of the root has an empty path, shown as outside.
        return QStringLiteral("rename %1 -> %2 (the old name)")
            .arg(from, path.isEmpty() ? QStringLiteral("outside") : path);
    case Kind::renameTo:
        return QStringLiteral("rename %1 -> %2 (the new name)").arg(from, path);
    case Kind::fsync:
        return QStringLiteral("fsync ") + path;
    case Kind::fdatasync:
        return QStringLiteral("fdatasync ") + path;
    case Kind::sync:
        return QStringLiteral("sync");
    case Kind::syncfs:
        return QStringLiteral("syncfs");
    }
    return {};
}

// Canonicalises the root so that it matches the absolute paths /proc reports, scans it, and runs
// the command only when the scan succeeded. Every stopped call is asked to stop again at its exit,
// where the recorder handles it with its result. The run's unavailable text and exit code are
// copied before finish computes durability and reads the final tree.
UnplugModel UnplugModel::record(const QStringList& command, const QString& root) {
    UnplugModel model;
    const QByteArray top = QFile::encodeName(QFileInfo(root).canonicalFilePath());
    struct stat status {};
    if (top.isEmpty() || ::stat(top.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        model.error_ = QStringLiteral("no folder %1").arg(root);
        return model;
    }
    UnplugRecorder recorder(model, top, status);
    if (!model.error_.isEmpty())
        return model;
    const TracedRun run =
        runTraced(command, recordedCalls,
                  {[](pid_t, const user_regs_struct&) { return AtEntry::stopAtExit; },
                   [&recorder](pid_t pid, const user_regs_struct& registers, long result) {
                       recorder.exit(pid, registers, result);
                   }});
    model.unavailable_ = run.unavailable;
    model.exitCode_ = run.exitCode;
    recorder.finish();
    return model;
}

// Returns the first operation at or after from of the given kind whose path or old path equals
// path; an empty path matches any. -1 when none does.
int UnplugModel::find(UnplugOperation::Kind kind, const QString& path, int from) const {
    for (int i = std::max(from, 0); i < size(); ++i) {
        const UnplugOperation& operation = operations_[size_t(i)];
        if (operation.kind == kind &&
            (path.isEmpty() || operation.path == path || operation.from == path))
            return i;
    }
    return -1;
}

// An operation is pending at a cut when it ran before the cut (operations 0 to cut - 1 ran) and no
// barrier before the cut made it durable. Example: write at 0, fsync at 1: at cut 1 the write is
// pending, as durableFrom 1 is not below 1; at cut 2 it is not. Barriers are never pending.
bool UnplugModel::isPendingAt(int operation, int cut) const {
    return operation >= 0 && operation < cut && cut <= size() &&
           !operations_[size_t(operation)].isBarrier() && durableFrom_[size_t(operation)] >= cut;
}

std::vector<int> UnplugModel::pendingAt(int cut) const {
    std::vector<int> pending;
    for (int i = 0; i < std::min(cut, size()); ++i) {
        if (isPendingAt(i, cut))
            pending.push_back(i);
    }
    return pending;
}

// Calls visit with chosen subsets of the operations pending at cut, each in ascending order; the
// vector passed is reused from one call to the next. With up to exhaustiveLimit pending
// operations, clamped to 0..20 so at most 2^20 subsets, every subset is offered. Beyond that come
// none, all, each alone, each left out, then randomSubsets random draws; repeats are skipped, so
// fewer may be visited.
void UnplugModel::forEachState(int cut, const Sampling& sampling,
                               const std::function<void(const std::vector<int>&)>& visit) const {
    const std::vector<int> pending = pendingAt(cut);
    const size_t count = pending.size();
    std::vector<int> landed;
    const auto offer = [&](const std::vector<bool>& chosen) {
        landed.clear();
        for (size_t i = 0; i < count; ++i) {
            if (chosen[i])
                landed.push_back(pending[i]);
        }
        visit(landed);
    };
    std::vector<bool> chosen(count);
    if (count <= size_t(std::clamp(sampling.exhaustiveLimit, 0, 20))) {
        for (quint64 mask = 0; mask < (quint64(1) << count); ++mask) {
            for (size_t i = 0; i < count; ++i)
                chosen[i] = (mask >> i) & 1;
            offer(chosen);
        }
        return;
    }
    std::set<std::vector<bool>> seen;
    const auto offerOnce = [&](const std::vector<bool>& subset) {
        if (seen.insert(subset).second)
            offer(subset);
    };
    // The edge subsets come first, so the extremes are covered whatever the number of random
    // draws.
    offerOnce(std::vector<bool>(count, false));
    offerOnce(std::vector<bool>(count, true));
    for (size_t i = 0; i < count; ++i) {
        std::vector<bool> alone(count, false);
        alone[i] = true;
        offerOnce(alone);
        alone.flip();
        offerOnce(alone);
    }
    // The draws depend only on the seed, the cut and the count, so a failing state can be drawn
    // again.
    std::seed_seq seeds{quint32(sampling.seed), quint32(sampling.seed >> 32), quint32(cut)};
    std::mt19937_64 random(seeds);
    for (int n = 0; n < sampling.randomSubsets; ++n) {
        for (size_t i = 0; i < count; ++i)
            chosen[i] = random() & 1;
        offerOnce(chosen);
    }
}

namespace {

// Writes a node tree to disk below a folder that already exists.
struct LayOut {
    const std::vector<Node>& nodes;
    // Where each file was laid out first: its other names become links to it.
    std::vector<QByteArray> firstPath = std::vector<QByteArray>(nodes.size());
    // The folders being laid out: one of them met again below itself would never end.
    std::vector<bool> open = std::vector<bool>(nodes.size());

    // Fails when the path exists (O_EXCL). Writes at most length bytes of data; when data is
    // shorter, ftruncate extends the file to length with zeros. Example: 4 bytes of data with
    // length 10 give those 4 bytes and 6 zeros; 10 bytes with length 4 give 4 bytes.
    QString file(const Node& node, const QByteArray& path) const {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return QStringLiteral("cannot make %1").arg(QFile::decodeName(path));
        const qint64 size = std::min<qint64>(node.data.size(), node.length);
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, node.data.constData() + done, size_t(size - done));
            if (n <= 0)
                break;
            done += n;
        }
        // Past the data the file reads zeros.
        const bool whole =
            done == size && (node.length == size || ::ftruncate(fd, node.length) == 0);
        ::close(fd);
        return whole ? QString() : QStringLiteral("cannot write %1").arg(QFile::decodeName(path));
    }

    // Lays out index's entries below path, recursing into folders, and returns at the first
    // failure.
    QString folder(int index, const QByteArray& path) {
        open[size_t(index)] = true;
        for (auto it = nodes[size_t(index)].entries.cbegin();
             it != nodes[size_t(index)].entries.cend(); ++it) {
            const QByteArray entry = path + '/' + it.key();
            const int child = it.value();
            const Node& node = nodes[size_t(child)];
            QString why;
            if (node.isFolder) {
                if (open[size_t(child)])
                    why = QStringLiteral("%1 is inside itself").arg(QFile::decodeName(entry));
                else if (::mkdir(entry.constData(), 0755) != 0)
                    why = QStringLiteral("cannot make %1").arg(QFile::decodeName(entry));
                else
                    why = folder(child, entry);
            } else if (!firstPath[size_t(child)].isEmpty()) {
                // A file met again under another name becomes a hard link to its first path, so
                // both names share content as in the traced run.
                if (::link(firstPath[size_t(child)].constData(), entry.constData()) != 0)
                    why = QStringLiteral("cannot link %1").arg(QFile::decodeName(entry));
            } else {
                why = file(node, entry);
                firstPath[size_t(child)] = entry;
            }
            if (!why.isEmpty())
                return why;
        }
        open[size_t(index)] = false;
        return {};
    }
};

} // namespace

// Builds the state a cut would leave: each operation before the cut lands when it was already
// durable or is in landed, and the rest, barriers included, are dropped. Nodes made during the run
// sit in initial_ without names, so a dropped create leaves its node unreachable. into is created
// when needed and must be empty.
QString UnplugModel::materialize(int cut, const std::vector<int>& landed,
                                 const QString& into) const {
    if (cut < 0 || cut > size())
        return QStringLiteral("no cut %1 among %2 operations").arg(cut).arg(size());
    std::vector<bool> lands(static_cast<size_t>(cut));
    for (const int operation : landed) {
        if (!isPendingAt(operation, cut))
            return QStringLiteral("operation %1 is not pending at cut %2").arg(operation).arg(cut);
        lands[size_t(operation)] = true;
    }
    std::vector<Node> nodes = initial_;
    for (int i = 0; i < cut; ++i) {
        const UnplugOperation& operation = operations_[size_t(i)];
        // durableFrom_ below the cut means a barrier before the cut already covered the operation,
        // so it lands in every state.
        if (!operation.isBarrier() && (lands[size_t(i)] || durableFrom_[size_t(i)] < cut))
            land(nodes, operation);
    }
    const QByteArray top = QFile::encodeName(into);
    // An existing folder is accepted only when empty, so the laid-out tree holds nothing but the
    // model's entries.
    if (::mkdir(top.constData(), 0755) != 0 && errno != EEXIST)
        return QStringLiteral("cannot make %1").arg(into);
    if (!QDir(into).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return QStringLiteral("%1 is not empty").arg(into);
    LayOut layOut{nodes};
    return layOut.folder(0, top);
}

// Text for a failing state: the cut, the last operation run, and the pending operations that
// landed and those that did not, each list stopping after 12 entries with an ellipsis. Example: 15
// landed operations show 12, then "...".
QString UnplugModel::describe(int cut, const std::vector<int>& landed) const {
    const std::set<int> landing(landed.begin(), landed.end());
    QStringList kept;
    QStringList lost;
    for (const int operation : pendingAt(cut)) {
        QStringList& list = landing.count(operation) ? kept : lost;
        if (list.size() < 12)
            list << QStringLiteral("#%1 %2").arg(operation).arg(
                operations_[size_t(operation)].text());
        else if (list.size() == 12)
            list << QStringLiteral("...");
    }
    const QString last = cut > 0 ? operations_[size_t(cut - 1)].text() : QStringLiteral("none");
    return QStringLiteral("cut after %1 of %2 operations (the last: %3); %4 landed: %5; %6 did "
                          "not: %7")
        .arg(cut)
        .arg(size())
        .arg(last)
        .arg(landing.size())
        .arg(kept.join(QStringLiteral(", ")))
        .arg(pendingAt(cut).size() - landing.size())
        .arg(lost.join(QStringLiteral(", ")));
}

// Checks the recording against the disk: cut 0 with nothing landed must rebuild the tree read
// before the run, and the full cut with every pending operation landed must rebuild the tree read
// after it. A recording error is returned as it is, and problems are capped at 20 lines. The
// temporary folder is removed when dir goes out of scope.
QString UnplugModel::selfCheck() const {
    if (!error_.isEmpty())
        return error_;
    QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("no temporary folder");
    QStringList problems;
    const auto check = [&](const char* what, int cut, const std::vector<int>& landed,
                           const Tree& expected) {
        const QString into = dir.filePath(QLatin1String(what));
        if (const QString why = materialize(cut, landed, into); !why.isEmpty())
            problems << QLatin1String(what) + QStringLiteral(": ") + why;
        for (const QString& line : differences(expected, readTree(into)))
            problems << QLatin1String(what) + QStringLiteral(": ") + line;
    };
    check("before", 0, {}, before_);
    check("after", size(), pendingAt(size()), after_);
    if (problems.size() > 20)
        problems = problems.mid(0, 20) << QStringLiteral("...");
    return problems.join(u'\n');
}

// Maps each relative path to a file's bytes, or to nullopt for a folder; after a scan error the
// tree holds what was read before it, and error gets the reason.
UnplugModel::Tree UnplugModel::readTree(const QString& root, QString* error) {
    std::vector<Scanned> entries;
    const QString why = scan(QFile::encodeName(root), {}, entries);
    if (error)
        *error = why;
    Tree tree;
    for (const Scanned& entry : entries)
        tree.insert(entry.relative, S_ISDIR(entry.status.st_mode)
                                        ? std::nullopt
                                        : std::optional<QByteArray>(entry.bytes));
    return tree;
}

// Lists by path what expected has that got lacks or has differently, then what got has in
// addition. For files of unequal content it gives both sizes and the first differing byte: abcd
// expected and abXd got give 4 bytes, not 4; they differ from byte 2.
QStringList UnplugModel::differences(const Tree& expected, const Tree& got) {
    QStringList lines;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto there = got.constFind(it.key());
        if (there == got.cend()) {
            lines << QStringLiteral("missing ") + it.key();
        } else if (it.value().has_value() != there.value().has_value()) {
            lines << it.key() + (it.value() ? QStringLiteral(": a folder, not a file")
                                            : QStringLiteral(": a file, not a folder"));
        } else if (it.value() && *it.value() != *there.value()) {
            const QByteArray& want = *it.value();
            const QByteArray& have = *there.value();
            qsizetype at = 0;
            // at ends at the first differing index, or at the shorter length when one is a prefix
            // of the other.
            while (at < want.size() && at < have.size() && want[at] == have[at])
                ++at;
            lines << QStringLiteral("%1: %2 bytes, not %3; they differ from byte %4")
                         .arg(it.key())
                         .arg(have.size())
                         .arg(want.size())
                         .arg(at);
        }
    }
    for (auto it = got.cbegin(); it != got.cend(); ++it) {
        if (!expected.contains(it.key()))
            lines << QStringLiteral("unexpected ") + it.key();
    }
    return lines;
}

} // namespace TestSupport
