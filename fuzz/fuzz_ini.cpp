// The settings file reader and a key-by-key update over arbitrary bytes.
#include "settings/IniFile.h"
#include "settings/Settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("korvel-fuzz-ini-" + std::to_string(::getpid()));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    korvel::IniFile ini(path);
    const korvel::Settings settings = korvel::ReadSettings(ini);
    ini.WriteInteger("EQ1", "dB", settings.bands[0].dB + 1);
    ini.WriteString("NEW", "key", "value");
    korvel::IniFile again(path);
    if (again.ReadString("NEW", "key", "") != "value") {
        __builtin_trap();
    }
    return 0;
}
