#include "table/json.h"

#include <cstring>

#include "table/cpp_line.h"

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` (of
// `left` bytes), or 0 for none: no overlong forms, no surrogates, nothing
// past U+10FFFF.
size_t utf8Length(const unsigned char* text, size_t left) {
    unsigned char c = text[0];
    if (c < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        length = 3;
        if (c == 0xe0) low = 0xa0;
        if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        length = 4;
        if (c == 0xf0) low = 0x90;
        if (c == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xbf) return 0;
    }
    return length;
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
    if (isUtf8(text)) return;
    out->append(", \"").append(name).append("_bytes\": [");
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0) out->append(", ");
        out->append(std::to_string(static_cast<unsigned char>(text[i])));
    }
    out->push_back(']');
}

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
    if (texture.headerRead) {
        appendNumber(out, "width", texture.width);
        appendNumber(out, "height", texture.height);
        appendNumber(out, "data_size", texture.dataSize);
        out->append(", \"levels\": [");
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
    if (texture.problem != nullptr) {
        out->append(", \"problem\": ");
        appendString(out, texture.problem);
    }
    out->push_back('}');
}

void formatJsonDirectory(std::string* out, bool first, std::string_view directory, std::string_view problem) {
    out->append(first ? "\n  {" : ",\n  {");
    appendName(out, "directory", directory);
    out->append(", \"problem\": ");
    appendString(out, problem);
    out->push_back('}');
}

void formatJsonEnd(std::string* out) {
    out->append("\n]}\n");
}
