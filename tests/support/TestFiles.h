// Helpers of the tests that work on files: a scratch folder, an error sink
// that records, and byte images of files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ErrorSink.h"

namespace cardcat::test {

// Records every reported number. After `limit` reports it throws, so that an
// operation that keeps failing cannot retry for ever; below the limit it
// returns, which makes the operation try again.
class RecordingSink final : public ErrorSink {
public:
    explicit RecordingSink(size_t limit = 1) : limit_(limit) {}
    void Report(int errorNumber) override {
        numbers.push_back(errorNumber);
        if (numbers.size() >= limit_) throw std::runtime_error("error " + std::to_string(errorNumber));
    }
    std::vector<int> numbers;

private:
    size_t limit_;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cardcat-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
    WriteBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file's bytes built record by record: record k (from 1) of `length` bytes.
class RecordImage {
public:
    explicit RecordImage(size_t length, size_t records = 0) : length_(length), bytes_(length * records, 0) {}
    RecordImage& Put(size_t record, size_t offset, const std::vector<uint8_t>& data) {
        const size_t at = (record - 1) * length_ + offset;
        if (bytes_.size() < at + data.size()) bytes_.resize(((at + data.size() + length_ - 1) / length_) * length_, 0);
        std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
        return *this;
    }
    RecordImage& PutText(size_t record, size_t offset, const std::string& text) {
        return Put(record, offset, std::vector<uint8_t>(text.begin(), text.end()));
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    size_t length_;
    std::vector<uint8_t> bytes_;
};

}  // namespace cardcat::test
