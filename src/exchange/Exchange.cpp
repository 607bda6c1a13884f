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

// The exchange's file operations are the program's file seam
// (platform/Io.h): the one read and write loop, the one table of error words.

std::string Describe(std::string_view name, int error) {
    return std::string(name) + ": " + std::string(ErrorWords(error)) + " (error " + std::to_string(error) + ")";
}

int OpenWrite(const std::filesystem::path& path, Fd& out, FaultPlan* faults) {
    return cardcat::io::OpenReadWrite(path, out, cardcat::io::Create::IfMissing, faults);
}

int CreateTemp(const std::filesystem::path& target, Fd& out, std::filesystem::path& made, FaultPlan* faults) {
    return cardcat::io::CreateTemporary(target, out, made, faults);
}

int CheckReplaceable(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return err::PathFileAccess;
    return 0;
}

int64_t FileSize(int fd) {
    int64_t size = 0;
    return cardcat::io::FileSize(fd, size) == 0 ? size : 0;
}

void SyncDir(const std::filesystem::path& dir) { (void)cardcat::io::SyncFolder(dir.empty() ? "." : dir); }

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
    // The file is made beside its name and renamed over it when complete, so
    // a link or a file at the name is replaced, never written through; but a
    // device, a FIFO or a folder there is no file of the user's to replace.
    if ((error_ = CheckReplaceable(path))) return error_;
    buffer_.reserve(kOutputBuffer);
    error_ = CreateTemp(path, fd_, temp_, faults_);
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
    if ((error_ = cardcat::io::Rename(temp_, path_, faults_))) return error_;
    SyncDir(path_.parent_path());
    committed_ = true;
    return 0;
}

void OutputFile::Abandon() {
    fd_.Reset();
    if (!toStdout_ && !temp_.empty()) (void)cardcat::io::Remove(temp_);
    temp_.clear();
}

}  // namespace io

}  // namespace cardcat::exchange
