/*
 * Starts the program by handing argc and argv to HalvioApp::run.
 */
#include "app/HalvioApp.h"

int main(int argc, char **argv)
{
    return HalvioApp::run(argc, argv);
}
