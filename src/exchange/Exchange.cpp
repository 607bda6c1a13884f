#include "exchange/Exchange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <span>

#include "data/Bytes.h"
#include "data/Mbf.h"
#include "data/Records.h"
#include "data/Settings.h"

namespace cardcat::exchange {

uint8_t FoldCase(uint8_t b) {
    if (b >= 'a' && b <= 'z') return static_cast<uint8_t>(b - 32);
    switch (b) {
    case 135: return 128;  // ç
    case 129: return 154;  // ü
    case 130: return 144;  // é
    case 132: return 142;  // ä
    case 134: return 143;  // å
    case 145: return 146;  // æ
    case 148: return 153;  // ö
    case 164: return 165;  // ñ
    default: return b;
    }
}

void Result::Note(std::string text) {
    ++noteCount;
    if (notes.size() < MaxNotes) notes.push_back(std::move(text));
}

namespace {

// Record `n` (from 1) of a record image; past the end it reads as zero bytes.
MasterRecord MasterRecordAt(const std::vector<uint8_t>& bytes, size_t n) {
    MasterRecord rec{};
    const size_t at = (n - 1) * MasterRecordSize;
    for (size_t i = 0; i < MasterRecordSize && at + i < bytes.size(); ++i) rec[i] = bytes[at + i];
    return rec;
}

}  // namespace

MasterData MasterFromBytes(const std::vector<uint8_t>& bytes) {
    return DecodeMaster([&bytes](int64_t n) { return MasterRecordAt(bytes, static_cast<size_t>(n)); });
}

StoredSettings SettingsFromBytes(const std::vector<uint8_t>& bms) {
    SettingsRecord rec1{}, rec2{};
    for (size_t i = 0; i < SettingsRecordSize; ++i) {
        if (i < bms.size()) rec1[i] = bms[i];
        if (SettingsRecordSize + i < bms.size()) rec2[i] = bms[SettingsRecordSize + i];
    }
    StoredSettings out;
    out.indexSwitch = GetWord(rec2, settingsrec::IndexSwitch.offset) == 1;
    const std::string stored = rec1[settingsrec::CatalogName.offset] < 48 ? std::string(DefaultCatalogName)
                                                                          : GetText(rec1, settingsrec::CatalogName);
    out.names = DeriveNames(stored);
    return out;
}

bool LoadCatalog(const PathResolver& paths, StoredCatalog& out, std::string& why) {
    out.paths = paths;
    std::filesystem::path path;
    if (int e = paths.Resolve(SettingsFileName, path)) {
        why = io::Describe(SettingsFileName, e);
        return false;
    }
    std::vector<uint8_t> bms;
    bool exists = false;
    if (int e = io::ReadWhole(path, bms, exists)) {
        why = io::Describe(SettingsFileName, e);
        return false;
    }
    const StoredSettings settings = SettingsFromBytes(bms);
    out.indexSwitch = settings.indexSwitch;
    out.names = settings.names;

    if (int e = paths.Resolve(out.names.MasterFile, path)) {
        why = io::Describe(out.names.MasterFile, e);
        return false;
    }
    std::vector<uint8_t> mdr;
    if (int e = io::ReadWhole(path, mdr, exists)) {
        why = io::Describe(out.names.MasterFile, e);
        return false;
    }
    out.master = MasterFromBytes(mdr);
    return true;
}

std::string Counted(uint64_t n, std::string_view one, std::string_view many, std::string digits) {
    if (digits.empty()) digits = std::to_string(n);
    digits += ' ';
    digits += n == 1 ? one : many;
    return digits;
}

namespace io {

std::string Describe(std::string_view name, int error) {
    const char* what = "input/output error";
    switch (error) {
    case err::PathNotFound: what = "path not found"; break;
    case err::FileNotFound: what = "file not found"; break;
    case err::PermissionDenied: what = "permission denied"; break;
    case err::DiskFull: what = "disk full"; break;
    case err::DiskMedia: what = "disk media error"; break;
    case err::DiskNotReady: what = "disk not ready"; break;
    case err::BadFileName: what = "bad file name"; break;
    case err::TooManyFiles: what = "too many files"; break;
    case err::PathFileAccess: what = "path/file access error"; break;
    default: break;
    }
    return std::string(name) + ": " + what + " (error " + std::to_string(error) + ")";
}

void Fd::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {
// Hands the open `fd` to `out` when it is a regular file; closes it and
// refuses anything else (a folder, a device).
int TakeRegular(int fd, Fd& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return err::PathFileAccess;
    }
    out = Fd(fd);
    return 0;
}
}  // namespace

int OpenRead(const std::filesystem::path& path, Fd& out, bool missingOk) {
    out.Reset();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) return MapOsError(errno);
        if (missingOk) return 0;
        // A name missing from a folder that exists is a missing file, not a
        // missing path.
        std::error_code ec;
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        return std::filesystem::is_directory(folder, ec) ? err::FileNotFound : err::PathNotFound;
    }
    return TakeRegular(fd, out);
}

