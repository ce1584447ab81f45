# The font lookup of the configure step: the first folder holding a real font file wins; files of
# that name that are not fonts are passed over; when none is found, configuring stops with a
# message naming the file, the folders looked in and the command that provides it.
# Run as: cmake -DMODULE=... -DPROBE=... -DWORK=<scratch folder> -P FindFontTest.cmake
set(FONT RobotoMono-Regular.ttf)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty ${WORK}/first ${WORK}/second ${WORK}/text)
# "true" and "OTTO" are sfnt versions a font file starts with; the rest of the file is not read.
file(WRITE ${WORK}/first/${FONT} "true-outlines")
file(WRITE ${WORK}/second/${FONT} "OTTO-outlines")
file(WRITE ${WORK}/text/${FONT} "404 Not Found")

set(failures 0)

# probe(<name> <dirs> <expect-success> <regex>...): every regex must match the probe's output.
function(probe name dirs expect_success)
  string(REPLACE ";" "|" _dirs "${dirs}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMODULE=${MODULE} -DFONT=${FONT} "-DDIRS=${_dirs}" -P ${PROBE}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(_all "${_out}${_err}")
  set(_ok TRUE)
  if(expect_success AND NOT _rc EQUAL 0)
    set(_ok FALSE)
    message("FAIL ${name}: the lookup stopped (exit ${_rc})")
  elseif(NOT expect_success AND _rc EQUAL 0)
    set(_ok FALSE)
    message("FAIL ${name}: the lookup went on although no font was there")
  endif()
  foreach(_re IN LISTS ARGN)
    if(NOT _all MATCHES "${_re}")
      set(_ok FALSE)
      message("FAIL ${name}: output does not match '${_re}'")
    endif()
  endforeach()
  if(_ok)
    message("ok   ${name}")
  else()
    message("---- output of ${name}:\n${_all}----")
    math(EXPR _f "${failures} + 1")
    set(failures ${_f} PARENT_SCOPE)
  endif()
endfunction()

probe("no folder at all" "" FALSE
  "The font file RobotoMono-Regular\\.ttf was not found"
  "Run scripts/setup\\.sh[ \n]+to provide it")
probe("an empty folder" "${WORK}/empty" FALSE
  "The font file RobotoMono-Regular\\.ttf was not found"
  "Looked in:[ \n]+${WORK}/empty"
  "Run scripts/setup\\.sh[ \n]+to provide it")
probe("only a file that is not a font" "${WORK}/text" FALSE
  "was not found"
  "not fonts:[ \n]+${WORK}/text/RobotoMono-Regular\\.ttf"
  "Run scripts/setup\\.sh")
probe("found in the only folder" "${WORK}/first" TRUE
  "FOUND=${WORK}/first/RobotoMono-Regular\\.ttf")
probe("the first folder holding it wins" "${WORK}/empty;${WORK}/second;${WORK}/first" TRUE
  "FOUND=${WORK}/second/RobotoMono-Regular\\.ttf")
probe("a file that is not a font is passed over" "${WORK}/text;${WORK}/first" TRUE
  "FOUND=${WORK}/first/RobotoMono-Regular\\.ttf")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} font lookup case(s) failed")
endif()
