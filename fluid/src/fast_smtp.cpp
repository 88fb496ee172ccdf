// FastSmtp: a small blocking SMTP client over POSIX sockets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "fluid/notify.h"

namespace {

// Bounds a whole reply, its continuation lines included, and not a single line.
constexpr std::size_t kReplyBuffer = 4096;

// A CR or LF inside a value would end its command or header line, and the server would read the
// rest as a line of its own.
bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Copies `text` into `field` unless it is null or would start a new line.
bool SetHeaderText(std::string& field, const char* text) {
    // A refused value leaves the field as it was. An empty string is accepted, and for the
    // optional headers it means that FormatHeader leaves the line out.
    if (!text || HasLineBreak(text)) return false;
    field = text;
    return true;
}

// The lookup can return 0 and still have found nothing, so the pointer is tested too. s_port is in
// network byte order, hence ntohs.
unsigned short MailServicePort() {
    servent entry;
    servent* found = nullptr;
    char scratch[1024];
    if (getservbyname_r("mail", "tcp", &entry, scratch, sizeof scratch, &found) == 0 && found)
        return ntohs(static_cast<unsigned short>(found->s_port));
    return 25;
}

// Never negative, because poll takes a negative time-out as a wait without end. Past the deadline
// it gives 0, and poll then looks once without waiting.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // A signal restarts the wait with the time that is left, so repeated signals cannot stretch it
    // past the deadline.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, RemainingMs(deadline));
        if (r > 0) return true;
        if (r == 0) {
            // poll does not set errno on a time-out; SendText prints errno after a failed wait.
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) return false;
    }
}

// A non-blocking connect bounded by the time limit; the socket, or -1.
int ConnectBounded(const addrinfo* a, int timeout_ms) {
    // The socket stays non-blocking after the connect, which is why SendText and ReadReply treat
    // EAGAIN as a reason to wait and not as an error.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) return -1;
    // The limit starts anew for each address, so a name with three silent addresses can hold
    // ConnectServer for three times timeout_ms_.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
    int error = errno;
    if (error == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
        // Writable means that the connect has ended, well or badly; SO_ERROR tells which. After a
        // failed wait, error is still non-zero and the socket is closed below.
        socklen_t len = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0) return fd;
    }
    ::close(fd);
    return -1;
}

// The first three digits as a number: "250 OK" goes 2, 25, 250. Text without them gives 0, which
// stays apart from the -1 ReadReply returns when no reply came.
int ReplyCode(const std::string& line) {
    if (line.size() < 3) return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

}  // namespace

namespace cv {

std::string MailDate(std::time_t when) {
    // English names from tables, so that the process locale cannot change the header.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    gmtime_r(&when, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", kDays[t.tm_wday % 7], t.tm_mday,
                  kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_hour < 12 ? "AM" : "PM");
    return text;
}

// Makes text fit for the DATA phase: line ends become CR LF and a dot that opens a line is
// doubled, so "a\n.b" becomes "a\r\n..b". The receiving server takes the extra dot off again.
std::string SmtpDataText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    // True from the start, since the first character of the text opens a line as well.
    bool line_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF all end one line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
            line_start = true;
            continue;
        }
        // A line of a single dot would end the message early.
        if (line_start && c == '.') out += '.';
        out += c;
        line_start = false;
    }
    return out;
}

}  // namespace cv

FastSmtp::FastSmtp() = default;

FastSmtp::~FastSmtp() {
    // Disconnect leaves socket_ at -1, so the close below cannot hit the same descriptor twice. It
    // also waits for the server's answer to QUIT, so destruction can block.
    if (connected_) Disconnect();
    if (socket_ >= 0) ::close(socket_);
}

