// Events and waits, pipes, file kinds and error texts behave as the tools
// rely on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel_object.h"
#include "windows.h"

namespace {

// Owns one unnamed event for the length of a test. A copy would close the same handle twice, so
// tests hand on only the handle member.
struct EventOwner {
  HANDLE handle;
  explicit EventOwner(bool manual_reset, bool signalled = false)
      : handle(CreateEventA(nullptr, manual_reset, signalled, nullptr)) {}
  ~EventOwner() { CloseHandle(handle); }
};

TEST(Win32Wait, ReportsLowestSignalledIndexAndAcquiresOnlyThatObject) {
  EventOwner manual(true), automatic(false), last(true);
  // The position in this array decides which event wins, as the wait scans from index 0 upwards.
  HANDLE handles[] = {manual.handle, automatic.handle, last.handle};
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);

  // Signalled from the highest index down, so a wait that followed the order of signalling would
  // return 2 instead of 0.
  ASSERT_TRUE(SetEvent(last.handle));
  ASSERT_TRUE(SetEvent(automatic.handle));
  ASSERT_TRUE(SetEvent(manual.handle));
  // A manual-reset event stays signalled and keeps winning.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 0);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 0);
  ASSERT_TRUE(ResetEvent(manual.handle));
  // The auto-reset event was not consumed by the waits it lost.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  // The wait before this one read the auto-reset event's counter back to 0, which leaves index 2
  // as the lowest signalled.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
  // A manual-reset event outlasts the wait that returned it; without this reset the last poll
  // would report index 2, not a timeout.
  ASSERT_TRUE(ResetEvent(last.handle));
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Win32Wait, HoldsTheLimitOfSixtyFourHandles) {
  std::vector<HANDLE> handles;
  for (int i = 0; i < MAXIMUM_WAIT_OBJECTS + 1; ++i) handles.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  // The signalled event is the one past the limit, at index 64. The call must refuse the count
  // outright, not cut it down to 64 and time out.
  ASSERT_TRUE(SetEvent(handles.back()));
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, handles.data(), FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Index 63 is the last one a full wait can report; the event at index 64 is still set but lies
  // outside the count.
  ASSERT_TRUE(SetEvent(handles[MAXIMUM_WAIT_OBJECTS - 1]));
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles.data(), FALSE, 0),
            WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1);
  for (HANDLE handle : handles) CloseHandle(handle);
}

TEST(Win32Wait, RefusesNullHandles) {
  HANDLE handles[] = {nullptr};
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(1, handles, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32Wait, TheCurrentThreadAndProcessAreNeverSignalledToThemselves) {
  EventOwner signalled(true, true);
  HANDLE alone[] = {GetCurrentThread()};
  EXPECT_EQ(WaitForMultipleObjects(1, alone, FALSE, 0), WAIT_TIMEOUT);
  HANDLE process[] = {INVALID_HANDLE_VALUE};
  EXPECT_EQ(WaitForMultipleObjects(1, process, FALSE, 10), WAIT_TIMEOUT);
  HANDLE mixed[] = {GetCurrentThread(), INVALID_HANDLE_VALUE, signalled.handle};
  EXPECT_EQ(WaitForMultipleObjects(3, mixed, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
}

TEST(Win32Handles, ClosingTheCurrentThreadOrProcessSucceedsAndChangesNothing) {
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
  HANDLE alone[] = {GetCurrentThread()};
  EXPECT_EQ(WaitForMultipleObjects(1, alone, FALSE, 0), WAIT_TIMEOUT);
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32Files, WriteToAClosedPipeIsAnErrorNotASignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  HANDLE writer = win32::handle_for_descriptor(ends[1]);
  DWORD written = 7;
  EXPECT_FALSE(WriteFile(writer, "x", 1, &written, nullptr));
  // The pipe "is being closed", as Windows tells the writer.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  EXPECT_EQ(written, 0u);
  CloseHandle(writer);
}

// As on Windows: a pipe whose writer has gone fails with ERROR_BROKEN_PIPE
// once its data is read, where a file ends with a read of nothing.
TEST(Win32Files, ReadReportsAPipesEndAsABrokenPipeAndAFilesAsZeroBytes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "ab", 2), 2);
  close(ends[1]);
  HANDLE reader = win32::handle_for_descriptor(ends[0]);
  char buffer[4];
  DWORD count = 0;
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "ab");
  count = 7;
  EXPECT_FALSE(ReadFile(reader, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(count, 0u);
  CloseHandle(reader);
  HANDLE null_file = win32::handle_for_descriptor(open("/dev/null", O_RDONLY));
  ASSERT_TRUE(ReadFile(null_file, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0u);
  CloseHandle(null_file);
}

TEST(Win32Files, TellsPipesDisksAndCharacterDevicesApart) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  struct Case {
    int fd;
    DWORD type;
  } cases[] = {
      {ends[0], FILE_TYPE_PIPE},
      {open("/proc/self/exe", O_RDONLY), FILE_TYPE_DISK},
      {open("/dev/null", O_RDONLY), FILE_TYPE_CHAR},
  };
  // Each handle owns its descriptor, so CloseHandle also closes ends[0], and only ends[1] is left
  // to close by hand.
  for (const Case &c : cases) {
    HANDLE handle = win32::handle_for_descriptor(c.fd);
    EXPECT_EQ(GetFileType(handle), c.type) << "descriptor " << c.fd;
    CloseHandle(handle);
  }
  close(ends[1]);
}

TEST(Win32Files, ConsoleModeNeedsATerminal) {
  HANDLE null_device = win32::handle_for_descriptor(open("/dev/null", O_WRONLY));
  EXPECT_FALSE(SetConsoleMode(null_device, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD mode = 7;
  SetLastError(0);
  EXPECT_FALSE(GetConsoleMode(null_device, &mode));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(FlushConsoleInputBuffer(null_device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(null_device);
}

TEST(Win32Files, AnUnknownStandardHandleSelectorIsAnInvalidHandle) {
  SetLastError(0);
  EXPECT_EQ(GetStdHandle(static_cast<DWORD>(-20)), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32Files, OpeningAMissingPipeGivesFileNotFound) {
  EXPECT_EQ(CreateFileA("/nonexistent/pipe", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Win32Errors, SystemTextsEndWithALineBreak) {
  WCHAR *text = nullptr;
  // With the allocate flag, the buffer argument is the address of a pointer that receives the
  // text, hence the cast and the size of 0.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<LPWSTR>(&text), 0,
                                nullptr);
  // Stops here on failure, when text would still be null. The length counts the line break but not
  // the terminator: 25 + 2 = 27.
  ASSERT_GT(length, 2u);
  EXPECT_EQ(std::u16string(text, length), u"No such file or directory\r\n");
  LocalFree(text);
}

TEST(Win32Errors, ACodeWithoutTextHasNone) {
  WCHAR *text = nullptr;
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, 0x2000FFFF, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(text, nullptr);
}

TEST(Win32Counter, IsMonotonicNanoseconds) {
  LARGE_INTEGER frequency, first, second;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  ASSERT_TRUE(QueryPerformanceCounter(&first));
  ASSERT_TRUE(QueryPerformanceCounter(&second));
  // Equality is allowed, since two readings can fall on the same tick.
  EXPECT_LE(first.QuadPart, second.QuadPart);
}

}  // namespace
