// The settings file's text: arbitrary bytes read as an INI file, keys looked up, one key
// written and the text read again.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ini/ini_text.h"

namespace {

// Aborting rather than using assert keeps the check alive in builds that define NDEBUG, and
// libFuzzer reports the abort together with its input.
void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of nothing but blanks has to leave here, since substr would throw when given npos as
    // its start.
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  ab " first is 2 and the last non-blank is at 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

char Folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether two section or key names name the same thing for the reader.
bool SameName(std::string_view a, std::string_view b) {
    a = Trimmed(a);
    b = Trimmed(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(24);
    const std::string key = input.ConsumeRandomLengthString(24);
    const std::string value = input.ConsumeRandomLengthString(48);
    const std::string otherSection = input.ConsumeRandomLengthString(24);
    const std::string otherKey = input.ConsumeRandomLengthString(24);
    const std::string text = input.ConsumeRemainingBytesAsString();

    const auto before = FindIniValue(text, otherSection, otherKey);
    // The result is dropped: this lookup only has to survive text that no writer has put in order.
    FindIniValue(text, section, key);
    if (!IsStorableIniEntry(section, key, value)) {
        return 0;
    }
    const std::string written = SetIniValue(text, section, key, value);
    const auto found = FindIniValue(written, section, key);
    // Blanks around the value are not expected to survive, hence the comparison with its trimmed
    // form.
    Require(found && *found == Trimmed(value));
    // Writing the same entry again must change no byte.
    Require(SetIniValue(written, section, key, value) == written);
    // When both names match, the other lookup finds the entry just written, so its result may
    // rightly differ from before.
    if (!SameName(section, otherSection) || !SameName(key, otherKey)) {
        Require(FindIniValue(written, otherSection, otherKey) == before);
    }
    return 0;
}
