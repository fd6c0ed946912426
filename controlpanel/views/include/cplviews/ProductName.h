// The product's name as the views show it and as its registry key is named.
#pragma once

inline constexpr const char16_t* kProductName = u"Kelvane Audio 2";
