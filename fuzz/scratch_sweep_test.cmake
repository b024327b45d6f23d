# A fuzz target that dies on an input skips every destructor and leaves its scratch folder with
# whatever the input unpacked. The next target process removes the scratch folders of target
# processes that have ended, and nothing else: not a running process's, not a link (nor what it
# leads to), not a name the targets never make; and it takes its own away when it ends.
# Run by ctest: cmake -DTARGET=<replay program> -DINPUT=<one input> -DWORK=<a folder of its own>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/outside")
file(WRITE "${WORK}/outside/kept" "not the target's")

# No process has such an id: Linux gives none above 4194304.
set(ended "${WORK}/lumetra_fuzz-2147483646-AbC123")
file(MAKE_DIRECTORY "${ended}/data")
file(WRITE "${ended}/data/unpacked.tmp" "what the input unpacked")
file(CREATE_LINK "${WORK}/outside" "${ended}/data/link" SYMBOLIC)
set(kept
    # Process 1 runs as long as the system does.
    "lumetra_fuzz-1-AbC123"
    "lumetra_fuzz-2147483646-AbC1234"
    "lumetra_fuzz-2147483646"
    "other_fuzz-2147483646-AbC123")
foreach(name IN LISTS kept)
    file(MAKE_DIRECTORY "${WORK}/${name}")
endforeach()
file(CREATE_LINK "${WORK}/outside" "${WORK}/lumetra_fuzz-2147483645-Lnk456" SYMBOLIC)
list(APPEND kept "lumetra_fuzz-2147483645-Lnk456")
file(WRITE "${WORK}/lumetra_fuzz-2147483644-File78" "a file, not a scratch folder")
list(APPEND kept "lumetra_fuzz-2147483644-File78")

execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK} ${TARGET} ${INPUT}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the replay failed: ${result}")
endif()

set(failures "")
if(EXISTS "${ended}" OR IS_SYMLINK "${ended}")
    string(APPEND failures "the scratch folder of an ended target is still there\n")
endif()
if(NOT EXISTS "${WORK}/outside/kept")
    string(APPEND failures "a file a link led to was removed\n")
endif()
foreach(name IN LISTS kept)
    if(NOT EXISTS "${WORK}/${name}" AND NOT IS_SYMLINK "${WORK}/${name}")
        string(APPEND failures "${name} was removed\n")
    endif()
endforeach()
file(GLOB left RELATIVE "${WORK}" "${WORK}/lumetra_fuzz-*")
list(REMOVE_ITEM left ${kept})
if(left)
    string(APPEND failures "left behind: ${left}\n")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE "${WORK}")
