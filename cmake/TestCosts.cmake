# How long each test took in a whole run, given to ctest as the test's COST so that the longest
# start first. ctest learns the times only from earlier runs in the same build folder
# (Testing/Temporary/CTestCostData.txt, which then takes over from these); in a new build folder
# every test would cost the same and they would start in the order they were declared, where the
# longest program suites come after almost everything else and run on alone at the end.
#
# tests/test_costs.txt holds "<test> <seconds>" a line (scripts/test-costs.sh writes it from a
# whole run); a test not in it starts after those that are. Used while configuring (the fuzz
# replays) and by ctest (cmake/TestSuites.cmake).

set(LUMETRA_TEST_COSTS "${CMAKE_CURRENT_LIST_DIR}/../tests/test_costs.txt")

# Reads the file once into variables of the calling scope.
macro(lumetra_read_test_costs)
    if(NOT _lumetra_test_costs_read)
        set(_lumetra_test_costs_read TRUE)
        if(EXISTS "${LUMETRA_TEST_COSTS}")
            file(STRINGS "${LUMETRA_TEST_COSTS}" _lumetra_cost_lines REGEX "^[^#]")
            foreach(_lumetra_cost_line IN LISTS _lumetra_cost_lines)
                if(_lumetra_cost_line MATCHES "^([^ ]+) +([0-9]+(\\.[0-9]+)?)$")
                    set("_lumetra_test_cost_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
                endif()
            endforeach()
        endif()
    endif()
endmacro()

function(lumetra_set_test_cost test)
    if(DEFINED "_lumetra_test_cost_${test}")
        set_tests_properties("${test}" PROPERTIES COST "${_lumetra_test_cost_${test}}")
    endif()
endfunction()
