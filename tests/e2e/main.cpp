/*
 * Hands the command line to runWindowTests and returns its result.
 */
#include "test_main.h"

int main(int argc, char **argv)
{
    return runWindowTests(argc, argv);
}
