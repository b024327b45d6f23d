// How many files the program may hold open at once. Every value file of an experiment stays
// open while it is mapped, as the system the program was designed for allows by the thousand;
// Linux desktops start a program with a soft limit of 1024 descriptors, which an experiment of a
// few hundred recorded runs already exhausts.
#pragma once

namespace Platform {

// Raises the soft limit on open descriptors to the hard limit (or, without one, to the most the
// system gives a process). Returns the soft limit in force afterwards, -1 when unknown.
long RaiseOpenFileLimit();

} // namespace Platform
