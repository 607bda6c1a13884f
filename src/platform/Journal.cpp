#include "platform/Journal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace cardcat {

namespace {

constexpr std::string_view kMagic = "CARDCAT JOURNAL 1\n";
constexpr size_t kRecordHead = 5;  // type, payload length
constexpr size_t kRecordTail = 4;  // CRC-32
// No record is larger than an image of this many bytes plus its names: a
// longer region is kept as several images.
constexpr size_t kMaxImage = 1 << 20;
constexpr uint32_t kMaxPayload = kMaxImage + 8192;
constexpr size_t kPendingLimit = 1 << 20;
// The largest journal a recovery reads.
constexpr int64_t kMaxJournalBytes = int64_t{1} << 30;
// A reused journal keeps this much room (a save's change needs a few pages).
constexpr off_t kReservedBytes = 64 * 1024;

// CRC-32 (the polynomial of zip and PNG), eight bytes a step: a change of
// many small regions checks a record for each.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const std::array<std::array<uint32_t, 256>, 8> table = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    crc = ~crc;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint32_t lo = crc ^ (uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 | uint32_t{data[i + 2]} << 16 |
                                   uint32_t{data[i + 3]} << 24);
        crc = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^ table[4][lo >> 24] ^
              table[3][data[i + 4]] ^ table[2][data[i + 5]] ^ table[1][data[i + 6]] ^ table[0][data[i + 7]];
    }
    for (; i < size; ++i) crc = table[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Payload building and reading.
struct Writer {
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) { Uint(v, 2); }
    void U32(uint32_t v) { Uint(v, 4); }
    void I64(int64_t v) { Uint(static_cast<uint64_t>(v), 8); }
    void Uint(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Name(std::string_view s) {
        U16(static_cast<uint16_t>(std::min<size_t>(s.size(), 0xFFFF)));
        b.insert(b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(s.size(), 0xFFFF)));
    }
    void Bytes(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
};

struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    uint64_t Uint(int n) {
        if (left < static_cast<size_t>(n)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += n;
        left -= static_cast<size_t>(n);
        return v;
    }
    std::string Name() {
        const size_t n = static_cast<size_t>(Uint(2));
        if (!ok || left < n) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
};

}  // namespace

std::filesystem::path JournalPathFor(const std::filesystem::path& catalogFile) {
    std::filesystem::path p = catalogFile;
    p.replace_extension(".JNL");
    return p;
}

Journal::Journal(std::filesystem::path journalPath) : Journal(std::move(journalPath), Options{}) {}

Journal::Journal(std::filesystem::path journalPath, Options options)
    : path_(std::move(journalPath)), options_(options) {}

Journal::~Journal() { (void)Close(); }

bool Journal::InFolder(const std::filesystem::path& file) const {
    return io::FolderOf(file).lexically_normal() == io::FolderOf(path_).lexically_normal() &&
           JournalNameIsPlain(file.filename().string());
}

std::string Journal::NameOf(const std::filesystem::path& file) const { return file.filename().string(); }

int Journal::Append(char type, std::span<const uint8_t> payload) { return AppendParts(type, {payload}); }

int Journal::AppendParts(char type, std::initializer_list<std::span<const uint8_t>> parts) {
    size_t size = 0;
    for (auto part : parts) size += part.size();
    // Records gather in memory and go to the file in one write: before any
    // write they must precede (BeforeWrite, Flush, RollBack) or when many
    // have gathered.
    const size_t start = pending_.size();
    pending_.resize(start + 1 + 4 + size + kRecordTail);
    uint8_t* p = pending_.data() + start;
    *p++ = static_cast<uint8_t>(type);
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(size >> (8 * i));
    for (auto part : parts) {
        if (!part.empty()) std::memcpy(p, part.data(), part.size());
        p += part.size();
    }
    // The header's check is plain; every later record's is seeded with the
    // change's number, so records of an earlier change left further on in
    // a reused journal never pass for this one's.
    const uint32_t crc = Crc32(pending_.data() + start, 1 + 4 + size, type == 'H' ? 0 : changeId_);
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(crc >> (8 * i));
    end_ += static_cast<int64_t>(pending_.size() - start);
    if (pending_.size() >= kPendingLimit) return WritePending();
    return 0;
}

int Journal::AppendImage(const Tracked& t, int64_t offset, const uint8_t* bytes, size_t size) {
    uint8_t head[2], tail[12];
    const size_t nameSize = std::min<size_t>(t.name.size(), 0xFFFF);
    head[0] = static_cast<uint8_t>(nameSize);
    head[1] = static_cast<uint8_t>(nameSize >> 8);
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(static_cast<uint64_t>(offset) >> (8 * i));
    for (int i = 0; i < 4; ++i) tail[8 + i] = static_cast<uint8_t>(size >> (8 * i));
    return AppendParts('I', {std::span<const uint8_t>(head, 2),
                             std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.name.data()), nameSize),
                             std::span<const uint8_t>(tail, 12), std::span<const uint8_t>(bytes, size)});
}

