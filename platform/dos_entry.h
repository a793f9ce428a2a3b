// The DOS program's entry: the start-up code splits the command tail at PSP:80h into
// arguments (argv[0] is the program name) and exits to DOS with the returned status.
#pragma once

int DosProgramMain(int argc, char** argv);
