#include "exchange/Backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "data/Bytes.h"
#include "data/Records.h"
#include "exchange/Base64.h"
#include "exchange/Sha256.h"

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
class BackupWriter {
public:
    explicit BackupWriter(io::OutputFile& out) : out_(out) {}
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
    io::OutputFile& out_;
    Sha256 total_;
};

// A file of the catalog being saved.
struct Source {
    std::string name;
    io::Fd fd;
    int64_t size = 0;
};

// Opens those of `names` that exist; 0 or an error to report for `failed`.
int OpenSources(const PathResolver& paths, const std::vector<std::string>& names, std::vector<Source>& sources,
                uint64_t& total, std::string& failed) {
    total = 0;
    for (const std::string& name : names) {
        std::filesystem::path path;
        Source s;
        s.name = name;
        int e = paths.Resolve(name, path);
        if (!e) e = io::OpenRead(path, s.fd, true);
        if (e) {
            failed = name;
            return e;
        }
        if (!s.fd.IsOpen()) continue;
        s.size = io::FileSize(s.fd.Get());
        total += static_cast<uint64_t>(s.size);
        sources.push_back(std::move(s));
    }
    return 0;
}

std::vector<std::string> HeaderLines(const BackupInfo& info) {
    return {std::string(kMagic) + std::to_string(BackupVersion), "catalog " + info.catalog,
            "level " + std::to_string(info.levelCode) + " " + info.levelName,
            "entries " + std::to_string(info.entries) + " active " + std::to_string(info.active), "made " + info.made};
}

