# What each tool does, for the tools whose CMakeLists.txt gives no COMMENT: the desktop entry's comment and the
# Tools menu's status tip.
set(VELMORA_COMMENT_RelinkMovedAssets "Re-point the records of files that moved to the place they moved to")
set(VELMORA_COMMENT_DropWatch "Catalog each file that arrives in a watched folder")
set(VELMORA_COMMENT_TransferPlateSets "Move the files of the selected records, separation plates included, to a folder")
set(VELMORA_COMMENT_DuplicatePlateSets "Copy the files of the selected records, separation plates included, to a folder")
set(VELMORA_COMMENT_PurgePlateSets "Delete the selected records and their files, separation plates included")
set(VELMORA_COMMENT_ThroughputPreset "Switch catalog and cataloging settings towards speed")
set(VELMORA_COMMENT_IntegrityPreset "Switch catalog and cataloging settings towards safety")
set(VELMORA_COMMENT_ImportServerAccounts "Add the user accounts of a Windows server as catalog users")
set(VELMORA_COMMENT_OutlineLoader "Build a category tree from a tab-indented text outline")
set(VELMORA_COMMENT_KindredSearch "Find the records that share categories with the selected records")
set(VELMORA_COMMENT_LookalikeSearch "Find the records whose thumbnails look like those of the selected records")
set(VELMORA_COMMENT_Satellite "Keep the first selected record in view with its thumbnail, notes and categories")
set(VELMORA_COMMENT_BatchClassifier "Give every selected record the selected categories")

# velmora_desktop_entry(ENTRY <base> PROGRAM <name> TITLE <text> COMMENT <text> WMCLASS <class>)
# The desktop entry <base>.desktop and the icon <base> (48 and 256 pixels, drawn by velmora_icon_maker for the
# program), installed under the prefix. Exec names the installed program by its full path, written
# at install time so that `cmake --install --prefix` gets it right, and quoted: a prefix may hold blanks.
function(velmora_desktop_entry)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "" "ENTRY;PROGRAM;TITLE;COMMENT;WMCLASS" "")
    set(VELMORA_DESKTOP_PROGRAM ${ARG_PROGRAM})
    set(VELMORA_DESKTOP_TITLE "${ARG_TITLE}")
    set(VELMORA_DESKTOP_COMMENT "${ARG_COMMENT}")
    set(VELMORA_DESKTOP_ENTRY ${ARG_ENTRY})
    set(VELMORA_DESKTOP_WMCLASS ${ARG_WMCLASS})
    set(VELMORA_BINDIR "@VELMORA_BINDIR@") # left for the install step
    set(template ${CMAKE_CURRENT_BINARY_DIR}/${ARG_ENTRY}.desktop.in)
    set(entry ${CMAKE_CURRENT_BINARY_DIR}/desktop/${ARG_ENTRY}.desktop)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/velmora-tool.desktop.in ${template} @ONLY)
    install(CODE "set(VELMORA_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
                  configure_file(\"${template}\" \"${entry}\" @ONLY)")
    install(FILES ${entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(icons)
    foreach(size 48 256)
        set(icon ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/${ARG_ENTRY}.png)
        add_custom_command(OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                    XDG_RUNTIME_DIR=${CMAKE_CURRENT_BINARY_DIR}/icons/runtime
                    $<TARGET_FILE:velmora_icon_maker> ${ARG_PROGRAM} ${size} ${icon}
            DEPENDS velmora_icon_maker
            VERBATIM)
        install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
        list(APPEND icons ${icon})
    endforeach()
    add_custom_target(${ARG_ENTRY}_icons ALL DEPENDS ${icons})
endfunction()

# velmora_add_tool(NAME <Program> SOURCES <files...> [LIBS <targets...>] [NO_WINDOW] [COMMENT <text>])
# One tool: its logic as a library named after it (<Program>_lib, alias Tool::<Program>) that the program and the
# tests link, and the program itself from the main.cpp beside the CMakeLists.txt. The program is installed and
# listed in the global property VELMORA_TOOLS, which the end-to-end tests and the host's Tools menu read. A desktop
# entry and the tool's icon are installed with it (velmora_desktop_entry).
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

    # The desktop entry and its icons. What the tool does is said once, here or by COMMENT, and read both by
    # the desktop entry and by the host's Tools menu (VELMORA_TOOL_COMMENTS, in the order of VELMORA_TOOLS).
    string(REGEX REPLACE "([a-z])([A-Z])" "\\1 \\2" title ${ARG_NAME})
    if(ARG_COMMENT)
        set(comment "${ARG_COMMENT}")
    elseif(DEFINED VELMORA_COMMENT_${ARG_NAME})
        set(comment "${VELMORA_COMMENT_${ARG_NAME}}")
    else()
        message(FATAL_ERROR "velmora_add_tool: ${ARG_NAME} needs a COMMENT saying what it does")
    endif()
    set_property(GLOBAL APPEND PROPERTY VELMORA_TOOL_COMMENTS "${comment}")
    # The window class is the application name, which every tool sets to its program name.
    velmora_desktop_entry(ENTRY velmora-${ARG_NAME} PROGRAM ${ARG_NAME} TITLE "${title}" COMMENT "${comment}" WMCLASS ${ARG_NAME})
endfunction()
