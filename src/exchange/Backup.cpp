#include "exchange/Backup.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <future>

#include "data/Bytes.h"
#include "data/Records.h"
#include "exchange/Base64.h"
#include "exchange/Sha256.h"

namespace cardcat::exchange {

namespace {

constexpr std::string_view kMagic = "CARDCAT BACKUP ";
constexpr size_t kLineBytes = 57;  // 76 base64 characters
constexpr size_t kChunk = kLineBytes * MainPartSize * 100;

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

// Entries of status 2 in a catalog file (0 when it is missing).
int64_t CountActive(const PathResolver& paths, const std::string& datName) {
    std::filesystem::path path;
    io::Fd fd;
    if (paths.Resolve(datName, path) || io::OpenRead(path, fd, true) || !fd.IsOpen()) return 0;
    std::vector<uint8_t> block(MainPartSize * 8192);
    int64_t active = 0, offset = 0;
    for (;;) {
        size_t got = 0;
        if (io::ReadAt(fd.Get(), block.data(), block.size(), offset, got) || got == 0) break;
        for (size_t at = 0; at + MainPartSize <= got; at += MainPartSize)
            if (GetWord(std::span<const uint8_t>(block.data() + at, MainPartSize), mainpart::Status.offset) ==
                StatusActive)
                ++active;
        offset += static_cast<int64_t>(got);
        if (got < block.size()) break;
    }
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

// Writes a backup of `names` (those that exist) to `outPath`.
Result WriteBackupOf(const PathResolver& paths, const BackupInfo& info, const std::vector<std::string>& names,
                     const std::filesystem::path& outPath, const ProgressFn& progress, FaultPlan* faults) {
    Result result;
    auto fail = [&](Outcome o, std::string why) {
        result.outcome = o;
        result.message = std::move(why);
        return result;
    };
    struct Source {
        std::string name;
        io::Fd fd;
        int64_t size = 0;
    };
    std::vector<Source> sources;
    uint64_t total = 0;
    for (const std::string& name : names) {
        std::filesystem::path path;
        Source s;
        s.name = name;
        int e = paths.Resolve(name, path);
        if (!e) e = io::OpenRead(path, s.fd, true);
        if (e) return fail(Outcome::Failed, io::Describe(name, e));
        if (!s.fd.IsOpen()) continue;
        s.size = io::FileSize(s.fd.Get());
        total += static_cast<uint64_t>(s.size);
        sources.push_back(std::move(s));
    }
    io::OutputFile out(faults);
    if (int e = out.Open(outPath)) return fail(Outcome::Failed, io::Describe(outPath.string(), e));
    BackupWriter w(out);
    int error = w.Line(std::string(kMagic) + std::to_string(BackupVersion));
    if (!error) error = w.Line("catalog " + info.catalog);
    if (!error) error = w.Line("level " + std::to_string(info.levelCode) + " " + info.levelName);
    if (!error) error = w.Line("entries " + std::to_string(info.entries) + " active " + std::to_string(info.active));
    if (!error) error = w.Line("made " + info.made);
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
