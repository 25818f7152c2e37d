// Raw mode for the terminal that console input reads: no line editing, no
// echo, no CR-to-LF translation, one byte at a time, while Ctrl-C, Ctrl-backslash
// and Ctrl-Z keep their signals (an interrupt still ends the program, as it
// does on Windows). Output processing is left alone.
//
// The settings the terminal had are put back when raw mode is left, when
// the process exits, and before SIGINT, SIGTERM, SIGHUP or SIGQUIT ends it
// (the handler restores, then the signal takes its default action). Ctrl-Z
// restores them while the process is stopped and raw mode returns when it
// is continued in the foreground. A signal that the process ignores or
// handles itself is left to it.
#pragma once

namespace win32::console {

// Puts the terminal on fd into raw mode; true when it is (also when it
// already was). Only one terminal at a time: another fd fails while one is raw.
bool enter_raw_mode(int fd);

// Puts the settings back and the signal dispositions as they were.
void leave_raw_mode();

}  // namespace win32::console