int Journal::WritePending() {
    if (pending_.empty()) return 0;
    const int64_t at = end_ - static_cast<int64_t>(pending_.size());
    if (int e = io::WriteAt(fd_.Get(), pending_.data(), pending_.size(), at)) return e;
    pending_.clear();
    return 0;
}

int Journal::Begin(std::string_view what) {
    if (IsOpen()) return err::PathFileAccess;
    if (!fd_.IsOpen()) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return MapOsError(errno);
        fd_ = io::Fd(fd);
        synced_ = false;
        // Room for the usual change, so that syncing it changes no metadata.
        if (options_.reuseFile) (void)::posix_fallocate(fd, 0, kReservedBytes);
    }
    open_ = true;
    end_ = 0;
    pendingSync_ = true;
    tracked_.clear();
    swaps_.clear();
    uint32_t id = 0;
    if (::getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = 0;
    changeId_ = id ^ static_cast<uint32_t>(++changes_) * 0x9E3779B9u;
    Writer w;
    w.Bytes(reinterpret_cast<const uint8_t*>(kMagic.data()), kMagic.size());
    w.U32(changeId_);
    w.Bytes(reinterpret_cast<const uint8_t*>(what.data()), what.size());
    pending_.clear();
    int e = Append('H', w.b);
    if (!e) e = WritePending();
    if (e) {
        open_ = false;
        fd_.Reset();
        (void)io::Remove(path_);
        return e;
    }
    if (options_.guardWrites) guard_.emplace(*this);
    return 0;
}

Journal::Tracked* Journal::Find(const std::filesystem::path& file) {
    // The same spelling first: comparing paths part by part costs more than
    // a change of many small regions should pay per region.
    for (Tracked& t : tracked_)
        if (t.path.native() == file.native()) return &t;
    for (Tracked& t : tracked_)
        if (t.path == file) return &t;
    return nullptr;
}

int Journal::TrackInto(const std::filesystem::path& file, Tracked*& out) {
    out = Find(file);
    if (out) return 0;
    if (!IsOpen()) return err::BadFileNumber;
    if (!InFolder(file)) return err::BadFileName;
    Tracked t;
    t.path = file;
    t.name = NameOf(file);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        t.existed = true;
        t.oldLength = static_cast<int64_t>(st.st_size);
        t.dev = st.st_dev;
        t.ino = st.st_ino;
    } else if (errno != ENOENT) {
        return MapOsError(errno);
    }
    Writer w;
    w.U8(t.existed ? 1 : 0);
    w.I64(t.oldLength);
    w.Name(t.name);
    if (int e = Append('L', w.b)) return e;
    pendingSync_ = true;
    tracked_.push_back(std::move(t));
    out = &tracked_.back();
    return 0;
}

int Journal::Track(const std::filesystem::path& file) {
    Tracked* t = nullptr;
    return TrackInto(file, t);
}

