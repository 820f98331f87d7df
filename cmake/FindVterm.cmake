# libvterm, the terminal emulator the tests read the screen back through:
# Vterm_FOUND and Vterm::vterm.
include(MbFindLibrary)
mb_find_library(Vterm vterm.h vterm)
