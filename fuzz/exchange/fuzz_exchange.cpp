// Feeds arbitrary bytes to the CSV import and to the backup reader. The
// first byte chooses which; the rest is the file. Whatever the file holds:
//  - an import either succeeds or leaves every catalog file as it was;
//  - a restore that is refused, or declined at its question, leaves the
//    folder exactly as it was (no temporary file behind).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "exchange/Backup.h"
#include "exchange/Csv.h"

namespace {

namespace fs = std::filesystem;
using namespace cardcat;

using Files = std::map<std::string, std::string>;

Files Read(const fs::path& dir) {
    Files files;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

void Write(const fs::path& dir, const Files& files) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
}

struct Setup {
    fs::path root, catalog, input;
    Files original;
    Setup() {
        std::string tmpl = (fs::temp_directory_path() / "fuzz-exchange-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        catalog = root / "catalog";
        input = root / "input";
        fs::create_directories(catalog);
        // A DETAIL catalog "CARDS" with one entry and a renamed label.
        std::string bms(44, '\0'), mdr(15 * 14, '\0'), dat(104, ' '), da2(177, ' '), da3(132, ' ');
        bms.replace(4, 14, "CARDS.DAT     ");
        mdr[0] = 5;
        mdr[9] = static_cast<char>(0x81);  // LastEntryNumber 1
        mdr.replace(6 * 14, 4, "CLUB");
        dat.replace(72, 4, "ALAN");
        dat[102] = 2;
        dat[103] = 0;
        da2[165] = 2;
        da2[166] = 0;
        da3[130] = 2;
        da3[131] = 0;
        original = {
            {"CARDCAT.BMS", bms}, {"CARDS.MDR", mdr}, {"CARDS.DAT", dat}, {"CARDS.DA2", da2}, {"CARDS.DA3", da3}};
        Write(catalog, original);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup s;
    if (size == 0) return 0;
    {
        std::ofstream out(s.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    exchange::StoredCatalog cat;
    std::string why;
    if (!exchange::LoadCatalog(PathResolver(s.catalog), cat, why)) std::abort();
    if (data[0] & 1) {
        const exchange::Result r =
            exchange::RestoreBackup(PathResolver(s.catalog), s.input,
                                    [](const exchange::BackupInfo&, const exchange::CatalogState&) { return false; });
        if (r.Ok() || Read(s.catalog) != s.original) std::abort();
    } else {
        // Bit 1 reads the file as Windows-1252, bit 2 turns the formula guard off.
        const exchange::Result r =
            exchange::ImportCsv(cat, s.input, {}, nullptr,
                                {.encoding = (data[0] & 2) ? "windows-1252" : "", .formulaGuard = (data[0] & 4) == 0});
        if (r.Ok())
            Write(s.catalog, s.original);
        else if (Read(s.catalog) != s.original)
            std::abort();
    }
    return 0;
}
