# Fails when a file of the core changes what belongs to the whole process (signal handling, the
# memory allocator's arenas, resource limits, the standard descriptors, the locale): that is the
# programs' policy, set once in their main through programs/processpolicy. Run as
# cmake -DCORE=src/core -P checkprocessstate.cmake.
file(GLOB_RECURSE sources "${CORE}/*.cpp" "${CORE}/*.h")
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" hits
         REGEX "(^|[^A-Za-z0-9_])(signal|sigaction|sigprocmask|mallopt|setrlimit|prlimit|dup2|dup3|setlocale|umask)\\(")
    foreach(hit IN LISTS hits)
        string(APPEND found "${source}: ${hit}\n")
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR "process-wide state changed in the core:\n${found}")
endif()
