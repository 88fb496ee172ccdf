/*
 * Checks how messages become log lines and how the program answers when nobody is there to ask.
 * HostTest puts a recording host in place of the current one, so its tests see the kind, text and
 * stamped line of each message. The other tests use the line functions directly or the headless
 * host, whose dialogs act as cancelled. The installed host is global state, so each test that
 * replaces it puts the former one back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <mutex>

#include "scene/nodo.h"  // free_cv
#include "host/host.h"

namespace {

struct LogSpy : cv::HostServices {
  struct Entry {
    cv::LogKind kind;
    std::string message;
    std::string line;
  };
  // Messages may come from several threads at once, and push_back on a shared vector needs the
  // lock.
  std::mutex mutex;
  std::vector<Entry> entries;
  void ShowLog(cv::LogKind kind, const char* message, const char* line) override {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back({kind, message, line});
  }
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = cv::SetHostServices(&spy_); }
  // The headless host is put back by passing null and not its own address. The spy must be out
  // before the fixture is destroyed, or the global pointer would outlive it.
  void TearDown() override { cv::SetHostServices(previous_ == &cv::HeadlessHost() ? nullptr : previous_); }
  LogSpy spy_;
  cv::HostServices* previous_ = nullptr;
};

// The part of a line after "[hh:mm] ".
std::string AfterStamp(const std::string& line) {
  EXPECT_GE(line.size(), 8u);
  EXPECT_EQ(line[0], '[');
  EXPECT_EQ(line[3], ':');
  EXPECT_EQ(line[6], ']');
  // The stamp "[hh:mm] " is 8 characters long, so the result starts at "> ".
  return line.substr(8);
}

// One \W is taken off first and then one \Y, so "\W\Y" ends as a Notice with both gone. In the
// reverse order only \Y goes and "\W" stays in the text. An unknown prefix such as \Q is kept as
// plain text.
TEST_F(HostTest, PrefixesChooseTheKindAndAreStripped) {
  struct Case {
    const char* format;
    cv::LogKind kind;
    const char* message;
  } cases[] = {
      {"plain %s", cv::LogKind::Normal, "plain x"},
      {"\\W%s failed", cv::LogKind::Warning, "x failed"},
      {"\\Ynotice %s", cv::LogKind::Notice, "notice x"},
      {"\\W\\Yboth %s", cv::LogKind::Notice, "both x"},
      {"\\Qother %s", cv::LogKind::Normal, "\\Qother x"},
      {"\\Y\\Wrev %s", cv::LogKind::Notice, "\\Wrev x"},
  };
  for (const Case& c : cases) {
    spy_.entries.clear();
    CVMessage(c.format, "x");
    // Stops the test here on a wrong count, since the lines below read entry 0.
    ASSERT_EQ(spy_.entries.size(), 1u) << c.format;
    EXPECT_EQ(spy_.entries[0].kind, c.kind) << c.format;
    EXPECT_EQ(spy_.entries[0].message, c.message) << c.format;
    EXPECT_EQ(AfterStamp(spy_.entries[0].line), std::string("> ") + c.message + "\r\n");
  }
  // The prefix is read from the formatted text, wherever it came from.
  spy_.entries.clear();
  CVMessage("%s", "\\Wpassed on");
  ASSERT_EQ(spy_.entries.size(), 1u);
  EXPECT_EQ(spy_.entries[0].kind, cv::LogKind::Warning);
  EXPECT_EQ(spy_.entries[0].message, "passed on");
}

TEST(LogLine, FormatAndCut) {
  char line[300];
  cv::FormatLogLine(line, sizeof line, 7, 5, "hello");
  EXPECT_STREQ(line, "[07:05] > hello\r\n");

  std::string longtext(400, 'a');
  // The 400 letters do not fit: the line is cut to kLogLineMax and still ends in its line break.
  cv::FormatLogLine(line, sizeof line, 23, 59, longtext.c_str());
  EXPECT_EQ(std::strlen(line), cv::kLogLineMax);
  EXPECT_EQ(std::string(line).substr(std::strlen(line) - 2), "\r\n");
}

// On a terminal a text that opens with a line break ("\r\nSave: ...") shows
// as one stamped line, with no empty stamped line before it and no carriage
// return left in it.
TEST(LogLine, TerminalShowsOneCleanLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"[07:05] > hello\r\n", "[07:05] > hello\n"},
      {"[07:05] > \r\nSave: /p/a.bin\r\n", "[07:05] > Save: /p/a.bin\n"},
      {"[07:05] > \n\n\rx\r\n", "[07:05] > x\n"},
      {"[07:05] > two\r\nlines\r\n", "[07:05] > two\nlines\n"},
      {"[07:05] > \r\n", ""},
      {"[07:05] > \r\n\r\n", ""},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(cv::TerminalLogLine(line), shown) << line;

  // The headless host writes exactly that to the standard error stream.
  cv::HostServices* previous = cv::SetHostServices(nullptr);
  ::testing::internal::CaptureStderr();
  CVMessage("\r\nSave: %s", "/p/dam00001.bin");
  // A message that is only a line break must print nothing, so the captured text holds just the
  // line of the first message.
  CVMessage("\r\n");
  const std::string err = ::testing::internal::GetCapturedStderr();
  cv::SetHostServices(previous == &cv::HeadlessHost() ? nullptr : previous);
  // The time is not known beforehand, so only the length is compared here; "[hh:mm]" is as long as
  // a real stamp.
  ASSERT_EQ(err.size(), std::string("[hh:mm] > Save: /p/dam00001.bin\n").size()) << err;
  EXPECT_EQ(AfterStamp(err), "> Save: /p/dam00001.bin\n");
}

TEST_F(HostTest, LongMessagesAreCutNotOverrun) {
  std::string longtext(1000, 'b');
  CVMessage("%s", longtext.c_str());
  ASSERT_EQ(spy_.entries.size(), 1u);
  EXPECT_EQ(spy_.entries[0].message.size(), cv::kLogMessageMax);
  EXPECT_LE(spy_.entries[0].line.size(), cv::kLogLineMax);
}

TEST_F(HostTest, InitMonitorLogsTextWithoutFormatting) {
  // The percent signs must come through as they are: used as a format, "%s" would look for an
  // argument that was not passed.
  InitMonitor("100% done %s");
  ASSERT_EQ(spy_.entries.size(), 1u);
  EXPECT_EQ(spy_.entries[0].message, "100% done %s");
}

TEST_F(HostTest, CallableFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) CVMessage("thread %d line %d", t, i);
    });
  // All threads must have ended before the entries are counted without the lock: 4 threads with 50
  // messages each make 200.
  for (auto& th : threads) th.join();
  EXPECT_EQ(spy_.entries.size(), 200u);
}

TEST(Headless, DialogsAnswerAsCancelled) {
  int dummy = 0;
  // The address of a local int serves as the node: the test only compares the pointer and never
  // reads through it.
  Nodo* current = reinterpret_cast<Nodo*>(&dummy);
  EXPECT_EQ(OpenSelectNodoWindow(nullptr, current, 31), current);

  // A cancelled multiple selection leaves the caller's nodes as they were.
  std::vector<Nodo*> chosen = {current};
  EXPECT_FALSE(OpenSelectNodoMultiple(nullptr, chosen, 31));
  EXPECT_EQ(chosen, std::vector<Nodo*>{current});
  chosen.clear();
  // The node in the last argument must not find its way into the result when the selection is
  // cancelled.
  EXPECT_FALSE(OpenSelectNodoMultiple(nullptr, chosen, 31, {current}));
  EXPECT_TRUE(chosen.empty());

  STR_File f = Abre(nullptr, 15);
  // A cancelled file dialog gives an empty path, not a null one, so callers can read it without a
  // null check.
  ASSERT_NE(f.path, nullptr);
  EXPECT_STREQ(f.path, "");
  EXPECT_STREQ(Graba(nullptr, 15).path, "");

  char folder[16] = "keep";
  SelectDir(nullptr, folder);
  EXPECT_STREQ(folder, "keep");
  EXPECT_TRUE(ForceGLView());
  EXPECT_EQ(FileCheck("/definitely/not/here"), 0);
  EXPECT_EQ(FileCheck("/"), 1);
}

}  // namespace

// Without anyone to answer, a box is dismissed: Cancel where it has one, No
// for a plain Yes/No question, so no question is ever taken as a Yes.
TEST(HeadlessHostTest, DismissedBoxesNeverAgree) {
  struct Case {
    int style;
    int answer;
  } cases[] = {
      {kIconWarning, kAnswerCancel},
      {kIconQuestion | kButtonsYesNo, kAnswerNo},
      {kIconQuestion | kButtonsYesNoCancel, kAnswerCancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cv::HeadlessHost().MessageBox("text", "Corvane", c.style), c.answer) << c.style;
    // The headless box and DismissedAnswer must agree for every style listed.
    EXPECT_EQ(cv::DismissedAnswer(c.style), c.answer) << c.style;
  }
  EXPECT_FALSE(cv::AskYesNo("Proceed?"));
}
