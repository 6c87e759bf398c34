# Included by checkinstall.cmake once the installed tree has been checked: the installed programs
# as an ordinary user meets them, who may not write to the installed sample digits. Run as root,
# the programs run as "nobody"; run as anyone else, the sample folder is made read-only instead.
# Each program then runs, without being told a folder, on a copy of the samples in the user's
# data folder, which follows changes to the installed samples.
set(user_home ${WORK}/user)
set(user_data ${user_home}/data)
set(user_copy ${user_data}/digitprep/images)
set(installed ${PREFIX}/${samples})
file(MAKE_DIRECTORY ${user_home})
set(everyone OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
    WORLD_READ WORLD_WRITE WORLD_EXECUTE)
set(read_only OWNER_READ OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(writable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(user_run)
set(scratch)
if(uid STREQUAL "0")
    find_program(RUNUSER runuser)
    execute_process(COMMAND id nobody RESULT_VARIABLE no_nobody OUTPUT_QUIET ERROR_QUIET)
    if(NOT RUNUSER OR no_nobody)
        message(STATUS "no runuser or no user nobody: the installed programs are not run as an ordinary user")
        return()
    endif()
    set(user_run ${RUNUSER} -u nobody --)
    # A build inside a folder only root may enter (/root) is out of nobody's reach: the tree is
    # then installed again, with the probe beside it, in a scratch folder of /tmp for this part.
    set(probe_check)
    if(WINDOW_PROBE)
        set(probe_check -a -r ${WINDOW_PROBE})
    endif()
    execute_process(COMMAND ${user_run} test -x ${PREFIX}/bin/digitprep-batch ${probe_check} -a -x ${WORK}
        RESULT_VARIABLE unreachable OUTPUT_QUIET ERROR_QUIET)
    if(unreachable)
        string(RANDOM LENGTH 12 suffix)
        set(scratch /tmp/digitprep-user-install-${suffix})
        execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${scratch}/prefix
            RESULT_VARIABLE result OUTPUT_QUIET)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "cmake --install --prefix ${scratch}/prefix failed: ${result}")
        endif()
        if(WINDOW_PROBE)
            file(COPY ${WINDOW_PROBE} DESTINATION ${scratch})
            get_filename_component(probe_name ${WINDOW_PROBE} NAME)
            set(WINDOW_PROBE ${scratch}/${probe_name})
            set(window_environment LD_PRELOAD=${WINDOW_PROBE} QT_QPA_PLATFORM=offscreen
                "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:verify_asan_link_order=0")
        endif()
        set(PREFIX ${scratch}/prefix)
        set(WORK ${scratch}/work)
        set(installed ${PREFIX}/${samples})
        set(user_home ${WORK}/user)
        set(user_data ${user_home}/data)
        set(user_copy ${user_data}/digitprep/images)
        file(MAKE_DIRECTORY ${WORK})
    endif()
else()
    file(CHMOD ${installed} PERMISSIONS ${read_only})
endif()
set(user_environment HOME=${user_home} XDG_DATA_HOME=${user_data} XDG_CONFIG_HOME=${user_home}/config
    --unset=XDG_RUNTIME_DIR)

# The user's own folders, where the user may write, whoever made them.
function(user_folder folder)
    file(MAKE_DIRECTORY ${folder})
    file(CHMOD ${folder} PERMISSIONS ${everyone})
endfunction()
user_folder(${user_home})

# Runs the installed command line without a folder in WORK/folder as the user, for 10 lines.
function(run_user_batch folder)
    user_folder(${WORK}/${folder})
    execute_process(COMMAND ${user_run} ${CMAKE_COMMAND} -E env ${user_environment}
            ${PREFIX}/bin/digitprep-batch --quiet
        WORKING_DIRECTORY ${WORK}/${folder}
        RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 120)
    count_data_lines(${WORK}/${folder}/test.data lines)
    if(NOT result EQUAL 0 OR NOT lines EQUAL 10 OR NOT EXISTS ${user_copy}/16x16-9.bmp)
        message(FATAL_ERROR "as an ordinary user, the installed digitprep-batch in ${folder} gives "
            "status ${result}, ${lines} lines: ${errors}")
    endif()
endfunction()

# Whether two files hold the same bytes.
function(same_bytes first second variable)
    file(READ ${first} a HEX)
    file(READ ${second} b HEX)
    if(a STREQUAL b)
        set(${variable} TRUE PARENT_SCOPE)
    else()
        set(${variable} FALSE PARENT_SCOPE)
    endif()
endfunction()

run_user_batch(user-batch)
file(GLOB installed_pictures ${installed}/16x16-*.bmp)
if(installed_pictures)
    message(FATAL_ERROR "the ordinary user's run wrote into the installed samples: ${installed_pictures}")
endif()

if(WINDOW_PROBE)
    user_folder(${WORK}/user-window)
    run_window(user-window)
    if(NOT report STREQUAL "directory=${user_copy}\nlog lines=70\n" OR NOT lines EQUAL 10)
        message(FATAL_ERROR "as an ordinary user, the installed window does not run its sample digits: "
            "${lines} lines, report:\n${report}")
    endif()
endif()

# The user's own change to the copy stays while the installed samples stay as they are ...
file(COPY_FILE ${installed}/1.bmp ${user_copy}/0.bmp)
run_user_batch(user-batch-again)
same_bytes(${installed}/1.bmp ${user_copy}/0.bmp kept)
if(NOT kept)
    message(FATAL_ERROR "the user's own 0.bmp in ${user_copy} was replaced though the samples did not change")
endif()

# ... and a new version of them replaces the copy.
file(CHMOD ${installed} PERMISSIONS ${writable})
file(COPY_FILE ${installed}/8.bmp ${installed}/9.bmp)
if(NOT uid STREQUAL "0")
    file(CHMOD ${installed} PERMISSIONS ${read_only})
endif()
run_user_batch(user-batch-new-samples)
same_bytes(${installed}/9.bmp ${user_copy}/9.bmp refreshed)
same_bytes(${installed}/0.bmp ${user_copy}/0.bmp restored)
if(NOT refreshed OR NOT restored)
    message(FATAL_ERROR "the copy in ${user_copy} did not follow the new installed samples")
endif()
file(CHMOD ${installed} PERMISSIONS ${writable})
if(scratch)
    file(REMOVE_RECURSE ${scratch})
endif()
