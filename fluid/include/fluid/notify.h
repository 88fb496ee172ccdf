#pragma once
// Telling the user how far a run got: every N frames and at the last frame
// the simulation thread sends a network message ("net send") or an e-mail
// with an optional snapshot of the active viewport.
//
// The e-mail goes through FastSmtp, a small blocking SMTP client. It never
// lets a caller's text start a new protocol line: addresses, names and the
// subject are refused when they hold a line break, and the message text is
// sent with its line ends made CR LF and its leading dots doubled. Every
// network wait has a time limit and every reply is read into a bounded
// buffer. The client's diagnostics go to standard output.
//
// Nothing here goes through a shell: the network message is a program
// started with an argument vector, and the snapshot is encoded in-process.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Mode 1: the network message to the notification host (nothing when the host
// is empty); mode 2: SendNotificationMail; other modes: nothing. Runs on the
// simulation thread and blocks it.
void NotifyEndOfRun();

// The notification mail to the scene's mail address, with the snapshot
// attached when the scene asks for it; the log says whether it went out. A
// server that cannot be reached drops the mail silently.
void SendNotificationMail();

class FastSmtp {
public:
    enum RecipientList { TO_LIST, CC_LIST, BCC_LIST };

    FastSmtp();
    ~FastSmtp();
    FastSmtp(const FastSmtp&) = delete;
    FastSmtp& operator=(const FastSmtp&) = delete;

    // Connects and greets the server; port 0 means the "mail" service's port,
    // else 25. An open connection is closed first.
    bool ConnectServer(const char* server, unsigned short port);
    // "QUIT" and the connection closed; false when there was none.
    bool Disconnect();
    bool IsConnected() const;

    // Each copies the text. Null, or a text with a CR or LF in it, is
    // refused (false) and the previous value kept.
    bool SetSenderName(const char* name);
    bool SetSenderEmail(const char* address);
    bool SetSubject(const char* subject);
    bool SetXMailer(const char* text);
    bool SetReplyTo(const char* text);
    // The message text; line breaks of any kind are allowed here.
    bool SetMessageBody(const char* body);

    // Adds "name<address>" to a recipient list (To unless told otherwise).
    // An empty address, or a line break in either text, adds nothing.
    bool AddRecipient(const char* address, const char* name, RecipientList list = TO_LIST);

    // This computer's host name ("" when it cannot be had).
    const char* GetLocalHostName();

    // Sends the message over the open connection: true when the server took
    // the message text (its final reply is a 2xx one).
    bool Send();

    // Limit of each network wait (connect, every send and every reply), in
    // milliseconds; 30 s unless set.
    void SetTimeout(int milliseconds);
    // The clock of the DATE header (the system clock unless set).
    void SetClock(std::time_t (*now)());

private:
    struct Recipient {
        std::string text;     // "name<address>"
        std::string address;
    };
    bool SendText(const std::string& text);
    // Reads one whole reply (continuation lines included); its code, or -1
    // when the connection failed or timed out first.
    int ReadReply();
    bool FormatHeader(std::string& header) const;

    std::vector<Recipient> recipients_[3];
    bool connected_ = false;
    int socket_ = -1;
    char local_host_[256] = {};
    std::string sender_email_, sender_name_, subject_, body_, x_mailer_, reply_to_;
    int timeout_ms_ = 30000;
    std::time_t (*clock_)() = nullptr;
};

namespace cv {

// What the notification needs from the user interface. May stay null: the
// mail then goes without a fresh snapshot.
// Who sets it: both programs set write_snapshot.
struct NotifyHooks {
    // The active viewport draws its snapshot as a JPEG of the given quality,
    // gives its bytes in `jpeg` (left empty when none could be drawn) and
    // writes them to `path` as a run writes its outputs; returns once the
    // file is written, whether it was.
    bool (*write_snapshot)(const char* path, int quality, std::vector<uint8_t>* jpeg) = nullptr;
};
NotifyHooks& NotificationHooks();

// The program that carries the network message ("net" unless set) and the
// longest it may run before it is ended, in milliseconds.
void SetNetSendProgram(const std::string& program, int timeout_ms = 30000);

// The port the notification mail goes to; 0 (the default) is the mail
// service's own.
void SetNotificationMailPort(unsigned short port);

// The network message as an argument vector: program, "send", the target
// and the text "CORVANE: <scene> at frame <n>" (no scene: "CORVANE: at
// frame <n>") as one argument.
std::vector<std::string> NetSendArguments(const char* target, const char* scene, int frame_number);

// The notification text: version, scene, frame, the simulated wall time
// "[%dh:%dm:%ds]" of `minutes`, the local clock and the host name.
std::string NotificationBody(const char* version, const char* scene, int frame_number, double minutes,
                             const std::tm& clock, const char* host);

// `data` as uuencoded text named `name` (mode 644): CR LF line ends, the last
// line "end" without a line end of its own.
std::string UuEncode(const std::vector<uint8_t>& data, const char* name);

// The DATE header's value for a moment: "Sat, 12 Dec 2026 16:05:09 PM" (UTC).
std::string MailDate(std::time_t when);

// The message text made safe for the DATA phase: every line end CR LF and a
// dot at the start of a line doubled.
std::string SmtpDataText(const std::string& text);

}  // namespace cv
