# cmake -DBUILD_DIR=... -DPREFIX=... -DWORK=... -DMANDIR=... -DDATADIR=... [-DWINDOW_PROBE=...]
#       -P checkinstall.cmake
# Installs the build into PREFIX and uses the installed tree as a user would, from folders of
# its own under WORK.
file(REMOVE_RECURSE ${PREFIX} ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(REAL_PATH ${PREFIX} PREFIX)

set(samples ${DATADIR}/digitprep/images)
set(completion ${DATADIR}/bash-completion/completions/digitprep-batch)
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
    --class-folders --npy --help --version)
set(window_options --ink-threshold "--ink-threshold auto" --help --version QT_OPTION)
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

# The installed window opens on the installed sample digits, and "Begin" runs them.
if(WINDOW_PROBE)
    file(MAKE_DIRECTORY ${WORK}/window)
    # In the sanitizer build the probe comes before the sanitizer's runtime, which that runtime
    # would otherwise refuse.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_PRELOAD=${WINDOW_PROBE} QT_QPA_PLATFORM=offscreen
            ASAN_OPTIONS=verify_asan_link_order=0
            ${PREFIX}/bin/digitprep
        WORKING_DIRECTORY ${WORK}/window
        RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE errors TIMEOUT 120)
    count_data_lines(${WORK}/window/test.data lines)
    if(NOT result EQUAL 0 OR NOT report STREQUAL "directory=${PREFIX}/${samples}\nlog lines=70\n"
       OR NOT lines EQUAL 10)
        message(FATAL_ERROR "the installed window does not run its sample digits: status ${result}, "
            "${lines} lines, report:\n${report}${errors}")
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