// An earlier session is ended first, even if the new arguments are then refused. Port 0 stands for
// the mail service's port.
bool FastSmtp::ConnectServer(const char* server, unsigned short port) {
    if (connected_) Disconnect();
    connected_ = false;
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (!server || !*server || HasLineBreak(server)) return false;

    const std::string service = std::to_string(port != 0 ? port : MailServicePort());
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(server, service.c_str(), &hints, &found) != 0 || !found) return false;
    // Each address in the resolver's order, so that a name with an IPv6 and
    // an IPv4 address still reaches a server that listens on only one.
    for (const addrinfo* a = found; a && socket_ < 0; a = a->ai_next) socket_ = ConnectBounded(a, timeout_ms_);
    freeaddrinfo(found);
    if (socket_ < 0) {
        std::fputs("Invalid socket\r\n", stdout);
        return false;
    }

    // The server speaks first; greeting it before its banner makes careful
    // servers drop the connection.
    if (ReadReply() < 0 || !SendText(std::string("HELO ") + server + "\r\n") || ReadReply() < 0) {
        ::close(socket_);
        socket_ = -1;
        return false;
    }
    // Set only once the greeting was answered; until then a failure closes the socket here,
    // without a QUIT.
    connected_ = true;
    return true;
}

bool FastSmtp::Disconnect() {
    if (!connected_) {
        std::fputs("Not connected to server!\r\n", stdout);
        return false;
    }
    // The reply is awaited but its code is ignored: the socket is closed whatever the server says.
    if (SendText("QUIT\r\n")) ReadReply();
    ::close(socket_);
    socket_ = -1;
    connected_ = false;
    return true;
}

bool FastSmtp::IsConnected() const { return connected_; }

bool FastSmtp::SetSenderName(const char* name) { return SetHeaderText(sender_name_, name); }
bool FastSmtp::SetSenderEmail(const char* address) { return SetHeaderText(sender_email_, address); }
bool FastSmtp::SetSubject(const char* subject) { return SetHeaderText(subject_, subject); }
bool FastSmtp::SetXMailer(const char* text) { return SetHeaderText(x_mailer_, text); }
bool FastSmtp::SetReplyTo(const char* text) { return SetHeaderText(reply_to_, text); }

// Line breaks are allowed here, unlike in the header fields, because Send passes the body through
// SmtpDataText.
bool FastSmtp::SetMessageBody(const char* body) {
    if (!body) return false;
    body_ = body;
    return true;
}

bool FastSmtp::AddRecipient(const char* address, const char* name, RecipientList list) {
    if (!address || !*address || HasLineBreak(address)) return false;
    if (!name) name = "";
    if (HasLineBreak(name)) return false;
    // Two forms are kept: the name with the address in angle brackets for the header, and the bare
    // address for RCPT TO.
    recipients_[list].push_back({std::string(name) + "<" + address + ">", address});
    return true;
}

const char* FastSmtp::GetLocalHostName() {
    if (gethostname(local_host_, sizeof local_host_ - 1) != 0) local_host_[0] = '\0';
    // gethostname need not terminate a name it had to cut. The returned pointer is to the object's
    // own buffer, which the next call overwrites.
    local_host_[sizeof local_host_ - 1] = '\0';
    return local_host_;
}

// Zero or less becomes 1 ms, so a deadline is never set in the past.
void FastSmtp::SetTimeout(int milliseconds) { timeout_ms_ = milliseconds > 0 ? milliseconds : 1; }

void FastSmtp::SetClock(std::time_t (*now)()) { clock_ = now; }

bool FastSmtp::FormatHeader(std::string& header) const {
    // Blind copies count as recipients but get no header line below; they are named only in Send's
    // RCPT TO commands.
    if (recipients_[TO_LIST].empty() && recipients_[CC_LIST].empty() && recipients_[BCC_LIST].empty()) {
        std::fputs("Please add a message recipient!\r\n", stdout);
        return false;
    }
    auto joined = [](const std::vector<Recipient>& list) {
        std::string s;
        for (const Recipient& r : list) s += (s.empty() ? "" : ",") + r.text;
        return s;
    };
    header = "DATE: " + cv::MailDate(clock_ ? clock_() : std::time(nullptr)) + "\r\n";
    if (!sender_name_.empty()) header += "FROM: " + sender_name_ + "\r\n";
    header += "To: " + joined(recipients_[TO_LIST]) + "\r\n";
    header += "Cc: " + joined(recipients_[CC_LIST]) + "\r\n";
    if (!subject_.empty()) header += "Subject: " + subject_ + "\r\n";
    if (!x_mailer_.empty()) header += "X-Mailer: " + x_mailer_ + "\r\n";
    if (!reply_to_.empty()) header += "Reply-To: " + reply_to_ + "\r\n";
    // The empty line ends the headers; without it the body's first lines would be read as headers.
    header += "\r\n";
    return true;
}