int Journal::KeepRange(Tracked& t, int fd, int64_t offset, int64_t end, const uint8_t* known) {
    end = std::min(end, t.oldLength);
    if (offset >= end) return 0;
    // The kept ranges are sorted and never touch: the first that may overlap
    // [offset, end) is found by a binary search, so a change of many small
    // regions (a price update) costs no pass over all of them.
    auto first = std::lower_bound(t.kept.begin(), t.kept.end(), offset,
                                  [](const std::pair<int64_t, int64_t>& r, int64_t at) { return r.second < at; });
    if (first != t.kept.end() && first->first <= offset && first->second >= end) return 0;  // kept already
    if (known && end - offset <= static_cast<int64_t>(kMaxImage) && (first == t.kept.end() || first->first > end)) {
        // Nothing kept overlaps or touches it (the usual case: regions in
        // file order): one image, straight from the caller's bytes.
        if (int e = AppendImage(t, offset, known, static_cast<size_t>(end - offset))) return e;
        t.kept.insert(first, {offset, end});
        return 0;
    }
    std::vector<std::pair<int64_t, int64_t>> gaps;
    int64_t at = offset;
    auto last = first;
    for (; last != t.kept.end() && last->first <= end; ++last) {
        if (last->first > at) gaps.emplace_back(at, last->first);
        at = std::max(at, last->second);
    }
    if (at < end) gaps.emplace_back(at, end);
    for (auto [from, to] : gaps) {
        while (from < to) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(to - from, kMaxImage));
            std::vector<uint8_t> old(n);
            if (known) {
                std::copy_n(known + (from - offset), n, old.begin());
            } else {
                size_t got = 0;
                if (int e = io::ReadAt(fd, old.data(), n, from, got)) return e;
                old.resize(got);  // a file cut short since: what is left of it
            }
            Writer w;
            w.Name(t.name);
            w.I64(from);
            w.U32(static_cast<uint32_t>(old.size()));
            w.Bytes(old.data(), old.size());
            if (int e = Append('I', w.b)) return e;
            from += static_cast<int64_t>(n);
        }
    }
    // [offset, end) joins the ranges it overlaps or touches into one.
    int64_t from = offset, to = end;
    if (first != t.kept.end() && first->first <= end) from = std::min(from, first->first);
    if (last != first) to = std::max(to, std::prev(last)->second);
    first = t.kept.erase(first, last);
    t.kept.insert(first, {from, to});
    return 0;
}

int Journal::Keep(const std::filesystem::path& file, int64_t offset, size_t size) {
    Tracked* t = nullptr;
    if (int e = TrackInto(file, t)) return e;
    if (!t->existed) return 0;
    io::Fd fd;
    if (int e = io::OpenRead(file, fd)) return e;
    const bool was = inGuard_;
    inGuard_ = true;  // reads only; no write of ours needs guarding
    const int e = KeepRange(*t, fd.Get(), offset, offset + static_cast<int64_t>(size), nullptr);
    inGuard_ = was;
    pendingSync_ = true;
    t->written = true;  // to be written: synced at the commit
    return e;
}

int Journal::KeepBytes(const std::filesystem::path& file, int64_t offset, std::span<const uint8_t> old) {
    Tracked* t = nullptr;
    if (int e = TrackInto(file, t)) return e;
    if (!t->existed) return 0;
    const int e = KeepRange(*t, -1, offset, offset + static_cast<int64_t>(old.size()), old.data());
    pendingSync_ = true;
    t->written = true;  // to be written by the caller: synced at the commit
    return e;
}

int Journal::Note(std::span<const uint8_t> bytes) {
    if (!IsOpen()) return err::BadFileNumber;
    if (int e = Append('N', bytes)) return e;
    pendingSync_ = true;
    return 0;
}

int Journal::Flush() {
    if (!IsOpen()) return err::BadFileNumber;
    if (int e = WritePending()) return e;
    if (int e = io::Sync(fd_.Get())) return e;
    if (!synced_) {
        // The journal's name must be on the disk as well as its bytes.
        if (int e = io::SyncFolder(io::FolderOf(path_))) return e;
        synced_ = true;
    }
    pendingSync_ = false;
    return 0;
}

