#include "platform/CatalogLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace cardcat {

namespace {

struct flock WholeFile(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;  // to the end, however the file grows
    return l;
}

}  // namespace

CatalogLock::Result CatalogLock::Take(const std::filesystem::path& catalogFile, int* error) {
    if (error) *error = 0;
    if (Held() && file_ == catalogFile) return Taken;
    io::Fd fd;
    short type = F_WRLCK;
    if (int e = io::OpenReadWrite(catalogFile, fd, io::Create::IfMissing)) {
        // A write-protected catalog can still be read by one program and
        // another: a shared lock keeps out only the writers.
        if (e != err::PermissionDenied || io::OpenRead(catalogFile, fd) != 0) {
            if (error) *error = e;
            return Failed;
        }
        type = F_RDLCK;
    }
    struct flock l = WholeFile(type);
    if (::fcntl(fd.Get(), F_OFD_SETLK, &l) != 0) {
        if (errno == EAGAIN || errno == EACCES) return InUse;
        if (error) *error = MapOsError(errno);
        return Failed;
    }
    fd_ = std::move(fd);  // the lock on another catalog goes with its descriptor
    file_ = catalogFile;
    return Taken;
}

void CatalogLock::Release() {
    fd_.Reset();  // closing the description drops its lock
    file_.clear();
}

bool CatalogInUse(const std::filesystem::path& catalogFile) {
    io::Fd fd;
    if (io::OpenRead(catalogFile, fd, true) != 0 || !fd.IsOpen()) return false;
    struct flock l = WholeFile(F_WRLCK);
    if (::fcntl(fd.Get(), F_OFD_GETLK, &l) != 0) return false;
    return l.l_type != F_UNLCK;
}

}  // namespace cardcat
