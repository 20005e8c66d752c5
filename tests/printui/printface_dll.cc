/*
 * Caches the path and the parsed module in function-local statics, built on first use.
 */
#include "printface_dll.h"

namespace printui_test {

const std::string& printface_path()
{
    static const std::string path = PRINTFACE_DLL;
    return path;
}

const PeImage& printface_dll()
{
    static const PeImage image = PeImage::load(printface_path());
    return image;
}

}  // namespace printui_test
