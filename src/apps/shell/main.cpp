/*
 * Process entry point: hands its arguments to shellMain and returns its result.
 */
#include "ShellMain.h"

int main(int argc, char **argv)
{
    return shellMain(argc, argv);
}
