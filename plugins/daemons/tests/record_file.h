#pragma once
// A daemon's record inside one chunk of a scratch chunk file: saved to bytes,
// and bytes loaded back as a scene of a given version. Bytes a save gave
// (which may hold chunks the class writes after its record) are loaded from
// the file that save wrote; other bytes are one record.

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "daemons_test_util.h"

namespace daemontest {

class RecordFile {
 public:
  explicit RecordFile(std::string path) : path_(std::move(path)) {}
  // A file of its own for the running test, in `folder`.
  static std::unique_ptr<RecordFile> ForTest(const std::filesystem::path& folder) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::make_unique<RecordFile>(
        (folder / (std::string("record_") + info->test_suite_name() + "_" + info->name())).string());
  }
  ~RecordFile() { std::remove(path_.c_str()); }

  std::vector<uint8_t> Save(Nodo* node) {
    EXPECT_NE(Open(path_.c_str(), "wb"), nullptr);
    WriteChunk(kChunk);
    node->Save();
    EXPECT_EQ(Close(), 0);
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    std::vector<uint8_t> bytes;
    for (int c; f && (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    if (f) std::fclose(f);
    // Past the chunk's own header.
    std::vector<uint8_t> payload = bytes.size() >= 8 ? std::vector<uint8_t>(bytes.begin() + 8, bytes.end()) : bytes;
    files_[payload] = bytes;
    return payload;
  }

  void Load(const std::vector<uint8_t>& bytes, Nodo* node, int version) {
    if (auto saved = files_.find(bytes); saved != files_.end()) {
      std::FILE* f = std::fopen(path_.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fwrite(saved->second.data(), 1, saved->second.size(), f), saved->second.size());
      std::fclose(f);
    } else {
      ASSERT_NE(Open(path_.c_str(), "wb"), nullptr);
      WriteChunk(kChunk);
      cv::PutBytes(bytes.data(), bytes.size());
      ASSERT_EQ(Close(), 0);
    }
    ASSERT_NE(Open(path_.c_str(), "rb"), nullptr);
    ASSERT_TRUE(ReadChunk(kChunk));
    workspace_version = version;
    node->Load();
    node->PostLoad();
    workspace_version = kWorkspaceVersion;
    Close();
  }

 private:
  static constexpr unsigned kChunk = 0xDAE00002;
  std::string path_;
  std::map<std::vector<uint8_t>, std::vector<uint8_t>> files_;
};

}  // namespace daemontest
