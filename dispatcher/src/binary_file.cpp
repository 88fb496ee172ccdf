/*
 * Reads and writes a small binary format of four-byte integers, single bytes and length-prefixed
 * texts. Errors collect in one flag from Open to Close, so a caller may write a whole record and
 * look once at the end. Written data goes to a replacement target, and Close decides whether it is
 * committed.
 */
#include "dispatcher/binary_file.h"

void BinaryFile::Open(const std::string& name, int mode) {
  fail_ = false;
  mode_ = mode;
  if (mode == kWrite) {
    // A document the user saves: through their own link, if it is one.
    // Written through the stream made with the part file, never by its name.
    target_ = std::make_unique<cv::ReplacingFile>(name, cv::FileOwner::kUser);
    out_ = target_->Open();
    if (!out_) fail_ = true;
  } else if (mode == kRead) {
    if (cv::IsRegularFile(name.c_str())) in_.open(name, std::ios::binary | std::ios::in);
    if (!in_.is_open() || in_.fail() || in_.bad()) fail_ = true;
  }
}

// The flag is read before it is reset, and its value tells Commit whether the writing went well.
// The object can then be opened again.
bool BinaryFile::Close() {
  bool ok = !fail_;
  if (target_) {
    ok = target_->Commit(ok);
    target_.reset();
  }
  out_ = nullptr;
  if (in_.is_open()) in_.close();
  in_.clear();
  fail_ = false;
  return ok;
}

// Low byte first on any host: 258 is written as 02 01 00 00.
void BinaryFile::WriteInt(int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                         static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
  if (!out_ || std::fwrite(bytes, 1, 4, out_) != 4) fail_ = true;
}

void BinaryFile::WriteByte(uint8_t value) {
  if (!out_ || std::fputc(value, out_) == EOF) fail_ = true;
}

void BinaryFile::WriteText(const std::string& text) {
  WriteInt(static_cast<int32_t>(text.size()));
  for (char c : text) WriteByte(static_cast<uint8_t>(c));
}

int32_t BinaryFile::ReadInt() {
  unsigned char bytes[4] = {};
  in_.read(reinterpret_cast<char*>(bytes), 4);
  if (!in_) {
    fail_ = true;
    return 0;
  }
  // The bytes are widened to unsigned first, as shifting a top byte of 128 or more by 24 would
  // overflow an int.
  const uint32_t u = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                     uint32_t(bytes[3]) << 24;
  return static_cast<int32_t>(u);
}

uint8_t BinaryFile::ReadByte() {
  const int c = in_.get();
  if (!in_ || c == std::char_traits<char>::eof()) {
    fail_ = true;
    return 0;
  }
  return static_cast<uint8_t>(c);
}

// The text grows byte by byte, so a damaged, huge length stops at the end of the file instead of
// reserving memory. A negative length gives an empty text.
void BinaryFile::ReadText(std::string& text) {
  text.clear();
  const int32_t n = ReadInt();
  for (int32_t i = 0; i < n && !fail_; ++i) {
    const uint8_t c = ReadByte();
    if (!fail_) text.push_back(static_cast<char>(c));
  }
}
