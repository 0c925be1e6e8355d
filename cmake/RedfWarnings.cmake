# Common compile settings for every target of the project.
option(REDF_WERROR "Treat compiler warnings as errors (on in CI)" OFF)

# redf_target_defaults(target [TEST]): TEST targets may still turn string literals into QString
# implicitly; everything else says which conversion it means.
function(redf_target_defaults target)
  cmake_parse_arguments(D "TEST" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
  if(NOT D_TEST)
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII)
  endif()
  if(REDF_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING
                                               QT_USE_QSTRINGBUILDER)
  if(REDF_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# `ninja format` runs clang-format over the project's own sources.
find_program(CLANG_FORMAT_PROGRAM clang-format)
if(CLANG_FORMAT_PROGRAM)
  file(GLOB_RECURSE REDF_FORMAT_SOURCES CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/platform/*.cpp ${PROJECT_SOURCE_DIR}/platform/*.h
       ${PROJECT_SOURCE_DIR}/contracts/*.cpp ${PROJECT_SOURCE_DIR}/contracts/*.h
       ${PROJECT_SOURCE_DIR}/inhouse/*.cpp ${PROJECT_SOURCE_DIR}/inhouse/*.h
       ${PROJECT_SOURCE_DIR}/Cli_Dcl47213/*.cpp ${PROJECT_SOURCE_DIR}/Cli_Dcl47213/*.h
       ${PROJECT_SOURCE_DIR}/Pkg_Dcl47213/*.cpp ${PROJECT_SOURCE_DIR}/Pkg_Dcl47213/*.h
       ${PROJECT_SOURCE_DIR}/shell/*.cpp ${PROJECT_SOURCE_DIR}/shell/*.h
       ${PROJECT_SOURCE_DIR}/appserver/*.cpp ${PROJECT_SOURCE_DIR}/appserver/*.h
       ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
       ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h)
  add_custom_target(format COMMAND ${CLANG_FORMAT_PROGRAM} -i ${REDF_FORMAT_SOURCES}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMENT "clang-format over the sources" VERBATIM)
endif()
