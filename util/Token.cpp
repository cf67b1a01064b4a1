/*
 * Cuts file names and paths by scanning bytes backwards; the directory split is the base on which
 * the name and extension helpers build.
 */
#include "util/Token.h"

#include <algorithm>

#include "platform/text/int_conversion.h"

int32_t StrToIntOrZero(const std::string& text) {
    return ParseStrictInt(text).value_or(0);
}

std::string StripExtension(const std::string& text) {
    // Signed, so that n - 3 goes below zero for short texts instead of wrapping.
    const auto n = static_cast<std::ptrdiff_t>(text.size());
    for (std::ptrdiff_t position = n; position >= n - 3; --position) {
        // Short texts clamp to the first byte; an empty one then fails p <= n and is never
        // indexed.
        const std::ptrdiff_t p = std::max<std::ptrdiff_t>(position, 1);
        if (p <= n && text[p - 1] == '.') {
            return text.substr(0, p - 1);
        }
    }
    return text;
}

std::string DirectoryPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NamePart(const std::string& path) {
    return path.substr(DirectoryPart(path).size());
}

std::string ExtensionPart(const std::string& path) {
    // Searching the name alone keeps a directory's dot out: "a.b/c" yields no extension.
    const std::string name = NamePart(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

void Token_Startup() {}
void Token_Shutdown() {}
