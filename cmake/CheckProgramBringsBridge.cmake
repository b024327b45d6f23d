# Run as a test (cmake -P): the main program's build must build the bridge program too, since the
# program starts the bridge from its own folder and run.sh builds only the program. Asks Ninja
# for what the program's link step waits on.
# Variables: NINJA, BUILD_DIR, PROGRAM and BRIDGE (the two programs' files).
file(RELATIVE_PATH program "${BUILD_DIR}" "${PROGRAM}")
file(RELATIVE_PATH bridge "${BUILD_DIR}" "${BRIDGE}")
execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t query "${program}"
                OUTPUT_VARIABLE graph RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "ninja could not tell what ${program} is built from")
endif()
string(FIND "${graph}" "${bridge}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "building ${program} does not build ${bridge}")
endif()
