/*
 * Gives tests a uniquely named folder that lives as long as its TempDir object, and helpers that
 * read or replace a whole file as raw bytes.
 */
#pragma once
// A private folder per test, removed afterwards, so tests may run in parallel.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "chunkfile-XXXXXX").string();
    // mkdtemp fills in the X's in place and returns null on failure; dir_ then stays empty and the
    // destructor removes nothing.
    if (char* made = mkdtemp(pattern.data())) dir_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
  std::filesystem::path dir_;
};

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void SetFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
