// Built as a screen's own source would be: the shared values are the
// screens' to name, the swap's safeguards are not (tests/catalogue.cmake
// checks that the compiler refuses the second include, and only it).
#include "values/shared_values.h"

// The include that must fail.
#include "safekeeping/journal.h"

int safekeepingHiddenProbe() { return sizeof(mb::FileIdentity) > 0 && sizeof(mb::RenameJournal) > 0 ? 0 : 1; }
