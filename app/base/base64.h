// Reading standard padded base64 the lenient way validator keys are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nuv {

// Line breaks are skipped and bits left over after the last byte ignored.
// Nothing when the text is not base64.
std::optional<std::string> deBase64(std::string_view texto);

}  // namespace nuv
