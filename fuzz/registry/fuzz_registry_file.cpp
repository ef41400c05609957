// The registry file loader on arbitrary bytes: it must never crash or run past its bounds, and
// whatever it loads must save to a text that loads back cleanly to the same store.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/src/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plat::detail::reg;
    Store loaded;
    ParseStoreText(std::string_view(reinterpret_cast<const char*>(data), size), loaded, 1);
    const std::string saved = FormatStoreText(loaded);

    Store reloaded;
    const ParseResult again = ParseStoreText(saved, reloaded, 1);
    if (!again.Clean())
        __builtin_trap();
    if (FormatStoreText(reloaded) != saved)
        __builtin_trap();
    return 0;
}
