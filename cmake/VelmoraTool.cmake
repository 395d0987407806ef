# velmora_add_tool(NAME <Program> SOURCES <files...> [LIBS <targets...>] [NO_WINDOW])
# One tool: its logic as a library named after it (<Program>_lib, alias Tool::<Program>) that the program and the
# tests link, and the program itself from the main.cpp beside the CMakeLists.txt. The program is installed and
# listed in the global property VELMORA_TOOLS, which the end-to-end tests and the host's Tools menu read.
function(velmora_add_tool)
    cmake_parse_arguments(PARSE_ARGV 0 ARG "NO_WINDOW" "NAME" "SOURCES;LIBS")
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
endfunction()
