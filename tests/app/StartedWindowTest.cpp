// The installed binary started the way a launcher or a script may start it, with standard
// streams closed, on an X server of the test's own: it must show its main window. The display
// connection is among the first files the application opens, and would take the number of a
// closed stream.

#include "ApplicationProcess.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

TEST(StartedWindow, ShowsItsMainWindowWithStandardStreamsClosed) {
    AppTest::XServer server;
    if (!server.isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    const AppTest::ConnectionPtr connection(xcb_connect(qPrintable(server.display()), nullptr));
    ASSERT_EQ(xcb_connection_has_error(connection.get()), 0);

    struct Case {
        const char* name;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"standard input", {STDIN_FILENO}},
        {"standard output", {STDOUT_FILENO}},
        {"standard error", {STDERR_FILENO}},
        {"all three", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}},
    };
    // All four at once, each judged by the processor time it was given rather than by the
    // clock: on a busy machine a start may wait long for its turn, while a start that is stuck
    // or spinning still fails.
    struct Started {
        QTemporaryDir home;
        QProcess application;
        bool shown = false;
    };
    std::vector<std::unique_ptr<Started>> started;
    for (const Case& c : cases) {
        auto& run = *started.emplace_back(std::make_unique<Started>());
        ASSERT_TRUE(run.home.isValid());
        QProcessEnvironment environment = AppTest::environmentIn(QDir(run.home.path()));
        server.drawOn(environment);
        // Qt's own logging, on as a user may turn it on, writes to standard error while the
        // window is made, as any warning would: into the display connection, were it there.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=true"));
        run.application.setProcessEnvironment(environment);
        run.application.setStandardInputFile(QProcess::nullDevice());
        run.application.setStandardOutputFile(QProcess::nullDevice());
        run.application.setStandardErrorFile(QProcess::nullDevice());
        const std::vector<int> closed = c.closed;
        run.application.setChildProcessModifier([closed] {
            for (const int fd : closed)
                ::close(fd);
        });
        run.application.start(QStringLiteral(LORVANEL_APP_PATH), {});
        ASSERT_TRUE(run.application.waitForStarted()) << c.name;
    }
    const double cpuSecondsToShow = 30;
    const QDeadlineTimer deadline(240'000);
    const auto waiting = [&] {
        return std::any_of(started.begin(), started.end(), [&](const auto& run) {
            return !run->shown && run->application.state() == QProcess::Running &&
                   AppTest::cpuSeconds(run->application.processId()) < cpuSecondsToShow;
        });
    };
    while (waiting() && !deadline.hasExpired()) {
        for (auto& run : started)
            run->shown = run->shown ||
                         AppTest::shownMainWindow(connection.get(), run->application.processId())
                             .has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (std::size_t i = 0; i < started.size(); ++i) {
        QProcess& application = started[i]->application;
        EXPECT_TRUE(started[i]->shown) << cases[i].name << " closed: no main window";
        EXPECT_EQ(application.state(), QProcess::Running)
            << cases[i].name << " closed: the application ended with " << application.exitCode();
        application.terminate();
    }
    for (auto& run : started) {
        if (!run->application.waitForFinished(30'000)) {
            run->application.kill();
            run->application.waitForFinished();
        }
    }
}
