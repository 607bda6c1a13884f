#include "exchange/Backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "data/Bytes.h"
#include "data/Names.h"
#include "data/Records.h"
#include "exchange/Base64.h"
#include "exchange/Sha256.h"
#include "index/IndexBuild.h"
#include "index/IndexNames.h"
#include "platform/Io.h"
#include "platform/Journal.h"

namespace cardcat::exchange {

namespace {

constexpr std::string_view kMagic = "CARDCAT BACKUP ";
constexpr size_t kLineBytes = 57;  // 76 base64 characters
constexpr size_t kChunk = kLineBytes * MainPartSize * 100;
constexpr size_t kChunksAFile = 4;  // chunks of one file being read, encoded or written at once

std::string LocalStamp(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// The five names a backup of a catalog may hold, in their order.
std::vector<std::string> BackupNames(const CatalogNames& n) {
    return {SettingsFileName, n.CatalogName, n.InvestorFile, n.DetailFile, n.MasterFile};
}

// The threads a backup or a count shares its work among.
unsigned WorkThreads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

// Entries of status 2 in the records of `fd` from `from` to `to` (offsets on
// record boundaries).
int64_t CountActiveIn(int fd, int64_t from, int64_t to) {
    std::vector<uint8_t> block(
        static_cast<size_t>(std::min<int64_t>(MainPartSize * 4096, std::max<int64_t>(to - from, 0))));
    int64_t active = 0;
    for (int64_t offset = from; offset < to;) {
        size_t got = 0;
        const auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), to - offset));
        if (io::ReadAt(fd, block.data(), want, offset, got) || got == 0) break;
        for (size_t at = 0; at + MainPartSize <= got; at += MainPartSize)
            if (GetWord(std::span<const uint8_t>(block.data() + at, MainPartSize), mainpart::Status.offset) ==
                StatusActive)
                ++active;
        offset += static_cast<int64_t>(got);
        if (got < want) break;
    }
    return active;
}

// Entries of status 2 in a catalog file (0 when it is missing), counted in
// slices on several threads.
int64_t CountActive(const PathResolver& paths, const std::string& datName) {
    std::filesystem::path path;
    io::Fd fd;
    if (paths.Resolve(datName, path) || io::OpenRead(path, fd, true) || !fd.IsOpen()) return 0;
    const int64_t records = io::FileSize(fd.Get()) / static_cast<int64_t>(MainPartSize);
    const int64_t slices = std::clamp<int64_t>(records / 65536, 1, WorkThreads());
    std::vector<std::future<int64_t>> counts;
    int64_t active = 0;
    for (int64_t i = 0; i < slices; ++i) {
        const int64_t from = records * i / slices * static_cast<int64_t>(MainPartSize);
        const int64_t to = records * (i + 1) / slices * static_cast<int64_t>(MainPartSize);
        if (i + 1 == slices) {
            active += CountActiveIn(fd.Get(), from, to);
            break;
        }
        try {
            counts.push_back(std::async(std::launch::async, CountActiveIn, fd.Get(), from, to));
        } catch (const std::system_error&) {
            active += CountActiveIn(fd.Get(), from, to);
        }
    }
    for (auto& c : counts) active += c.get();
    return active;
}

// Writes the lines of a backup, hashing each one but the base64 lines for the
// total (those are covered by their file's own checksum).
template <typename Output>
class BackupWriter {
public:
    explicit BackupWriter(Output& out) : out_(out) {}
    int Line(std::string_view text) {
        std::string l(text);
        l += '\n';
        return Raw(l);
    }
    int Raw(std::string_view lines) {
        total_.Update(lines);
        return out_.Write(lines);
    }
    int Data(std::string_view lines) { return out_.Write(lines); }
    std::string Total() { return total_.HexDigest(); }

private:
    Output& out_;
    Sha256 total_;
};

// A backup written into a file the caller made and removes on a failure
// (buffered; Commit puts it on the disk).
class DirectOutput {
public:
    DirectOutput(int fd, std::string name, FaultPlan* faults) : fd_(fd), name_(std::move(name)), faults_(faults) {}
    int Write(std::string_view bytes) {
        if (error_) return error_;
        buffer_.append(bytes);
        return buffer_.size() >= (size_t{1} << 20) ? Flush() : 0;
    }
    int Commit() {
        if (int e = Flush()) return e;
        return error_ = io::Sync(fd_);
    }
    const std::string& Name() const { return name_; }

private:
    int Flush() {
        if (!error_ && !buffer_.empty()) error_ = io::WriteStream(fd_, buffer_.data(), buffer_.size(), faults_);
        buffer_.clear();
        return error_;
    }
    int fd_;
    std::string name_;
    FaultPlan* faults_;
    std::string buffer_;
    int error_ = 0;
};

// A file of the catalog being saved.
struct Source {
    std::string name;
    io::Fd fd;
    int64_t size = 0;
};

// Opens those of `names` that exist; false, with the failure in `result`, when one cannot be.
bool OpenSources(const PathResolver& paths, const std::vector<std::string>& names, std::vector<Source>& sources,
                 uint64_t& total, Result& result) {
    total = 0;
    for (const std::string& name : names) {
        std::filesystem::path path;
        Source s;
        s.name = name;
        int e = paths.Resolve(name, path);
        if (!e) e = io::OpenRead(path, s.fd, true);
        if (e) {
            result.outcome = Outcome::Failed;
            result.message = io::Describe(name, e);
            return false;
        }
        if (!s.fd.IsOpen()) continue;
        s.size = io::FileSize(s.fd.Get());
        total += static_cast<uint64_t>(s.size);
        sources.push_back(std::move(s));
    }
    return true;
}

std::vector<std::string> HeaderLines(const BackupInfo& info) {
    return {std::string(kMagic) + std::to_string(BackupVersion), "catalog " + info.catalog,
            "level " + std::to_string(info.levelCode) + " " + info.levelName,
            "entries " + std::to_string(info.entries) + " active " + std::to_string(info.active), "made " + info.made};
}

