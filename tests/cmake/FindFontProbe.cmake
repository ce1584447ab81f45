# Runs zephlin_find_font once: -DMODULE=<ZephlinFonts.cmake> -DFONT=<file> -DDIRS=<dir>|<dir>...
# Prints "FOUND=<path>" when the font is found; otherwise the lookup stops with its error.
include(${MODULE})
string(REPLACE "|" ";" _dirs "${DIRS}")
zephlin_find_font(${FONT} _found DIRS ${_dirs})
message("FOUND=${_found}")