int Journal::BeforeWrite(int fd, int64_t offset, size_t size) {
    if (inGuard_ || fd == fd_.Get()) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return 0;  // the write itself will fail
    Tracked* hit = nullptr;
    for (Tracked& t : tracked_) {
        if (!t.existed) {
            // Created since it was tracked: known by its name from now on.
            struct stat now {};
            if (::stat(t.path.c_str(), &now) == 0) {
                t.dev = now.st_dev;
                t.ino = now.st_ino;
            }
        }
        if (t.ino != 0 && t.dev == st.st_dev && t.ino == st.st_ino) {
            hit = &t;
            break;
        }
    }
    if (hit == nullptr) return 0;
    inGuard_ = true;
    int e = 0;
    try {
        const int64_t before = end_;
        e = KeepRange(*hit, fd, offset, offset + static_cast<int64_t>(size), nullptr);
        if (e == 0 && (pendingSync_ || (options_.syncImages && end_ != before))) e = Flush();
        if (e == 0) e = WritePending();
    } catch (...) {
        e = err::DeviceIo;  // out of memory: refuse the write rather than lose its old bytes
    }
    inGuard_ = false;
    if (e == 0) hit->written = true;
    return e;
}

int Journal::Replace(const std::filesystem::path& temp, const std::filesystem::path& final) {
    if (!IsOpen()) return err::BadFileNumber;
    if (!InFolder(temp) || !InFolder(final)) return err::BadFileName;
    Swap s{temp, final, {}};
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(final, ec))) {
        // The old file's place while the new one goes in.
        s.aside = final;
        s.aside += "~oldset";
    }
    Writer w;
    w.Name(NameOf(s.temp));
    w.Name(NameOf(s.final));
    w.Name(s.aside.empty() ? std::string() : NameOf(s.aside));
    if (int e = Append('S', w.b)) return e;
    pendingSync_ = true;
    swaps_.push_back(std::move(s));
    return 0;
}

int Journal::PutInPlace(FaultPlan* faults) {
    if (!IsOpen()) return err::BadFileNumber;
    if (int e = Flush()) return e;
    size_t done = 0;  // swaps wholly done
    int e = 0;
    bool asideDone = false;
    for (; done < swaps_.size() && e == 0; ++done) {
        const Swap& s = swaps_[done];
        asideDone = false;
        if (!s.aside.empty()) {
            e = io::Rename(s.final, s.aside, faults);
            if (e) break;
            asideDone = true;
        }
        e = io::Rename(s.temp, s.final, faults);
        if (e) break;
    }
    if (e != 0) {
        // Put back what was renamed, the last first: the old set is whole again.
        if (asideDone) (void)io::Rename(swaps_[done].aside, swaps_[done].final);
        for (size_t i = done; i-- > 0;) {
            const Swap& s = swaps_[i];
            if (!s.aside.empty())
                (void)io::Rename(s.aside, s.final);
            else
                (void)io::Rename(s.final, s.temp);
        }
        (void)io::SyncFolder(io::FolderOf(path_));
        return e;
    }
    if (int f = io::SyncFolder(io::FolderOf(path_))) return f;
    if (int f = Append('R', {})) return f;
    if (int f = Flush()) return f;
    for (const Swap& s : swaps_)
        if (!s.aside.empty()) (void)io::Remove(s.aside);
    swaps_.clear();
    return 0;
}

void Journal::EndChange() {
    guard_.reset();
    open_ = false;
    tracked_.clear();
    swaps_.clear();
}

int Journal::Commit() {
    if (!IsOpen()) return err::BadFileNumber;
    if (options_.syncData) {
        // The files synced side by side, each on a thread of its own: handing
        // a large change's pages to the disk is work of the processor.
        std::vector<io::Fd> files;
        for (const Tracked& t : tracked_) {
            if (!t.written) continue;
            io::Fd fd;
            if (io::OpenRead(t.path, fd) != 0) continue;  // removed or renamed by the change itself
            files.push_back(std::move(fd));
        }
        std::vector<int> errors(files.size(), 0);
        {
            std::vector<std::jthread> others;
            for (size_t i = 1; i < files.size(); ++i)
                others.emplace_back([&, i] { errors[i] = io::Sync(files[i].Get()); });
            if (!files.empty()) errors[0] = io::Sync(files[0].Get());
        }
        for (int e : errors)
            if (e) return e;
    }
    if (options_.reuseFile) {
        // The header made unreadable: the journal describes no change now.
        // Cutting it short would change metadata, so it is overwritten.
        const uint8_t zeros[kRecordHead + 8] = {};
        guard_.reset();
        if (int e = io::WriteAt(fd_.Get(), zeros, sizeof zeros, 0)) return e;
        EndChange();
        return 0;
    }
    guard_.reset();
    fd_.Reset();
    if (int e = io::Remove(path_)) return e;
    if (options_.syncData) (void)io::SyncFolder(io::FolderOf(path_));
    EndChange();
    return 0;
}