// Writes a backup of `names` (those that exist) to `out` (opened), in order:
// standard output, or the copy a restore keeps of the files it replaces.
template <typename Output>
Result WriteBackupTo(const PathResolver& paths, const BackupInfo& info, const std::vector<std::string>& names,
                     Output& out, const ProgressFn& progress) {
    Result result;
    auto fail = [&](Outcome o, std::string why) {
        result.outcome = o;
        result.message = std::move(why);
        return result;
    };
    std::vector<Source> sources;
    uint64_t total = 0;
    if (!OpenSources(paths, names, sources, total, result)) return result;
    BackupWriter<Output> w(out);
    int error = 0;
    for (const std::string& line : HeaderLines(info))
        if (!error) error = w.Line(line);
    // Three threads share the work on each file: this one reads a chunk and
    // encodes it, a helper hashes it meanwhile, and another writes the text
    // of the chunk before. Two buffers of each kind take turns.
    std::vector<uint8_t> chunks[2] = {std::vector<uint8_t>(kChunk), std::vector<uint8_t>(kChunk)};
    std::string texts[2];
    uint64_t done = 0;
    for (Source& s : sources) {
        if (error) break;
        error = w.Line("file " + s.name + " " + std::to_string(s.size));
        Sha256 hash;
        std::future<void> hashing;
        std::future<int> writing;
        auto waitHash = [&] {
            if (hashing.valid()) hashing.get();
        };
        auto waitWrite = [&] {
            if (writing.valid() && !error) error = writing.get();
            if (writing.valid()) writing.get();
        };
        int64_t offset = 0;
        size_t which = 0;
        while (!error && offset < s.size) {
            std::vector<uint8_t>& chunk = chunks[which];
            std::string& text = texts[which];
            size_t got = 0;
            const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunk), s.size - offset));
            const int e = io::ReadAt(s.fd.Get(), chunk.data(), want, offset, got);
            waitHash();  // the hash of the chunk before, in the other buffer
            if (e) return fail(Outcome::Failed, io::Describe(s.name, e));
            if (got < want) return fail(Outcome::Failed, s.name + " changed while it was being saved");
            hashing = std::async(std::launch::async, [&hash, &chunk, got] { hash.Update(chunk.data(), got); });
            text.clear();
            AppendBase64Lines(chunk.data(), got, kLineBytes, text);
            waitWrite();  // the text before, from the other buffer
            if (error) break;
            writing = std::async(std::launch::async, [&w, &text] { return w.Data(text); });
            offset += static_cast<int64_t>(got);
            done += got;
            which ^= 1;
            if (progress && !progress(done, total)) {
                waitHash();
                waitWrite();
                return fail(Outcome::Cancelled, "Backup stopped; no backup file was written.");
            }
        }
        waitHash();
        waitWrite();
        if (!error) error = w.Line("end " + hash.HexDigest());
    }
    if (!error) {
        const std::string sum = w.Total();
        error = out.Write("total " + sum + "\n");
    }
    if (!error) error = out.Commit();
    if (error) return fail(Outcome::Failed, io::Describe(out.Name(), error) + "; no backup file was written");
    result.entries = static_cast<uint64_t>(info.entries);
    result.message = "Saved " + info.catalog + " (" + Counted(info.active, "active entry", "active entries") + ", " +
                     Counted(sources.size(), "file", "files") + ") to " + out.Name() + ".";
    return result;
}

// The length of the base64 lines of `size` bytes.
uint64_t TextSize(uint64_t size) {
    const uint64_t full = size / kLineBytes, rest = size % kLineBytes;
    return full * (kLineBytes / 3 * 4 + 1) + (rest ? (rest + 2) / 3 * 4 + 1 : 0);
}