namespace {
int OpenWith(const std::filesystem::path& path, Fd& out, FaultPlan* faults, int flags) {
    out.Reset();
    if (faults) {
        if (int e = faults->OnOpen()) return e;
    }
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return MapOsError(errno);
    return TakeRegular(fd, out);
}
}  // namespace

int OpenWrite(const std::filesystem::path& path, Fd& out, FaultPlan* faults) {
    return OpenWith(path, out, faults, O_RDWR | O_CREAT);
}

int CreateTemp(const std::filesystem::path& base, Fd& out, std::filesystem::path& made, FaultPlan* faults) {
    out.Reset();
    made.clear();
    if (faults) {
        if (int e = faults->OnOpen()) return e;
    }
    // As mkostemp, but with the mode every created file gets (0666 less the
    // user's umask) rather than 0600: the file is renamed into place as the
    // user's file.
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base.string();
        for (int i = 0; i < 6; ++i) name += Letters[random() % (sizeof Letters - 1)];
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            out = Fd(fd);
            made = name;
            return 0;
        }
        if (errno != EEXIST) return MapOsError(errno);
    }
    return MapOsError(EEXIST);
}

int ReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& out, bool& exists) {
    out.clear();
    Fd fd;
    if (int e = OpenRead(path, fd, true)) return e;
    exists = fd.IsOpen();
    if (!exists) return 0;
    const int64_t size = FileSize(fd.Get());
    out.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    size_t got = 0;
    if (int e = ReadAt(fd.Get(), out.data(), out.size(), 0, got)) return e;
    out.resize(got);
    return 0;
}

int WriteAt(int fd, const void* data, size_t size, int64_t offset, FaultPlan* faults) {
    if (faults) {
        if (int e = faults->OnWrite()) return e;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapOsError(errno);
        }
        if (n == 0) return err::DiskFull;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

int WriteStream(int fd, const void* data, size_t size, FaultPlan* faults) {
    if (faults) {
        if (int e = faults->OnWrite()) return e;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapOsError(errno);
        }
        if (n == 0) return err::DiskFull;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t& got) {
    got = 0;
    auto* p = static_cast<uint8_t*>(data);
    while (got < size) {
        ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapOsError(errno);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

int64_t FileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

int Sync(int fd) { return ::fdatasync(fd) == 0 ? 0 : MapOsError(errno); }

void SyncDir(const std::filesystem::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// ---------------------------------------------------------------- OutputFile

namespace {
constexpr size_t kOutputBuffer = 1 << 20;
}

OutputFile::~OutputFile() {
    if (!committed_) Abandon();
}

int OutputFile::Open(const std::filesystem::path& path) {
    path_ = path;
    name_ = path.string();
    if (name_ == "-") {
        toStdout_ = true;
        name_ = "standard output";
        return 0;
    }
    std::filesystem::path base = path;
    base += ".part-";
    buffer_.reserve(kOutputBuffer);
    error_ = CreateTemp(base, fd_, temp_, faults_);
    return error_;
}

int OutputFile::Write(std::string_view bytes) {
    if (error_) return error_;
    buffer_.append(bytes);
    if (buffer_.size() >= kOutputBuffer) return Flush();
    return 0;
}

int OutputFile::Flush() {
    if (error_ || buffer_.empty()) return error_;
    error_ = toStdout_ ? WriteStream(STDOUT_FILENO, buffer_.data(), buffer_.size(), faults_)
                       : WriteStream(fd_.Get(), buffer_.data(), buffer_.size(), faults_);
    if (!error_ && !toStdout_) {
        // Starts putting what was written on the disk now, so that the sync
        // at the end has little left to wait for.
        ::sync_file_range(fd_.Get(), static_cast<off_t>(written_), static_cast<off_t>(buffer_.size()),
                          SYNC_FILE_RANGE_WRITE);
        written_ += buffer_.size();
    }
    buffer_.clear();
    return error_;
}

int OutputFile::Commit() {
    if (int e = Flush()) return e;
    if (toStdout_) {
        committed_ = true;
        return 0;
    }
    if ((error_ = Sync(fd_.Get()))) return error_;
    fd_.Reset();
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return error_ = MapOsError(errno);
    SyncDir(path_.parent_path());
    committed_ = true;
    return 0;
}

void OutputFile::Abandon() {
    fd_.Reset();
    if (!toStdout_ && !temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace io

}  // namespace cardcat::exchange
