/*
 * Turns a status number into a fixed English text through one stateless switch, returning string
 * literals that callers may keep for the life of the program and must not free.
 */
#include "index/KeyStatus.h"

namespace cardcat {

const char* KeyStatusText(int status) noexcept {
    switch (status) {
    case 0: return "success";
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files or no free index handle";
    case 5: return "access denied";
    case 6: return "invalid file handle";
    case 8: return "not enough memory";
    case 19: return "disk is write protected";
    case 21: return "drive not ready";
    case 29: return "write fault";
    case 30: return "read fault";
    case 31: return "general failure";
    case 32: return "file is in use";
    case 39: return "disk full";
    // Both numbers share one text, so the text alone does not tell 100 from 101.
    case 100:
    case 101: return "no page buffer available";
    case 102: return "invalid file name";
    case 104: return "the handle does not name an open index";
    case 113: return "record number out of range";
    case 117: return "invalid mode";
    case 120: return "not an index file, or the index is damaged";
    case 122: return "key not found";
    case 123: return "no entry in that direction, or the index is empty";
    case 124: return "the index is unique and the key is already present";
    case 125: return "key length wrong, or search text longer than the key";
    case 126: return "not enough memory for the page buffers";
    case 127: return "the index file has no page number left; rebuild it";
    // Catches every number not listed above, negative ones included, so the result is never null;
    // 1 and 103, for example, end up here.
    default: return "operating-system error";
    }
}

}  // namespace cardcat
