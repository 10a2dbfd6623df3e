// The hex example of a format document beside the sources.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The bytes of the first ```hex block of document (a path from the source tree's root).
inline std::vector<std::uint8_t> FormatDocHexBlock(const std::string& document)
{
    std::ifstream in(std::string(ZENTA_SOURCE_DIR) + "/" + document);
    std::string line;
    bool inside = false;
    std::vector<std::uint8_t> bytes;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line == "```hex";
            continue;
        }
        if (line == "```") {
            break;
        }
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return bytes;
}
