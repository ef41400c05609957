// The labels of input codes: the type in the high bits chooses the format text, the low 8 bits
// are the index of the input among those of its type.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ui {

using StringLoader = std::function<std::u16string(unsigned id)>;

std::u16string VideoInputLabel(uint32_t code, const StringLoader& strings);
std::u16string AudioInputLabel(uint32_t code, const StringLoader& strings);

}  // namespace ui
