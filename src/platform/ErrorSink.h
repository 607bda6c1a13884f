// Where platform operations send their failures.
//
// A file, printer or display operation that fails does not return an error to
// its caller: it reports the program's error number here and, when Report
// returns, performs the operation again. The program's error trap implements
// this interface; it either returns (retry) or leaves by throwing a jump to a
// resume place, so a call site stays one line.
#pragma once

#include <string_view>

namespace cardcat {

class ErrorSink {
public:
    virtual void Report(int errorNumber) = 0;

protected:
    ~ErrorSink() = default;
};

// The program's error numbers for platform failures.
namespace err {
inline constexpr int IllegalFunction = 5;  // the display or device cannot do it
inline constexpr int DeviceFault = 25;     // printer off or not answering
inline constexpr int OutOfPaper = 27;
inline constexpr int BadFileNumber = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int DeviceIo = 57;  // any other input/output failure
inline constexpr int BadRecordNumber = 63;
inline constexpr int DiskFull = 61;
inline constexpr int BadFileName = 64;
inline constexpr int TooManyFiles = 67;
inline constexpr int PermissionDenied = 70;  // write-protected
inline constexpr int DiskNotReady = 71;
inline constexpr int DiskMedia = 72;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
}  // namespace err

// The words for an error number, for messages that name a failure (the
// utilities program, the exchange, notes): ErrorWords(61) is "the disk is
// full". A number without words of its own gives "a file error".
std::string_view ErrorWords(int errorNumber);

}  // namespace cardcat
