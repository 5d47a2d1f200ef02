# For the scripts that turn a built file into C++ source: the file's bytes as the items of a
# C array ("0x4d,0x5a,..." sixteen a line) and their number.
function(bonkaboo_hex_array file out_items out_size)
  file(READ "${file}" _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _size "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  # Sixteen bytes a line (CMake's regular expressions have no {n}).
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 _line)
  string(REGEX REPLACE "(${_line})" "\\1\n    " _bytes "${_bytes}")
  set(${out_items} "${_bytes}" PARENT_SCOPE)
  set(${out_size} ${_size} PARENT_SCOPE)
endfunction()
