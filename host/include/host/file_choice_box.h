#pragma once
// The buttons of a box about a file that cannot be found: "Choose another
// file..." (answered kAnswerOk) and "Skip" (answered kAnswerCancel). A style
// of CVMessageBox, with the icon it shows: kIconWarning | kButtonsSkipChoose.

constexpr int kButtonsSkipChoose = 0x30;
