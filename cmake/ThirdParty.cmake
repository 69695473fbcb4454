# The third-party libraries, as the targets third_party::avcodec, ::swresample, ::mpg123, ::jpeg and ::zlib.

set(recipe ${PROJECT_SOURCE_DIR}/scripts/third-party)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${recipe})
execute_process(COMMAND ${recipe} ${KORVANE_ARCH}
    OUTPUT_VARIABLE third_party OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

function(third_party_library name)
    add_library(third_party::${name} INTERFACE IMPORTED)
    target_include_directories(third_party::${name} INTERFACE ${third_party}/include)
    target_link_libraries(third_party::${name} INTERFACE ${ARGN})
endfunction()

third_party_library(avcodec ${third_party}/lib/libavcodec.dll.a ${third_party}/lib/libavutil.dll.a)
third_party_library(swresample ${third_party}/lib/libswresample.dll.a ${third_party}/lib/libavutil.dll.a)
third_party_library(mpg123 ${third_party}/lib/libmpg123.a shlwapi)
third_party_library(jpeg ${third_party}/lib/libjpeg.a)
third_party_library(zlib -l:libz.a)

file(GLOB ffmpeg_dlls ${third_party}/bin/avcodec-*.dll ${third_party}/bin/avutil-*.dll ${third_party}/bin/swresample-*.dll)
file(COPY ${ffmpeg_dlls} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
install(FILES ${ffmpeg_dlls} DESTINATION bin)
install(DIRECTORY ${third_party}/licenses DESTINATION .)
