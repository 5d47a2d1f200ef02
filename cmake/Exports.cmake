# The functions the executable exports under their plain names, and how a target exports them.

set(BONKABOO_EXPORTED_FUNCTIONS DisableTaskKeys MyTaskKeyHook MyTaskKeyHookLowLevel)

# Links the exported functions into an executable even when nothing calls them, and lists
# them (and only them) in its dynamic symbol table; on Windows, dllexport puts them in the
# export table once they are linked in.
function(bonkaboo_export_symbols target)
  foreach(name IN LISTS BONKABOO_EXPORTED_FUNCTIONS)
    target_link_options(${target} PRIVATE "LINKER:--undefined=${name}")
    if(NOT WIN32)
      target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=${name}")
    endif()
  endforeach()
endfunction()
