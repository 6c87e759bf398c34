# cmake -DBUILD_DIR=... -DPREFIX=... -DWORK=... -DMANDIR=... -DDATADIR=... [-DWINDOW_PROBE=...]
#       -P checkinstall.cmake
# Installs the build into PREFIX and uses the installed tree as a user would, from folders of
# its own under WORK.
# A failed run may have left the installed samples read-only (see checkuserinstall.cmake).
if(EXISTS ${PREFIX}/${DATADIR}/digitprep/images)
    file(CHMOD ${PREFIX}/${DATADIR}/digitprep/images PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()
file(REMOVE_RECURSE ${PREFIX} ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(REAL_PATH ${PREFIX} PREFIX)

set(samples ${DATADIR}/digitprep/images)
set(completion ${DATADIR}/bash-completion/completions/digitprep-batch)
set(window_completion ${DATADIR}/bash-completion/completions/digitprep)
set(expected
    bin/digitprep-batch
    ${MANDIR}/man1/digitprep.1
    ${MANDIR}/man1/digitprep-batch.1
    ${completion})
foreach(digit RANGE 0 9)
    list(APPEND expected ${samples}/${digit}.bmp)
endforeach()
if(WINDOW_PROBE)
    list(APPEND expected
        bin/digitprep
        ${window_completion}
        ${DATADIR}/applications/digitprep.desktop
        ${DATADIR}/icons/hicolor/scalable/apps/digitprep.svg)
endif()
foreach(file IN LISTS expected)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

execute_process(COMMAND ${PREFIX}/bin/digitprep-batch --version
    RESULT_VARIABLE result OUTPUT_VARIABLE version)
if(NOT result EQUAL 0 OR NOT version MATCHES "^digitprep-batch ")
    message(FATAL_ERROR "the installed digitprep-batch does not start: ${result} ${version}")
endif()

# The number of data lines in file, each ended by CR LF.
function(count_data_lines file variable)
    set(lines 0)
    if(EXISTS ${file})
        file(READ ${file} bytes HEX)
        string(REGEX MATCHALL "0d0a" ends "${bytes}")
        list(LENGTH ends lines)
    endif()
    set(${variable} ${lines} PARENT_SCOPE)
endfunction()

# Without a folder, the installed command line runs the installed sample digits.
file(MAKE_DIRECTORY ${WORK}/batch)
execute_process(COMMAND ${PREFIX}/bin/digitprep-batch --quiet
    WORKING_DIRECTORY ${WORK}/batch
    RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 120)
count_data_lines(${WORK}/batch/test.data lines)
if(NOT result EQUAL 0 OR NOT lines EQUAL 10 OR NOT EXISTS ${PREFIX}/${samples}/16x16-9.bmp)
    message(FATAL_ERROR "the installed digitprep-batch does not run its sample digits: "
        "status ${result}, ${lines} lines, ${errors}")
endif()
file(GLOB pictures ${PREFIX}/${samples}/16x16-*.bmp)
file(REMOVE ${pictures})

# Each manual page renders without a warning and names every option of its program.
set(batch_options --show -j --jobs --folders-from --quiet --ink-threshold "--ink-threshold auto"
    --input-suffix --sheet -o --output --manifest --keep-going --pictures-to --no-pictures
    --class-folders --npy --group --test-share --help --version)
set(window_options --ink-threshold "--ink-threshold auto" --help --version QT_OPTION FOLDER)
find_program(MAN man)
if(MAN)
    foreach(page digitprep-batch digitprep)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=1000
                ${MAN} --warnings -l ${PREFIX}/${MANDIR}/man1/${page}.1
            RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
        if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
            message(FATAL_ERROR "man -l ${page}.1: ${result} ${warnings}")
        endif()
        if(page STREQUAL "digitprep")
            set(options ${window_options})
        else()
            set(options ${batch_options})
        endif()
        foreach(option IN LISTS options)
            string(FIND "${text}" "\n       ${option}" at)
            if(at EQUAL -1)
                string(FIND "${text}" ", ${option}" at)
            endif()
            if(at EQUAL -1)
                message(FATAL_ERROR "man -l ${page}.1 has no entry for ${option}")
            endif()
        endforeach()
    endforeach()
else()
    message(STATUS "man is not installed: the manual pages are not rendered")
endif()

# The completion loads in a plain bash and completes the options.
execute_process(COMMAND bash -c "source '${PREFIX}/${completion}' && complete -p digitprep-batch && COMP_WORDS=(digitprep-batch --keep) COMP_CWORD=1 && _digitprep_batch && echo \"\${COMPREPLY[*]}\""
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT text STREQUAL "complete -F _digitprep_batch digitprep-batch\n--keep-going\n")
    message(FATAL_ERROR "the bash completion does not load: ${result} ${text} ${errors}")
endif()

# After --join it offers the parts' data files, which the folder completion would leave out (its
# last step, compopt, fails outside a completion, so its status is not looked at).
execute_process(COMMAND bash -c "source '${PREFIX}/${completion}' && COMP_WORDS=(digitprep-batch --join test.d) COMP_CWORD=2 && { _digitprep_batch; echo \"\${COMPREPLY[*]}\"; }"
    WORKING_DIRECTORY ${WORK}/batch
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT text STREQUAL "test.data\n")
    message(FATAL_ERROR "the bash completion does not offer a part's data file after --join: ${result} ${text} ${errors}")
endif()

# The window's completion loads too and completes its options.
if(WINDOW_PROBE)
    execute_process(COMMAND bash -c "source '${PREFIX}/${window_completion}' && complete -p digitprep && COMP_WORDS=(digitprep --ink) COMP_CWORD=1 && _digitprep && echo \"\${COMPREPLY[*]}\""
        RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR NOT text STREQUAL "complete -F _digitprep digitprep\n--ink-threshold\n")
        message(FATAL_ERROR "the window's bash completion does not load: ${result} ${text} ${errors}")
    endif()
endif()

# In the sanitizer build the probe comes before the sanitizer's runtime, which it loads itself;
# the runtime would otherwise refuse to start.
set(window_environment LD_PRELOAD=${WINDOW_PROBE} QT_QPA_PLATFORM=offscreen
    "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:verify_asan_link_order=0")

set(user_run)
set(user_environment)
# Runs the installed window with the probe in folder (a folder of WORK), with the arguments
# after folder, as user_run has it run (as it is, or as another user) with user_environment; sets
# report to what the probe printed and lines to test.data's lines.
function(run_window folder)
    file(MAKE_DIRECTORY ${WORK}/${folder})
    execute_process(COMMAND ${user_run} ${CMAKE_COMMAND} -E env ${window_environment} ${user_environment}
            ${PREFIX}/bin/digitprep ${ARGN}
        WORKING_DIRECTORY ${WORK}/${folder}
        RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE errors TIMEOUT 120)
    count_data_lines(${WORK}/${folder}/test.data lines)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the installed window in ${folder} ended with ${result}: ${report}${errors}")
    endif()
    set(report ${report} PARENT_SCOPE)
    set(lines ${lines} PARENT_SCOPE)
endfunction()

# The installed window opens on the installed sample digits, and Return on "Begin" runs them.
if(WINDOW_PROBE)
    run_window(window)
    if(NOT report STREQUAL "directory=${PREFIX}/${samples}\nlog lines=70\n" OR NOT lines EQUAL 10)
        message(FATAL_ERROR "the installed window does not run its sample digits: ${lines} lines, "
            "report:\n${report}")
    endif()
    file(GLOB pictures ${PREFIX}/${samples}/16x16-*.bmp)
    file(REMOVE ${pictures})

    # Given a folder, relative as a user types it, the window then Return writes what the command
    # line writes for that folder, each missing digit's box answered with Return.
    file(MAKE_DIRECTORY ${WORK}/digits)
    foreach(digit 0 1 2 3 5 6 8 9)
        file(COPY ${PREFIX}/${samples}/${digit}.bmp DESTINATION ${WORK}/digits)
    endforeach()
    run_window(window-folder ../digits)
    set(expected_report "directory=../digits\nbox=../digits/4.bmp NOT FOUND!\nbox=../digits/7.bmp NOT FOUND!\nlog lines=58\n")
    if(NOT report STREQUAL expected_report OR NOT lines EQUAL 8)
        message(FATAL_ERROR "the installed window given ../digits: ${lines} lines, report:\n${report}")
    endif()
    file(MAKE_DIRECTORY ${WORK}/batch-folder)
    execute_process(COMMAND ${PREFIX}/bin/digitprep-batch --quiet ../digits
        WORKING_DIRECTORY ${WORK}/batch-folder RESULT_VARIABLE result ERROR_QUIET TIMEOUT 120)
    file(READ ${WORK}/window-folder/test.data from_window HEX)
    file(READ ${WORK}/batch-folder/test.data from_batch HEX)
    if(NOT result EQUAL 3 OR NOT from_window STREQUAL from_batch)
        message(FATAL_ERROR "digitprep ../digits and digitprep-batch ../digits differ (batch status ${result})")
    endif()
endif()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE AND WINDOW_PROBE)
    execute_process(COMMAND ${VALIDATE} ${PREFIX}/${DATADIR}/applications/digitprep.desktop
        RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE report)
    if(NOT result EQUAL 0 OR NOT report STREQUAL "")
        message(FATAL_ERROR "desktop-file-validate: ${report}")
    endif()
endif()

# Last, as it may move PREFIX and WORK to a scratch folder an ordinary user can reach.
include(${CMAKE_CURRENT_LIST_DIR}/checkuserinstall.cmake)
