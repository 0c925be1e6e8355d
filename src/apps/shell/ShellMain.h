#pragma once

// The whole shell program: redf-shell --config FILE [--script FILE|-].
int shellMain(int argc, char **argv);
