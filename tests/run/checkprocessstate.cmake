# Fails when a file of the core changes what belongs to the whole process (signal handling, the
# memory allocator's arenas, resource limits): that is the programs' policy, set once in their
# main through base/processpolicy. Run as cmake -DCORE=src/core -P checkprocessstate.cmake.
file(GLOB_RECURSE sources "${CORE}/*.cpp" "${CORE}/*.h")
set(found "")
foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME)
    if(name MATCHES "^processpolicy\\.")
        continue()
    endif()
    file(STRINGS "${source}" hits REGEX "(^|[^A-Za-z0-9_])(signal|sigaction|mallopt|setrlimit|prlimit)\\(")
    foreach(hit IN LISTS hits)
        string(APPEND found "${source}: ${hit}\n")
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR "process-wide state changed outside base/processpolicy:\n${found}")
endif()
