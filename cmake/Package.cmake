# The package: a zip of every DLL that korvane_dll builds without TEST_ONLY, libavcodec's DLLs, the public headers,
# the third-party licences and how to register it all. The target `package_zip` makes it at build time as
# package/${korvane_package}.zip (Korvane-<version>-<arch>), so that a test can unpack it; `cpack` in the build folder
# makes it too.

install(FILES ${PROJECT_SOURCE_DIR}/docs/package.md DESTINATION . RENAME README.md)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Korvane)
set(CPACK_PACKAGE_VENDOR Velmora)
# Kept apart: including CPack leaves its own variable at the name of a source package.
set(korvane_package Korvane-${PROJECT_VERSION}-${KORVANE_ARCH})
set(CPACK_PACKAGE_FILE_NAME ${korvane_package})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)

# Made anew at every build, which takes a second, so that it follows every change of an install rule.
add_custom_target(package_zip VERBATIM BYPRODUCTS ${PROJECT_BINARY_DIR}/package/${korvane_package}.zip
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake -G ZIP
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})

# Once every folder has been read, the tests' too: a DLL that is packaged by mistake must be built first as well.
function(korvane_package_after_all)
    get_property(packaged GLOBAL PROPERTY korvane_packaged)
    add_dependencies(package_zip ${packaged})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL korvane_package_after_all)
