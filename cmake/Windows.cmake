# How every Windows binary of the project is compiled and linked.

enable_language(RC)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX NO_DSHOW_STRSAFE _WIN32_WINNT=0x0601)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>")
add_link_options(-static)
if(KORVANE_ARCH STREQUAL x86)
    # A 32-bit host aligns its stack to 4 bytes only.
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-msse2;-mfpmath=sse;-mstackrealign>")
    # A function whose calling convention differs from its line in the .def file must not link.
    add_link_options(LINKER:--kill-at LINKER:--disable-stdcall-fixup)
endif()

# A .def file writes a stdcall function as Name@<argument bytes>. x64 has one convention, so the suffix goes there.
function(korvane_def_file def result)
    cmake_path(ABSOLUTE_PATH def)
    if(KORVANE_ARCH STREQUAL x64)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
        file(READ ${def} text)
        string(REGEX REPLACE "([A-Za-z0-9_])@[0-9]+" "\\1" text "${text}")
        cmake_path(GET def FILENAME name)
        set(def ${CMAKE_CURRENT_BINARY_DIR}/${name})
        file(CONFIGURE OUTPUT ${def} CONTENT "${text}" @ONLY)
    endif()
    set(${result} ${def} PARENT_SCOPE)
endfunction()

# korvane_dll(<name> DEF <file> SOURCES <file>... [LIBRARIES <target>...] [DEFINES <macro>...] [TEST_ONLY])
# Builds bin/<name>.dll, and puts it into the package unless it is TEST_ONLY.
function(korvane_dll name)
    cmake_parse_arguments(PARSE_ARGV 1 arg TEST_ONLY DEF "SOURCES;LIBRARIES;DEFINES")
    korvane_def_file(${arg_DEF} def)
    add_library(${name} SHARED ${arg_SOURCES} ${def} ${PROJECT_SOURCE_DIR}/win/RuntimeRelease.cpp)
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} win)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
    if(NOT arg_TEST_ONLY)
        install(TARGETS ${name} RUNTIME DESTINATION bin)
        set_property(GLOBAL APPEND PROPERTY korvane_packaged ${name})
    endif()
endfunction()

# korvane_driver(<type id> SOURCES <file>... [LIBRARIES <target>...] [DEFINES <macro>...]), and korvane_decoder alike.
# Builds KRDriver-<type id>.dll; its sources define CreateDriver and see the type id as KORVANE_TYPE_ID.
function(korvane_driver type_id)
    korvane_dll(KRDriver-${type_id} DEF ${PROJECT_SOURCE_DIR}/drivers/base/KRDriver.def ${ARGN}
        LIBRARIES driver_module driver_base DEFINES KORVANE_TYPE_ID="${type_id}")
endfunction()

function(korvane_decoder type_id)
    korvane_dll(KRDecoder-${type_id} DEF ${PROJECT_SOURCE_DIR}/decoders/base/KRDecoder.def ${ARGN}
        LIBRARIES decoder_module decoder_entry decoder_base DEFINES KORVANE_TYPE_ID="${type_id}")
endfunction()

# korvane_import_library(<target> DEF <file>)
# An import library for a DLL that is not at hand, such as a device maker's. The .def file names the DLL with LIBRARY
# and lists the exports that are used: by name, or by ordinal with NONAME. Linking <target> binds to that DLL.
function(korvane_import_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" DEF "")
    korvane_def_file(${arg_DEF} def)
    set(library ${CMAKE_CURRENT_BINARY_DIR}/lib${target}.a)
    add_custom_command(OUTPUT ${library} DEPENDS ${def} VERBATIM
        COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def} --output-lib ${library})
    add_custom_target(${target}-import DEPENDS ${library})
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${library})
    add_dependencies(${target} ${target}-import)
endfunction()
