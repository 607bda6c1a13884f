// make_catalog FOLDER ENTRIES [collector|investor|detail] [--seed S] [--sqlite FILE]
//
// Writes a generated catalog (CARDS.DAT and its companions, CARDCAT.BMS) into
// FOLDER, and optionally the same rows into a SQLite table.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/CatalogGenerator.h"

// Returns 2 for a bad command line, 1 when generating fails and 0 on success. Options left out
// keep the defaults of CatalogSpec.
int main(int argc, char** argv) {
    using namespace cardcat;
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: make_catalog FOLDER ENTRIES [collector|investor|detail] [--seed S] [--sqlite FILE]\n");
        return 2;
    }
    bench::CatalogSpec shape;
    shape.dir = argv[1];
    shape.entries = std::atoll(argv[2]);
    // Words and options may come in any order, and a repeated one overrides the earlier. An option
    // takes its value by advancing i; as the last argument it has no value, fails the bounds test
    // and is reported as unknown.
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "collector")
            shape.levelCode = LevelCodeCollector;
        else if (a == "investor")
            shape.levelCode = LevelCodeInvestor;
        else if (a == "detail")
            shape.levelCode = LevelCodeDetail;
        else if (a == "--seed" && i + 1 < argc)
            shape.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--sqlite" && i + 1 < argc)
            shape.sqlitePath = argv[++i];
        else {
            std::fprintf(stderr, "make_catalog: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    // The time covers the whole generation, including the SQLite rows when they are asked for.
    const auto t0 = std::chrono::steady_clock::now();
    try {
        const bench::GeneratedCatalog cat = bench::GenerateCatalog(shape);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%s: %lld entries, %lld active, value %.2f, %.2f s\n", cat.catalogFile.c_str(),
                    static_cast<long long>(cat.entries), static_cast<long long>(cat.active), cat.activeValue, s);
    } catch (const std::exception& e) {
        // File and SQLite errors from the generator arrive here as exceptions, so no summary line
        // is printed for a failed run.
        std::fprintf(stderr, "make_catalog: %s\n", e.what());
        return 1;
    }
    return 0;
}
