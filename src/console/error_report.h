#pragma once
// The one place a Failure ends up: the error report on the screen, then the
// end of the run (the caller exits with status 0).

#include <string>

#include "console/failure.h"
#include "console/screen.h"

namespace mb {

// Module name shown in every report, 8 characters blank-padded.
inline constexpr const char* kModuleName = "MAPBROWS";

// "SSSS:OOOO" for a failure text: a fixed segment and an offset taken from
// the text, so the same failure always reports the same address.
std::string reportAddress(const std::string& text);

// The report's first line (between its two line breaks).
std::string reportLine(const std::string& text);

// Writes the report at the current output position without touching the
// colours, waits for a key when a user sits at the terminal, sends the last
// frame and finishes the host.
void reportError(Screen& screen, const Failure& failure);

}  // namespace mb
