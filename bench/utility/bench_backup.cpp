// Backup and restore end to end, the real program against its peers, in one
// run.
//
//   bench_backup [--entries N] [--runs R] [--dir FOLDER]
//
// Writes a DETAIL catalog of N (default 1,000,000) entries with the shared
// generator (index switch off) and then, R times (default 5) in turn, one run
// of each side, every run a new process timed from its start to its exit:
//   backup   cardcat-utility backup FILE
//            vs  /bin/sh writing the same backup format with coreutils: per
//                file `base64 -w 76` into the backup while `sha256sum` hashes
//                the same file beside it (two processes at once), the header
//                and section lines hashed by `sha256sum` for the total, and
//                `sync -d` on the backup (ours puts it on the disk before it
//                renames it into place);
//   restore  cardcat-utility restore FILE --yes into an empty folder
//            vs  python3 reading the same backup in one pass: each section
//                decoded whole with binascii.a2b_base64 (strict), hashed with
//                hashlib.sha256 (the system's libcrypto, as ours), the total
//                checked, each file written beside its name, fsync'd and
//                renamed into place (as ours does).
// Prints the medians, the ratio ours / peer (below 1: ours is faster), the
// peak resident memory of each side, and the peers' versions.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/BenchTools.h"
#include "support/CatalogGenerator.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_backup: %s\n", what.c_str());
    std::exit(1);
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
};

// Runs `argv` in `dir` as a new process, its standard output discarded;
// fails unless it exits 0.
Run Exec(const std::vector<std::string>& argv, const fs::path& dir) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) std::_Exit(126);
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    Run r{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), ru.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(argv[0] + " " + argv[1] + " failed");
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The first line that `command` prints.
std::string FirstLine(const std::string& command) {
    std::string line;
    if (std::FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[256];
        if (std::fgets(buf, sizeof buf, p)) line = buf;
        ::pclose(p);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The backup format with coreutils; $1 the backup to write.
constexpr const char* kPeerBackup = R"sh(set -e
out=$1; tmp=$(mktemp -d); heads=$tmp/heads
line() { printf '%s\n' "$1" >> "$out"; printf '%s\n' "$1" >> "$heads"; }
: > "$out"
line "CARDCAT BACKUP 1"
line "catalog CARDS.DAT"
line "level 5 DETAIL"
line "entries 0 active 0"
line "made $(date '+%Y-%m-%d %H:%M:%S')"
for f in CARDCAT.BMS CARDS.DAT CARDS.DA2 CARDS.DA3 CARDS.MDR; do
  sha256sum "$f" > "$tmp/sum" &
  line "file $f $(stat -c %s "$f")"
  base64 -w 76 "$f" >> "$out"
  wait
  line "end $(cut -d' ' -f1 "$tmp/sum")"
done
echo "total $(sha256sum < "$heads" | cut -d' ' -f1)" >> "$out"
sync -d "$out"
rm -r "$tmp"
)sh";

// One pass over a backup: decode, check, write, fsync, rename.
constexpr const char* kPeerRestore = R"py(import binascii, hashlib, mmap, os, sys
f = open(sys.argv[1], 'rb')
m = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
total = hashlib.sha256()
at = 0
def line():
    global at
    nl = m.find(b'\n', at)
    l = m[at:nl]
    at = nl + 1
    return l
for _ in range(5):
    total.update(line() + b'\n')
while True:
    l = line()
    if l.startswith(b'total '):
        assert l[6:].decode() == total.hexdigest()
        break
    total.update(l + b'\n')
    _, name, size = l.split(b' ')
    end = m.find(b'\nend ', at - 1)
    data = binascii.a2b_base64(m[at:end + 1].replace(b'\n', b''), strict_mode=True)
    at = end + 1
    l = line()
    total.update(l + b'\n')
    assert len(data) == int(size) and l[4:].decode() == hashlib.sha256(data).hexdigest()
    temp = name + b'.restore'
    with open(temp, 'wb') as o:
        o.write(data)
        o.flush()
        os.fdatasync(o.fileno())
    os.rename(temp, name)
d = os.open('.', os.O_RDONLY)
os.fsync(d)
)py";

void EmptyFolder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

}  // namespace

