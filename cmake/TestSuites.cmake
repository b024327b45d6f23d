# Declares one ctest test per GoogleTest suite of a test program. Included by ctest (through the
# test directory's TEST_INCLUDE_FILES) with these variables set:
#   LUMETRA_SUITE_PROGRAM      the program's path
#   LUMETRA_SUITE_NAME         the program's name, the prefix of every test name
#   LUMETRA_SUITE_ENVIRONMENT  the environment of every test (a list of NAME=value)
#   LUMETRA_SUITE_ROUND_TRIPS  the suites that run once under each font set
#   LUMETRA_SUITE_FONT_SETS    the tests' font sets (a list of name=fontconfig file)
#   LUMETRA_SUITE_TIMEOUT      seconds a suite may run
#   LUMETRA_SUITE_CMAKE        the cmake program (ctest does not say which one configured)
# and with lumetra_round_trip_runs (cmake/RoundTrips.cmake) and the tests' costs
# (cmake/TestCosts.cmake) defined.
#
# A whole suite runs in one process: starting a sanitized program with its Qt application costs
# far more than most cases. gtest still names every failing case in the output and its summary.
# The suite list is read from the program once per build of it and kept beside it.

if(NOT EXISTS "${LUMETRA_SUITE_PROGRAM}")
    add_test("${LUMETRA_SUITE_NAME}.NOT_BUILT" "${LUMETRA_SUITE_NAME}_NOT_BUILT")
    return()
endif()

set(_suite_list "${LUMETRA_SUITE_PROGRAM}.suites")
if(NOT EXISTS "${_suite_list}" OR "${LUMETRA_SUITE_PROGRAM}" IS_NEWER_THAN "${_suite_list}")
    execute_process(
        COMMAND "${LUMETRA_SUITE_CMAKE}" -E env ${LUMETRA_SUITE_ENVIRONMENT}
                "${LUMETRA_SUITE_PROGRAM}" --gtest_list_tests
        OUTPUT_VARIABLE _listing
        ERROR_VARIABLE _listing_errors
        RESULT_VARIABLE _listing_result
        TIMEOUT 60)
    if(NOT _listing_result EQUAL 0)
        # A program that cannot list its tests shows up as one failing test: the listing again.
        add_test("${LUMETRA_SUITE_NAME}.LIST_FAILED" sh -c "\"$0\" --gtest_list_tests; exit 1"
                 "${LUMETRA_SUITE_PROGRAM}")
        set_tests_properties("${LUMETRA_SUITE_NAME}.LIST_FAILED" PROPERTIES
            ENVIRONMENT "${LUMETRA_SUITE_ENVIRONMENT}")
        return()
    endif()
    # Suite lines start at the first column ("Suite." or "Prefix/Suite.  # TypeParam = ...");
    # case lines are indented.
    set(_suites "")
    string(REPLACE ";" "," _listing "${_listing}")
    string(REPLACE "\n" ";" _lines "${_listing}")
    foreach(_line IN LISTS _lines)
        if(_line MATCHES "^([^ #][^ ]*)\\.")
            list(APPEND _suites "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    file(WRITE "${_suite_list}" "${_suites}")
endif()

file(READ "${_suite_list}" _suites)
lumetra_read_test_costs()
foreach(_suite IN LISTS _suites)
    # A round trip runs once under each font set, named after it; any other suite runs once.
    set(_tests "${LUMETRA_SUITE_NAME}.${_suite}")
    set(_fonts "")
    list(FIND LUMETRA_SUITE_ROUND_TRIPS "${_suite}" _round_trip)
    if(_round_trip GREATER -1 AND LUMETRA_SUITE_FONT_SETS)
        lumetra_round_trip_runs(_tests _fonts "${_tests}" "${LUMETRA_SUITE_FONT_SETS}")
    endif()
    foreach(_test IN LISTS _tests)
        set(_environment "${LUMETRA_SUITE_ENVIRONMENT}")
        if(_fonts)
            list(POP_FRONT _fonts _font)
            list(APPEND _environment "${_font}")
        endif()
        add_test("${_test}" "${LUMETRA_SUITE_PROGRAM}" "--gtest_filter=${_suite}.*")
        set_tests_properties("${_test}" PROPERTIES
            ENVIRONMENT "${_environment}"
            TIMEOUT "${LUMETRA_SUITE_TIMEOUT}")
        lumetra_set_test_cost("${_test}")
        # Suites that listen on local TCP ports take a free port by binding and releasing it; two
        # of them at once can take the same one and see each other's connections. The suites that
        # start the built bridge (the whole program ended from outside starts it too) look for its
        # running copies by their executable and would count each other's. They run one at a
        # time.
        if(LUMETRA_SUITE_NAME MATCHES "^(bridge_tests|transports_bridgeclient_tests)$"
           OR _suite MATCHES "^(BridgeProcessTest|LoopbackPeerTest|BridgeDiscoveryTest|WirelessEndToEndTest|ProgramTermination|BridgeSpectrometerTest|LostLinkTest)$")
            set_tests_properties("${_test}" PROPERTIES RESOURCE_LOCK local_tcp_ports)
        endif()
    endforeach()
endforeach()
