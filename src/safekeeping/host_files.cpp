#include "safekeeping/host_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <endian.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "console/retry.h"

namespace mb {

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

DosResult FileDescriptor::closeChecked() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && close(fd) != 0) return dosError(errno, FileStep::Write);
  return std::nullopt;
}

HostResult<FileIdentity> identityOf(int directoryFd, const std::string& name) {
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return HostError{errno};
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

namespace {
constexpr unsigned long kMsdosMagic = 0x4d44, kExfatMagic = 0x2011BAB0, kFuseMagic = 0x65735546;

unsigned long fileSystemType(int directoryFd) {
  struct statfs info {};
  if (fstatfs(directoryFd, &info) != 0) return 0;
  return static_cast<unsigned long>(info.f_type);
}
}  // namespace

std::uint64_t fileSystemIdentity(int directoryFd) {
  struct statfs info {};
  if (fstatfs(directoryFd, &info) != 0) return 0;
  constexpr unsigned long kExt = 0xEF53, kBtrfs = 0x9123683E;
  const auto type = static_cast<unsigned long>(info.f_type);
  if (type != kExt && type != kBtrfs) return 0;
  std::uint32_t halves[2] = {};
  static_assert(sizeof halves == sizeof info.f_fsid);
  std::memcpy(halves, &info.f_fsid, sizeof halves);
  return halves[0] | static_cast<std::uint64_t>(halves[1]) << 32;
}

bool fileNumbersHandedOutAnew(int directoryFd) {
  const unsigned long type = fileSystemType(directoryFd);
  return type == kMsdosMagic || type == kExfatMagic || type == kFuseMagic;
}

namespace {

// FNV-1a over every byte: what version 4 recorded, still checked as it was
// written.
class BytewiseHash {
 public:
  void add(const unsigned char* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001b3u;
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// Eight lanes of 64 bits, each taking every eighth word of a 64-byte
// stripe: the word, masked by its lane's key, multiplies its own halves
// into its lane and is added to its neighbour's, so that every bit of it
// counts. Every 16 stripes (1 KiB) each lane's high bits are stirred into
// its low ones. The lanes are independent, so that the compiler (or SSE2)
// runs them side by side: the hash then costs a small part of reading the
// bytes. The last stripe is padded with zeros; the length is in the end.
class LaneHash {
 public:
  static constexpr std::size_t kStripe = 64;
  static constexpr std::size_t kStripesPerRound = 16;
  static constexpr std::size_t kRound = kStripe * kStripesPerRound;

  LaneHash() {
    for (std::size_t i = 0; i < 8; ++i) lanes_[i] = kKeys[7 - i];
  }

  // Whole rounds only: length is a multiple of kRound.
  void addRounds(const unsigned char* bytes, std::size_t length) {
    for (std::size_t at = 0; at < length; at += kRound) round(bytes + at, kStripesPerRound);
    total_ += length;
  }

  // The rest of the bytes, the last call.
  std::uint64_t finish(const unsigned char* bytes, std::size_t length) {
    const std::size_t rounds = length / kRound * kRound;
    addRounds(bytes, rounds);
    bytes += rounds;
    length -= rounds;
    total_ += length;
    const std::size_t whole = length / kStripe;
    if (whole > 0) stripes(bytes, whole);
    unsigned char last[kStripe] = {};
    std::memcpy(last, bytes + whole * kStripe, length - whole * kStripe);
    stripes(last, 1);
    std::uint64_t hash = total_ * 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < 8; ++i) hash = mix(hash ^ mix(lanes_[i] + i));
    return hash == 0 ? 1 : hash;
  }

 private:
  static constexpr std::uint64_t kKeys[8] = {0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u,
                                             0x082EFA98EC4E6C89u, 0x452821E638D01377u, 0xBE5466CF34E90C6Cu,
                                             0xC0AC29B7C97C50DDu, 0x3F84D5B5B5470917u};
  static constexpr std::uint32_t kStir = 0x9E3779B1u;

  // splitmix64's finaliser: every bit of x moves every bit of the result.
  static std::uint64_t mix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
  }

  void round(const unsigned char* bytes, std::size_t count) {
    stripes(bytes, count);
    stir();
  }

#if defined(__x86_64__)
  // The same sums, all eight lanes an instruction where the processor has
  // AVX-512, four where it has AVX2.
  __attribute__((target("avx512f"))) void stripesWidest(const unsigned char* bytes, std::size_t count) {
    // Every lane taken (the unmasked forms trip GCC 12's warnings on its own
    // header).
    constexpr __mmask8 kAll = 0xFF;
    __m512i lanes = _mm512_loadu_si512(lanes_);
    const __m512i keys = _mm512_loadu_si512(kKeys);
    for (std::size_t s = 0; s < count; ++s, bytes += kStripe) {
      const __m512i word = _mm512_loadu_si512(bytes);
      const __m512i masked = _mm512_xor_si512(word, keys);
      const __m512i product = _mm512_maskz_mul_epu32(kAll, masked, _mm512_maskz_srli_epi64(kAll, masked, 32));
      const __m512i swapped = _mm512_maskz_shuffle_epi32(0xFFFF, word, _MM_PERM_BADC);
      lanes = _mm512_add_epi64(lanes, _mm512_add_epi64(product, swapped));
    }
    _mm512_storeu_si512(lanes_, lanes);
  }

  __attribute__((target("avx2"))) void stripesWide(const unsigned char* bytes, std::size_t count) {
    __m256i lanes[2], keys[2];
    for (int i = 0; i < 2; ++i) {
      lanes[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes_ + 4 * i));
      keys[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeys + 4 * i));
    }
    for (std::size_t s = 0; s < count; ++s, bytes += kStripe) {
      for (int i = 0; i < 2; ++i) {
        const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i));
        const __m256i masked = _mm256_xor_si256(word, keys[i]);
        const __m256i product = _mm256_mul_epu32(masked, _mm256_srli_epi64(masked, 32));
        const __m256i swapped = _mm256_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
        lanes[i] = _mm256_add_epi64(lanes[i], _mm256_add_epi64(product, swapped));
      }
    }
    for (int i = 0; i < 2; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes_ + 4 * i), lanes[i]);
  }

  void stripes(const unsigned char* bytes, std::size_t count) {
    static const bool widest = __builtin_cpu_supports("avx512f");
    static const bool wide = __builtin_cpu_supports("avx2");
    if (widest) return stripesWidest(bytes, count);
    if (wide) return stripesWide(bytes, count);
    __m128i lanes[4], keys[4];
    for (int i = 0; i < 4; ++i) {
      lanes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes_ + 2 * i));
      keys[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeys + 2 * i));
    }
    for (std::size_t s = 0; s < count; ++s, bytes += kStripe) {
      for (int i = 0; i < 4; ++i) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
        const __m128i masked = _mm_xor_si128(word, keys[i]);
        const __m128i product = _mm_mul_epu32(masked, _mm_srli_epi64(masked, 32));
        const __m128i swapped = _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
        lanes[i] = _mm_add_epi64(lanes[i], _mm_add_epi64(product, swapped));
      }
    }
    for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes_ + 2 * i), lanes[i]);
  }
