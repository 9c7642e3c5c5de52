/*
 * Builds the JSON table by appending to a string: formatJsonStart once, then one object for each
 * texture or unlisted directory, then formatJsonEnd. No state is kept here, so the caller must
 * pass `first` as true for the first object only, counting textures and directories together, or
 * the commas come out wrong. Names are raw bytes that may not be UTF-8; appendString makes valid
 * JSON of them, and appendName adds the exact bytes where that loses some.
 */
#include "table/json.h"

#include <cstring>

#include "platform/wtf8.h"
#include "table/cpp_line.h"

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (of
// `left` bytes), or 0 for none: a WTF-8 sequence that is no surrogate.
size_t utf8Length(const unsigned char* text, size_t left) {
    uint32_t point;
    size_t length = wtf8Sequence(text, left, &point);
    // `point` is read only when a sequence was found, as it is not set before. The surrogate bytes
    // ed a0 80 give 0, so appendString writes U+FFFD for each of the three.
    return length != 0 && (point < 0xd800 || point > 0xdfff) ? length : 0;
}

bool isUtf8(std::string_view text) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, length; i < text.size(); i += length) {
        length = utf8Length(bytes + i, text.size() - i);
        if (length == 0) return false;
    }
    return true;
}

// The control characters with a short escape, and the letter of each.
const char shortControls[5] = {'\b', '\f', '\n', '\r', '\t'};
// Kept in the order of shortControls: a position found there is the index here.
const char shortLetters[5] = {'b', 'f', 'n', 'r', 't'};

// Appends `text` as a JSON string: quote, backslash and control characters
// escaped, and each byte that is no part of a UTF-8 sequence as U+FFFD.
void appendString(std::string* out, std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    out->push_back('"');
    for (size_t i = 0; i < text.size();) {
        unsigned char c = bytes[i];
        size_t length = utf8Length(bytes + i, text.size() - i);
        // This comes first, so that the branches below see whole sequences only. A bad byte
        // advances by one, and reading resumes at the next.
        if (length == 0) {
            out->append("\xef\xbf\xbd");
            length = 1;
        } else if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(char(c));
        } else if (const void* at = std::memchr(shortControls, c, 5)) {
            out->push_back('\\');
            out->push_back(shortLetters[static_cast<const char*>(at) - shortControls]);
        } else if (isControlByte(c)) {
            const char escape[6] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
            out->append(escape, 6);
        } else {
            out->append(text.substr(i, length));
        }
        i += length;
    }
    out->push_back('"');
}

// Appends `"name": "text"`, then `"name_bytes": [...]` when `text` isn't UTF-8.
void appendName(std::string* out, const char* name, std::string_view text) {
    out->append("\"").append(name).append("\": ");
    appendString(out, text);
    // The bytes "a", 0xff give the string "a" with U+FFFD after it, then the array [97, 255].
    if (isUtf8(text)) return;
    out->append(", \"").append(name).append("_bytes\": [");
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0) out->append(", ");
        out->append(std::to_string(static_cast<unsigned char>(text[i])));
    }
    out->push_back(']');
}

// Begins with a comma, so another member must stand before it in the object; that is why "level"
// is written by hand below.
void appendNumber(std::string* out, const char* name, uint64_t value) {
    out->append(", \"").append(name).append("\": ").append(std::to_string(value));
}

}  // namespace

void formatJsonStart(std::string* out, const char* version) {
    out->append("{\"tool\": \"mipstamp\", \"version\": ");
    appendString(out, version);
    out->append(", \"hash\": \"superfasthash\", \"textures\": [");
}

void formatJsonTexture(std::string* out, bool first, const TableFile& texture) {
    out->append(first ? "\n  {" : ",\n  {");
    appendName(out, "directory", texture.directory);
    out->append(", ");
    appendName(out, "file", texture.file);
    out->append(", ");
    appendName(out, "replacement", texture.replacement);
    // Without a header the four members are left out, so that a reader can't take zeros for real
    // sizes.
    if (texture.headerRead) {
        appendNumber(out, "width", texture.width);
        appendNumber(out, "height", texture.height);
        appendNumber(out, "data_size", texture.dataSize);
        out->append(", \"levels\": [");
        // The bound of 2 is the size of texture.levels, and holds whatever levelCount says.
        for (int i = 0; i < texture.levelCount && i < 2; ++i) {
            const TableLevel& level = texture.levels[i];
            out->append(i > 0 ? ", {" : "{");
            out->append("\"level\": ").append(std::to_string(level.level));
            appendNumber(out, "offset", level.offset);
            appendNumber(out, "size", level.size);
            out->append(", \"hash\": \"").append(hashText(level.hash)).append("\"}");
        }
        out->push_back(']');
    }
    // May stand beside the header's members, when the file was read in part.
    if (texture.problem != nullptr) {
        out->append(", \"problem\": ");
        appendString(out, texture.problem);
    }
    out->push_back('}');
}

// The problem goes through appendString alone, so bytes in it that aren't UTF-8 are lost, with no
// array to recover them.
void formatJsonDirectory(std::string* out, bool first, std::string_view directory, std::string_view problem) {
    out->append(first ? "\n  {" : ",\n  {");
    appendName(out, "directory", directory);
    out->append(", \"problem\": ");
    appendString(out, problem);
    out->push_back('}');
}

// With no objects written, the array closes as "[", a newline and "]", which is still valid.
void formatJsonEnd(std::string* out) {
    out->append("\n]}\n");
}
