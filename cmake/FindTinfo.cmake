# The terminfo library of ncurses (libtinfo), without the rest of curses:
# Tinfo_FOUND and Tinfo::tinfo.
include(MbFindLibrary)
mb_find_library(Tinfo term.h tinfo)
