// KeyStatus: the number every index operation reports, 0 for success.
#pragma once

namespace cardcat {

namespace KeyStatusCode {
inline constexpr int Success = 0;
// Small numbers are the DOS error numbers of a failed file operation; an
// operating-system error without a DOS counterpart is reported as 31.
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;  // also: all 25 handles are in use
inline constexpr int AccessDenied = 5;
inline constexpr int GeneralFailure = 31;
inline constexpr int NoPageBuffer = 100;
inline constexpr int InvalidFileName = 102;
inline constexpr int NotOpen = 104;
// A record number that is negative, not a number, or above what the layout
// stores (4,294,967,295 in the NDX layout, 65,535 in the compact layout).
inline constexpr int BadRecordNumber = 113;
inline constexpr int InvalidMode = 117;
// The file is not an index file of either layout, or its tree is damaged: a
// key count beyond the page, a child or root outside the page count, a cycle
// of child pointers, a page cut off by the end of the file.
inline constexpr int NotAnIndex = 120;
inline constexpr int KeyNotFound = 122;
inline constexpr int NoMoreEntries = 123;
inline constexpr int DuplicateKey = 124;
inline constexpr int KeyLengthWrong = 125;
inline constexpr int OutOfMemory = 126;
// A new page would need a page number beyond what the layout stores (65,535
// in the compact layout): the file must be rebuilt, since freed pages are not
// reused.
inline constexpr int IndexFull = 127;
}  // namespace KeyStatusCode

// A short English description of a status, for messages of tools and tests.
const char* KeyStatusText(int status) noexcept;

}  // namespace cardcat
