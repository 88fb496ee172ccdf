/*
 * Checks the mail client, the text helpers behind it and NotifyEndOfRun against real sockets and
 * real child processes, with no outside service. Mail tests talk to a one-connection server thread
 * on loopback, and the recorded bytes are compared with the expected conversation once the client
 * has closed. Message tests have the code under test spawn this same binary, which sees an
 * environment variable during start-up, writes its arguments to a file and exits. The run's
 * settings, host names, hooks and mail port are globals, so the fixture sets the environment up
 * before each test and puts the shared pieces back afterwards.
 */
#include "fluid/notify.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "host/job_fault.h"
#include "host/program_info.h"
#include "platform/safe_files.h"
#include "sim_test_util.h"

namespace {

// Spawned as the network message program, this test binary records its
// arguments (one line per call, arguments separated by 0x1F) into the file
// the environment names, and ends before any test runs.
constexpr const char* kRecordVar = "CV_NOTIFY_ARGV_FILE";

// Runs while globals are being initialised, before main, so a spawned child never reaches the test
// runner. The parent gets past it because the fixture sets the variable only later, inside a test;
// the child inherits it.
[[maybe_unused]] const bool kRecorder = [] {
    const char* file = std::getenv(kRecordVar);
    if (!file) return false;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // The kernel ends each argument in cmdline with a NUL, the last one included. Dropping that
    // one leaves separators only between arguments.
    if (!args.empty() && args.back() == '\0') args.pop_back();
    for (char& c : args)
        if (c == '\0') c = '\x1f';
    if (std::getenv("CV_NOTIFY_HANG")) {
        // Stands for a message program that never returns.
        std::ofstream(file, std::ios::app) << getpid() << '\n';
        // pause returns whenever a signal handler has run, so the loop is what keeps the child
        // hanging. Its pid is already in the file by now, because the temporary stream closed at
        // the end of its statement.
        for (;;) pause();
    }
    std::ofstream(file, std::ios::app) << args << '\n';
    // Leaves without running destructors or exit handlers, which suits a process whose globals are
    // only partly initialised.
    std::_Exit(0);
}();

// readlink adds no terminating NUL, so the string is built from the returned length. A failed call
// gives an empty path.
std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// A file that cannot be opened reads as an empty string, so callers see "no calls recorded" rather
// than an error.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An SMTP server on a loopback port for one connection. It greets, answers
// every command line ("250 ok", "354 go" to DATA, "221 bye" to QUIT, "250
// queued" after the message text) unless `replies` gives another answer for
// the command's verb ("greeting" and "." for the banner and the message
// end; an empty answer is never sent), and records every byte it receives.
using Replies = std::map<std::string, std::string>;

class FakeSmtpServer {
public:
    explicit FakeSmtpServer(Replies replies = {}) : replies_(std::move(replies)) {
        // Close-on-exec keeps the listening socket out of programs started while the server lives.
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, which asks the kernel for a free one.
        // getsockname below then reads back the port chosen, so tests running at the same time do
        // not collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Listening starts before the thread does. A client that connects at once is queued by the
        // kernel until Serve accepts it.
        EXPECT_EQ(::listen(listen_, 1), 0);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, when the socket and port are set and all members exist, because Serve uses
        // them from the new thread.
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeSmtpServer() {
        // Waits for Serve to finish before the socket is closed under it. If no client ever
        // connected, this takes until the ten-second poll in Serve runs out.
        if (thread_.joinable()) thread_.join();
        ::close(listen_);
    }
    unsigned short port() const { return port_; }
    // Everything the client sent, once it has closed the connection.
    std::string Transcript() {
        // received_ has no lock: the server thread alone writes it, and the join orders those
        // writes before this read. The client must have disconnected or been destroyed by now, or
        // the join lasts until Receive times out. A second call finds nothing to join and returns
        // the same text.
        if (thread_.joinable()) thread_.join();
        return received_;
    }

private:
    // Appends whatever has arrived, which may be part of a line or several lines, so callers
    // search the buffer again after each call. False means ten seconds without data, an error, or
    // that the peer closed; each of these ends the conversation.
    bool Receive(int fd, std::string& buffer) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        char chunk[1024];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    void Reply(int fd, const std::string& verb, const char* fallback) {
        auto it = replies_.find(verb);
        const std::string text = it != replies_.end() ? it->second : fallback;
        // MSG_NOSIGNAL turns a send to a client that has already gone into an error return instead
        // of a SIGPIPE that would end the test process.
        if (!text.empty()) ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // Works in two modes over one buffer: command mode takes a line at a time, data mode takes
    // everything up to the lone dot. Bytes beyond the current piece stay in the buffer for the
    // next turn, so the result does not depend on how TCP splits the stream.
    void Serve() {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        const int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        Reply(fd, "greeting", "220 fake\r\n");
        std::string buffer;
        bool data = false;
        for (;;) {
            if (data) {
                // The five bytes are the line break before the dot, the dot and its own line
                // break. A doubled dot, as in "\r\n..\r\n", does not match, so a text line of one
                // dot that was escaped properly does not end the message early.
                const std::size_t end = buffer.find("\r\n.\r\n");
                if (end == std::string::npos) {
                    if (!Receive(fd, buffer)) break;
                    continue;
                }
                received_ += buffer.substr(0, end + 5);
                buffer.erase(0, end + 5);
                data = false;
                Reply(fd, ".", "250 queued\r\n");
                continue;
            }
            const std::size_t eol = buffer.find("\r\n");
            if (eol == std::string::npos) {
                if (!Receive(fd, buffer)) break;
                continue;
            }
            const std::string line = buffer.substr(0, eol + 2);
            buffer.erase(0, eol + 2);
            received_ += line;
            // The first four characters are the key into the replies: "MAIL FROM: <corvane>" looks
            // up "MAIL", "RCPT TO: ..." looks up "RCPT".
            const std::string verb = line.substr(0, 4);
            if (verb == "DATA") {
                Reply(fd, verb, "354 go\r\n");
                auto it = replies_.find(verb);
                // Only an answer starting with 3 switches to data mode. After "554 no" the server
                // keeps reading commands, so a client that sent its text anyway would have each
                // line recorded and answered as a command. An empty scripted answer also stays in
                // command mode.
                data = it == replies_.end() || it->second.rfind('3', 0) == 0;
            } else {
                Reply(fd, verb, verb == "QUIT" ? "221 bye\r\n" : "250 ok\r\n");
            }
        }
        // Keeps bytes that never made up a full line or message, so a truncated conversation still
        // shows in the transcript.
        received_ += buffer;
        ::close(fd);
    }

    std::map<std::string, std::string> replies_;
    int listen_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
    std::string received_;
};

std::time_t FixedClock() { return 1797091509; }  // Sat, 12 Dec 2026 16:05:09 UTC

// A client with sender, subject and one recipient, connected to `server`.
void Prepare(FastSmtp& mail, const FakeSmtpServer& server) {
    mail.SetClock(FixedClock);
    // Set before connecting, because ConnectServer already waits for the server's greeting.
    mail.SetTimeout(10000);
    // A failed ASSERT leaves only this helper, not the test that called it, so the calling test
    // runs on with an unprepared client.
    ASSERT_TRUE(mail.ConnectServer("127.0.0.1", server.port()));
    EXPECT_TRUE(mail.SetSenderName("Corvane"));
    EXPECT_TRUE(mail.SetSenderEmail("corvane"));
    EXPECT_TRUE(mail.SetSubject("Corvane finished"));
    EXPECT_TRUE(mail.AddRecipient("ann@example.com", ""));
    EXPECT_TRUE(mail.SetMessageBody("Hello\r\n"));
}

// What Send produces from the values set in Prepare. The Cc line is present though empty, while
// X-Mailer and Reply-To are left out when unset. The body's own line break is followed by the
// terminator's, which gives the empty line before the dot.
const char* const kSimpleMessage =
    "DATE: Sat, 12 Dec 2026 16:05:09 PM\r\n"
    "FROM: Corvane\r\n"
    "To: <ann@example.com>\r\n"
    "Cc: \r\n"
    "Subject: Corvane finished\r\n"
    "\r\n"
    "Hello\r\n"
    "\r\n.\r\n";

TEST(FastSmtpTest, ConversationSendsTheCommandsHeaderAndBodyInOrder) {
    // The dash after 220 marks a line that is continued, so both lines together form one greeting
    // and the client must not take the second for the answer to its next command.
    FakeSmtpServer server(Replies{{"greeting", "220-fake.example\r\n220 ready\r\n"}});
    {
        FastSmtp mail;
        Prepare(mail, server);
        EXPECT_TRUE(mail.IsConnected());
        EXPECT_TRUE(mail.AddRecipient("bob@example.com", "Bob"));
        EXPECT_TRUE(mail.AddRecipient("cy@example.com", "Cy", FastSmtp::CC_LIST));
        EXPECT_TRUE(mail.AddRecipient("dee@example.com", "", FastSmtp::BCC_LIST));
        EXPECT_TRUE(mail.SetXMailer("cv"));
        EXPECT_TRUE(mail.SetReplyTo("me@example.com"));
        // A line of one dot and a bare line feed inside the text.
        EXPECT_TRUE(mail.SetMessageBody("Hi\r\n.\r\n.dot\nend"));
        EXPECT_TRUE(mail.Send());
        EXPECT_TRUE(mail.Disconnect());
        EXPECT_FALSE(mail.IsConnected());
    }
    // The body "Hi\r\n.\r\n.dot\nend" arrives with both leading dots doubled and the bare line
    // feed turned into CR LF. Its last line has no break of its own, so the terminator follows
    // "end" directly.
    EXPECT_EQ(server.Transcript(),
              "HELO 127.0.0.1\r\n"
              "MAIL FROM: <corvane>\r\n"
              "RCPT TO: <ann@example.com>\r\n"
              "RCPT TO: <bob@example.com>\r\n"
              "RCPT TO: <cy@example.com>\r\n"
              "RCPT TO: <dee@example.com>\r\n"
              "DATA\r\n"
              "DATE: Sat, 12 Dec 2026 16:05:09 PM\r\n"
              "FROM: Corvane\r\n"
              "To: <ann@example.com>,Bob<bob@example.com>\r\n"
              "Cc: Cy<cy@example.com>\r\n"
              "Subject: Corvane finished\r\n"
              "X-Mailer: cv\r\n"
              "Reply-To: me@example.com\r\n"
              "\r\n"
              "Hi\r\n"
              "..\r\n"
              "..dot\r\n"
              "end"
              "\r\n.\r\n"
              "QUIT\r\n");
}

// The envelope replies never stop the message; the answers to DATA and to
// the message text decide the result. Without the go-ahead for DATA the
// message text is not sent (the server would read it as commands).
TEST(FastSmtpTest, ServerErrorRepliesDecideOnlyByTheDataAnswers) {
    const std::string envelope = "HELO 127.0.0.1\r\nMAIL FROM: <corvane>\r\nRCPT TO: <ann@example.com>\r\nDATA\r\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> replies;
        bool sent;
        std::string transcript;
    } cases[] = {
        {"sender refused", {{"MAIL", "550 no such sender\r\n"}}, true, envelope + kSimpleMessage + "QUIT\r\n"},
        {"recipient refused", {{"RCPT", "550 no such user\r\n"}}, true, envelope + kSimpleMessage + "QUIT\r\n"},
        {"data refused", {{"DATA", "554 no\r\n"}}, false, envelope + "QUIT\r\n"},
        {"message refused", {{".", "552 too big\r\n"}}, false, envelope + kSimpleMessage + "QUIT\r\n"},
        {"temporary failure", {{".", "451 later\r\n"}}, false, envelope + kSimpleMessage + "QUIT\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each server takes one connection, so every case needs a new one.
        FakeSmtpServer server(c.replies);
        {
            // Lives in an inner scope so that its connection is closed before Transcript waits for
            // the server thread.
            FastSmtp mail;
            Prepare(mail, server);
            EXPECT_EQ(mail.Send(), c.sent);
            // A refused message leaves the connection usable: QUIT still goes out after Send has
            // returned false.
            EXPECT_TRUE(mail.Disconnect());
        }
        EXPECT_EQ(server.Transcript(), c.transcript);
    }
}

TEST(FastSmtpTest, LineBreaksInHeaderFieldsAreRefused) {
    FastSmtp mail;
    EXPECT_TRUE(mail.SetSubject("kept"));
    // A line break would end the header or command line, and the rest would count as a line of its
    // own: the first sample would add a second RCPT TO command. A lone CR and a lone LF are
    // covered as well as the pair.
    for (const char* bad : {"a\r\nRCPT TO: <x@y>", "a\nb", "a\rb"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(mail.SetSubject(bad));
        EXPECT_FALSE(mail.SetSenderEmail(bad));
        EXPECT_FALSE(mail.SetSenderName(bad));
        EXPECT_FALSE(mail.SetXMailer(bad));
        EXPECT_FALSE(mail.SetReplyTo(bad));
        EXPECT_FALSE(mail.AddRecipient(bad, ""));
        EXPECT_FALSE(mail.AddRecipient("ok@example.com", bad));
        EXPECT_FALSE(mail.ConnectServer(bad, 25));
    }
    EXPECT_FALSE(mail.SetSubject(nullptr));
    EXPECT_FALSE(mail.SetMessageBody(nullptr));
    // The address is what must not be empty. An empty display name is accepted elsewhere in these
    // tests and gives a bare "<address>".
    EXPECT_FALSE(mail.AddRecipient("", "Nobody"));
    EXPECT_FALSE(mail.AddRecipient(nullptr, ""));
}

TEST(FastSmtpTest, MissingSenderOrRecipientFailsBeforeAnythingIsSent) {
    FakeSmtpServer server;
    {
        FastSmtp mail;
        mail.SetTimeout(10000);
        ASSERT_TRUE(mail.ConnectServer("127.0.0.1", server.port()));
        // The client reports these errors on standard output. Each capture has to be read back
        // before the next one starts.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(mail.Send());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Please specifiy a sender email address\r\n");
        // With a sender in place the same call gets one check further and now fails for want of a
        // recipient.
        mail.SetSenderEmail("corvane");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(mail.Send());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Please add a message recipient!\r\nFailed to format message header\r\n");
        // The destructor says goodbye.
    }
    EXPECT_EQ(server.Transcript(), "HELO 127.0.0.1\r\nQUIT\r\n");
}

TEST(FastSmtpTest, UnreachableOrSilentServersFailToConnect) {
    FastSmtp mail;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mail.Disconnect());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not connected to server!\r\n");
    EXPECT_FALSE(mail.ConnectServer("", 25));

    // A port nobody listens on any more.
    unsigned short closed_port;
    {
        // An empty greeting is never sent, so this server accepts and stays silent. The probe's
        // connection also lets the server thread finish; with no client at all, the destructor
        // would wait out the accept timeout. Once the block ends, the listener is closed and its
        // port refuses connections.
        FakeSmtpServer gone(Replies{{"greeting", ""}});
        closed_port = gone.port();
        FastSmtp probe;
        // The server accepts but never greets: the wait for the banner ends.
        probe.SetTimeout(200);
        EXPECT_FALSE(probe.ConnectServer("127.0.0.1", gone.port()));
        EXPECT_FALSE(probe.IsConnected());
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mail.ConnectServer("127.0.0.1", closed_port));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid socket\r\n");
    EXPECT_FALSE(mail.IsConnected());
    // Sending over no connection is a send error, not a success.
    mail.SetSenderEmail("corvane");
    // Sender and recipient are filled in so that Send gets past those checks and reaches the
    // socket.
    mail.AddRecipient("ann@example.com", "");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mail.Send());
    // rfind with position 0 is a prefix test; what follows the colon is not compared.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Socket send error: ", 0), 0u);
}

TEST(MailTextTest, DataTextEndsLinesWithCrLfAndDoublesLeadingDots) {
    // CR LF, a lone LF and a lone CR each count as one line break, so "\r\n\n\r" becomes three. A
    // dot is doubled only at the start of a line: "a.b" stays as it is and "..c" becomes "...c".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {".", ".."},
        {"a\r\n.\r\nb", "a\r\n..\r\nb"},
        {"a\n.b\n", "a\r\n..b\r\n"},
        {"a\rb", "a\r\nb"},
        {"a.b\r\n..c", "a.b\r\n...c"},
        {"\r\n\n\r", "\r\n\r\n\r\n"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cv::SmtpDataText(in), out) << in;
}

TEST(MailTextTest, MailDateIsUtcWithDayAndMonthNames) {
    // The hour stays on the 24-hour clock and the suffix is added on top: midnight gives "00:00:00
    // AM" and five past four in the afternoon gives "16:05:09 PM".
    EXPECT_EQ(cv::MailDate(0), "Thu, 01 Jan 1970 00:00:00 AM");
    EXPECT_EQ(cv::MailDate(FixedClock()), "Sat, 12 Dec 2026 16:05:09 PM");
    EXPECT_EQ(cv::MailDate(1740960421), "Mon, 03 Mar 2025 00:07:01 AM");
}

TEST(MailTextTest, NotificationBodyCarriesRunFacts) {
    // Clock fields are padded to two places with spaces, so 9 prints as " 9", while the simulated
    // time is not padded.
    std::tm clock{};
    clock.tm_hour = 9;
    clock.tm_min = 5;
    clock.tm_sec = 3;
    // 125.5 minutes are 2 hours, 5 minutes and 30 seconds.
    EXPECT_EQ(cv::NotificationBody("2.5.42", "/p/scenes/dam.cvn", 120, 125.5, clock, "farm-01"),
              " \r\nCORVANE 2.5.42\r\nScene:    /p/scenes/dam.cvn\r\nFrame:    120\r\n"
              "Sim time:  [2h:5m:30s]\r\nClock:     [ 9: 5: 3]\r\nHostname: farm-01\r\n\r\n");
    clock.tm_hour = 23;
    clock.tm_min = 59;
    clock.tm_sec = 58;
    EXPECT_EQ(cv::NotificationBody("v", "", 0, 0.0, clock, ""),
              " \r\nCORVANE v\r\nScene:    \r\nFrame:    0\r\nSim time:  [0h:0m:0s]\r\nClock:     [23:59:58]\r\n"
              "Hostname: \r\n\r\n");
}

// Decodes what UuEncode made, for the round trip.
std::vector<uint8_t> UuDecode(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string line;
    // Skips the "begin" line; mode and name are not checked here.
    std::getline(in, line);
    // No data line can be mistaken for the end marker, since a length character lies between 0x20
    // and 0x60 and 'e' is above that.
    while (std::getline(in, line) && line.rfind("end", 0) != 0) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first character holds the number of bytes in the line plus 0x20. The mask turns the
        // backtick (0x60) into 0, so the closing "`" line adds nothing.
        const int n = (line[0] - 0x20) & 0x3F;
        std::vector<uint8_t> group;
        for (std::size_t i = 1; i + 4 <= line.size(); i += 4) {
            const unsigned c[4] = {(line[i] - 0x20u) & 0x3F, (line[i + 1] - 0x20u) & 0x3F,
                                   (line[i + 2] - 0x20u) & 0x3F, (line[i + 3] - 0x20u) & 0x3F};
            // Four characters of six bits make three bytes. For "0V%T" the values are 16, 54, 5
            // and 52: 16<<2 | 54>>4 is 67 ('C'), the low byte of 54<<4 | 5>>2 is 97 ('a'), and the
            // low byte of 5<<6 | 52 is 116 ('t').
            group.push_back(static_cast<uint8_t>((c[0] << 2) | (c[1] >> 4)));
            group.push_back(static_cast<uint8_t>((c[1] << 4) | (c[2] >> 2)));
            group.push_back(static_cast<uint8_t>((c[2] << 6) | c[3]));
        }
        // Groups are always three bytes long, so a line of two bytes decodes to three; the length
        // cuts off the filler.
        out.insert(out.end(), group.begin(), group.begin() + n);
    }
    return out;
}

TEST(MailTextTest, UuEncodeMatchesTheClassicFormat) {
    EXPECT_EQ(cv::UuEncode({'C', 'a', 't'}, "cat.txt"), "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend");
    EXPECT_EQ(cv::UuEncode({}, "e"), "begin 644 e\r\n`\r\nend");
    // Zero is written as a backtick, not as the space that 0 + 0x20 would give. Four bytes need
    // two groups, hence eight backticks after the length character '$' (0x24).
    EXPECT_EQ(cv::UuEncode({0, 0, 0, 0}, "z"), "begin 644 z\r\n$````````\r\n`\r\nend");
    EXPECT_EQ(cv::UuEncode({0xFF, 0xFE}, "f"), "begin 644 f\r\n\"__X`\r\n`\r\nend");
    // 45 bytes fill one line exactly: the length character is 'M' (0x20 + 45), followed by 60
    // characters, and no second data line may appear.
    std::vector<uint8_t> first45(45);
    for (int i = 0; i < 45; ++i) first45[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(cv::UuEncode(first45, "n"),
              "begin 644 n\r\nM``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL\r\n`\r\nend");

    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
    // multiplication wraps at 32 bits by design of unsigned arithmetic.
    uint32_t state = 11;
    // The sizes lie on both sides of the 45-byte line length and its double, where a short or
    // extra line would show, and include ones not divisible by three.
    for (std::size_t size : {1u, 44u, 46u, 90u, 91u, 1000u}) {
        std::vector<uint8_t> data(size);
        for (uint8_t& b : data) b = static_cast<uint8_t>((state = state * 214013u + 2531011u) >> 16);
        EXPECT_EQ(UuDecode(cv::UuEncode(data, "r")), data) << size;
    }
}

// The recorder's lines, each split into its arguments.
std::vector<std::vector<std::string>> Recorded(const std::string& file) {
    // Undoes the recorder's format: one call per line, arguments split at 0x1F. This holds only
    // for arguments without line breaks. A missing file gives no calls.
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(Slurp(file));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> args;
        std::istringstream parts(line);
        std::string a;
        while (std::getline(parts, a, '\x1f')) args.push_back(a);
        calls.push_back(args);
    }
    return calls;
}

// Fixture for tests that go through NotifyEndOfRun. It makes this binary the message program and
// names the record file in the environment, which must happen before a child is spawned because
// the child inherits it.
class Notification : public simtest::SimScene {
protected:
    void SetUp() override {
        simtest::SimScene::SetUp();
        record_ = File("argv.txt");
        ::setenv(kRecordVar, record_.c_str(), 1);
        cv::SetNetSendProgram(SelfPath(), 10000);
        // These two are the preferences' fallback targets. They start empty so that a test gets a
        // fallback only if it sets one.
        notify_hostname[0] = mail_server[0] = '\0';
    }
    void TearDown() override {
        ::unsetenv(kRecordVar);
        cv::SetNetSendProgram("net");
        cv::SetNotificationMailPort(0);
        // A snapshot writer installed by one test would otherwise still be called in the next.
        cv::NotificationHooks() = cv::NotifyHooks();
        notify_hostname[0] = mail_server[0] = '\0';
        simtest::SimScene::TearDown();
    }
    // The mail switched on, to the server on this machine listening at
    // `port`, with or without the snapshot.
    static void MailTo(unsigned short port, bool snapshot) {
        cv::SetNotificationMailPort(port);
        // The mode selects the channel: 1 spawns the message program, 2 sends mail.
        sim_options.notify_mode = 2;
        std::snprintf(sim_options.smtp_server, sizeof sim_options.smtp_server, "%s", "127.0.0.1");
        std::snprintf(sim_options.mail_address, sizeof sim_options.mail_address, "%s", "ann@example.com");
        sim_options.attach_screenshot = snapshot;
    }
    std::string record_;
};

TEST_F(Notification, NetSendSpawnsTheProgramWithOneMessageArgument) {
    const std::string self = SelfPath();
    sim_options.notify_mode = 1;
    std::snprintf(sim_options.notify_host, sizeof sim_options.notify_host, "%s", "farm-01");
    std::snprintf(scene_file, sizeof scene_file, "%s", "/p/scenes/dam \"1\"; rm -rf x.cvn");
    frame = 12;
    NotifyEndOfRun();
    // Without a scene file the text names none.
    scene_file[0] = '\0';
    frame = 3;
    NotifyEndOfRun();
    // The scene's host is empty: the preferences' host is the target.
    sim_options.notify_host[0] = '\0';
    std::snprintf(notify_hostname, sizeof notify_hostname, "%s", "pref-host");
    NotifyEndOfRun();
    using Args = std::vector<std::string>;
    // The scene name holds quotes, spaces and a semicolon, yet the text must arrive as one
    // argument, unchanged. A command line put through a shell would have been split and
    // interpreted.
    EXPECT_EQ(Recorded(record_),
              (std::vector<Args>{Args{self, "send", "--", "farm-01", "CORVANE: /p/scenes/dam \"1\"; rm -rf x.cvn at frame 12"},
                                 Args{self, "send", "--", "farm-01", "CORVANE: at frame 3"},
                                 Args{self, "send", "--", "pref-host", "CORVANE: at frame 3"}}));
    // A target that looks like an option still arrives after "--", as the target.
    std::snprintf(notify_hostname, sizeof notify_hostname, "%s", "-rf");
    // Checks the argument list alone; nothing is spawned here.
    EXPECT_EQ(cv::NetSendArguments(notify_hostname, "", 1), (Args{self, "send", "--", "-rf", "CORVANE: at frame 1"}));
}

TEST_F(Notification, NothingRunsWithoutATargetOrAMode) {
    sim_options.notify_mode = 1;
    sim_options.notify_host[0] = '\0';
    NotifyEndOfRun();
    sim_options.notify_mode = 0;
    std::snprintf(sim_options.notify_host, sizeof sim_options.notify_host, "%s", "farm-01");
    NotifyEndOfRun();
    sim_options.notify_mode = 3;
    NotifyEndOfRun();
    // The recorder creates this file on its first write, so its absence shows that no child ran:
    // not in mode 1 without a host, nor in modes 0 and 3 with one.
    EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(Notification, AHangingMessageProgramIsEndedAndTheRunGoesOn) {
    sim_options.notify_mode = 1;
    std::snprintf(sim_options.notify_host, sizeof sim_options.notify_host, "%s", "farm-01");
    ::setenv("CV_NOTIFY_HANG", "1", 1);
    // Long enough for the child to start and write its pid on a loaded machine.
    cv::SetNetSendProgram(SelfPath(), 2000);
    NotifyEndOfRun();
    ::unsetenv("CV_NOTIFY_HANG");
    // An empty record gives 0, and the ASSERT stops there; kill with pid 0 would address the
    // test's own process group. Signal 0 delivers nothing and only asks whether the process
    // exists. A child that was ended but not waited for would still be found.
    const pid_t child = std::atoi(Slurp(record_).c_str());
    ASSERT_GT(child, 0);
    // Ended and reaped: no such process is left.
    EXPECT_NE(::kill(child, 0), 0);
    // Must directly follow the kill, since another library call could change errno. ESRCH means no
    // such process, as opposed to one that may not be signalled.
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(Notification, TheSimulationThreadNotifiesEveryNFramesAndAtTheLastFrame) {
    // The simulation reaches the notification through this hook, so it has to be installed before
    // the steps below mean anything.
    EXPECT_EQ(cv::SimHooks().notify_end_of_run, &NotifyEndOfRun);
    sim_options.notify_mode = 1;
    std::snprintf(sim_options.notify_host, sizeof sim_options.notify_host, "%s", "farm-01");
    sim_options.notify_every = 2;
    maxframes = 5;
    MakeFountain("drop");
    sim_running = true;
    // The cap on steps turns a simulation that makes no progress into a failed ASSERT instead of
    // an endless test.
    for (int i = 0; i < 100000 && frame < maxframes; ++i) SimulationStep();
    ASSERT_EQ(frame, 5);
    std::vector<std::string> texts;
    // Argument 4 is the message, after the program, "send", "--" and the host. at() throws if a
    // call had fewer.
    for (const auto& args : Recorded(record_)) texts.push_back(args.at(4));
    // With an interval of 2 and 5 frames, frames 2 and 4 come from the interval and frame 5 from
    // being the last.
    EXPECT_EQ(texts, (std::vector<std::string>{"CORVANE: at frame 2", "CORVANE: at frame 4", "CORVANE: at frame 5"}));
}

// Lives outside the test because the lambda that sets it captures nothing.
int snapshot_quality_seen = 0;

TEST_F(Notification, TheMailCarriesTheRunFactsAndTheEncodedSnapshot) {
    FakeSmtpServer server;
    MailTo(server.port(), true);
    sim_options.snapshot_quality = 77;
    std::snprintf(scene_file, sizeof scene_file, "%s", "/p/scenes/dam.cvn");
    frame = 7;
    elapsed_minutes = 61.25;
    std::filesystem::create_directories(File("preview"));
    cv::NotificationHooks().write_snapshot = [](const char* path, int quality, std::vector<uint8_t>* jpeg) {
        snapshot_quality_seen = quality;
        *jpeg = {'C', 'a', 't'};
        return cv::WriteWholeFile(path, jpeg->data(), jpeg->size());
    };
    NotifyEndOfRun();
    EXPECT_EQ(snapshot_quality_seen, 77);
    EXPECT_TRUE(host_.Logged("Send to ann@example.com was a success!"));

    // Never connected; it only supplies the machine's host name for the expected text.
    FastSmtp local;
    std::string transcript = server.Transcript();
    // The two clock lines vary; everything else is fixed.
    transcript = std::regex_replace(transcript, std::regex("DATE: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} "
                                                           "\\d\\d:\\d\\d:\\d\\d [AP]M\r\n"),
                                    "DATE: <date>\r\n");
    // Accepts a space or a digit in the first place of each field, as the body pads with spaces.
    transcript = std::regex_replace(transcript, std::regex("Clock:     \\[[ \\d]\\d:[ \\d]\\d:[ \\d]\\d\\]"),
                                    "Clock:     <clock>");
    // 61.25 minutes appear as 1h:1m:15s, and the three bytes "Cat" as the line "#0V%T", where '#'
    // is the length 3.
    EXPECT_EQ(transcript, std::string("HELO 127.0.0.1\r\n"
                                      "MAIL FROM: <corvane>\r\n"
                                      "RCPT TO: <ann@example.com>\r\n"
                                      "DATA\r\n"
                                      "DATE: <date>\r\n"
                                      "FROM: Corvane\r\n"
                                      "To: <ann@example.com>\r\n"
                                      "Cc: \r\n"
                                      "Subject: Corvane finished\r\n"
                                      "\r\n"
                                      " \r\nCORVANE ") +
                              (version_text[0] ? version_text : cv::kVersionText) +
                              "\r\nScene:    /p/scenes/dam.cvn\r\nFrame:    7\r\n"
                              "Sim time:  [1h:1m:15s]\r\nClock:     <clock>\r\nHostname: " +
                              local.GetLocalHostName() +
                              "\r\n\r\n"
                              "begin 644 snapshot.jpg\r\n#0V%T\r\n`\r\nend"
                              "\r\n.\r\n"
                              "QUIT\r\n");
}

// A project received from elsewhere with its snapshot's name linked to a
// file outside: the mail carries the picture this run drew, never what the
// link leads to, and a snapshot that cannot be written fails the run.
TEST_F(Notification, TheMailCarriesOnlyThePictureThisRunDrew) {
    const std::string secret = File("secret.txt");
    std::ofstream(secret) << "private key";
    std::filesystem::create_directories(File("preview"));
    std::filesystem::create_symlink(secret, File("preview/snapshot.jpg"));
    struct Case {
        const char* what;
        bool (*draw)(const char* path, int quality, std::vector<uint8_t>* jpeg);
        bool fails;
    };
    // Both writers hand back the same picture bytes, but only the first saves them. The mail must
    // carry the picture either way; the failed save shows up as a job fault instead.
    const Case cases[] = {
        {"written as a run's output",
         [](const char* path, int, std::vector<uint8_t>* jpeg) {
             *jpeg = {'C', 'a', 't'};
             return cv::WriteWholeFile(path, jpeg->data(), jpeg->size());
         },
         false},
        {"not written", [](const char*, int, std::vector<uint8_t>* jpeg) {
             *jpeg = {'C', 'a', 't'};
             return false;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fault stays set until cleared, so one left from before would spoil the check in this
        // case.
        cv::ClearJobFault();
        FakeSmtpServer server;
        MailTo(server.port(), true);
        cv::NotificationHooks().write_snapshot = c.draw;
        NotifyEndOfRun();
        const std::string transcript = server.Transcript();
        EXPECT_NE(transcript.find("begin 644 snapshot.jpg\r\n#0V%T\r\n`\r\nend"), std::string::npos) << transcript;
        const std::string text = "private key";
        // Encodes the linked file's text the way the mail would and cuts out its data line,
        // between the "begin" line and the next break. Searching for the plain text would miss it,
        // since attachments travel encoded.
        const std::string encoded = cv::UuEncode(std::vector<uint8_t>(text.begin(), text.end()), "x");
        const std::size_t line = encoded.find("\r\n") + 2;
        EXPECT_EQ(transcript.find(encoded.substr(line, encoded.find("\r\n", line) - line)), std::string::npos)
            << "the linked file mailed";
        EXPECT_EQ(cv::HasJobFault(), c.fails);
        if (c.fails) {
            EXPECT_NE(cv::JobFault().find(File("preview/snapshot.jpg")), std::string::npos) << cv::JobFault();
        }
    }
    // Saving the snapshot must not have written through the link either.
    EXPECT_EQ(Slurp(secret), "private key");
    cv::ClearJobFault();
}

TEST_F(Notification, AMailTheServerRefusesIsLoggedAsFailed) {
    FakeSmtpServer server(Replies{{".", "554 rejected\r\n"}});
    cv::SetNotificationMailPort(server.port());
    sim_options.notify_mode = 2;
    // The scene names no server: the preferences' one is used.
    sim_options.smtp_server[0] = '\0';
    std::snprintf(mail_server, sizeof mail_server, "%s", "127.0.0.1");
    std::snprintf(sim_options.mail_address, sizeof sim_options.mail_address, "%s", "ann@example.com");
    sim_options.attach_screenshot = false;
    NotifyEndOfRun();
    EXPECT_TRUE(host_.Logged("Send to ann@example.com failed!"));
    const std::string transcript = server.Transcript();
    EXPECT_NE(transcript.find("Hostname: "), std::string::npos);
    // Eleven bytes: five for the end of the message and six for "QUIT\r\n". The goodbye is sent
    // even after the refusal.
    EXPECT_EQ(transcript.substr(transcript.size() - 11), "\r\n.\r\nQUIT\r\n");
}

TEST_F(Notification, AnUnreachableServerDropsTheMailSilently) {
    sim_options.notify_mode = 2;
    std::snprintf(sim_options.smtp_server, sizeof sim_options.smtp_server, "%s", "127.0.0.1");
    std::snprintf(sim_options.mail_address, sizeof sim_options.mail_address, "%s", "ann@example.com");
    unsigned short closed_port;
    {
        // Used only to get a port that is closed again afterwards; the probe's connection keeps
        // the destructor from waiting for a client.
        FakeSmtpServer gone(Replies{{"greeting", ""}});
        closed_port = gone.port();
        FastSmtp probe;
        probe.SetTimeout(100);
        probe.ConnectServer("127.0.0.1", closed_port);
    }
    cv::SetNotificationMailPort(closed_port);
    const std::size_t before = host_.logs.size();
    NotifyEndOfRun();
    // Unlike a refusal, which is logged as failed, a server that cannot be reached leaves no log
    // line at all.
    EXPECT_EQ(host_.logs.size(), before);
}

}  // namespace
