// InfoBar: the one-line status and message bar at the bottom of the selected tab page. It shows
// one message of a fixed table, chosen by id, in the look of its level (0 ok, 1 error, 2 info)
// through style attributes. Which message may replace which is the ControlPanel's decision.
#pragma once

#include "qx/qwl/Bar.h"
#include "qx/qwl/Label.h"

#include <memory>

class InfoBar : public QX::QWL::Bar
{
public:
    enum eLevel : QX::GP::s32
    {
        eLevel_Normal = 0,
        eLevel_Error = 1,
        eLevel_Information = 2,
    };

    // Builds the bar with its icon and message labels.
    static std::shared_ptr<InfoBar> create();

    ~InfoBar() override;
    QX::GP::String getClassName() const override { return u"InfoBar"; }
    // The bar's layout, then the message broken into lines that fit the message label, with
    // the bar as tall as those lines need.
    void layout() override;

    // Stores level and id, then setMessage.
    void showDeviceStatus(QX::GP::s32 level, QX::GP::s32 id);
    // Applies the stored level and id to the widgets.
    void setMessage();

    QX::GP::s32 getLevel() const { return m_nLevel; }
    QX::GP::s32 getMessageId() const { return m_nId; }

    // The text of a message id, null when the table has none.
    static const QX::GP::String* findMessageText(QX::GP::s32 id);
    // "ok", "error" or "info".
    static const char16_t* levelStyleValue(QX::GP::s32 level);

private:
    void build();

    QX::GP::s32 m_nLevel = 0;
    QX::GP::s32 m_nId = 0;
    // The message as the table gives it, before it is broken into lines.
    QX::GP::String m_strText;
    std::shared_ptr<QX::QWL::Label> m_pIcon;
    std::shared_ptr<QX::QWL::Label> m_pMessage;
};
