// The built printface.dll, read once for every test.
#pragma once

#include "pe_image.h"

#include <string>

namespace printui_test {

const std::string& printface_path();
const PeImage& printface_dll();

// Resource types a Windows host asks for.
enum : uint32_t {
    kRtIcon = 3,
    kRtBitmap = 2,
    kRtDialog = 5,
    kRtGroupIcon = 14,
    kRtVersion = 16,
    kRtManifest = 24,
};

constexpr uint16_t kUsEnglish = 0x0409;

}  // namespace printui_test
