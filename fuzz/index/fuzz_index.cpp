// Opens arbitrary bytes as an index file and walks, finds, adds and deletes
// in it. Whatever the bytes, every call must end with a status: no crash, no
// hang, no sanitizer report.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "index/IndexEngine.h"

namespace {

// A folder of this process's own for the file under test.
const std::string& FilePath() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-index-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        static std::string folder = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return pattern + "/FUZZ.NDX";
    }();
    return path;
}

// A key of the index's length made from the input's bytes.
std::string KeyFrom(const std::uint8_t* data, std::size_t size, std::size_t at, int length) {
    std::string key(static_cast<std::size_t>(length), ' ');
    for (std::size_t i = 0; i < key.size() && size > 0; ++i) key[i] = static_cast<char>(data[(at + i) % size]);
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = FilePath();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        std::abort();
    }

    cardcat::IndexEngine engine(cardcat::kMinIndexCacheBytes);
    int handle = 0, status = 0, type = 0, keyLength = 0, keyType = 0;
    std::string expression;
    const int unique = size > 0 ? data[0] & 1 : 0;
    engine.OpenIndex(handle, status, path, type, unique, expression, keyLength, keyType, 0);
    if (status != 0) {
        if (handle != 0) std::abort();
        return 0;
    }

    std::string key;
    double record = 0;
    // Walks both ways, bounded: a damaged tree may still hold many entries.
    for (int mode : {cardcat::FindMode::Top, cardcat::FindMode::Bottom}) {
        const int step = mode == cardcat::FindMode::Top ? cardcat::FindMode::Next : cardcat::FindMode::Previous;
        engine.FindKey(handle, status, key, record, mode);
        for (int i = 0; i < 3000 && status == 0; ++i) engine.FindKey(handle, status, key, record, step);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        key = KeyFrom(data, size, i * 131, keyLength).substr(0, i * 3);
        engine.FindKey(handle, status, key, record, cardcat::FindMode::Search);
        engine.FindKey(handle, status, key, record, cardcat::FindMode::Next);
    }
    for (std::size_t i = 0; i < 24; ++i) {
        const std::string k = KeyFrom(data, size, i * 17, keyLength);
        engine.AddKey(handle, status, k, static_cast<double>(i * 4099));
    }
    for (std::size_t i = 0; i < 24; i += 2) {
        const std::string k = KeyFrom(data, size, i * 17, keyLength);
        engine.DeleteKey(handle, status, k, static_cast<double>(i * 4099));
    }
    engine.FindKey(handle, status, key, record, cardcat::FindMode::Previous);
    cardcat::IndexCheckReport report;
    engine.CheckIndex(handle, status, report);
    engine.CloseIndex(handle, status);
    return 0;
}
