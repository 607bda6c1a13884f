// One writer per catalog: an advisory lock on the catalog file itself
// (CARDS.DAT), held while a program has the catalog open, so no lock file is
// ever left in the folder. The lock is an open-file-description lock: it
// belongs to the descriptor this object holds, so two programs, and two
// openings within one program, exclude each other, and it dies with the
// process (a killed program never blocks the next one).
//
//   CatalogLock lock;
//   switch (lock.Take(catalogPath)) { case CatalogLock::Taken: ...; case CatalogLock::InUse: ...; }
//   lock.Release();                 // before the hand-off, which closes every file
//
// Programs that only read a catalog (export, backup, duplicates, check) take
// no lock; CatalogInUse tells a writing command that it must refuse.
#pragma once

#include <filesystem>

#include "platform/Io.h"

namespace cardcat {

class CatalogLock {
public:
    enum Result { Taken, InUse, Failed };

    CatalogLock() = default;
    ~CatalogLock() { Release(); }
    CatalogLock(const CatalogLock&) = delete;
    CatalogLock& operator=(const CatalogLock&) = delete;

    // Locks `catalogFile` (created empty when missing, as opening the catalog
    // does). Taking the lock already held on the same file keeps it; a lock
    // held on another file is released once the new one is taken. On Failed, `error` is the error
    // number (a missing folder, a name that is not a file).
    Result Take(const std::filesystem::path& catalogFile, int* error = nullptr);
    void Release();
    bool Held() const { return fd_.IsOpen(); }
    const std::filesystem::path& File() const { return file_; }

private:
    io::Fd fd_;
    std::filesystem::path file_;
};

// Whether a program holds the lock on `catalogFile`. A missing file is not in
// use.
bool CatalogInUse(const std::filesystem::path& catalogFile);

}  // namespace cardcat
