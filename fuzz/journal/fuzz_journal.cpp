// Feeds arbitrary bytes to the recovery as the journal CARDS.JNL beside a few
// small catalog files. Whatever the journal holds, recovery must not crash,
// must touch no file but the ones it is allowed (OTHER.TXT stays as it was),
// and must leave either no journal (applied or empty) or the journal kept
// with an error.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Journal.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path dir;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "fuzz-journal-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void Write(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    const fs::path& dir = folder.dir;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    Write(dir / "CARDS.DAT", std::string(208, 'A'));
    Write(dir / "CARDS.DA2", std::string(100, 'B'));
    Write(dir / "OTHER.TXT", "not the catalog's");
    const fs::path jnl = dir / "CARDS.JNL";
    Write(jnl, std::string_view(reinterpret_cast<const char*>(data), size));

    auto allowed = [](std::string_view name) {
        return name == "CARDS.DAT" || name == "CARDS.DA2" || name == "CARDS.DA3" ||
               cardcat::io::IsTemporaryFor(name, "CARDS.DAT");
    };
    cardcat::JournalRecovery r;
    const int e = cardcat::RecoverJournal(jnl, r, allowed);
    if (Read(dir / "OTHER.TXT") != "not the catalog's") std::abort();
    if (e == 0 && fs::exists(jnl, ec)) std::abort();
    if (r.foreign && e == 0) std::abort();
    return 0;
}