// Writes a backup of `names` (those that exist) to the file `outPath`: beside
// it under a temporary name, put on the disk, then renamed into place.
//
// The place of every line is known before anything is read (the sizes of the
// files give the length of their base64), so the work runs on several
// threads at once: one per file reads it in chunks and hashes each chunk,
// and a pool of encoders turns the chunks into base64 and writes each at its
// place. The checksum of a file is thus taken over the very bytes written
// out. The lines between the sections ("file", "end", "total") are written
// last.
Result WriteBackupFile(const PathResolver& paths, const BackupInfo& info, const std::vector<std::string>& names,
                       const std::filesystem::path& outPath, const ProgressFn& progress, FaultPlan* faults) {
    Result result;
    auto fail = [&](Outcome o, std::string why) {
        result.outcome = o;
        result.message = std::move(why);
        return result;
    };
    std::vector<Source> sources;
    uint64_t total = 0;
    if (!OpenSources(paths, names, sources, total, result)) return result;

    // Where each file's base64 begins.
    const std::vector<std::string> header = HeaderLines(info);
    constexpr uint64_t kEndLine = 4 + 64 + 1;
    std::vector<uint64_t> textAt(sources.size());
    uint64_t at = 0;
    for (const std::string& line : header) at += line.size() + 1;
    for (size_t i = 0; i < sources.size(); ++i) {
        at += ("file " + sources[i].name + " " + std::to_string(sources[i].size) + "\n").size();
        textAt[i] = at;
        at += TextSize(static_cast<uint64_t>(sources[i].size)) + kEndLine;
    }

    std::filesystem::path temp;
    io::Fd out;
    int made = io::CheckReplaceable(outPath);
    if (!made) made = io::CreateTemp(outPath, out, temp, faults);
    if (made) return fail(Outcome::Failed, io::Describe(outPath.string(), made));
    auto failWrite = [&](int e) {
        out.Reset();
        ::unlink(temp.c_str());
        return fail(Outcome::Failed, io::Describe(outPath.string(), e) + "; no backup file was written");
    };

    struct Job {
        size_t source;
        std::vector<uint8_t>* chunk;
        size_t got;
        int64_t offset;
    };
    // `m` guards all below; the encoders wait on `work`, the reader of file i
    // on `room[i]` (a free chunk) and this thread on `progressed`.
    std::mutex m;
    std::condition_variable work, progressed;
    std::vector<std::condition_variable> room(sources.size());
    std::deque<Job> jobs;
    std::vector<std::vector<std::unique_ptr<std::vector<uint8_t>>>> owned(sources.size());
    std::vector<std::vector<std::vector<uint8_t>*>> spare(sources.size());
    std::vector<std::string> sums(sources.size());
    size_t reading = 0, pending = 0;  // files not yet read whole; chunks not yet written
    uint64_t done = 0;
    int error = 0;
    std::string errorText;
    bool stop = false;
    auto setError = [&](std::string text) {  // with `m` held
        if (!stop) errorText = std::move(text);
        stop = true;
        work.notify_all();
        progressed.notify_all();
        for (auto& r : room) r.notify_all();
    };
    std::mutex writing;  // counts the writes of the fault plan one at a time

    auto read = [&](size_t i) {
        Source& s = sources[i];
        Sha256 hash;
        const size_t size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunk), s.size));
        for (int64_t offset = 0; offset < s.size;) {
            std::vector<uint8_t>* chunk = nullptr;
            {
                std::unique_lock lock(m);
                if (spare[i].empty() && owned[i].size() < kChunksAFile) {
                    owned[i].push_back(std::make_unique<std::vector<uint8_t>>(size));
                    spare[i].push_back(owned[i].back().get());
                }
                room[i].wait(lock, [&] { return stop || !spare[i].empty(); });
                if (stop) break;
                chunk = spare[i].back();
                spare[i].pop_back();
            }
            size_t got = 0;
            const auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), s.size - offset));
            const int e = io::ReadAt(s.fd.Get(), chunk->data(), want, offset, got);
            if (e || got < want) {
                std::lock_guard lock(m);
                setError(e ? io::Describe(s.name, e) : s.name + " changed while it was being saved");
                break;
            }
            hash.Update(chunk->data(), got);
            {
                std::lock_guard lock(m);
                jobs.push_back({i, chunk, got, offset});
                ++pending;
                work.notify_one();
            }
            offset += static_cast<int64_t>(got);
        }
        std::lock_guard lock(m);
        if (!stop) sums[i] = hash.HexDigest();
        if (--reading == 0) work.notify_all();
        progressed.notify_one();
    };
    auto encode = [&] {
        std::string text;
        for (;;) {
            Job job{};
            {
                std::unique_lock lock(m);
                work.wait(lock, [&] { return stop || !jobs.empty() || reading == 0; });
                if (stop || jobs.empty()) return;
                job = jobs.front();
                jobs.pop_front();
            }
            text.clear();
            AppendBase64Lines(job.chunk->data(), job.got, kLineBytes, text);
            const uint64_t place =
                textAt[job.source] + static_cast<uint64_t>(job.offset) / kLineBytes * (kLineBytes / 3 * 4 + 1);
            int e = 0;
            if (faults) {
                std::lock_guard lock(writing);
                e = faults->OnWrite();
            }
            if (!e) e = io::WriteAt(out.Get(), text.data(), text.size(), static_cast<int64_t>(place), nullptr);
            // Starts putting it on the disk now, so that the sync at the end
            // has little left to wait for.
            if (!e)
                ::sync_file_range(out.Get(), static_cast<off_t>(place), static_cast<off_t>(text.size()),
                                  SYNC_FILE_RANGE_WRITE);
            std::lock_guard lock(m);
            if (e) {
                error = e;
                setError({});
                return;
            }
            spare[job.source].push_back(job.chunk);
            room[job.source].notify_one();
            --pending;
            done += job.got;
            progressed.notify_one();
        }
    };

    // A thread that runs out of memory stops the backup.
    auto guarded = [&](auto body) {
        return [&, body](auto... args) {
            try {
                body(args...);
            } catch (const std::exception&) {
                std::lock_guard lock(m);
                setError("Not enough memory for the backup; no backup file was written.");
            }
        };
    };
    std::vector<std::thread> threads;
    try {
        for (size_t i = 0; i < sources.size(); ++i) {
            if (sources[i].size == 0) continue;
            {
                std::lock_guard lock(m);
                ++reading;
            }
            threads.emplace_back(guarded(read), i);
        }
        for (unsigned t = 0; t < WorkThreads(); ++t) threads.emplace_back(guarded(encode));
    } catch (const std::system_error&) {
        std::lock_guard lock(m);
        setError("The backup could not start its threads; no backup file was written.");
    }
    bool cancelled = false;
    uint64_t shown = 0;
    {
        std::unique_lock lock(m);
        while (!stop && (reading > 0 || pending > 0)) {
            progressed.wait(lock, [&] { return stop || done != shown || (reading == 0 && pending == 0); });
            if (done == shown || stop) continue;
            shown = done;
            if (!progress) continue;
            lock.unlock();
            const bool go = progress(shown, total);
            lock.lock();
            if (!go) {
                cancelled = true;
                setError({});
            }
        }
        // Wakes the encoders still waiting for work.
        stop = true;
        work.notify_all();
    }
    for (std::thread& t : threads) t.join();
    // The work may be done before this thread saw its end (a busy machine):
    // the whole is shown once, and a stop asked for there still counts.
    // (The threads are gone: nothing else touches the counts now.)
    if (!cancelled && errorText.empty() && !error && progress && done != shown && !progress(done, total))
        cancelled = true;
    if (cancelled) {
        out.Reset();
        ::unlink(temp.c_str());
        return fail(Outcome::Cancelled, "Backup stopped; no backup file was written.");
    }
    if (!errorText.empty()) {
        out.Reset();
        ::unlink(temp.c_str());
        return fail(Outcome::Failed, errorText);
    }
    if (error) return failWrite(error);

    // The lines between the sections, and the total over them: the header
    // with the first "file" line, each "end" line with the next "file" line,
    // and the last "end" line with the total.
    Sha256 totalHash;
    std::string piece;
    for (const std::string& line : header) piece += line + "\n";
    uint64_t pieceAt = 0;
    for (size_t i = 0; i <= sources.size(); ++i) {
        if (i < sources.size()) {
            piece += "file " + sources[i].name + " " + std::to_string(sources[i].size) + "\n";
            totalHash.Update(piece);
        } else {
            totalHash.Update(piece);
            piece += "total " + totalHash.HexDigest() + "\n";
        }
        if (int e = io::WriteAt(out.Get(), piece.data(), piece.size(), static_cast<int64_t>(pieceAt), faults))
            return failWrite(e);
        if (i == sources.size()) break;
        if (sources[i].size == 0) sums[i] = Sha256().HexDigest();
        pieceAt = textAt[i] + TextSize(static_cast<uint64_t>(sources[i].size));
        piece = "end " + sums[i] + "\n";
    }
    if (int e = io::Sync(out.Get())) return failWrite(e);
    out.Reset();
    if (const int e = cardcat::io::Rename(temp, outPath, faults)) {
        (void)cardcat::io::Remove(temp);
        return fail(Outcome::Failed, io::Describe(outPath.string(), e) + "; no backup file was written");
    }
    io::SyncDir(outPath.parent_path());
    result.entries = static_cast<uint64_t>(info.entries);
    result.message = "Saved " + info.catalog + " (" + Counted(info.active, "active entry", "active entries") + ", " +
                     Counted(sources.size(), "file", "files") + ") to " + outPath.string() + ".";
    return result;
}

