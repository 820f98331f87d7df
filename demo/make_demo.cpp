// Makes the demo game directory: about 150 map files of our own making, of
// varied sizes and names (8.3 names in capitals, lower-case and mixed-case
// names, a few long ones and one with a blank, so that the 8.3 view shows),
// the game's first level LEV1.map, LEVEL1.MAP, the editor's scratch map
// newboard.map, and the stand-in game copied in as PS. The same every time.
//
//   make_demo DIRECTORY GAME
//
// DIRECTORY is made anew: an earlier demo directory is removed first; any
// other directory that is not empty is refused, so a slip of the finger
// never deletes a real game.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Marks a directory as ours to remove. A dot name, so the browser never
// sees it.
constexpr const char* kMarkerName = ".mapbrowser-demo";

struct DemoMap {
  std::string hostName;
  std::string title;
  std::uint64_t sizeBytes;
};

// A small fixed generator: the demo must come out byte for byte the same.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_;
};

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

std::vector<DemoMap> demoMaps() {
  // Six letters at most, so that a word and two digits make an 8.3 base.
  const std::vector<std::string> words = {
      "castle", "cave",   "tower",  "forest", "swamp", "desert", "canyon", "harbor", "temple",
      "crypt",  "mine",   "bridge", "garden", "maze",  "keep",   "ruins",  "valley", "island",
      "lagoon", "summit", "tunnel", "vault",  "arena", "marsh",  "grotto"};
  std::vector<std::string> names;
  for (int number = 1; number <= 3; ++number) {
    for (const auto& word : words) names.push_back(upper(word) + "0" + std::to_string(number) + ".MAP");
  }
  for (int number = 4; number <= 5; ++number) {
    for (const auto& word : words) names.push_back(word + std::to_string(number) + ".map");
  }
  for (std::size_t i = 0; i < 16; ++i) names.push_back(capitalised(words[i]) + ".map");
  // Names DOS cannot show: too long, several dots, a blank.
  for (const char* name : {"dungeon_level_one.map", "the-frozen-citadel.map", "final_showdown_v2.map",
                           "labyrinth.map", "castle.of.glass.map", "ancient_library.map", "my map.map"}) {
    names.push_back(name);
  }

  std::vector<DemoMap> maps;
  Random random(1);
  for (const auto& name : names) {
    // Sizes spread evenly on a log scale from 300 bytes to 400 KB.
    const double sizeBytes = 300.0 * std::pow(400000.0 / 300.0, random.unit());
    maps.push_back({name, "Demo map: " + name, static_cast<std::uint64_t>(sizeBytes)});
  }
  maps.push_back({"LEV1.map", "Demo map: LEV1.map, the game's own first level", 4321});
  maps.push_back({"LEVEL1.MAP", "Demo map: LEVEL1.MAP", 6000});
  maps.push_back({"newboard.map", "Demo map: newboard.map, the editor's scratch map", 2048});
  return maps;
}

// A first line naming the map, then rows of filler tiles, cut to the size.
std::string mapBytes(const DemoMap& map, std::uint64_t seed) {
  std::string bytes = map.title + "\r\n";
  Random random(seed + 1000);
  const char tiles[] = ".....#~^";
  while (bytes.size() < map.sizeBytes) {
    for (int column = 0; column < 64; ++column) bytes += tiles[random.next() % 8];
    bytes += "\r\n";
  }
  bytes.resize(map.sizeBytes);
  return bytes;
}

bool writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::cerr << "make_demo: cannot write " << path.string() << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

// Makes an empty directory at path, removing an earlier demo there.
bool freshDirectory(const fs::path& path) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error))) {
    if (!fs::is_directory(path, error)) {
      std::cerr << "make_demo: " << path.string() << " exists and is not a directory\n";
      return false;
    }
    const bool ours = fs::exists(path / kMarkerName, error);
    if (!ours && !fs::is_empty(path, error)) {
      std::cerr << "make_demo: " << path.string()
                << " is not empty and was not made by make_demo; refusing to replace it\n";
      return false;
    }
    if (ours && fs::remove_all(path, error) == static_cast<std::uintmax_t>(-1)) {
      std::cerr << "make_demo: cannot remove " << path.string() << ": " << error.message() << "\n";
      return false;
    }
  }
  fs::create_directories(path, error);
  if (error) {
    std::cerr << "make_demo: cannot create " << path.string() << ": " << error.message() << "\n";
    return false;
  }
  return writeFile(path / kMarkerName, "Made by make_demo; removed when the demo is made again.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_demo DIRECTORY GAME\n";
    return 2;
  }
  const fs::path directory = argv[1];
  const fs::path game = argv[2];
  if (!fs::is_regular_file(game)) {
    std::cerr << "make_demo: no stand-in game at " << game.string() << "\n";
    return 1;
  }
  if (!freshDirectory(directory)) return 1;

  const auto maps = demoMaps();
  for (std::size_t i = 0; i < maps.size(); ++i) {
    if (!writeFile(directory / maps[i].hostName, mapBytes(maps[i], i))) return 1;
  }
  std::error_code error;
  fs::copy_file(game, directory / "PS", fs::copy_options::overwrite_existing, error);
  if (!error) {
    fs::permissions(directory / "PS",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
  }
  if (error) {
    std::cerr << "make_demo: cannot copy the game to " << (directory / "PS").string() << ": "
              << error.message() << "\n";
    return 1;
  }
  return 0;
}
