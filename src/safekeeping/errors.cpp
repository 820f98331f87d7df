#include "safekeeping/errors.h"

#include <cerrno>

#include "console/failure.h"

namespace mb {

namespace {

// Long: one case for each host error DOS has a text for.
std::string dosErrorText(int errorNumber, FileStep step) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      return "File not found";
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
      return "Path/File access error";
    case EROFS:
      // The words of a write-protected disk, which a read-only mount is.
      return "Permission denied (read-only file system)";
    case EBUSY:
    case ETXTBSY:
      return "Permission denied";
    case ENOSPC:
      // A create that finds no room is the full directory of DOS.
      return step == FileStep::Create ? "Too many files" : "Disk full";
    case EDQUOT:
    case EFBIG:
      return "Disk full";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return "Disk not ready";
    case ENAMETOOLONG:
    case EILSEQ:
      return "Bad file name";
    case ENOMEM:
      return "Out of memory";
    case EIO:
    default:
      return "Disk-media error";
  }
}

}  // namespace

DosError dosError(int errorNumber, FileStep step) { return {errorNumber, dosErrorText(errorNumber, step)}; }

void raise(const DosError& error) { throw Failure(error.text, error.code); }

void throwDosError(int errorNumber, FileStep step) { raise(dosError(errorNumber, step)); }

}  // namespace mb
