#pragma once

#include <QStringList>

#include <cstdio>

// `halvio state|open [tab]|close|settings|quit`: talks to the running app
// over the session bus. `halvio hooks ...` edits the agents' configuration
// without it.
namespace CommandLine {

// Exit statuses.
constexpr int ok = 0;
constexpr int notRunning = 1;
constexpr int usageError = 2;
// A hooks install or removal failed; the reason is printed.
constexpr int actionFailed = 3;

// True when the arguments (without the program name) ask for a verb rather
// than for starting the app.
bool isCommand(const QStringList &arguments);
// Runs a verb, printing to out and err; returns the exit status.
int run(const QStringList &arguments, FILE *out = stdout, FILE *err = stderr);

} // namespace CommandLine
