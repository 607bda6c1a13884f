#include "exchange/Entries.h"

#include <algorithm>

#include "data/Records.h"

namespace cardcat::exchange {

namespace {
constexpr int64_t kBlockRecords = 4096;
}

int EntryReader::Open(const StoredCatalog& cat, bool investor, bool detail, std::string& why) {
    const std::string* names[3] = {&cat.names.CatalogName, &cat.names.InvestorFile, &cat.names.DetailFile};
    const size_t lengths[3] = {MainPartSize, InvestorPartSize, DetailPartSize};
    const bool wanted[3] = {true, investor, detail};
    for (int i = 0; i < 3; ++i) {
        Part& p = parts_[i];
        p.wanted = wanted[i];
        p.name = *names[i];
        p.length = lengths[i];
        if (!p.wanted) continue;
        std::filesystem::path path;
        int e = cat.paths.Resolve(p.name, path);
        if (!e) e = io::OpenRead(path, p.fd, true);
        if (e) {
            why = why_ = io::Describe(p.name, e);
            return error_ = e;
        }
        p.block.resize(static_cast<size_t>(kBlockRecords) * p.length);
    }
    count_ = parts_[0].fd.IsOpen() ? (io::FileSize(parts_[0].fd.Get()) + static_cast<int64_t>(MainPartSize) - 1) /
                                         static_cast<int64_t>(MainPartSize)
                                   : 0;
    return 0;
}

bool EntryReader::Fill() {
    blockFirst_ = next_;
    blockCount_ = std::min(kBlockRecords, count_ - next_ + 1);
    for (Part& p : parts_) {
        if (!p.wanted) continue;
        const size_t want = static_cast<size_t>(blockCount_) * p.length;
        size_t got = 0;
        if (p.fd.IsOpen()) {
            if (int e = io::ReadAt(p.fd.Get(), p.block.data(), want, (blockFirst_ - 1) * static_cast<int64_t>(p.length),
                                   got)) {
                error_ = e;
                why_ = io::Describe(p.name, e);
                return false;
            }
        }
        std::fill(p.block.begin() + static_cast<std::ptrdiff_t>(got),
                  p.block.begin() + static_cast<std::ptrdiff_t>(want), uint8_t{0});
    }
    return true;
}

bool EntryReader::Ahead(const uint8_t*& main, size_t& count) {
    count = 0;
    if (error_ || next_ > count_) return false;
    if (next_ >= blockFirst_ + blockCount_ && !Fill()) return false;
    const auto at = static_cast<size_t>(next_ - blockFirst_);
    main = parts_[0].block.data() + at * MainPartSize;
    count = static_cast<size_t>(blockFirst_ + blockCount_ - next_);
    return true;
}

bool EntryReader::Next(int64_t& entry, const uint8_t*& main, const uint8_t*& investor, const uint8_t*& detail) {
    if (error_ || next_ > count_) return false;
    if (next_ >= blockFirst_ + blockCount_ && !Fill()) return false;
    const auto at = static_cast<size_t>(next_ - blockFirst_);
    main = parts_[0].block.data() + at * MainPartSize;
    investor = parts_[1].wanted ? parts_[1].block.data() + at * InvestorPartSize : nullptr;
    detail = parts_[2].wanted ? parts_[2].block.data() + at * DetailPartSize : nullptr;
    entry = next_++;
    return true;
}

}  // namespace cardcat::exchange
