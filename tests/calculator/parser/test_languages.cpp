// The foundation's test languages, compiled into the calculator tests for numbers in a
// language with digits of its own.
#include "tests/foundation/language_environment.cpp"
