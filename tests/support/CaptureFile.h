#pragma once
// Reads back what the capture device recorded: the bytes of the data chunk of its WAV file.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvel::test {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> CaptureData(const std::string& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    for (size_t pos = 12; pos + 8 <= file.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &file[pos + 4], 4);
        if (std::memcmp(&file[pos], "data", 4) == 0) {
            const size_t end = std::min(file.size(), pos + 8 + size_t(size));
            return {file.begin() + long(pos + 8), file.begin() + long(end)};
        }
        pos += 8 + size_t(size);
    }
    return {};
}

} // namespace korvel::test
