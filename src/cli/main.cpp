/*
 * Hands the arguments to CliApp::run and returns its status as the exit code.
 */
#include "cli/CliApp.h"

int main(int argc, char* argv[])
{
    return zephra::cli::CliApp::run(argc, argv);
}
