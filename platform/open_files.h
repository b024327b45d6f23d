// How many files the program may hold open at once. Linux desktops start a program with a soft
// limit of 1024 descriptors; value files hold theirs only while they are written (a bounded pool,
// see pooled_file.h), but devices, the display and the libraries take theirs as well.
#pragma once

namespace Platform {

// Raises the soft limit on open descriptors to the hard limit (or, without one, to the most the
// system gives a process). Returns the soft limit in force afterwards, -1 when unknown.
long RaiseOpenFileLimit();

} // namespace Platform
