# Small helpers shared by the project's CMake files.

# Sources of a directory, so that a new file needs no edit of the list.
function(bonkaboo_sources out dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
