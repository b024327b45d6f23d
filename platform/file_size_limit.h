// How large the files the program writes may grow: a process may be limited in the size of its
// files (`ulimit -f`), and by default the system ends one that writes past the limit (SIGXFSZ),
// with whatever it held.
#pragma once

namespace Platform {

// From now on a write past the file-size limit fails with EFBIG instead of ending the process,
// and every writer of the program (a save, an export, a growing value file) answers it as it
// answers a full disk: with a word, and the open experiment kept.
void AnswerFileSizeLimitWithAnError();

} // namespace Platform
