// End-of-run notifications: the network message and the notification mail.

#include "fluid/notify.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <thread>

#include "fluid/sim_thread.h"
#include "platform/spawn.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "host/program_info.h"

namespace {

// The setter and both readers take the mutex. Readers copy what they need and let go of it before
// a program is started, so a slow child never holds up the setter.
struct NetSendProgram {
    std::mutex mutex;
    std::string program = "net";
    int timeout_ms = 30000;
};

// Read and written without a lock, hence atomic. It stays 0 until SetNotificationMailPort is
// called.
std::atomic<unsigned short> mail_port{0};

// Built at the first call, so it is usable whatever order the static objects of other files are
// initialised in.
NetSendProgram& NetSend() {
    static NetSendProgram p;
    return p;
}

// Runs the program and waits at most `timeout_ms` for it; a program that
// hangs is ended, so that the simulation thread goes on.
void RunBounded(const std::vector<std::string>& argv, int timeout_ms) {
    const pid_t pid = cv::Spawn(argv);
    if (pid < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Polls every 5 ms instead of blocking, because a plain waitpid has no time limit. A child
    // that ends in time is reaped by this same call.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // A result of 0 means still running. An error other than EINTR means there is no child
        // left to wait for, so looping on would only use up the timeout.
        if (r == pid || (r < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child has not been reaped yet, so its pid cannot have passed to another process when the
    // signal is sent.
    kill(pid, SIGKILL);
    cv::WaitChild(pid);
}

// A scene setting, else the same setting of the preferences.
const char* SettingOr(const char* scene_value, const char* preference) {
    // Tests for an empty string, not for null: scene_value must point to a string.
    return scene_value[0] ? scene_value : preference;
}

// The snapshot this run draws of the active viewport, uuencoded; empty when
// there is none. The mail carries the bytes just drawn, never a file read
// back from disk (what stands at the path might lead anywhere).
std::string SnapshotAttachment() {
    if (!scene_dir[0] || !cv::NotificationHooks().write_snapshot) return {};
    std::string path = scene_dir;
    if (path.back() != '/') path += '/';
    path += "preview/snapshot.jpg";
    std::vector<uint8_t> jpeg;
    // A failure is reported but does not end the function: whatever bytes the hook put in jpeg are
    // still attached, and only an empty vector leaves the mail without a picture.
    if (!cv::NotificationHooks().write_snapshot(path.c_str(), sim_options.snapshot_quality, &jpeg)) {
        CVMessage("Snapshot %s could not be written", path.c_str());
        cv::ReportFrameWriteFailure(frame, path.c_str());
    }
    return jpeg.empty() ? std::string() : cv::UuEncode(jpeg, "snapshot.jpg");
}

// The simulation thread reaches the notification through its hook.
[[maybe_unused]] const bool kWired = [] {
    // Runs while static objects are initialised; the constant exists only for this side effect.
    cv::SimHooks().notify_end_of_run = NotifyEndOfRun;
    return true;
}();

}  // namespace

namespace cv {

NotifyHooks& NotificationHooks() {
    static NotifyHooks hooks;
    return hooks;
}

void SetNetSendProgram(const std::string& program, int timeout_ms) {
    NetSendProgram& p = NetSend();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.program = program;
    // A zero or negative timeout becomes 1 ms.
    p.timeout_ms = timeout_ms > 0 ? timeout_ms : 1;
}

void SetNotificationMailPort(unsigned short port) { mail_port = port; }

// Each argument is a separate string, so blanks in the scene name do not split the message. Scene
// "a" at frame 120 gives "CORVANE: a at frame 120"; a null or empty scene leaves its word out.
std::vector<std::string> NetSendArguments(const char* target, const char* scene, int frame_number) {
    NetSendProgram& p = NetSend();
    std::string program;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        program = p.program;
    }
    std::string text = "CORVANE: ";
    if (scene && *scene) text += std::string(scene) + " ";
    text += "at frame " + std::to_string(frame_number);
    // "--" ends the options: a target beginning with '-' is still a target.
    return {program, "send", "--", target, text};
}

std::string NotificationBody(const char* version, const char* scene, int frame_number, double minutes,
                             const std::tm& clock, const char* host) {
    // Negative or NaN minutes count as 0, and fractions of a second are cut off. For example, 75.5
    // minutes are 4530 seconds, printed as [1h:15m:30s].
    const long seconds = minutes > 0.0 ? static_cast<long>(minutes * 60.0) : 0;
    char sim_time[64];
    std::snprintf(sim_time, sizeof sim_time, "[%ldh:%ldm:%lds]", seconds / 3600, seconds / 60 % 60, seconds % 60);
    char wall[64];
    std::snprintf(wall, sizeof wall, "[%2d:%2d:%2d]", clock.tm_hour, clock.tm_min, clock.tm_sec);
    std::string body = " \r\nCORVANE ";
    body += version;
    body += "\r\nScene:    ";
    body += scene;
    body += "\r\nFrame:    " + std::to_string(frame_number);
    body += std::string("\r\nSim time:  ") + sim_time;
    body += std::string("\r\nClock:     ") + wall;
    body += "\r\nHostname: ";
    body += host;
    body += "\r\n\r\n";
    return body;
}

// Each line holds a length character, then four characters for every three bytes. A full line of
// 45 bytes starts with "M" (0x20 + 45) and carries 60 characters.
std::string UuEncode(const std::vector<uint8_t>& data, const char* name) {
    // Six bits to a printable character; zero is "`" rather than a blank,
    // which mail systems strip from line ends.
    auto put = [](std::string& out, unsigned v) { out += v ? static_cast<char>(0x20 + (v & 0x3F)) : '`'; };
    std::string out = std::string("begin 644 ") + name + "\r\n";
    for (std::size_t at = 0; at < data.size(); at += 45) {
        const std::size_t n = std::min<std::size_t>(45, data.size() - at);
        put(out, static_cast<unsigned>(n));
        for (std::size_t i = 0; i < n; i += 3) {
            const unsigned b0 = data[at + i];
            // Bytes missing from the last group count as zero; the length character tells the
            // decoder how many are real. A single byte 0x41 gives the length "!", then "00" and
            // two zero characters.
            const unsigned b1 = i + 1 < n ? data[at + i + 1] : 0;
            const unsigned b2 = i + 2 < n ? data[at + i + 2] : 0;
            put(out, b0 >> 2);
            put(out, ((b0 << 4) | (b1 >> 4)) & 0x3F);
            put(out, ((b1 << 2) | (b2 >> 6)) & 0x3F);
            put(out, b2 & 0x3F);
        }
        out += "\r\n";
    }
    // A line of length zero closes the data before "end".
    out += "`\r\nend";
    return out;
}

}  // namespace cv

// Modes other than 1 and 2 do nothing. In mode 1 the calling thread waits here until the program
// ends or its timeout runs out.
void NotifyEndOfRun() {
    const SimulationOptions& o = sim_options;
    if (o.notify_mode == 1) {
        const char* target = SettingOr(o.notify_host, notify_hostname);
        if (!target[0]) return;
        int timeout_ms;
        {
            // The lock must be released before NetSendArguments is called: that function takes the
            // same mutex, which is not recursive, and would deadlock.
            std::lock_guard<std::mutex> lock(NetSend().mutex);
            timeout_ms = NetSend().timeout_ms;
        }
        RunBounded(cv::NetSendArguments(target, scene_file, frame), timeout_ms);
    } else if (o.notify_mode == 2) {
        SendNotificationMail();
    }
}

void SendNotificationMail() {
    const SimulationOptions& o = sim_options;
    FastSmtp mail;
    if (!mail.ConnectServer(SettingOr(o.smtp_server, mail_server), mail_port)) return;
    mail.SetSenderName("Corvane");
    mail.SetSenderEmail("corvane");
    mail.SetSubject("Corvane finished");
    mail.AddRecipient(o.mail_address, "");

    const std::time_t now = std::time(nullptr);
    std::tm clock{};
    // localtime_r fills a local struct, since the buffer behind localtime is shared between
    // threads.
    localtime_r(&now, &clock);
    std::string body = cv::NotificationBody(version_text[0] ? version_text : cv::kVersionText, scene_file, frame,
                                            elapsed_minutes, clock, mail.GetLocalHostName());
    // The body ends with an empty line, so the "begin" line of the attachment starts on a line of
    // its own, as a decoder expects.
    if (o.attach_screenshot) body += SnapshotAttachment();
    mail.SetMessageBody(body.c_str());

    if (mail.IsConnected()) {
        const bool sent = mail.Send();
        CVMessage(sent ? "Send to %s was a success!" : "Send to %s failed!", o.mail_address);
        mail.Disconnect();
    }
}
