# Compiles a resource script (.rc) into a target: windres on Windows; on POSIX llvm-rc to a .res
# whose bytes are embedded in a generated source file that hands them to platform/posix.
#
#   bonkaboo_add_resources(<target> <rcfile>)
#
# On POSIX the resources of Foo.rc become the object library foo_resources (bonkaboo_resources
# for Bonkaboo.rc), built once and linked into every target that asks for them. An object
# library rather than a static one: nothing refers to its static initialiser, which a static
# archive would leave out of the link.

if(WIN32)
  enable_language(RC)
else()
  find_program(BONKABOO_LLVM_RC NAMES llvm-rc llvm-rc-16 llvm-rc-15 llvm-rc-14 REQUIRED)
endif()
set(_bonkaboo_resources_cmake_dir ${CMAKE_CURRENT_LIST_DIR})

function(bonkaboo_add_resources target rcfile)
  get_filename_component(_rc "${rcfile}" ABSOLUTE)
  get_filename_component(_rc_dir "${_rc}" DIRECTORY)
  get_filename_component(_stem "${_rc}" NAME_WE)

  if(WIN32)
    # windres looks for the files the script names (the icon) in its include path.
    set_property(SOURCE ${_rc} APPEND PROPERTY INCLUDE_DIRECTORIES ${_rc_dir})
    target_sources(${target} PRIVATE ${_rc})
    return()
  endif()

  string(TOLOWER "${_stem}" _lib)
  string(MAKE_C_IDENTIFIER "${_lib}" _lib)
  set(_lib ${_lib}_resources)
  if(NOT TARGET ${_lib})
    set(_out ${CMAKE_BINARY_DIR}/resources)
    set(_res ${_out}/${_stem}.res)
    set(_cpp ${_out}/${_stem}_res.cpp)
    set(_include ${PROJECT_SOURCE_DIR}/platform/posix/include)
    # llvm-rc writes no dependency file: depend on everything the script can reach. It reads
    # any argument that starts with a slash as an option ("/check/..." is /C, the code page),
    # so the script's path comes after "--".
    file(GLOB_RECURSE _deps CONFIGURE_DEPENDS ${_rc_dir}/*.h ${_rc_dir}/res/*)
    list(FILTER _deps EXCLUDE REGEX "\\.py$")
    add_custom_command(
      OUTPUT ${_res}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
      COMMAND ${BONKABOO_LLVM_RC} /I ${_include} /FO ${_res} -- ${_rc}
      DEPENDS ${_rc} ${_deps} ${_include}/winresrc.h
      COMMENT "Compiling resources ${_stem}.rc"
      VERBATIM)
    add_custom_command(
      OUTPUT ${_cpp}
      COMMAND ${CMAKE_COMMAND} -DRES=${_res} -DOUT=${_cpp} -DSYMBOL=${_lib}
              -DSOURCE=${_stem}.rc -P ${_bonkaboo_resources_cmake_dir}/EmbedResources.cmake
      DEPENDS ${_res} ${_bonkaboo_resources_cmake_dir}/EmbedResources.cmake
      COMMENT "Embedding resources ${_stem}.res"
      VERBATIM)
    add_library(${_lib} OBJECT ${_cpp})
    target_link_libraries(${_lib} PUBLIC win32_posix)
    target_include_directories(${_lib} PRIVATE ${PROJECT_SOURCE_DIR}/platform/posix)
    set_target_properties(${_lib} PROPERTIES BONKABOO_RES_FILE ${_res})
  endif()
  target_link_libraries(${target} PRIVATE ${_lib})
endfunction()
