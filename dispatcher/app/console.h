#pragma once
// The dispatcher's command-line form (list, add, delete, toggle, path, run).

// True when `word` (the first argument) names a command-line command.
bool IsConsoleCommand(const char* word);
// Runs the command in argv[1]; the process's exit code.
int RunConsole(int argc, char** argv);