// Needs a session opened by ConnectServer. Recipients and body are kept afterwards, so a second
// call sends the same message again.
bool FastSmtp::Send() {
    if (sender_email_.empty()) {
        std::fputs("Please specifiy a sender email address\r\n", stdout);
        return false;
    }
    std::string header;
    if (!FormatHeader(header)) {
        std::fputs("Failed to format message header\r\n", stdout);
        return false;
    }
    // The replies to the envelope commands do not stop the message: a server
    // that turned the sender down may still take the data, and its answer to
    // the data decides.
    if (!SendText("MAIL FROM: <" + sender_email_ + ">\r\n") || ReadReply() < 0) return false;
    for (const std::vector<Recipient>& list : recipients_)
        for (const Recipient& r : list)
            if (!SendText("RCPT TO: <" + r.address + ">\r\n") || ReadReply() < 0) return false;
    if (!SendText("DATA\r\n")) return false;
    const int go_ahead = ReadReply();
    if (go_ahead < 0) return false;
    // Integer division leaves the reply's class: 354 gives 3 and passes, while 250 gives 2 and an
    // unreadable reply 0.
    if (go_ahead / 100 != 3) {
        // Without the go-ahead the server would take the message's lines as
        // commands.
        std::printf("Server refused the message data: %d\r\n", go_ahead);
        return false;
    }
    // The closing dot is added after SmtpDataText, which would otherwise double it and leave the
    // message open.
    if (!SendText(cv::SmtpDataText(header + body_) + "\r\n.\r\n")) return false;
    const int accepted = ReadReply();
    // A lost reply ends here too, as -1 / 100 is 0.
    if (accepted / 100 != 2) {
        std::printf("Server refused the message: %d\r\n", accepted);
        return false;
    }
    return true;
}

bool FastSmtp::SendText(const std::string& text) {
    // One deadline covers the whole text, however many pieces send takes it in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error return; the default SIGPIPE would
        // end the process.
        const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(socket_, POLLOUT, deadline)) continue;
        std::printf("Socket send error: %d\r\n", errno);
        return false;
    }
    return true;
}

int FastSmtp::ReadReply() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    char buffer[kReplyBuffer];
    std::size_t used = 0;
    // Kept across reads, so a line split between two of them is joined: after "250-a\r\n25" it is
    // 7, and "0 ok\r\n" then completes "250 ok".
    std::size_t line_start = 0;
    while (used < sizeof buffer) {
        if (!WaitFor(socket_, POLLIN, deadline)) return -1;
        const ssize_t n = ::recv(socket_, buffer + used, sizeof buffer - used, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // Zero bytes mean that the server closed the connection before its reply was complete.
        if (n <= 0) return -1;
        used += static_cast<std::size_t>(n);
        // A reply ends with a line whose code is followed by a blank (or by
        // nothing); "250-" lines announce more.
        for (std::size_t i = line_start; i < used; ++i) {
            if (buffer[i] != '\n') continue;
            const std::string line(buffer + line_start, i + 1 - line_start);
            line_start = i + 1;
            // The length test guards line[3] on short lines such as a bare CR LF, which end the
            // reply with code 0.
            if (line.size() < 4 || line[3] != '-') return ReplyCode(line);
        }
    }
    // A reply longer than the buffer: what arrived is all that is read.
    return ReplyCode(std::string(buffer, used));
}