int Journal::RollBack() {
    if (!IsOpen()) return 0;
    (void)WritePending();  // what did not reach the file was not needed: its writes never came
    EndChange();
    fd_.Reset();
    JournalRecovery r;
    return RecoverJournal(path_, r);
}

int Journal::Close() {
    int e = 0;
    if (IsOpen()) e = RollBack();
    if (fd_.IsOpen()) {
        fd_.Reset();
        if (int r = io::Remove(path_); r && !e) e = r;
    }
    return e;
}

// ------------------------------------------------------------------ recovery

namespace {

struct Image {
    std::string name;
    int64_t offset;
    std::vector<uint8_t> bytes;
};
struct Length {
    std::string name;
    bool existed;
    int64_t length;
};
struct SwapRec {
    std::string temp, final, aside;
};

}  // namespace

bool JournalNameIsPlain(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

int RecoverJournal(const std::filesystem::path& journalPath, JournalRecovery& out,
                   const std::function<bool(std::string_view)>& allowed) {
    out = JournalRecovery{};
    std::vector<uint8_t> data;
    {
        io::Fd fd;
        if (int e = io::OpenRead(journalPath, fd, true)) return e;
        if (!fd.IsOpen()) return 0;
        out.found = true;
        int64_t size = 0;
        if (int e = io::FileSize(fd.Get(), size)) return e;
        // No change this program makes notes that much: not a journal of its.
        if (size > kMaxJournalBytes) {
            out.foreign = true;
            errno = EFBIG;
            return err::PathFileAccess;
        }
        data.resize(static_cast<size_t>(size));
        size_t got = 0;
        if (int e = io::ReadAt(fd.Get(), data.data(), data.size(), 0, got)) return e;
        data.resize(got);
    }
    const std::filesystem::path folder = io::FolderOf(journalPath);
    auto pathOf = [&](const std::string& name) { return folder / name; };

    std::vector<Image> images;
    std::vector<Length> lengths;
    std::vector<SwapRec> swaps;
    bool renamed = false, header = false;
    uint32_t changeId = 0;
    size_t at = 0;
    while (at + kRecordHead + kRecordTail <= data.size()) {
        const uint8_t type = data[at];
        Reader head{data.data() + at + 1, 4};
        const uint32_t n = static_cast<uint32_t>(head.Uint(4));
        if (n > kMaxPayload || at + kRecordHead + n + kRecordTail > data.size()) break;
        Reader tail{data.data() + at + kRecordHead + n, 4};
        if (Crc32(data.data() + at, kRecordHead + n, header ? changeId : 0) != static_cast<uint32_t>(tail.Uint(4)))
            break;
        Reader r{data.data() + at + kRecordHead, n};
        at += kRecordHead + n + kRecordTail;
        if (!header) {
            if (type != 'H' || n < kMagic.size() + 4 || std::memcmp(r.p, kMagic.data(), kMagic.size()) != 0) break;
            Reader id{r.p + kMagic.size(), 4};
            changeId = static_cast<uint32_t>(id.Uint(4));
            out.what.assign(reinterpret_cast<const char*>(r.p) + kMagic.size() + 4, n - kMagic.size() - 4);
            header = true;
            continue;
        }
        switch (type) {
        case 'L': {
            Length l;
            l.existed = r.Uint(1) != 0;
            l.length = static_cast<int64_t>(r.Uint(8));
            l.name = r.Name();
            if (r.ok) lengths.push_back(std::move(l));
            break;
        }
        case 'I': {
            Image im;
            im.name = r.Name();
            im.offset = static_cast<int64_t>(r.Uint(8));
            const size_t size = static_cast<size_t>(r.Uint(4));
            if (r.ok && r.left >= size) {
                im.bytes.assign(r.p, r.p + size);
                images.push_back(std::move(im));
            }
            break;
        }
        case 'N': out.notes.emplace_back(r.p, r.p + r.left); break;
        case 'S': {
            SwapRec s;
            s.temp = r.Name();
            s.final = r.Name();
            s.aside = r.Name();
            if (r.ok) swaps.push_back(std::move(s));
            break;
        }
        case 'R': renamed = true; break;
        default: break;
        }
    }

    // A journal is applied only when every name in it is a file of its own
    // folder that the caller allows: one that came with a folder from
    // elsewhere must not write or remove anything else.
    bool foreign = false;
    auto check = [&](const std::string& name) {
        if (name.empty()) return;
        if (!JournalNameIsPlain(name) || (allowed && !allowed(name))) foreign = true;
        // Nor through a link planted at the name.
        std::error_code ec;
        if (!foreign && std::filesystem::is_symlink(std::filesystem::symlink_status(folder / name, ec))) foreign = true;
    };
    for (const Image& im : images) check(im.name);
    for (const Length& l : lengths) check(l.name);
    for (const SwapRec& sw : swaps) {
        if (sw.temp.empty() || sw.final.empty()) foreign = true;
        check(sw.temp);
        check(sw.final);
        check(sw.aside);
    }
    if (foreign) {
        out.foreign = true;
        errno = EPERM;
        return err::PathFileAccess;
    }

    std::vector<std::filesystem::path> changed;
    auto touched = [&](const std::filesystem::path& p) {
        if (std::find(out.files.begin(), out.files.end(), p) == out.files.end()) out.files.push_back(p);
    };
    if (renamed) {
        // Every new file is in place: only the old ones are left to remove.
        for (const SwapRec& s : swaps) {
            touched(pathOf(s.final));
            if (!s.aside.empty())
                if (int e = io::Remove(pathOf(s.aside))) return e;
            if (int e = io::Remove(pathOf(s.temp))) return e;
        }
        out.finished = true;
    }
    // A finished change keeps its new bytes. Otherwise the images go back
    // newest first, so the oldest bytes of a region end up there.
    if (renamed) {
        images.clear();
        lengths.clear();
    }
    for (size_t i = images.size(); i-- > 0;) {
        const Image& im = images[i];
        const std::filesystem::path p = pathOf(im.name);
        io::Fd fd;
        if (int e = io::OpenReadWrite(p, fd, io::Create::No)) {
            if (e == err::PathNotFound || e == err::FileNotFound) continue;  // removed below anyway
            return e;
        }
        if (int e = io::WriteAt(fd.Get(), im.bytes.data(), im.bytes.size(), im.offset)) return e;
        touched(p);
        changed.push_back(p);
    }
    for (const Length& l : lengths) {
        const std::filesystem::path p = pathOf(l.name);
        touched(p);
        if (!l.existed) {
            if (int e = io::Remove(p)) return e;
            continue;
        }
        io::Fd fd;
        if (int e = io::OpenReadWrite(p, fd, io::Create::No)) {
            if (e == err::PathNotFound || e == err::FileNotFound) continue;
            return e;
        }
        int64_t size = 0;
        if (int e = io::FileSize(fd.Get(), size)) return e;
        if (size != l.length) {
            if (int e = io::Truncate(fd.Get(), l.length)) return e;
        }
        changed.push_back(p);
    }
    if (!renamed) {
        for (size_t i = swaps.size(); i-- > 0;) {
            const SwapRec& s = swaps[i];
            const auto temp = pathOf(s.temp), final = pathOf(s.final);
            std::error_code ec;
            const bool tempThere = std::filesystem::exists(std::filesystem::symlink_status(temp, ec));
            if (!s.aside.empty()) {
                const auto aside = pathOf(s.aside);
                if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) {
                    if (int e = io::Rename(aside, final)) return e;
                }
            } else if (!tempThere) {
                // The new file went in where there was none: take it out.
                if (int e = io::Remove(final)) return e;
            }
            if (tempThere)
                if (int e = io::Remove(temp)) return e;
            touched(final);
        }
    }
    for (const auto& p : changed) {
        io::Fd fd;
        if (io::OpenRead(p, fd) == 0)
            if (int e = io::Sync(fd.Get())) return e;
    }
    if (int e = io::SyncFolder(folder)) return e;
    if (int e = io::Remove(journalPath)) return e;
    (void)io::SyncFolder(folder);
    out.rolledBack = header && !renamed && (!images.empty() || !lengths.empty() || !swaps.empty());
    return 0;
}

}  // namespace cardcat