// Writes a backup of `names` (those that exist) to standard output, in order.
Result StreamBackupOf(const PathResolver& paths, const BackupInfo& info, const std::vector<std::string>& names,
                      const std::filesystem::path& outPath, const ProgressFn& progress, FaultPlan* faults) {
    Result result;
    auto fail = [&](Outcome o, std::string why) {
        result.outcome = o;
        result.message = std::move(why);
        return result;
    };
    std::vector<Source> sources;
    uint64_t total = 0;
    std::string failed;
    if (int e = OpenSources(paths, names, sources, total, failed))
        return fail(Outcome::Failed, io::Describe(failed, e));
    io::OutputFile out(faults);
    if (int e = out.Open(outPath)) return fail(Outcome::Failed, io::Describe(outPath.string(), e));
    BackupWriter w(out);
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
    std::string failed;
    if (int e = OpenSources(paths, names, sources, total, failed))
        return fail(Outcome::Failed, io::Describe(failed, e));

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

    std::filesystem::path base = outPath, temp;
    base += ".part-";
    io::Fd out;
    if (int e = io::CreateTemp(base, out, temp, faults))
        return fail(Outcome::Failed, io::Describe(outPath.string(), e));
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
    {
        std::unique_lock lock(m);
        uint64_t shown = 0;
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
    if (::rename(temp.c_str(), outPath.c_str()) != 0) {
        const int e = MapOsError(errno);
        ::unlink(temp.c_str());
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
    if (outPath == "-") return StreamBackupOf(paths, info, names, outPath, progress, faults);
    return WriteBackupFile(paths, info, names, outPath, progress, faults);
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

// A stored catalog name that names files in the folder and nothing else.
bool SafeCatalogName(std::string_view name) {
    if (name.empty() || name.size() > 14 || name.find('.') == std::string_view::npos) return false;
    for (char c : name)
        if (c <= ' ' || c > '~' || c == '/' || c == '\\') return false;
    return true;
}

// A restored file in the making: the temporary beside its target.
struct Incoming {
    std::string name;
    std::filesystem::path target, temp;
    io::Fd fd;
};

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
    Result result;
    const std::string inName = in == "-" ? std::string("standard input") : in.string();
    std::vector<Incoming> incoming;
    auto dropTemps = [&] {
        for (Incoming& f : incoming) {
            f.fd.Reset();
            if (!f.temp.empty()) ::unlink(f.temp.c_str());
        }
    };
    auto fail = [&](Outcome o, std::string why) {
        dropTemps();
        result.outcome = o;
        result.message = std::move(why);
        return result;
    };

    io::Fd owned;
    int fd = STDIN_FILENO;
    uint64_t size = 0;
    if (in != "-") {
        if (int e = io::OpenRead(in, owned, false)) return fail(Outcome::Failed, io::Describe(inName, e));
        fd = owned.Get();
        size = static_cast<uint64_t>(io::FileSize(fd));
    }
    LineReader reader(fd);
    std::string_view line;
    uint64_t lineNo = 0;
    Sha256 total;
    bool dataLine = false;  // the current line is base64, not part of the total
    // The next line. The line before it goes into the total first, so that
    // the total line itself is never part of it.
    auto next = [&]() -> int {
        if (lineNo > 0 && !dataLine) {
            total.Update(line);
            total.Update("\n", 1);
        }
        dataLine = false;
        int got = reader.Next(line);
        if (got > 0) ++lineNo;
        return got;
    };
    auto damaged = [&](const std::string& what) {
        if (reader.Error()) return fail(Outcome::Failed, io::Describe(inName, reader.Error()));
        return fail(Outcome::Refused,
                    inName + " is damaged (line " + std::to_string(lineNo) + ": " + what + "); nothing was restored");
    };

    if (next() <= 0 || line.substr(0, kMagic.size()) != kMagic)
        return reader.Error() ? damaged("")
                              : fail(Outcome::Refused, inName + " is not a catalog backup; nothing was restored");
    int64_t version = 0;
    if (!ParseInt(line.substr(kMagic.size()), version))
        return fail(Outcome::Refused, inName + " is not a catalog backup; nothing was restored");
    if (version != BackupVersion)
        return fail(Outcome::Refused, inName + " is a backup of format version " + std::to_string(version) +
                                          "; this program reads version " + std::to_string(BackupVersion) +
                                          "; nothing was restored");

    BackupInfo info;
    auto field = [&](std::string_view key, std::string_view& value) {
        if (next() <= 0 || line.substr(0, key.size() + 1) != std::string(key) + " ") return false;
        value = line.substr(key.size() + 1);
        return true;
    };
    std::string_view v;
    if (!field("catalog", v) || !SafeCatalogName(v)) return damaged("no usable catalog name");
    info.catalog = std::string(v);
    if (!field("level", v)) return damaged("no level");
    {
        const size_t sp = v.find(' ');
        int64_t code = 0;
        if (sp == std::string_view::npos || !ParseInt(v.substr(0, sp), code) || code < -32768 || code > 32767)
            return damaged("no level");
        info.levelCode = static_cast<int16_t>(code);
        info.levelName = std::string(v.substr(sp + 1));
    }
    if (!field("entries", v)) return damaged("no entry count");
    {
        const size_t sp = v.find(" active ");
        if (sp == std::string_view::npos || !ParseInt(v.substr(0, sp), info.entries) ||
            !ParseInt(v.substr(sp + 8), info.active))
            return damaged("no entry count");
    }
    if (!field("made", v)) return damaged("no date");
    info.made = std::string(v);

    const CatalogNames names = DeriveNames(info.catalog);
    const auto allowed = BackupNames(names);
    size_t order = 0;
    std::string data;
    for (;;) {
        if (next() <= 0) return damaged("the end is missing");
        if (line.substr(0, 6) == "total ") break;
        if (line.substr(0, 5) != "file ") return damaged("a file section was expected");
        const std::string_view rest = line.substr(5);
        const size_t sp = rest.rfind(' ');
        int64_t expected = 0;
        if (sp == std::string_view::npos || !ParseInt(rest.substr(sp + 1), expected) || expected < 0)
            return damaged("a file without its size");
        const std::string name(rest.substr(0, sp));
        size_t at = order;
        while (at < allowed.size() && allowed[at] != name) ++at;
        if (at == allowed.size()) return damaged("the file " + name + " does not belong to " + info.catalog);
        order = at + 1;
        Incoming f;
        f.name = name;
        if (int e = paths.Resolve(name, f.target)) return fail(Outcome::Failed, io::Describe(name, e));
        incoming.push_back(std::move(f));
        Incoming& cur = incoming.back();
        std::filesystem::path base = cur.target;
        base += ".restore-";
        if (int e = io::CreateTemp(base, cur.fd, cur.temp, faults))
            return fail(Outcome::Failed, io::Describe(base.filename().string(), e) + "; nothing was restored");
        Sha256 hash;
        int64_t written = 0;  // bytes decoded; those before `data` are in the file
        data.clear();
        auto flush = [&] {
            hash.Update(data.data(), data.size());
            const int e = io::WriteAt(cur.fd.Get(), data.data(), data.size(),
                                      written - static_cast<int64_t>(data.size()), faults);
            data.clear();
            return e;
        };
        for (;;) {
            if (next() <= 0) return damaged("the section of " + name + " is not closed");
            if (line.substr(0, 4) == "end ") break;
            dataLine = true;
            const size_t before = data.size();
            if (!DecodeBase64Line(line, data)) return damaged("not base64");
            written += static_cast<int64_t>(data.size() - before);
            if (written > expected) return damaged("more bytes of " + name + " than its size");
            if (data.size() >= (size_t{1} << 20)) {
                if (int e = flush())
                    return fail(Outcome::Failed,
                                io::Describe(cur.temp.filename().string(), e) + "; nothing was restored");
            }
            if (progress && (lineNo & 4095) == 0 && !progress(reader.BytesRead(), size))
                return fail(Outcome::Cancelled, "Restore stopped; nothing was restored.");
        }
        const std::string sum(line.substr(4));
        if (written != expected) return damaged("fewer bytes of " + name + " than its size");
        if (!data.empty()) {
            if (int e = flush())
                return fail(Outcome::Failed, io::Describe(cur.temp.filename().string(), e) + "; nothing was restored");
        }
        if (!IsHex64(sum) || hash.HexDigest() != sum) return damaged("the checksum of " + name + " does not match");
        if (int e = io::Sync(cur.fd.Get()))
            return fail(Outcome::Failed, io::Describe(cur.temp.filename().string(), e) + "; nothing was restored");
        cur.fd.Reset();
    }
    const std::string sum(line.substr(6));
    if (!IsHex64(sum) || total.HexDigest() != sum) return damaged("the total checksum does not match");
    for (int got; (got = reader.Next(line)) != 0;) {
        if (got < 0 || !line.empty()) return damaged("text after the total");
    }

    // What the restore would replace.
    CatalogState now;
    {
        std::vector<uint8_t> mdr;
        bool exists = false;
        for (const std::string& name : allowed) {
            std::filesystem::path p;
            if (!paths.Resolve(name, p) && std::filesystem::exists(p)) now.exists = true;
        }
        std::filesystem::path p;
        if (!paths.Resolve(names.MasterFile, p) && !io::ReadWhole(p, mdr, exists))
            now.entries = static_cast<int64_t>(MasterFromBytes(mdr).LastEntryNumber);
        now.active = CountActive(paths, names.CatalogName);
    }
    if (confirm && !confirm(info, now)) return fail(Outcome::Cancelled, "Nothing was restored.");

    // The files about to be replaced, saved first as a backup of their own.
    std::string kept;
    if (now.exists) {
        std::vector<uint8_t> mdr;
        bool exists = false;
        std::filesystem::path p;
        if (!paths.Resolve(names.MasterFile, p)) io::ReadWhole(p, mdr, exists);
        const BackupInfo current = InfoOf(paths, names, MasterFromBytes(mdr));
        const std::string stamp = LocalStamp("%Y%m%d-%H%M%S");
        for (int n = 1;; ++n) {
            kept = names.CatalogBaseName + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".BAK";
            if (int e = paths.Resolve(kept, p)) return fail(Outcome::Failed, io::Describe(kept, e));
            if (!std::filesystem::exists(p)) break;
        }
        Result saved = WriteBackupOf(paths, current, allowed, p, {}, faults);
        if (!saved.Ok())
            return fail(Outcome::Failed, "The files to be replaced could not be saved first: " + saved.message +
                                             "; nothing was restored");
    }

    // Into place: each restored file by rename; a catalog file the backup
    // does not hold goes (it is in the saved copy).
    std::string missed;
    for (const std::string& name : allowed) {
        auto it = std::find_if(incoming.begin(), incoming.end(), [&](const Incoming& f) { return f.name == name; });
        if (it != incoming.end()) {
            if (::rename(it->temp.c_str(), it->target.c_str()) != 0)
                missed += " " + name;
            else
                it->temp.clear();
        } else if (name != SettingsFileName) {
            std::filesystem::path p;
            if (!paths.Resolve(name, p) && std::filesystem::exists(p) && ::unlink(p.c_str()) != 0) missed += " " + name;
        }
    }
    std::filesystem::path dir;
    if (!paths.Resolve(names.CatalogName, dir)) io::SyncDir(dir.parent_path());
    if (keptAs) *keptAs = kept;
    if (!missed.empty())
        return fail(Outcome::Failed, "Some files could not be put in place:" + missed +
                                         (kept.empty() ? std::string() : "; the previous files are saved in " + kept));
    result.entries = static_cast<uint64_t>(info.entries);
    result.message = "Restored " + names.CatalogBaseName + " (" +
                     Counted(info.active, "active entry", "active entries") + ") from the backup made " + info.made +
                     "." + (kept.empty() ? std::string() : " The files it replaced are saved in " + kept + ".");
    return result;
}

}  // namespace cardcat::exchange
