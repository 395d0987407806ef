# velmora_add_tool(NAME <Program> SOURCES <files...> [LIBS <targets...>] [NO_WINDOW] [COMMENT <text>])
# One tool: its logic as a library named after it (<Program>_lib, alias Tool::<Program>) that the program and the
# tests link, and the program itself from the main.cpp beside the CMakeLists.txt. The program is installed and
# listed in the global property VELMORA_TOOLS, which the end-to-end tests and the host's Tools menu read. A desktop
# file and the tool's icon (48 and 256 pixels) are installed with it.
function(velmora_add_tool)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "NO_WINDOW" "NAME;COMMENT" "SOURCES;LIBS")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "velmora_add_tool: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT ARG_NAME OR NOT ARG_SOURCES)
        message(FATAL_ERROR "velmora_add_tool: NAME and SOURCES are required")
    endif()
    set(lib ${ARG_NAME}_lib)
    add_library(${lib} STATIC ${ARG_SOURCES})
    add_library(Tool::${ARG_NAME} ALIAS ${lib})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/tools)
    target_link_libraries(${lib} PUBLIC velmora_options Velmora::Common ${ARG_LIBS})

    add_executable(${ARG_NAME} main.cpp)
    target_link_libraries(${ARG_NAME} PRIVATE velmora_options ${lib})
    install(TARGETS ${ARG_NAME} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY VELMORA_TOOLS ${ARG_NAME})

    # The desktop entry and its icons.
    string(REGEX REPLACE "([a-z])([A-Z])" "\\1 \\2" VELMORA_TOOL_TITLE ${ARG_NAME})
    set(VELMORA_TOOL_NAME ${ARG_NAME})
    if(ARG_COMMENT)
        set(VELMORA_TOOL_COMMENT ${ARG_COMMENT})
    else()
        set(VELMORA_TOOL_COMMENT "A tool for the Velmora catalog")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/cmake/velmora-tool.desktop.in
                   ${CMAKE_CURRENT_BINARY_DIR}/velmora-${ARG_NAME}.desktop @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora-${ARG_NAME}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(icons)
    foreach(size 48 256)
        set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/velmora-${ARG_NAME}.png)
        add_custom_command(OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                    $<TARGET_FILE:velmora_icon_maker> ${ARG_NAME} ${size} ${icon}
            DEPENDS velmora_icon_maker
            VERBATIM)
        install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
        list(APPEND icons ${icon})
    endforeach()
    add_custom_target(${ARG_NAME}_icons ALL DEPENDS ${icons})
endfunction()