#else
  void stripes(const unsigned char* bytes, std::size_t count) {
    for (std::size_t s = 0; s < count; ++s, bytes += kStripe) {
      for (std::size_t i = 0; i < 8; ++i) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + 8 * i, 8);
        word = le64toh(word);
        const std::uint64_t masked = word ^ kKeys[i];
        lanes_[i ^ 1] += word;
        lanes_[i] += (masked & 0xFFFFFFFFu) * (masked >> 32);
      }
    }
  }
#endif

  void stir() {
    for (std::uint64_t& lane : lanes_) {
      lane ^= lane >> 47;
      lane *= kStir;
    }
  }

  std::uint64_t lanes_[8];
  std::uint64_t total_ = 0;
};

}  // namespace

std::uint64_t fingerprintOf(std::string_view bytes, FingerprintKind kind) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (kind == FingerprintKind::bytewise) {
    BytewiseHash hash;
    hash.add(data, bytes.size());
    return hash.value() == 0 ? 1 : hash.value();
  }
  return LaneHash().finish(data, bytes.size());
}

HostResult<FileContent> contentOf(int directoryFd, const std::string& name, FingerprintKind kind,
                                  bool syncFirst) {
  struct stat info {};
  if (fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return HostError{errno};
  FileContent content{static_cast<std::uint64_t>(info.st_size), 0};
  if (kind == FingerprintKind::none || !S_ISREG(info.st_mode)) return content;
  FileDescriptor file(openat(directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return content;
  // Unchecked: bytes a failing disk did not take are fingerprinted all the
  // same, and a start after a cut that lost them says so.
  if (syncFirst) static_cast<void>(syncToDisk(file.get()));
  // Filled whole before it is hashed, so that only the last piece is
  // short. 256 KiB stays in the processor's cache and takes few reads; a
  // small file needs no more than itself and a byte to see its end.
  constexpr std::size_t kLargestBlock = 1u << 18;
  static_assert(kLargestBlock % LaneHash::kRound == 0);
  const std::size_t blockBytes =
      std::min<std::uint64_t>(kLargestBlock, (content.size / LaneHash::kRound + 1) * LaneHash::kRound);
  const std::unique_ptr<unsigned char[]> buffer(new unsigned char[blockBytes]);
  unsigned char* const block = buffer.get();
  BytewiseHash bytewise;
  LaneHash lanes;
  std::uint64_t total = 0;
  std::uint64_t hash = 0;
  for (bool more = true; more;) {
    std::size_t have = 0;
    while (have < blockBytes) {
      const ssize_t got = retryOnInterrupt([&] { return read(file.get(), block + have, blockBytes - have); });
      if (got < 0) return content;  // unreadable: no fingerprint
      if (got == 0) {
        more = false;
        break;
      }
      have += static_cast<std::size_t>(got);
    }
    total += have;
    if (kind == FingerprintKind::bytewise) {
      bytewise.add(block, have);
      if (!more) hash = bytewise.value();
    } else if (more) {
      lanes.addRounds(block, have);
    } else {
      hash = lanes.finish(block, have);
    }
  }
  // Bytes read that are not the length stat gave were changing meanwhile.
  if (total == content.size) {
    content.fingerprint = hash == 0 ? 1 : hash;
    content.kind = kind;
  }
  return content;
}

std::string newFileName() {
  static unsigned serial = 0;
  ++serial;
  return std::string(kNewFilePrefix) + std::to_string(getpid()) + "-" + std::to_string(serial);
}

namespace {
// A number as std::to_string writes it: digits, no leading zero.
bool isWrittenNumber(std::string_view text) {
  if (text.empty() || text.size() > 20 || text[0] == '0') return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
}  // namespace

bool isOwnNewFileName(std::string_view name) {
  if (!name.starts_with(kNewFilePrefix)) return false;
  name.remove_prefix(kNewFilePrefix.size());
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && isWrittenNumber(name.substr(0, dash)) &&
         isWrittenNumber(name.substr(dash + 1));
}

namespace {

// The errno of a rename that failed, or 0.
int renameError(int fd, const std::string& from, const std::string& to) {
  if (renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // File systems without the flag: a hard link refuses an existing target.
  if (linkat(fd, from.c_str(), fd, to.c_str(), 0) == 0) {
    if (unlinkat(fd, from.c_str(), 0) == 0) return 0;
    const int error = errno;
    unlinkat(fd, to.c_str(), 0);
    return error;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  struct stat info {};
  if (fstatat(fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

DosResult renameWithoutReplacing(int fd, const std::string& from, const std::string& to) {
  if (const int error = renameError(fd, from, to); error != 0) return dosError(error, FileStep::Open);
  return std::nullopt;
}

HostResult<std::string> readToEnd(int fd, std::size_t largestBytes, std::size_t expectedBytes) {
  constexpr std::size_t kStep = 65536;
  // A byte past what is expected, to see the end without a second read.
  std::string bytes(std::min(expectedBytes, largestBytes) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() + kStep);
    const ssize_t got = retryOnInterrupt([&] { return read(fd, bytes.data() + have, bytes.size() - have); });
    if (got < 0) return HostError{errno};
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
    if (have > largestBytes) return HostError{EFBIG};
  }
  bytes.resize(have);
  return bytes;
}

DosResult writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = retryOnInterrupt([&] { return write(fd, bytes.data(), bytes.size()); });
    if (wrote < 0) return dosError(errno, FileStep::Write);
    if (wrote == 0) return dosError(ENOSPC, FileStep::Write);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return std::nullopt;
}

DosResult syncToDisk(int fd) {
  if (retryOnInterrupt([&] { return fsync(fd); }) == 0) return std::nullopt;
  if (errno == EINVAL || errno == EROFS) return std::nullopt;
  return dosError(errno, FileStep::Write);
}

}  // namespace mb
