// Helpers shared by the storage tests: hex bytes, the hex examples of the format notes, error checks.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/VDBExcept.h"

namespace vdbtest {

using TBytes = std::vector<std::uint8_t>;

inline TBytes Hex(std::string_view hex)
{
    TBytes out;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The index-th ```hex block of a format note; each line starts with a 4-digit offset.
inline TBytes FormatExample(const std::string& relative, std::size_t index = 0)
{
    std::ifstream in(std::string(ZENTA_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= index; ++i) {
        begin = doc.find("```hex\n", i == 0 ? 0 : begin + 7);
        if (begin == std::string::npos) {
            ADD_FAILURE() << "no hex example " << index << " in " << relative;
            return {};
        }
    }
    const std::size_t end = doc.find("```", begin + 7);
    TBytes bytes;
    std::istringstream lines(doc.substr(begin + 7, end - begin - 7));
    for (std::string line; std::getline(lines, line);) {
        const TBytes row = Hex(line.substr(std::min<std::size_t>(line.size(), 4)));
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

// The native code of the EVDBException that body raises, or -1 when it raises nothing.
inline std::int32_t RaisedCode(const std::function<void()>& body)
{
    try {
        body();
    } catch (const EVDBException& e) {
        return e.NativeError();
    }
    return -1;
}

inline std::u16string U(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace vdbtest
