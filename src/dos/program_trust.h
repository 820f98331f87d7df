#pragma once
// The programs the interpreter would start, judged by the trust rule
// (safekeeping/trust.h) and by their DOS names.

#include <string>

namespace mb {

class DosFiles;

// Before a program or batch file (host, found under dosName) starts: a
// Failure naming it when another host name reads as the same DOS name (PS
// and ps: which one DOS would take cannot be told, so neither starts), or
// when it is not believed.
void refuseUntrustedProgram(DosFiles& files, const std::string& dosName, const std::string& host);

// Before DOSBox (at dosBox) starts in the game directory: a Failure when
// it, or the dosbox.conf it reads there on its own, is not believed.
void refuseUntrustedDosBox(int directoryFd, const std::string& dosBox);

}  // namespace mb
