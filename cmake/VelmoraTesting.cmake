include(GoogleTest)

# velmora_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [WIDGETS] [X11] [LABELS <labels...>]
#                  [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>])
# Builds one GoogleTest program with the Qt main of tests/support and registers each of its cases with CTest as
# a test of its own, named <Suite>.<Case>: a failure names its case, `ctest -R` picks one, and the cases of one
# program run in parallel. X11: each case runs on a private Xvfb display that the program's main starts and
# stops, instead of offscreen. TIMEOUT (300 s unless given) bounds each case.
#
# The cases are listed when CTest runs (--gtest_list_tests), not when the program is built: the listing needs no
# display and no server, and a program built with the sanitizers is listed under the same environment as its
# tests run in.
function(velmora_add_test)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "WIDGETS;X11" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "velmora_add_test: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT ARG_NAME OR NOT ARG_SOURCES)
        message(FATAL_ERROR "velmora_add_test: NAME and SOURCES are required")
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    if(ARG_X11)
        set(main velmora_test_x11_main)
    else()
        set(main velmora_test_main)
    endif()
    target_link_libraries(${ARG_NAME} PRIVATE velmora_options ${main} GTest::gtest GTest::gmock ${ARG_LIBS})
    # Each case gets its own settings, data and cache folders (Qt's file dialog remembers its sidebar in
    # QtProject.conf there), so that no run leaves anything in the user's own and cases running side by side
    # share none. @CASE@ becomes the case's name.
    set(home "${CMAKE_CURRENT_BINARY_DIR}/home/@CASE@")
    # Qt's own event dispatcher: the glib one gives every Qt thread (QPainter's raster thread pool starts
    # some) a glib main context, and LeakSanitizer then stumbles over glib's thread-local data.
    # A runtime folder too, or Qt warns that XDG_RUNTIME_DIR is unset; Qt makes it, private, when it is missing
    # (with mkdir, so beside the home folder, whose parent is there).
    set(env "VELMORA_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}" "QT_NO_GLIB=1" "XDG_CONFIG_HOME=${home}/config"
            "XDG_DATA_HOME=${home}/data" "XDG_CACHE_HOME=${home}/cache" "XDG_STATE_HOME=${home}/state"
            "XDG_RUNTIME_DIR=${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.runtime")
    if(ARG_WIDGETS)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    list(APPEND env ${ARG_ENVIRONMENT})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # The listing carries the case names, the properties come from a file of their own read after it: handed to
    # the listing, a list-valued property (the environment) would lose its separators on the way.
    gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_NAME}."
                         TEST_LIST ${ARG_NAME}_cases)
    set(properties "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_properties.cmake")
    file(WRITE "${properties}"
        "foreach(case IN LISTS ${ARG_NAME}_cases)\n"
        "  string(REPLACE @CASE@ \"\${case}\" env [==[${env}]==])\n"
        "  set_tests_properties(\"\${case}\" PROPERTIES ENVIRONMENT \"\${env}\" TIMEOUT ${ARG_TIMEOUT}\n"
        "                       LABELS [==[${ARG_LABELS}]==])\n"
        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties}")
    # A case skipped with GTEST_SKIP is reported as skipped (the listing gives each case the pattern of
    # GoogleTest's "[  SKIPPED ]"), not as passed.
endfunction()
