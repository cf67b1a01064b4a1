/*
 * Reads and edits INI text in memory, keeping no state between calls. FindIniValue and SetIniValue
 * both split the text into lines and let locate find the section and key; the setter then copies
 * the lines out, replacing or adding what is needed. Lines and parsed names are views into the
 * caller's text, so that text must outlive them, while results are returned as new strings.
 */
#include "platform/ini/ini_text.h"

#include <vector>

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

// One line of the text: its content and its line ending ("\r\n", "\n", or empty for a
// last line without one; a lone "\r" at the very end counts as its ending too).
struct Line {
    std::string_view body;
    std::string_view end;
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t newline = text.find('\n', pos);
        const size_t stop = newline == std::string_view::npos ? text.size() : newline;
        const size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        // The test stop > pos keeps the look back for "\r" inside this line. For "a=1\r\nb" stop
        // is 4 and bodyEnd 3, so the body is "a=1", the end is "\r\n" and the next line starts at
        // 5. Body and end together cover every byte, so writing both out reproduces the text.
        const size_t bodyEnd = (stop > pos && text[stop - 1] == '\r') ? stop - 1 : stop;
        lines.push_back({text.substr(pos, bodyEnd - pos), text.substr(bodyEnd, next - bodyEnd)});
        pos = next;
    }
    return lines;
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

Parsed parseLine(std::string_view body, bool firstLine) {
    if (firstLine && body.starts_with(kByteOrderMark))
        body.remove_prefix(kByteOrderMark.size());
    body = trimBlanks(body);
    if (body.empty() || body[0] == ';' || body[0] == '#')
        return {};
    if (body[0] == '[') {
        const size_t close = body.find(']');
        if (close == std::string_view::npos)
            return {};
        // close counts from the "[", so the name is close - 1 long: in "[ab]" close is 3 and the
        // name has 2 characters.
        return {Kind::Section, trimBlanks(body.substr(1, close - 1)), {}};
    }
    const size_t equals = body.find('=');
    if (equals == std::string_view::npos)
        return {};
    const std::string_view name = trimBlanks(body.substr(0, equals));
    if (name.empty())
        return {};
    return {Kind::Key, name, trimBlanks(body.substr(equals + 1))};
}

// Where a key is, or would go, in the split text.
struct Place {
    std::optional<size_t> header;   // the section's header line
    std::optional<size_t> keyLine;  // the key's line in it
    size_t lastEntry = 0;           // the section's last key line, or its header
    std::string_view foundKey;      // the key as spelled on keyLine
    std::string_view foundValue;    // the value on keyLine
};

Place locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    section = trimBlanks(section);
    key = trimBlanks(key);
    Place place;
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Parsed line = parseLine(lines[i].body, i == 0);
        if (line.kind == Kind::Section) {
            if (inside)
                break;
            if (sameName(line.name, section)) {
                inside = true;
                place.header = i;
                place.lastEntry = i;
            }
        } else if (inside && line.kind == Kind::Key) {
            // Only key lines move this on, so a key added later lands above any comments or blank
            // lines that stand between the section's last key and the next header.
            place.lastEntry = i;
            if (!place.keyLine && sameName(line.name, key)) {
                place.keyLine = i;
                place.foundKey = line.name;
                place.foundValue = line.value;
            }
        }
    }
    return place;
}

std::string_view lineEndingOf(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        // Passes over the empty ending or lone "\r" that a last line may have, as neither would
        // separate an added line from the next.
        if (line.end.ends_with('\n'))
            return line.end;
    }
    return "\n";
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    const Place place = locate(splitLines(text), section, key);
    if (!place.keyLine)
        return std::nullopt;
    return std::string(place.foundValue);
}

bool IsStorableIniEntry(std::string_view section, std::string_view key, std::string_view value) {
    // The start of the key is tested after trimming, as parseLine will see it: " ;a" is refused
    // although it begins with a blank. The tests of name[0] rely on the empty check standing
    // before them.
    const std::string_view name = trimBlanks(key);
    return !hasLineBreak(section) && !hasLineBreak(key) && !hasLineBreak(value) &&
           section.find(']') == section.npos && !name.empty() && name.find('=') == name.npos &&
           name[0] != ';' && name[0] != '#' && name[0] != '[';
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    const std::vector<Line> lines = splitLines(text);
    const Place place = locate(lines, section, key);
    const std::string_view ending = lineEndingOf(lines);

    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    // A line added after the last line must not run on from it.
    auto endLastLine = [&](std::string_view end) {
        // An empty end needs a whole line ending, while a lone "\r" needs only "\n" to become
        // "\r\n".
        if (!end.ends_with('\n'))
            out.append(end.empty() ? ending : "\n");
    };
    auto addLine = [&](std::string_view a, std::string_view b, std::string_view c) {
        out.append(a).append(b).append(c).append(ending);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // An unset keyLine equals no index, so then every line is copied. A key line is never the
        // first line, since its header comes before it, so rewriting it cannot drop a byte order
        // mark.
        if (place.keyLine == i) {
            out.append(place.foundKey).append("=").append(value).append(lines[i].end);
            continue;
        }
        out.append(lines[i].body).append(lines[i].end);
        // lastEntry is 0 when the section was not found, so the header must be tested too, or the
        // key would be added after the first line.
        const bool addAfterThis = !place.keyLine && place.header && place.lastEntry == i;
        if (addAfterThis) {
            endLastLine(lines[i].end);
            addLine(trimBlanks(key), "=", value);
        }
    }
    if (!place.header) {
        if (!lines.empty())
            endLastLine(lines.back().end);
        addLine("[", trimBlanks(section), "]");
        addLine(trimBlanks(key), "=", value);
    }
    return out;
}
