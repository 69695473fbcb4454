# korvane_test(<name> SOURCES <file>... [LIBRARIES <target>...] [NEEDS <target>...] [DISPLAY] [SOUND] [X86 <filter>])
# One GoogleTest program, run through the launcher. NEEDS names the DLLs and media that it loads at run time.
# The x86 build has only the programs that give X86, and runs only the cases that match that GoogleTest filter.
function(korvane_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "DISPLAY;SOUND" X86 "SOURCES;LIBRARIES;NEEDS")
    if(KORVANE_ARCH STREQUAL x86)
        if(NOT arg_X86)
            return()
        endif()
        set(options --x86)
        set(filter --gtest_filter=${arg_X86})
    endif()
    if(arg_DISPLAY)
        list(APPEND options --display)
    endif()
    if(arg_SOUND)
        list(APPEND options --sound)
    endif()

    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} test_support)
    if(arg_NEEDS)
        add_dependencies(${name} ${arg_NEEDS})
    endif()
    set(command ${PROJECT_SOURCE_DIR}/scripts/run ${options} $<TARGET_FILE:${name}> ${filter})
    if(KORVANE_ARCH STREQUAL x86)
        # This kernel runs no 32-bit code: one boot of the test machine runs them all, and each test reads its result.
        list(JOIN command " " line)
        file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/vm/tests/${name}.cmd CONTENT "${line}\n")
        add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/lib/vm-result ${PROJECT_BINARY_DIR}/vm ${name})
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED x86_machine)
    else()
        add_test(NAME ${name} COMMAND ${command})
        set_tests_properties(${name} PROPERTIES TIMEOUT 400)
    endif()
endfunction()

if(KORVANE_ARCH STREQUAL x86)
    add_test(NAME x86_machine COMMAND ${PROJECT_SOURCE_DIR}/scripts/vm ${PROJECT_BINARY_DIR}/vm)
    set_tests_properties(x86_machine PROPERTIES FIXTURES_SETUP x86_machine TIMEOUT 2400)
endif()

# korvane_media(<file> [FROM <media file>] ARGS <ffmpeg argument>...)
# Makes media/<file> with ffmpeg, as the target media-<file>; FROM gives it another such file as its input.
function(korvane_media file)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" FROM ARGS)
    set(folder ${PROJECT_BINARY_DIR}/media)
    file(MAKE_DIRECTORY ${folder})
    if(arg_FROM)
        set(input -i ${folder}/${arg_FROM})
        set(depends media-${arg_FROM} ${folder}/${arg_FROM})
    endif()
    add_custom_command(OUTPUT ${folder}/${file} DEPENDS ${depends} VERBATIM
        COMMAND ffmpeg -nostdin -v error -y ${input} ${arg_ARGS} ${folder}/${file})
    add_custom_target(media-${file} DEPENDS ${folder}/${file})
endfunction()

# korvane_gst_ts(<file> FROM <media file>)
# Makes media/<file> by muxing the video and audio of a transport stream that korvane_media made once more, with
# GStreamer's muxer, as the target media-<file>.
function(korvane_gst_ts file)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" FROM "")
    set(folder ${PROJECT_BINARY_DIR}/media)
    add_custom_command(OUTPUT ${folder}/${file} DEPENDS media-${arg_FROM} ${folder}/${arg_FROM} VERBATIM
        COMMAND gst-launch-1.0 -q filesrc location=${folder}/${arg_FROM} ! tsdemux name=d mpegtsmux name=m
            ! filesink location=${folder}/${file} d. ! queue ! mpegvideoparse ! m. d. ! queue ! mpegaudioparse ! m.)
    add_custom_target(media-${file} DEPENDS ${folder}/${file})
endfunction()