// Writes a backup of `names` (those that exist) to `outPath`, a file or "-".
Result WriteBackupOf(const PathResolver& paths, const BackupInfo& info, const std::vector<std::string>& names,
                     const std::filesystem::path& outPath, const ProgressFn& progress, FaultPlan* faults) {
    if (outPath != "-") return WriteBackupFile(paths, info, names, outPath, progress, faults);
    io::OutputFile out(faults);
    if (int e = out.Open(outPath)) {
        Result result;
        result.outcome = Outcome::Failed;
        result.message = io::Describe(outPath.string(), e);
        return result;
    }
    return WriteBackupTo(paths, info, names, out, progress);
}

BackupInfo InfoOf(const PathResolver& paths, const CatalogNames& names, const MasterData& master) {
    BackupInfo info;
    info.catalog = names.CatalogName;
    info.levelCode = master.LevelCode;
    info.levelName = std::string(ClassifyLevel(master.LevelCode).name);
    info.entries = static_cast<int64_t>(master.LastEntryNumber);
    info.active = CountActive(paths, names.CatalogName);
    info.made = LocalStamp("%Y-%m-%d %H:%M:%S");
    return info;
}

// Reads lines from a file descriptor; a line longer than the buffer is an
// error (no backup holds one).
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd), buf_(1 << 20) {}
    // 1: a line (without LF or CR LF); 0: the end; -1: a failure or an
    // over-long line (Error() is 0 for the latter).
    int Next(std::string_view& line) {
        for (;;) {
            const auto* nl = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', len_ - pos_));
            if (nl) {
                line = std::string_view(buf_.data() + pos_, static_cast<size_t>(nl - (buf_.data() + pos_)));
                pos_ = static_cast<size_t>(nl - buf_.data()) + 1;
                return Trim(line);
            }
            if (eof_) {
                if (pos_ == len_) return 0;
                line = std::string_view(buf_.data() + pos_, len_ - pos_);
                pos_ = len_;
                return Trim(line);
            }
            std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
            len_ -= pos_;
            pos_ = 0;
            if (len_ == buf_.size()) return -1;
            ssize_t n = ::read(fd_, buf_.data() + len_, buf_.size() - len_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = MapOsError(errno);
                return -1;
            }
            if (n == 0) eof_ = true;
            len_ += static_cast<size_t>(n);
            read_ += static_cast<uint64_t>(n);
        }
    }
    int Error() const { return error_; }
    uint64_t BytesRead() const { return read_; }

private:
    static int Trim(std::string_view& line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return 1;
    }
    int fd_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    int error_ = 0;
    uint64_t read_ = 0;
};

