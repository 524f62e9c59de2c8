#pragma once

// The program's entry: a command-line verb talks to the running app;
// otherwise Halvio itself starts.
namespace HalvioApp {
int run(int argc, char **argv);
}
