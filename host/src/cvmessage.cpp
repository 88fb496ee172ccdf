#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/host.h"

namespace cv {

const char* SplitLogPrefix(const char* text, LogKind* kind) {
  LogKind k = LogKind::Normal;
  if (text[0] == '\\' && text[1] == 'W') {
    k = LogKind::Warning;
    text += 2;
  }
  if (text[0] == '\\' && text[1] == 'Y') {
    k = LogKind::Notice;
    text += 2;
  }
  if (kind) *kind = k;
  return text;
}

void FormatLogLine(char* line, std::size_t size, int hour, int minute, const char* message) {
  if (size == 0) return;
  char head[32];
  std::snprintf(head, sizeof head, "[%02d:%02d] > ", hour, minute);
  // The line end survives any cut: a long message loses its tail instead.
  std::size_t limit = size - 1 < kLogLineMax ? size - 1 : kLogLineMax;
  std::size_t head_len = std::strlen(head);
  std::size_t room = limit > head_len + 2 ? limit - head_len - 2 : 0;
  std::size_t msg_len = std::strlen(message);
  if (msg_len > room) msg_len = room;
  std::snprintf(line, size, "%s%.*s\r\n", head, static_cast<int>(msg_len), message);
}

std::string TerminalLogLine(const char* line) {
  const std::string text = line ? line : "";
  const std::size_t mark = text.find("] > ");
  const std::size_t body = mark == std::string::npos ? 0 : mark + 4;
  std::size_t start = body;
  while (start < text.size() && (text[start] == '\r' || text[start] == '\n')) ++start;
  std::string message;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] != '\r') message += text[i];
  while (!message.empty() && message.back() == '\n') message.pop_back();
  if (message.empty()) return {};
  return text.substr(0, body) + message + "\n";
}

namespace {

void Emit(LogKind kind, const char* message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char line[kLogLineMax + 1];
  FormatLogLine(line, sizeof line, local.tm_hour, local.tm_min, message);
  Host().ShowLog(kind, message, line);
}

}  // namespace

void LogText(const char* text) {
  LogKind kind;
  const char* body = SplitLogPrefix(text ? text : "", &kind);
  char message[kLogMessageMax + 1];
  std::snprintf(message, sizeof message, "%s", body);
  Emit(kind, message);
}

}  // namespace cv

// Formats into a local buffer: any thread may call it at any time. The
// highlight prefix belongs to the formatted text, so a text passed through
// "%s" keeps its colour.
void CVMessage(const char* format, ...) {
  if (!format) format = "";
  char text[cv::kLogMessageMax + 3];  // room for the prefix as well
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  cv::LogText(text);
}
