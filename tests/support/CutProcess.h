#pragma once

// Runs a program and kills it, as a pulled cable or a dead battery ends a save, right before
// its k-th change to a file below a folder: a write, a truncation, a file made, renamed or
// removed, a time set. Traced with ptrace and a seccomp filter (x86-64), with every process it
// starts; changes made by the kernel before the kill stay, as they do on a disk.
//
//     const int changes = TestSupport::runCut({program, args}, root, 0).changes; // run whole
//     for (int k = 1; k <= changes; ++k)
//         TestSupport::runCut({program, args}, copyOfRoot, k);                   // cut before k

#include <QString>
#include <QStringList>

namespace TestSupport {

struct CutRun {
    // Whether it was killed before the change asked for (and so never made it).
    bool cut = false;
    // The changes made below the folder; all of them when not cut.
    int changes = 0;
    // The exit code when it ended of itself; -1 otherwise.
    int exitCode = -1;
    // Why this machine cannot trace the run (it allows no ptrace or seccomp filter); empty
    // otherwise.
    QString unavailable;
};

// Runs command (the program and its arguments) and, when cutBefore > 0, kills it and every
// process it started at the entry of its cutBefore-th change below root. Consecutive writes
// to one file count as one change.
CutRun runCut(const QStringList& command, const QString& root, int cutBefore);

} // namespace TestSupport
