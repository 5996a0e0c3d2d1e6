#include "core/log_privacy.h"

#include <algorithm>
#include <cctype>

namespace corvani::logPrivacy {
namespace {

// Shift out and shift in: control characters that no log text carries.
constexpr char kOpen = '\x0e';
constexpr char kClose = '\x0f';

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}
// An address ends at a blank, a quote, or the ": " that puts a detail after it.
bool endsAddress(std::string_view line, std::size_t i) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '>') return true;
    return c == ':' && (i + 1 == line.size() || std::isspace(static_cast<unsigned char>(line[i + 1])));
}

// "张三_报告.pdf" keeps ".pdf": a short extension of letters and digits after the last dot.
std::string kindOf(std::string_view text) {
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || text.size() - dot > 6 || text.size() - dot < 2) return {};
    for (const char c : text.substr(dot + 1))
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    return std::string(text.substr(dot));
}

// Personal spans reduced to their kind.
std::string withoutPersonal(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] != kOpen) {
            if (line[i] != kClose) out += line[i];
            ++i;
            continue;
        }
        const auto close = line.find(kClose, i + 1);
        const std::size_t end = close == std::string_view::npos ? line.size() : close;
        out.append(kMask).append(kindOf(line.substr(i + 1, end - i - 1)));
        i = end == line.size() ? end : end + 1;
    }
    return out;
}

// Addresses ("scheme://…") lose what follows their path.
std::string withoutQueries(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        const auto found = line.find("://", i);
        if (found == std::string_view::npos) break;
        std::size_t start = found;
        while (start > i && isSchemeChar(line[start - 1])) --start;
        std::size_t end = found + 3;
        while (end < line.size() && !endsAddress(line, end) && line[end] != '?' && line[end] != '#') ++end;
        out.append(line.substr(i, end - i));
        i = end;
        if (start == found) continue;  // no scheme before "://": not an address
        if (i < line.size() && (line[i] == '?' || line[i] == '#')) {
            out += line[i];
            out.append(kMask);
            while (i < line.size() && !endsAddress(line, i)) ++i;
        }
    }
    out.append(line.substr(i));
    return out;
}

std::string withoutLongNumbers(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        if (!isDigit(line[i])) {
            out += line[i++];
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && isDigit(line[end])) ++end;
        if (end - i >= 7) {
            if (end < line.size() && (line[end] == 'X' || line[end] == 'x')) ++end;
            out.append(kMask);
        } else {
            out.append(line.substr(i, end - i));
        }
        i = end;
    }
    return out;
}

}  // namespace

std::string personal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += kOpen;
    for (const char c : text)
        if (c != kOpen && c != kClose) out += c;
    out += kClose;
    return out;
}

std::string quotedAsPersonal(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 8);
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] != '"') {
            out += line[i++];
            continue;
        }
        std::size_t end = i + 1;
        while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
        end = std::min(end, line.size());
        out.append("\"").append(personal(line.substr(i + 1, end - i - 1)));
        if (end < line.size()) out += '"';
        i = end + 1;
    }
    return out;
}

std::string shown(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (const char c : line)
        if (c != kOpen && c != kClose) out += c;
    return out;
}

std::string kept(std::string_view line) { return withoutLongNumbers(withoutQueries(withoutPersonal(line))); }

}  // namespace corvani::logPrivacy
