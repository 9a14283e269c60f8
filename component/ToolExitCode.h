#pragma once
// The exit code of a vendor tool, read from the status that the C library's
// `system` returns for the shell command that ran it.

// The code for a status of -1: no shell could be started.
constexpr int kToolExitNoShell = 255;
// A shell's exit code for a command it cannot find.
constexpr int kToolExitNotFound = 127;
// A shell reports a command killed by a signal as this base plus the
// signal's number.
constexpr int kToolExitSignalBase = 128;

// The tool's exit code, 0 to 255: bits 8 to 15 of a status that says the
// shell exited; 128 plus the signal number of a status that says it was
// killed by a signal (the shell runs a single command in its own place, so a
// crashing tool takes the shell with it, and its status then reads 0 in
// bits 8 to 15: a crash must never read as success); 255 for -1.
int ToolExitCode(int status);
