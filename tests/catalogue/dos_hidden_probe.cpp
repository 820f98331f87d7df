// Built as a screen's own source would be: it must not compile, because the
// screens reach DOS only through the catalogue (tests/catalogue.cmake checks
// the compiler's refusal).
#include "dos/dos.h"

int dosHiddenProbe() { return sizeof(mb::Dos) > 0 ? 0 : 1; }
