# Which programs load Samba's libraries: only the one that lists a server's accounts may, and it does.
#   cmake "-DPROGRAMS=/path/TodayTagger;..." -DACCOUNTS=/path/ImportServerAccounts -P samba_links.cmake
# The pattern takes libnetapi and Samba's other public and private libraries (libsamba-util, .../samba/...).
set(samba "libnetapi|libsamba-|libsmbconf|/samba/")

function(loaded program out)
    execute_process(COMMAND ldd ${program} RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ldd ${program} failed: ${error}")
    endif()
    set(${out} "${listing}" PARENT_SCOPE)
endfunction()

set(wrong)
foreach(program ${PROGRAMS})
    loaded(${program} listing)
    string(REGEX MATCHALL "[^\n\t ]*(${samba})[^\n\t ]*" found "${listing}")
    if(found)
        list(REMOVE_DUPLICATES found)
        list(JOIN found ", " names)
        get_filename_component(name ${program} NAME)
        list(APPEND wrong "${name} loads ${names}")
    endif()
endforeach()

loaded(${ACCOUNTS} listing)
if(NOT listing MATCHES "libnetapi")
    list(APPEND wrong "ImportServerAccounts does not load libnetapi, so it cannot list a server's accounts")
endif()

if(wrong)
    list(JOIN wrong "\n  " text)
    message(FATAL_ERROR "Samba's libraries where they do not belong (or missing where they do):\n  ${text}")
endif()
list(LENGTH PROGRAMS count)
message(STATUS "${count} programs load no Samba library; ImportServerAccounts loads libnetapi")
