// corvane: without a user interface registered, the program runs headless,
// which is its batch road (-auto, -play, -tid, -mesh) on a machine with no
// display.

#include "shell/startup.h"

int main(int argc, char** argv) { return cv::CorvaneMain(argc, argv); }
