/*
 * Builds the names of a catalog's companion files from its stored name, and checks names that a
 * user types. A stored name is cut, trimmed and then tested, and an unusable one is replaced as a
 * whole by the default; a typed one is only accepted or refused. Both paths share one character
 * test, so they agree on what a name may hold.
 */
#include "data/Names.h"

#include "data/Settings.h"

namespace cardcat {

namespace {
constexpr size_t kStoredLength = 14;

std::string_view Trimmed(std::string_view name) {
    // Cut before trimming, so padding at the end of the 14 characters goes even when more text
    // follows them.
    name = name.substr(0, kStoredLength);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
    return name;
}

bool HasUnusableCharacter(std::string_view name) {
    for (char c : name)
        if (!CatalogNameCharacterIsUsable(static_cast<unsigned char>(c))) return true;
    return false;
}

// `name` with the (up to) three characters after position `dot` replaced.
std::string WithExtension(std::string_view name, size_t dot, std::string_view ext) {
    // With "COINS.DATX" the dot is at 5: "COINS." and "DA2" are joined, then the rest from
    // position 9, giving "COINS.DA2X".
    std::string out(name.substr(0, dot + 1));
    out += ext;
    if (name.size() > dot + 4) out += name.substr(dot + 4);
    return out;
}
}  // namespace

CatalogNames DeriveNames(std::string_view storedName) {
    std::string_view name = Trimmed(storedName);
    if (name.empty() || HasUnusableCharacter(name)) name = DefaultCatalogName;

    CatalogNames out;
    out.CatalogName = std::string(name);
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        const std::string stem(name);
        out.InvestorFile = stem + ".DA2";
        out.DetailFile = stem + ".DA3";
        out.MasterFile = stem + ".MDR";
        out.CatalogBaseName = stem;
    } else {
        out.InvestorFile = WithExtension(name, dot, "DA2");
        out.DetailFile = WithExtension(name, dot, "DA3");
        out.MasterFile = WithExtension(name, dot, "MDR");
        out.CatalogBaseName = std::string(name.substr(0, dot));
    }
    return out;
}

bool TypedCatalogNameIsValid(std::string_view typed) {
    if (typed.empty()) return false;
    // A drive prefix does not use up the eight characters: "A:" plus eight more makes 10.
    const size_t limit = (typed.size() >= 2 && typed[1] == ':') ? 10 : 8;
    if (typed.size() > limit) return false;
    for (char c : typed) {
        if (c == '.' || (c >= '1' && c <= '9')) return false;
        if (!CatalogNameCharacterIsUsable(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool CatalogNameCharacterIsUsable(unsigned char c) { return c >= 32 && c <= 126 && c != '/' && c != '\\'; }

}  // namespace cardcat
