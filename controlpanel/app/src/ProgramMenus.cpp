/*
 * Builds the program's menu bar with File, View and Help popups whose items carry fixed command
 * ids. The Help popup gains an "Open Manual" submenu only when documents were passed in.
 */
#include "cplapp/ProgramMenus.h"

#include "cplapp/ControlPanelCommands.h"

#include "qx/gp/StringTable.h"

using namespace ControlPanelCommands;

QX::UIA::HMenuBar buildProgramMenuBar(const std::vector<QX::GP::FilePath>& documents)
{
    QX::UIA::HMenuBar bar;
    bar.create();

    QX::UIA::HPopupMenu file;
    file.create();
    file.insertItem(-1, u"Enable auto start on login", CMD_AUTOSTART, 0, 0);
    file.insertItem(-1, u"Hide Window on Startup", CMD_HIDE_ON_STARTUP, 0, 0);
    file.insertSeparator(-1);
    file.insertItem(-1, u"E&xit", CMD_EXIT, 0, 0);
    bar.insertSubMenu(-1, u"&File", file);

    QX::UIA::HPopupMenu view;
    view.create();
    view.insertItem(-1, u"Show Tooltips", CMD_SHOW_TOOLTIPS, 0, 0);
    bar.insertSubMenu(-1, u"&View", view);

    QX::UIA::HPopupMenu help;
    help.create();
    // An empty list adds neither the submenu nor its separator, so Help then starts with the web
    // items.
    if (!documents.empty())
    {
        QX::UIA::HPopupMenu manuals;
        manuals.create();
        // Documents get consecutive commands in list order, so a document's position equals its
        // command minus CMD_DOCUMENT_FIRST. For example, three documents take FIRST, FIRST+1 and
        // FIRST+2.
        u32 command = CMD_DOCUMENT_FIRST;
        for (const QX::GP::FilePath& document : documents)
            manuals.insertItem(-1, document.getFileName(true), command++, 0, 0);
        help.insertSubMenu(-1, QX::GP::StringTable::application().get("Open Manual"), manuals);
        help.insertSeparator(-1);
    }
    help.insertItem(-1, u"Visit Kelvane Audio 2 on the web", CMD_VISIT_WEB, 0, 0);
    help.insertItem(-1, u"Visit the Knowledge Base", CMD_KNOWLEDGE_BASE, 0, 0);
    help.insertSeparator(-1);
    help.insertItem(-1, u"&About Kelvane Audio 2 Control Panel", CMD_ABOUT, 0, 0);
    bar.insertSubMenu(-1, u"&Help", help);
    return bar;
}
