// The two web pages of the Help menu. Their addresses are settings of the build
// (QX_CPL_PRODUCT_PAGE_URL and QX_CPL_KNOWLEDGE_BASE_URL); the program opens them unchanged.
#pragma once

namespace ControlPanelWebPages
{
// The maker's product information page for the device.
inline constexpr const char* kProductPage = QX_CPL_PRODUCT_PAGE_URL;
// The maker's support knowledge base.
inline constexpr const char* kKnowledgeBase = QX_CPL_KNOWLEDGE_BASE_URL;
} // namespace ControlPanelWebPages
