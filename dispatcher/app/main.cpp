// CVMeshDispatcher: spreads the meshing of a simulated scene over worker
// machines. With a command word it runs from the command line for scripts;
// otherwise it opens its window.

#include "console.h"
#include "main_frame.h"

#include <QApplication>

#include <clocale>
#include <csignal>

int main(int argc, char** argv) {
  // Past the file size limit a write fails and is reported; no signal ends
  // the program before it could say so.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc >= 2 && IsConsoleCommand(argv[1])) return RunConsole(argc, argv);
  QApplication app(argc, argv);
  // Numbers in files and messages are written the same everywhere.
  std::setlocale(LC_NUMERIC, "C");
  CMainFrame frame;
  frame.show();
  return app.exec();
}
