#pragma once

#include <QStringList>

#include <cstdio>

// `halvio state|open [tab]|close|settings|quit`: talks to the running app
// over the session bus.
namespace CommandLine {

// Exit statuses.
constexpr int ok = 0;
constexpr int notRunning = 1;
constexpr int usageError = 2;

// True when the arguments (without the program name) ask for a verb rather
// than for starting the app.
bool isCommand(const QStringList &arguments);
// Runs a verb, printing to out and err; returns the exit status.
int run(const QStringList &arguments, FILE *out = stdout, FILE *err = stderr);

} // namespace CommandLine
