/*
 * Starts the built application in isolation for tests. environmentIn gives a start a private home
 * with its own XDG folders and leak rules. XServer starts Xvfb and learns the display number it
 * picks, and drawOn then moves an environment from the offscreen platform onto that display.
 * drawOn must run after environmentIn, because it overwrites the platform that environmentIn sets.
 * shownMainWindow scans the display's top-level windows for the application's main window, and
 * cpuSeconds reads a process's processor time from /proc.
 */
#include "ApplicationProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace AppTest {

QProcessEnvironment environmentIn(const QDir& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing both display variables keeps anything started with this environment off the desktop
    // the tests run from.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    // Each folder is made under home with mode 0700, and a failed mkdir (for example one that
    // already exists) is ignored. A private mode matters for XDG_RUNTIME_DIR, which the XDG base
    // directory rules require to be owned by the user and unreadable by others.
    for (const auto& [variable, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
          std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"},
          std::pair{"TMPDIR", "tmp"}}) {
        const QString path = home.filePath(QString::fromLatin1(folder));
        ::mkdir(QFile::encodeName(path).constData(), 0700);
        environment.insert(QString::fromLatin1(variable), path);
    }
    // What libgpod drops is no fault of the application's.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       QStringLiteral("fast_unwind_on_malloc=0:malloc_context_size=10"));
    // The suppressions path comes from a build-time macro spliced into the literal.
    // print_suppressions=0 keeps the list of matched suppressions out of the leak report.
    environment.insert(
        QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("suppressions=" LORVANEL_LSAN_SUPPRESSIONS ":print_suppressions=0"));
    return environment;
}

XServer::XServer() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // Without Xvfb nothing starts, so process_ keeps an empty program (isInstalled is false) and
    // display_ stays empty.
    if (program.isEmpty())
        return;
    // Discarding stderr keeps the server's output from collecting unread inside QProcess.
    process_.setStandardErrorFile(QProcess::nullDevice());
    // The number is written once the server takes connections.
    process_.start(program,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1400x1000x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    const QDeadlineTimer deadline(30'000);
    // With -displayfd 1, Xvfb writes its chosen number and a newline to stdout. Reading goes on
    // until that newline or the 30-second deadline. For example, "5\n" becomes ":5", and with no
    // newline display_ stays empty.
    while (!number.endsWith('\n') && process_.waitForReadyRead(int(deadline.remainingTime())))
        number += process_.readAllStandardOutput();
    if (number.endsWith('\n'))
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

XServer::~XServer() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // A polite terminate comes first. kill follows only when the server has not exited within 10
    // seconds.
    process_.terminate();
    if (!process_.waitForFinished(10'000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

void XServer::drawOn(QProcessEnvironment& environment) const {
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
}

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // only_if_exists is 1, so no atom is created; an unknown name gives XCB_ATOM_NONE.
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                    xcb_atom_t type) {
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 256), nullptr));
    if (!reply)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

} // namespace

std::optional<xcb_window_t> shownMainWindow(xcb_connection_t* connection, qint64 pid) {
    // Only the first screen's root and its direct children are searched, so the main window must
    // be a top-level window there.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto tree =
        owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const auto attributes = owned(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const QByteArray owner = property(connection, children[i], pidAtom, XCB_ATOM_CARDINAL);
        quint32 ownerPid = 0;
        // _NET_WM_PID is one 32-bit CARDINAL. A property of any other size leaves ownerPid at 0.
        if (owner.size() == sizeof ownerPid)
            std::memcpy(&ownerPid, owner.constData(), sizeof ownerPid);
        // The pid, both NUL-terminated WM_CLASS strings and the title must all match. The 18-byte
        // length is given explicitly because the literal holds NULs.
        if (ownerPid == pid &&
            property(connection, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING) ==
                QByteArray("lorvanel\0Lorvanel\0", 18) &&
            property(connection, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY) ==
                "Lorvanel")
            return children[i];
    }
    return std::nullopt;
}

double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the name in parentheses, which may hold spaces: utime and stime are the
    // 14th and 15th of the line.
    const QByteArray line = stat.readAll();
    // Skipping past the last ')' and the following space makes fields[0] the state, field 3 of the
    // line, so fields[k] is field k+3. fields[11] is therefore utime (14) and fields[12] is stime
    // (15).
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Ticks are converted to seconds by the system clock rate. For example, 250+50 ticks at 100
    // per second give 3.0.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

} // namespace AppTest
