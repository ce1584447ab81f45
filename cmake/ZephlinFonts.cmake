# The two font files the program reads from its resource directory (the application font and the
# calibration report's font) are not kept in the repository. The configure step finds each one and
# stops when one is missing, so that no build gives a program whose report cannot be written.
#
# zephlin_find_font(<file> <out-var> DIRS <dir>... [PROVIDER <command>])
#   Sets <out-var> (in the caller's scope) to the path of the first <dir>/<file> that is a
#   TrueType or OpenType font. When there is none, stops with FATAL_ERROR naming <file>, the
#   folders looked in and <command> (default: scripts/setup.sh), which provides it.
function(zephlin_find_font file out_var)
  cmake_parse_arguments(F "" "PROVIDER" "DIRS" ${ARGN})
  if(NOT F_PROVIDER)
    set(F_PROVIDER "scripts/setup.sh")
  endif()
  set(_not_fonts)
  foreach(_dir IN LISTS F_DIRS)
    set(_candidate "${_dir}/${file}")
    if(NOT EXISTS "${_candidate}" OR IS_DIRECTORY "${_candidate}")
      continue()
    endif()
    # sfnt version: 00010000 or "true" (TrueType outlines), "OTTO" (CFF outlines).
    file(READ "${_candidate}" _magic LIMIT 4 HEX)
    if(_magic MATCHES "^(00010000|74727565|4f54544f)$")
      set(${out_var} "${_candidate}" PARENT_SCOPE)
      return()
    endif()
    list(APPEND _not_fonts "${_candidate}")
  endforeach()

  string(REPLACE ";" "\n    " _looked "${F_DIRS}")
  if(NOT _looked)
    set(_looked "(no folder given)")
  endif()
  set(_skipped "")
  if(_not_fonts)
    string(REPLACE ";" "\n    " _skipped "${_not_fonts}")
    set(_skipped "\n  These files of that name are not fonts:\n    ${_skipped}")
  endif()
  message(FATAL_ERROR
    "The font file ${file} was not found. Run ${F_PROVIDER} to provide it.\n"
    "  Looked in:\n    ${_looked}${_skipped}")
endfunction()
