# Small helpers shared by the project's CMake files.

# Sources of a directory, so that a new file needs no edit of the list.
function(bonkaboo_sources out dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# The client code of a Wayland protocol, generated from its description (XML) into folder GEN
# by wayland-scanner (SCANNER): OUT gets the generated source and header.
function(bonkaboo_wayland_client_code out scanner xml gen)
  get_filename_component(_name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${gen}/${_name}-client-protocol.h ${gen}/${_name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND ${scanner} client-header ${xml} ${gen}/${_name}-client-protocol.h
    COMMAND ${scanner} private-code ${xml} ${gen}/${_name}-protocol.c
    DEPENDS ${xml}
    COMMENT "Generating the ${_name} protocol's client code")
  set(${out} ${gen}/${_name}-protocol.c ${gen}/${_name}-client-protocol.h PARENT_SCOPE)
endfunction()
