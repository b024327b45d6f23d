// The foundation's test languages, compiled into the widget tests for numbers typed with a
// decimal comma and in a right-to-left language.
#include "tests/foundation/language_environment.cpp"
