// Opening, reading and writing files and pipes, and telling their kind.
//
// CreateFileA opens an existing path. A named pipe is either a listening
// local stream socket (connected to at once, as a pipe client connects to
// the server) or a FIFO (which blocks until the other end opens); the peer
// of a socket must run as the same user.
#pragma once

#include "minwindef.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u

#ifdef __cplusplus
extern "C" {
#endif

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES attributes,
                   DWORD disposition, DWORD flags, HANDLE template_file);
// Reading zero bytes with success means end of input.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped);
// A write to a pipe whose reader is gone fails with ERROR_NO_DATA ("the pipe
// is being closed"); it never ends the process.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
// FILE_TYPE_PIPE for pipes and sockets, FILE_TYPE_CHAR for character devices
// (terminals and the null device), FILE_TYPE_DISK for files and directories.
DWORD GetFileType(HANDLE file);

#ifdef __cplusplus
}
#endif