bool ParseInt(std::string_view s, int64_t& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool IsHex64(std::string_view s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Text from a backup as it may be shown: printable ASCII as it is, every
// other byte (control codes such as ESC, DEL, codes from 128 on) as \xNN,
// so that nothing in a file can drive the terminal it is shown on.
std::string Shown(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (c >= 32 && c < 127) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Why a catalog name from a backup cannot be restored, or "" when it is one
// the file name prompt would have stored: a name the prompt accepts followed
// by ".DAT", without a drive letter (a backup goes into the catalog folder,
// never into the folder of a drive).
std::string CatalogNameProblem(std::string_view name) {
    const std::string shown = "\"" + Shown(name) + "\"";
    if (name.find(':') != std::string_view::npos)
        return shown + " names a drive; a backup is restored into the catalog folder only";
    if (!name.ends_with(".DAT")) return shown + " is not a catalog file name (NAME.DAT)";
    std::string base(name.substr(0, name.size() - 4));
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!TypedCatalogNameIsValid(base) || base.find_first_not_of(' ') == std::string::npos)
        return shown + " is not a name the catalog program accepts (up to 8 letters, no digit 1 to 9)";
    return {};
}

// The record size a file of the backup must be made of whole records of.
size_t RecordSizeOf(size_t slot) {
    static constexpr size_t kSizes[] = {SettingsRecordSize, MainPartSize, InvestorPartSize, DetailPartSize,
                                        MasterRecordSize};
    return kSizes[slot];
}

// A restored file in the making: the temporary beside its target.
struct Incoming {
    std::string name;
    std::filesystem::path target, temp;
    cardcat::io::Fd fd;
};

// The lines of a backup being read, with the running total: each line but
// the base64 lines goes into it once the next line is asked for, so that
// the total line itself is never part of it.
class BackupLines {
public:
    explicit BackupLines(int fd) : reader_(fd) {}
    int Next() {
        if (lineNo > 0 && !dataLine_) {
            total_.Update(line);
            total_.Update("\n", 1);
        }
        dataLine_ = false;
        const int got = reader_.Next(line);
        if (got > 0) ++lineNo;
        return got;
    }
    // The current line is base64, not part of the total.
    void MarkData() { dataLine_ = true; }
    std::string Total() { return total_.HexDigest(); }
    int Error() const { return reader_.Error(); }
    uint64_t BytesRead() const { return reader_.BytesRead(); }
    // After the total: anything but empty lines is a fault.
    bool OnlyEmptyLinesLeft() {
        for (int got; (got = reader_.Next(line)) != 0;)
            if (got < 0 || !line.empty()) return false;
        return true;
    }

    std::string_view line;
    uint64_t lineNo = 0;

private:
    LineReader reader_;
    Sha256 total_;
    bool dataLine_ = false;
};

// One restore, phase by phase: the backup read and checked whole into
// temporary files beside the files they are to replace, the catalog as it
// stands assessed, the files to be replaced saved as a backup of their own,
// and the new set put in place. Each phase returns false with `result` set
// when the restore ends there; temporary files not put in place go with it.
class Restore {
public:
    Restore(const PathResolver& paths, const std::filesystem::path& in, FaultPlan* faults)
        : paths_(paths), in_(in), faults_(faults), inName_(in == "-" ? std::string("standard input") : in.string()) {}
    ~Restore() { DropTemps(); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

    bool ReadAndVerify(const ProgressFn& progress);
    CatalogState Assess() const;
    bool SaveCurrentFiles(const CatalogState& now);
    bool PutInPlace(const CatalogState& now);

    bool Fail(Outcome o, std::string why) {
        DropTemps();
        if (journal_) {
            (void)journal_->RollBack();
            journal_.reset();
        }
        result.outcome = o;
        result.message = std::move(why);
        return false;
    }

    Result result;
    BackupInfo info;
    CatalogNames names;
    std::vector<std::string> allowed;  // the names the backup may hold, in order
    std::string kept;                  // where the replaced files were saved
    std::string indexLine;             // what became of the index files, for the user

private:
    void DropTemps() {
        for (Incoming& f : incoming_) {
            f.fd.Reset();
            if (!f.temp.empty()) ::unlink(f.temp.c_str());
            f.temp.clear();
        }
    }
    bool Damaged(const BackupLines& lines, const std::string& what) {
        if (lines.Error()) return Fail(Outcome::Failed, io::Describe(inName_, lines.Error()));
        return Fail(Outcome::Refused, inName_ + " is damaged (line " + std::to_string(lines.lineNo) + ": " + what +
                                          "); nothing was restored");
    }
    // A backup whose checksums hold but whose contents the catalog program
    // could not use as they stand.
    bool Unusable(const std::string& what) {
        return Fail(Outcome::Refused, inName_ + " cannot be restored: " + what + "; nothing was restored");
    }
    // The dated copy of the replaced files goes when they stay where they are.
    void DropKept() {
        std::filesystem::path p;
        if (!kept.empty() && !paths_.Resolve(kept, p)) ::unlink(p.c_str());
        kept.clear();
    }
    bool RebuildIndexInto(Journal& journal, const std::filesystem::path& dat);
    int MakeTemporary(Incoming& f);
    bool BeginChange();
    bool ReadHeader(BackupLines& lines);
    bool ReadSection(BackupLines& lines, size_t slot, int64_t size, const ProgressFn& progress, uint64_t fileSize);
    bool CheckSettings();
    bool KeepFolderColours(Incoming& settings);

    const PathResolver& paths_;
    std::filesystem::path in_;
    FaultPlan* faults_;
    std::string inName_;
    std::vector<Incoming> incoming_;
    std::vector<uint8_t> settingsHead_;  // the first two records of the backup's settings file
    std::filesystem::path dat_;          // the restored catalog's file
    // The restore's change, open from before the first temporary file: a kill
    // at any point leaves it for the next start, which takes it back and
    // removes the temporary files of the restored catalog's naming.
    std::optional<Journal> journal_;
};

// A temporary file for `f` beside its target and named after it (a name the
// next start removes when a kill leaves it), with the mode of the file it is
// to replace, or the usual mode for a new one.
int Restore::MakeTemporary(Incoming& f) { return cardcat::io::CreateTemporary(f.target, f.fd, f.temp, faults_); }

// Opens the restore's change in the restored catalog's journal.
bool Restore::BeginChange() {
    if (int e = paths_.Resolve(names.CatalogName, dat_))
        return Fail(Outcome::Failed, io::Describe(names.CatalogName, e));
    journal_.emplace(JournalPathFor(dat_));
    const std::string name = journal_->Path().filename().string();
    if (int e = journal_->Begin("restore")) {
        journal_.reset();
        return Fail(Outcome::Failed, e == err::PathFileAccess
                                         ? "another change of " + names.CatalogBaseName + " is open or unfinished (" +
                                               name + "); nothing was restored"
                                         : io::Describe(name, e) + "; nothing was restored");
    }
    return true;
}

bool Restore::ReadHeader(BackupLines& lines) {
    std::string_view& line = lines.line;
    if (lines.Next() <= 0 || line.substr(0, kMagic.size()) != kMagic)
        return lines.Error() ? Damaged(lines, "")
                             : Fail(Outcome::Refused, inName_ + " is not a catalog backup; nothing was restored");
    int64_t version = 0;
    if (!ParseInt(line.substr(kMagic.size()), version))
        return Fail(Outcome::Refused, inName_ + " is not a catalog backup; nothing was restored");
    if (version != BackupVersion)
        return Fail(Outcome::Refused, inName_ + " is a backup of format version " + std::to_string(version) +
                                          "; this program reads version " + std::to_string(BackupVersion) +
                                          "; nothing was restored");

    auto field = [&](std::string_view key, std::string_view& value) {
        if (lines.Next() <= 0 || line.substr(0, key.size() + 1) != std::string(key) + " ") return false;
        value = line.substr(key.size() + 1);
        return true;
    };
    std::string_view v;
    if (!field("catalog", v)) return Damaged(lines, "no usable catalog name");
    if (const std::string problem = CatalogNameProblem(v); !problem.empty())
        return Unusable("no usable catalog name (" + problem + ")");
    info.catalog = std::string(v);
    if (!field("level", v)) return Damaged(lines, "no level");
    {
        const size_t sp = v.find(' ');
        int64_t code = 0;
        if (sp == std::string_view::npos || !ParseInt(v.substr(0, sp), code) || code < -32768 || code > 32767)
            return Damaged(lines, "no level");
        info.levelCode = static_cast<int16_t>(code);
        info.levelName = Shown(v.substr(sp + 1));
    }
    if (!field("entries", v)) return Damaged(lines, "no entry count");
    {
        const size_t sp = v.find(" active ");
        if (sp == std::string_view::npos || !ParseInt(v.substr(0, sp), info.entries) ||
            !ParseInt(v.substr(sp + 8), info.active))
            return Damaged(lines, "no entry count");
    }
    if (!field("made", v)) return Damaged(lines, "no date");
    info.made = Shown(v);
    return true;
}

// One file's section, decoded into a temporary file beside its target and
// checked against its size and checksum.
bool Restore::ReadSection(BackupLines& lines, size_t slot, int64_t expected, const ProgressFn& progress,
                          uint64_t fileSize) {
    const std::string& name = allowed[slot];
    Incoming f;
    f.name = name;
    if (int e = paths_.Resolve(name, f.target)) return Fail(Outcome::Failed, io::Describe(name, e));
    incoming_.push_back(std::move(f));
    Incoming& cur = incoming_.back();
    const bool settings = slot == 0;
    if (int e = MakeTemporary(cur)) return Fail(Outcome::Failed, io::Describe(name, e) + "; nothing was restored");
    Sha256 hash;
    std::string data;
    int64_t written = 0;  // bytes decoded; those before `data` are in the file
    // The hash is taken a flushed block at a time: one call for a megabyte,
    // not one for every line.
    auto flush = [&] {
        hash.Update(data.data(), data.size());
        const int e =
            io::WriteAt(cur.fd.Get(), data.data(), data.size(), written - static_cast<int64_t>(data.size()), faults_);
        data.clear();
        return e;
    };
    for (;;) {
        if (lines.Next() <= 0) return Damaged(lines, "the section of " + name + " is not closed");
        if (lines.line.substr(0, 4) == "end ") break;
        lines.MarkData();
        const size_t before = data.size();
        if (!DecodeBase64Line(lines.line, data)) return Damaged(lines, "not base64");
        if (settings && settingsHead_.size() < 2 * SettingsRecordSize)
            for (size_t i = before; i < data.size() && settingsHead_.size() < 2 * SettingsRecordSize; ++i)
                settingsHead_.push_back(static_cast<uint8_t>(data[i]));
        written += static_cast<int64_t>(data.size() - before);
        if (written > expected) return Damaged(lines, "more bytes of " + name + " than its size");
        if (data.size() >= (size_t{1} << 20)) {
            if (int e = flush())
                return Fail(Outcome::Failed, io::Describe(cur.temp.filename().string(), e) + "; nothing was restored");
        }
        if (progress && (lines.lineNo & 4095) == 0 && !progress(lines.BytesRead(), fileSize))
            return Fail(Outcome::Cancelled, "Restore stopped; nothing was restored.");
    }
    const std::string sum(lines.line.substr(4));
    if (written != expected) return Damaged(lines, "fewer bytes of " + name + " than its size");
    if (!data.empty()) {
        if (int e = flush())
            return Fail(Outcome::Failed, io::Describe(cur.temp.filename().string(), e) + "; nothing was restored");
    }
    if (!IsHex64(sum) || hash.HexDigest() != sum) return Damaged(lines, "the checksum of " + name + " does not match");
    if (settings && !KeepFolderColours(cur)) return false;
    if (int e = io::Sync(cur.fd.Get()))
        return Fail(Outcome::Failed, io::Describe(cur.temp.filename().string(), e) + "; nothing was restored");
    cur.fd.Reset();
    return true;
}

// The folder's colours belong to the installation, not to the catalog: the
// restored settings file keeps those of the settings file it replaces, when
// that one holds colours of its own (colours the programs would read as the
// defaults are not: then the backup's stay).
bool Restore::KeepFolderColours(Incoming& settings) {
    std::vector<uint8_t> now;
    bool exists = false;
    if (io::ReadWhole(settings.target, now, exists) || !exists) return true;
    constexpr size_t kColours = settingsrec::TextColour.width + settingsrec::BackColour.width;
    if (now.size() < kColours || settingsHead_.size() < kColours) return true;
    const std::span<const uint8_t> rec1(now.data(), kColours);
    const int16_t text = GetWord(rec1, settingsrec::TextColour.offset);
    const int16_t back = GetWord(rec1, settingsrec::BackColour.offset);
    if (text < 1 || text > 30 || text == back || back < 0 || back > 30) return true;
    if (int e = io::WriteAt(settings.fd.Get(), now.data(), kColours, settingsrec::TextColour.offset, faults_))
        return Fail(Outcome::Failed, io::Describe(settings.temp.filename().string(), e) + "; nothing was restored");
    return true;
}

// The settings file must name the catalog the backup holds: it is the
// catalog the programs open after the restore.
bool Restore::CheckSettings() {
    if (!info.holdsSettings) return true;
    const StoredSettings s = SettingsFromBytes(settingsHead_);
    info.indexSwitch = s.indexSwitch;
    if (s.names.CatalogName != info.catalog)
        return Unusable("its settings file names the catalog \"" + Shown(s.names.CatalogName) + "\", not " +
                        info.catalog);
    return true;
}

bool Restore::ReadAndVerify(const ProgressFn& progress) {
    io::Fd owned;
    int fd = STDIN_FILENO;
    uint64_t size = 0;
    if (in_ != "-") {
        if (int e = io::OpenRead(in_, owned, false)) return Fail(Outcome::Failed, io::Describe(inName_, e));
        fd = owned.Get();
        size = static_cast<uint64_t>(io::FileSize(fd));
    }
    BackupLines lines(fd);
    if (!ReadHeader(lines)) return false;

    names = DeriveNames(info.catalog);
    allowed = BackupNames(names);
    if (!BeginChange()) return false;
    size_t order = 0;
    for (;;) {
        if (lines.Next() <= 0) return Damaged(lines, "the end is missing");
        const std::string_view line = lines.line;
        if (line.substr(0, 6) == "total ") break;
        if (line.substr(0, 5) != "file ") return Damaged(lines, "a file section was expected");
        const std::string_view rest = line.substr(5);
        const size_t sp = rest.rfind(' ');
        int64_t expected = 0;
        if (sp == std::string_view::npos || !ParseInt(rest.substr(sp + 1), expected) || expected < 0)
            return Damaged(lines, "a file without its size");
        const std::string_view name = rest.substr(0, sp);
        size_t at = order;
        while (at < allowed.size() && allowed[at] != name) ++at;
        if (at == allowed.size())
            return Damaged(lines, "the file " + Shown(name) + " does not belong to " + info.catalog);
        order = at + 1;
        if (!ReadSection(lines, at, expected, progress, size)) return false;
        const size_t record = RecordSizeOf(at);
        if (expected % static_cast<int64_t>(record) != 0)
            return Unusable(allowed[at] + " holds " + std::to_string(expected) + " bytes, not whole records of " +
                            std::to_string(record) + " bytes");
        if (at == 0) info.holdsSettings = true;
        info.files.push_back(allowed[at]);
    }
    const std::string sum(lines.line.substr(6));
    if (!IsHex64(sum) || lines.Total() != sum) return Damaged(lines, "the total checksum does not match");
    if (!lines.OnlyEmptyLinesLeft()) return Damaged(lines, "text after the total");
    return CheckSettings();
}

CatalogState Restore::Assess() const {
    CatalogState now;
    std::vector<uint8_t> bytes;
    bool exists = false;
    for (const std::string& name : allowed) {
        std::filesystem::path p;
        if (paths_.Resolve(name, p) || !std::filesystem::exists(p)) continue;
        now.exists = true;
        const bool restored = std::find(info.files.begin(), info.files.end(), name) != info.files.end();
        if (restored)
            now.replaced.push_back(name);
        else if (name != SettingsFileName)
            now.removed.push_back(name);
    }
    std::filesystem::path p;
    if (!paths_.Resolve(names.MasterFile, p) && !io::ReadWhole(p, bytes, exists))
        now.entries = static_cast<int64_t>(MasterFromBytes(bytes).LastEntryNumber);
    now.active = CountActive(paths_, names.CatalogName);
    const StoredSettings settings = !paths_.Resolve(SettingsFileName, p) && !io::ReadWhole(p, bytes, exists) && exists
                                        ? SettingsFromBytes(bytes)
                                        : SettingsFromBytes({});
    now.catalogInUse = settings.names.CatalogName;
    now.indexSwitch = settings.indexSwitch;
    return now;
}

bool Restore::SaveCurrentFiles(const CatalogState& now) {
    if (!now.exists) return true;
    std::vector<uint8_t> mdr;
    bool exists = false;
    std::filesystem::path p, dat;
    if (!paths_.Resolve(names.MasterFile, p)) io::ReadWhole(p, mdr, exists);
    const BackupInfo current = InfoOf(paths_, names, MasterFromBytes(mdr));
    const std::string stamp = LocalStamp("%Y%m%d-%H%M%S");
    for (int n = 1;; ++n) {
        kept = names.CatalogBaseName + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".BAK";
        if (int e = paths_.Resolve(kept, p)) return Fail(Outcome::Failed, io::Describe(kept, e));
        if (!std::filesystem::exists(p)) break;
    }
    // Written under a temporary name of the catalog file, which the next
    // start removes if this run is killed before the copy is whole, and
    // then given its own name.
    auto failed = [&](const std::string& why) {
        kept.clear();
        return Fail(Outcome::Failed,
                    "The files to be replaced could not be saved first: " + why + "; nothing was restored");
    };
    Incoming c;
    c.name = kept;
    c.target = p;
    if (int e = cardcat::io::CreateTemporary(dat_, c.fd, c.temp, faults_)) return failed(io::Describe(kept, e));
    DirectOutput out(c.fd.Get(), kept, faults_);
    Result saved = WriteBackupTo(paths_, current, allowed, out, {});
    if (saved.Ok()) {
        if (int e = out.Commit()) saved.outcome = Outcome::Failed, saved.message = io::Describe(kept, e);
    }
    if (saved.Ok()) {
        c.fd.Reset();
        if (int e = cardcat::io::Rename(c.temp, c.target, faults_))
            saved.outcome = Outcome::Failed, saved.message = io::Describe(kept, e);
        else
            c.temp.clear();
    }
    if (!saved.Ok()) {
        c.fd.Reset();
        if (!c.temp.empty()) ::unlink(c.temp.c_str());
        return failed(saved.message);
    }
    return true;
}

// The three index files built from the catalog file as the restore leaves
// it (the restored one, or emptied, or none: then `dat` does not exist
// either), registered with the restore's change.
bool Restore::RebuildIndexInto(Journal& journal, const std::filesystem::path& dat) {
    const IndexNames n = BuildIndexNames(names);
    if (n.refused) {
        indexLine = "The index files were not rebuilt: " + std::string(NumbersRefusedMessage);
        return true;
    }
    std::array<std::filesystem::path, kIndexSlots> files;
    for (size_t slot = 0; slot < kIndexSlots; ++slot)
        if (int e = IndexFilePath(paths_, n.IndexFileName[slot], files[slot])) {
            (void)journal.RollBack();
            DropKept();
            return Fail(Outcome::Failed, io::Describe(n.IndexFileName[slot], e) + "; nothing was restored");
        }
    auto restored = std::find_if(incoming_.begin(), incoming_.end(),
                                 [&](const Incoming& f) { return f.name == names.CatalogName; });
    IndexBuildOptions options;
    options.journal = &journal;
    options.faults = faults_;
    const IndexBuildResult r = BuildIndexFiles(restored != incoming_.end() ? restored->temp : dat, files, options);
    if (!r.ok()) {
        (void)journal.RollBack();
        DropKept();
        return Fail(Outcome::Failed, "The index files could not be rebuilt (" + r.message + "); nothing was restored");
    }
    indexLine = "The index files were rebuilt (" + Counted(r.entries, "active entry", "active entries") + ").";
    return true;
}

bool Restore::PutInPlace(const CatalogState& now) {
    // Every restored file over its old one, a catalog file the backup does
    // not hold emptied (it is in the saved copy) and then removed, and, when
    // the index is on afterwards, the three index files built anew from the
    // restored catalog file, as one set of the catalog's journal: a failed
    // rename puts the old set back, and a kill in the middle is rolled back
    // at the next start. The settings file comes first, so that once
    // anything has changed the settings name the catalog whose journal tells
    // the next start what to finish or take back.
    auto fail = [&](int e, const std::string& name) {
        DropKept();
        return Fail(Outcome::Failed, io::Describe(name, e) + "; nothing was restored");
    };
    const std::filesystem::path& dat = dat_;
    Journal& journal = *journal_;
    const std::string journalName = journal.Path().filename().string();
    std::vector<std::filesystem::path> emptied;
    for (const std::string& name : allowed) {
        auto it = std::find_if(incoming_.begin(), incoming_.end(), [&](const Incoming& f) { return f.name == name; });
        if (it == incoming_.end() && name != SettingsFileName) {
            std::filesystem::path p;
            if (paths_.Resolve(name, p) || !std::filesystem::exists(p)) continue;
            Incoming empty;
            empty.name = name;
            empty.target = p;
            if (int e = MakeTemporary(empty)) return fail(e, name);
            empty.fd.Reset();
            incoming_.push_back(std::move(empty));
            it = std::prev(incoming_.end());
            emptied.push_back(p);
        }
        if (it == incoming_.end()) continue;
        if (int e = journal.Replace(it->temp, it->target)) return fail(e, journalName);
    }
    const bool indexOn = info.holdsSettings ? info.indexSwitch : now.indexSwitch && now.catalogInUse == info.catalog;
    if (indexOn && !RebuildIndexInto(journal, dat)) return false;
    if (int e = journal.PutInPlace(faults_)) {
        (void)journal.RollBack();
        return fail(e, "the restored files");
    }
    for (Incoming& f : incoming_) f.temp.clear();
    for (const std::filesystem::path& p : emptied) (void)cardcat::io::Remove(p);
    if (int e = journal.Commit()) {
        (void)journal.RollBack();
        return fail(e, journalName);
    }
    journal_.reset();
    return true;
}

}  // namespace

Result WriteBackup(const StoredCatalog& cat, const std::filesystem::path& out, const ProgressFn& progress,
                   FaultPlan* faults) {
    const auto names = BackupNames(cat.names);
    bool any = false;
    for (size_t i = 1; i < names.size(); ++i) {
        std::filesystem::path p;
        if (!cat.paths.Resolve(names[i], p) && std::filesystem::exists(p)) any = true;
    }
    if (!any) {
        Result r;
        r.outcome = Outcome::Refused;
        r.message = "The catalog " + cat.names.CatalogBaseName + " has no files to save.";
        return r;
    }
    return WriteBackupOf(cat.paths, InfoOf(cat.paths, cat.names, cat.master), names, out, progress, faults);
}

Result RestoreBackup(const PathResolver& paths, const std::filesystem::path& in, const ConfirmFn& confirm,
                     const ProgressFn& progress, FaultPlan* faults, std::string* keptAs) {
    Restore restore(paths, in, faults);
    if (!restore.ReadAndVerify(progress)) return restore.result;
    const CatalogState now = restore.Assess();
    if (confirm && !confirm(restore.info, now)) {
        restore.Fail(Outcome::Cancelled, "Nothing was restored.");
        return restore.result;
    }
    if (!restore.SaveCurrentFiles(now)) return restore.result;
    const bool placed = restore.PutInPlace(now);
    if (keptAs) *keptAs = restore.kept;
    if (!placed) return restore.result;
    Result& result = restore.result;
    result.entries = static_cast<uint64_t>(restore.info.entries);
    result.message =
        "Restored " + restore.names.CatalogBaseName + " (" +
        Counted(restore.info.active, "active entry", "active entries") + ") from the backup made " + restore.info.made +
        "." + (restore.kept.empty() ? std::string() : " The files it replaced are saved in " + restore.kept + ".") +
        (restore.indexLine.empty() ? std::string() : " " + restore.indexLine);
    return result;
}

}  // namespace cardcat::exchange