int main(int argc, char** argv) {
    cardcat::bench::CatalogBenchOptions options;
    if (!cardcat::bench::ParseCatalogBenchOptions(argc, argv, options,
                                                  "usage: bench_backup [--entries N] [--runs R] [--dir FOLDER]"))
        return 1;
    const std::int64_t entries = options.entries;
    const int runs = options.runs;
    fs::path dir = options.dir;
    const bool temporary = dir.empty();
    if (temporary) dir = cardcat::bench::ScratchFolder("bench-backup");
    if (dir.empty()) Fail("no scratch folder");
    const fs::path source = dir / "source", ours = dir / "ours", peer = dir / "peer";
    cardcat::bench::CatalogSpec shape;
    shape.dir = source;
    shape.entries = entries;
    shape.levelCode = cardcat::LevelCodeDetail;
    if (!fs::exists(source / "CARDS.DAT")) cardcat::bench::GenerateCatalog(shape);
    std::uintmax_t bytes = 0;
    for (const char* f : {"CARDCAT.BMS", "CARDS.DAT", "CARDS.DA2", "CARDS.DA3", "CARDS.MDR"})
        bytes += fs::file_size(source / f);
    WriteText(dir / "peer-backup.sh", kPeerBackup);
    WriteText(dir / "peer-restore.py", kPeerRestore);

    const std::string utility = CARDCAT_UTILITY_PROGRAM;
    const fs::path ourBackup = dir / "ours.bak", peerBackup = dir / "peer.bak";
    std::vector<double> backupOurs, backupPeer, restoreOurs, restorePeer;
    long rssBackupOurs = 0, rssBackupPeer = 0, rssRestoreOurs = 0, rssRestorePeer = 0;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, and each side first in turn.
        for (int side = 0; side < 2; ++side) {
            if ((side + i) % 2 == 0) {
                fs::remove(ourBackup);
                const Run r = Exec({utility, "backup", ourBackup.string()}, source);
                backupOurs.push_back(r.seconds);
                rssBackupOurs = std::max(rssBackupOurs, r.peakKb);
            } else {
                fs::remove(peerBackup);
                const Run r = Exec({"/bin/sh", (dir / "peer-backup.sh").string(), peerBackup.string()}, source);
                backupPeer.push_back(r.seconds);
                rssBackupPeer = std::max(rssBackupPeer, r.peakKb);
            }
        }
        for (int side = 0; side < 2; ++side) {
            if ((side + i) % 2 == 0) {
                EmptyFolder(ours);
                const Run r = Exec({utility, "restore", ourBackup.string(), "--yes"}, ours);
                restoreOurs.push_back(r.seconds);
                rssRestoreOurs = std::max(rssRestoreOurs, r.peakKb);
            } else {
                EmptyFolder(peer);
                const Run r = Exec({"python3", (dir / "peer-restore.py").string(), ourBackup.string()}, peer);
                restorePeer.push_back(r.seconds);
                rssRestorePeer = std::max(rssRestorePeer, r.peakKb);
            }
        }
    }
    // Both sides gave back the same catalog.
    for (const char* f : {"CARDCAT.BMS", "CARDS.DAT", "CARDS.DA2", "CARDS.DA3", "CARDS.MDR"})
        if (fs::file_size(ours / f) != fs::file_size(source / f) ||
            fs::file_size(peer / f) != fs::file_size(source / f))
            Fail(std::string("a restore lost ") + f);

    std::printf("%lld DETAIL entries, %.1f MB of catalog files, backup %.1f MB; medians of %d interleaved runs\n",
                static_cast<long long>(entries), static_cast<double>(bytes) / 1e6,
                static_cast<double>(fs::file_size(ourBackup)) / 1e6, runs);
    std::printf(
        "peer backup:  /bin/sh with %s and %s, base64 -w 76 and sha256sum side by side per file, "
        "sync -d\n",
        FirstLine("base64 --version").c_str(), FirstLine("sha256sum --version").c_str());
    std::printf("peer restore: %s, one pass: binascii.a2b_base64 (strict), hashlib.sha256 (%s), fdatasync, rename\n",
                FirstLine("python3 --version").c_str(),
                FirstLine("python3 -c 'import ssl; print(ssl.OPENSSL_VERSION)'").c_str());
    const double bo = Median(backupOurs), bp = Median(backupPeer), ro = Median(restoreOurs), rp = Median(restorePeer);
    std::printf("%-8s %9s %9s %7s %10s %10s\n", "", "ours s", "peer s", "ratio", "ours MB", "peer MB");
    std::printf("%-8s %9.3f %9.3f %7.2f %10.1f %10.1f\n", "backup", bo, bp, bo / bp, rssBackupOurs / 1024.0,
                rssBackupPeer / 1024.0);
    std::printf("%-8s %9.3f %9.3f %7.2f %10.1f %10.1f\n", "restore", ro, rp, ro / rp, rssRestoreOurs / 1024.0,
                rssRestorePeer / 1024.0);
    if (temporary) fs::remove_all(dir);
    return 0;
}
