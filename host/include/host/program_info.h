#pragma once
// What the running program says about itself and the machines it reports to:
// the version text and the notification and mail hosts the user chose.
// Engine modules read these; start-up and the preferences fill them.

// Version text shown in the title, the splash and notifications; empty until
// start-up copies kVersionText into it.
extern char version_text[256];
// The notification host and the mail server kept by the preferences.
extern char notify_hostname[256];
extern char mail_server[256];

namespace cv {

// The version text of this build.
constexpr const char* kVersionText = "2.5.42";

}  // namespace cv
