// The info bar's widgets and its table of messages.
#include "cplviews/InfoBar.h"

#include "cplviews/ProductName.h"
#include "cplviews/TextWrap.h"

#include <algorithm>

#include <map>

namespace
{
using QX::GP::s32;
using QX::GP::String;

// Puts kProductName in place of the first "%1%" in the message.
String formatNoDeviceMessage()
{
    String text = u"No %1% found. Please make sure that the interface is plugged in.";
    const String placeholder = u"%1%";
    text.std::u16string::replace(text.find(placeholder), placeholder.size(), kProductName);
    return text;
}

// The table is built once, on the first call, and shared afterwards. Ids 2 to 6 have no entry.
const std::map<s32, String>& messageTable()
{
    static const std::map<s32, String> table = {
        {0, u"Interface connected."},
        {1, formatNoDeviceMessage()},
        {7, u"Audio dropouts have been detected. This computer can not process all audio in real "
            u"time.\nTry increasing the USB Buffer Size to the next higher setting and check the "
            u"Troubleshooting Guide."},
        {8, u"Audio dropouts have been detected. This computer can not process all audio in real "
            u"time.\nThis computer is most likely not suitable for realtime Audio."},
        {9, u"Process Buffer was adapted to meet the USB Buffer. Increase Process Buffer if you "
            u"still encounter audio problems."},
        {10, u"USB connection error detected. This could be caused by a defective or very long "
             u"USB cable."},
        {11, u"No critical audio problems detected so far."},
        {12, u"Audio performance problems detected. This is most likely caused by your computer "
             u"configuration.\nTry increasing the USB Buffer Size to the next higher setting and "
             u"check the Troubleshooting Guide."},
        {13, u"Audio performance problems detected. This is most likely caused by your computer "
             u"configuration.\nThis computer is most likely not suitable for realtime Audio."},
        {14, u"No streaming possible. Please try to disconnect and reconnect the device or reboot "
             u"your computer."},
    };
    return table;
}
} // namespace

// build() runs before the bar is handed out, because setMessage and layout dereference the icon
// and message labels that it creates.
std::shared_ptr<InfoBar> InfoBar::create()
{
    auto bar = std::make_shared<InfoBar>();
    bar->build();
    return bar;
}

InfoBar::~InfoBar() = default;

// Lays the icon and the message out left to right. Making the message the flexible child gives it
// the remaining width, which layout() then wraps against.
void InfoBar::build()
{
    setOrientation(eOrientation_LeftToRight, nullptr);
    m_pIcon = std::make_shared<QX::QWL::Label>();
    m_pIcon->init(String(), nullptr);
    addChild(m_pIcon, u"labelInfoIcon");
    m_pMessage = std::make_shared<QX::QWL::Label>();
    m_pMessage->init(String(), nullptr);
    addChild(m_pMessage, u"labelInfoMessage");
    setFlexibleChild(m_pMessage);
}

// Returns nullptr for an id that has no table entry.
const String* InfoBar::findMessageText(s32 id)
{
    const auto& table = messageTable();
    const auto found = table.find(id);
    return found == table.end() ? nullptr : &found->second;
}

// Any level other than normal or error maps to "info".
const char16_t* InfoBar::levelStyleValue(s32 level)
{
    switch (level)
    {
    case eLevel_Normal:
        return u"ok";
    case eLevel_Error:
        return u"error";
    default:
        return u"info";
    }
}

// Stores both values before applying them, because setMessage reads them from the members.
void InfoBar::showDeviceStatus(s32 level, s32 id)
{
    m_nLevel = level;
    m_nId = id;
    setMessage();
}

// The style values are applied for every call. The text changes only for a known id, so an unknown
// id keeps the previous message.
void InfoBar::setMessage()
{
    const String value = levelStyleValue(m_nLevel);
    setAttribute("background", value);
    m_pIcon->setAttribute("icon", value);
    // The icon is shown only for levels ordered below eLevel_Information.
    m_pIcon->setVisible(m_nLevel < eLevel_Information);
    if (const String* text = findMessageText(m_nId))
    {
        // The unwrapped text is kept so each layout re-wraps it from the original at the current
        // width.
        m_strText = *text;
        m_pMessage->setText(*text);
        requestLayout();
    }
}

// Runs after the base layout has given the message its width. A zero width or an empty message
// leaves the bar as laid out.
void InfoBar::layout()
{
    Bar::layout();
    // A message wider than the page is shown on more lines instead of being cut off, and the
    // bar grows to hold them (never below the height the style gives as its minimum).
    const s32 width = m_pMessage->getWidth();
    if (width <= 0 || m_strText.empty())
        return;
    const String shown = m_pMessage->getTextWidth(m_strText) > width
                             ? wrapToWidth(*m_pMessage, m_strText, width)
                             : m_strText;
    m_pMessage->setText(shown);
    const QX::QWL::Rect& margin = getMargin();
    const QX::QWL::Rect& outer = m_pMessage->getOuterMargin();
    // For example, a text height of 32, bar margins of 4 and 4, and outer margins of 2 and 2 need
    // 44, which is kept unless the style minimum is higher.
    const s32 needed = std::max(getMinSize().y, m_pMessage->getTextHeight(shown) + margin.top +
                                                    margin.bottom + outer.top + outer.bottom);
    // Height is set only when it differs, so an unchanged height triggers no setHeight call.
    if (needed != getHeight())
        setHeight(needed);
}
