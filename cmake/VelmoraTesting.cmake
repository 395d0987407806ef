# velmora_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [WIDGETS] [X11] [LABELS <labels...>]
#                  [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>])
# Builds one GoogleTest program with the Qt main of tests/support and registers it with CTest. X11: the program
# runs on a private Xvfb display that its main starts and stops, instead of offscreen.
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
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    # Each test gets its own settings, data and cache folders (Qt's file dialog remembers its sidebar in
    # QtProject.conf there), so that no run leaves anything in the user's own.
    set(home "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.home")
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
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${env}")
    if(ARG_TIMEOUT)
        set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    else()
        set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 300)
    endif()
    if(ARG_LABELS)
        set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()
