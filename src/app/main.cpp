/*
 * Hands the command line to ApplicationRunner::run and returns its exit status.
 */
#include "gui/shell/ApplicationRunner.h"

int main(int argc, char* argv[])
{
    return zephra::gui::ApplicationRunner::run(argc, argv);
}
