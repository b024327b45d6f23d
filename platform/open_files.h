// The limits the system puts on the program's files. How many it may hold open at once: every
// value file of an experiment stays open while it is mapped, as the system the program was
// designed for allows by the thousand; Linux desktops start a program with a soft limit of 1024
// descriptors, which an experiment of a few hundred recorded runs already exhausts. And how large
// one may grow: a process may be limited in the size of the files it writes (`ulimit -f`).
#pragma once

namespace Platform {

// Raises the soft limit on open descriptors to the hard limit (or, without one, to the most the
// system gives a process). Returns the soft limit in force afterwards, -1 when unknown.
long RaiseOpenFileLimit();

// A write past the file-size limit ends the process by default (SIGXFSZ), and the open
// experiment with it. Afterwards such a write fails with EFBIG instead, which every writer of the
// program (a save, an export, a growing value file) answers as the failure of a full disk.
void AnswerFileSizeLimitWithAnError();

} // namespace Platform
